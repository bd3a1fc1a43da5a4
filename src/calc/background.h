// The background of the pattern: a refined polynomial in the abscissa (6 or 12 terms, optionally
// with six Debye-like oscillating terms), linear or cubic-spline interpolation between background
// points, a background read from a file and transformed by four refined coefficients, or a
// background built up by Fourier filtering of the residual after every cycle.
//
// `Backg` of every point holds the background the point calculation uses. It is filled once after
// the data are read (initialise_background) and, for the refined models, recomputed before every
// cycle (prepare_background, which also returns the values the point stage needs for the
// derivatives).
#pragma once

#include <array>
#include <span>

#include "base/capacities.h"

namespace kestovar {

struct ModelStore;
struct Pattern;
struct Report;
struct RunSettings;

enum class BackgroundKind {
  Polynomial,       // Nba 0: B0..B5
  PolynomialDebye,  // Nba -1: B0..B5 and six Debye-like terms
  Fourier,          // Nba -2: Fourier filtering of the residual
  Polynomial12,     // Nba -3: B0..B11
  Spline,           // Nba below -3: cubic spline through the background points
  File,             // Nba 1: background file, transformed
  Linear            // Nba 2..100: straight lines between the background points
};

// The model selected by the absolute value of Nba and its sign.
BackgroundKind background_kind(int Nba, int NbaSign);

// The job reads the background file DATACODE.bac: the transformed file background (Nba 1), and
// the starting background of the Fourier filtering (Nba -2) of a job on data.
bool reads_background_file(const RunSettings& s);

// The refined polynomial models (with or without Debye-like terms) are recomputed before every
// cycle, and points without Bragg contribution are still calculated for their derivatives.
inline bool is_polynomial_background(BackgroundKind kind) {
  return kind == BackgroundKind::Polynomial || kind == BackgroundKind::PolynomialDebye ||
         kind == BackgroundKind::Polynomial12;
}

// A refined background value: its global slot, parameter number and factor.
struct BackgroundTerm {
  int slot = 0;
  int ParNo = 0;
  float Mult = 0.0f;
};

inline constexpr int MAX_BACKGROUND_TERMS = 24;

// The values of a background model for one cycle.
struct BackgroundModel {
  BackgroundKind kind = BackgroundKind::Polynomial;
  float Bkpos = 0.0f;             // origin of the polynomial
  std::array<float, 12> B{};      // B0..B11 (B6..B11 zero unless twelve terms)
  std::array<float, 6> A{}, R{};  // Debye-like amplitudes and distances
  float Lambda1 = 1.0f;           // wavelength of the Debye-like terms
  // Transformed file background: value = FileScale * b(x (1 + FileXScale) + FileXShift) + FileAdd.
  float FileScale = 1.0f, FileAdd = 0.0f, FileXScale = 0.0f, FileXShift = 0.0f;
  int Nterms = 0;  // refined slots of the model
  std::array<BackgroundTerm, MAX_BACKGROUND_TERMS> terms{};
};

// Reads the model of a job from its settings (Nba, Bkpos, Lambda1, the global slots with their
// decoded parameter numbers).
BackgroundModel background_model(const RunSettings& s);

// B0 + B1 t + ... + B11 t^11 with t = x/Bkpos - 1.
float polynomial_background(const BackgroundModel& m, float x);
// Sum of A_n sin(Q R_n)/(Q R_n), Q = 4 pi sin(x/2)/lambda1 for the abscissa x as 2theta in
// degrees; 0 when Q is not positive.
float debye_background(const BackgroundModel& m, float x);
// The file background of point i (values p.BackRead[1..NPTS]) at the transformed abscissa.
float file_background(const BackgroundModel& m, const Pattern& p, int i);

// The background of point i: computed for the polynomial and file models, Backg[i] otherwise.
float background_value(const BackgroundModel& m, const Pattern& p, int i);

// Derivatives of the background of point i with respect to the slots of the model: d[slot] for
// the slots the model uses (d indexed by global slot, at least NGL + 1 long); others untouched.
void background_slot_derivatives(const BackgroundModel& m, const Pattern& p, int i,
                                 std::span<float> d);
// Adds the background derivatives of point i to the point derivative vector D (indexed by
// parameter number): D[ParNo] += Mult * d(background)/d(slot) for every refined slot. No
// allocation; the point stage calls it for every point when the background is refined.
void add_background_derivatives(const BackgroundModel& m, const Pattern& p, int i,
                                std::span<float> D);

// Recomputes Backg[1..NPTS] for the polynomial and file models; the other models keep theirs.
void compute_background(const BackgroundModel& m, Pattern& p);

// Background points (1-based BackPos/BackInt, n of them) interpolated at every point: straight
// lines (linear) or a natural cubic spline (spline). The list is extended to Thmax with the last
// intensity when it ends below it; points before the first background point take its intensity.
void interpolate_background_points(Report& report, std::span<const float> pos,
                                   std::span<const float> inten, int n, bool spline, Pattern& p);

// Fills Backg once after the data (and the background file) are read.
void initialise_background(ModelStore& store);

// Before a cycle: reads the model from the settings, recomputes Backg for the polynomial and file
// models and returns the model for the point stage.
BackgroundModel prepare_background(ModelStore& store);

}  // namespace kestovar
