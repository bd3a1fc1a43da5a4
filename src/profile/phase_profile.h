// The view of a phase's profile values that the peak-shape functions and the pattern
// calculation read: scale, widths, shape, asymmetry, strain, size, shift and correction
// parameters with their parameter numbers, the models that use them, and the cell. One
// reader fills it from the phase's parameter slots.
#pragma once

#include <array>

#include "symmetry/cell.h"

namespace kestovar {

struct ModelStore;

// A refined parameter behind a value: its number (0 = not refined) and its multiplier.
struct ParamRef {
  int ParNo = 0;
  float Mult = 0.0f;
};

// The profile values of a phase, as T = float (values) or T = ParamRef (parameter numbers).
// Time-of-flight data keep other quantities in the same places; their names are given after
// the two-theta ones.
template <class T>
struct ProfileFields {
  T Scale{};
  T Bov{};             // overall temperature factor
  T U{}, V{}, W{};     // Caglioti terms; TOF: Sig-2, Sig-1, Sig-0
  T Pref1{}, Pref2{};  // preferred orientation
  T X{}, Y{};          // TOF: Xt, Yt
  T Shape1{};          // eta0 or m0; TOF: the extinction parameter
  T GauSiz{};          // TOF: Z1, the d^4 Gaussian term
  // Asy1..Asy4; TOF: alpha0, beta0, alpha1, beta1.
  std::array<T, 4> Asy{};
  // Str1, Str2, Str3 and the further strain parameters (or the generalised strain).
  std::array<T, 10> Strain{};
  // LorSiz and the five further coefficients of the quadratic size form. TOF: LorSiz is Z0.
  std::array<T, 6> Size{};
  std::array<T, 9> Harmonic{};  // spherical-harmonics coefficients of the size models 15, 16
  T AsyP{}, Shift1{}, Shift2{};
  T SHP1{}, SHP2{};    // further shape parameters; TOF: absorption coefficients
  T U2{}, V2{}, W2{};  // Caglioti terms of the second wavelength
  T Ur{}, Vr{}, Wr{};  // right side of the split pseudo-Voigt; TOF: Gam-2, Gam-1, Gam-0
  T EtaR0{}, Xr{};     // TOF: LStr, LSiz
};

struct PhaseProfile : ProfileFields<float> {
  int phase = 0;
  int code = 0;  // profile code 1..13
  ProfileFields<ParamRef> ref;

  // Models.
  int StrainModel = 0, SizeModel = 0, Str = 0, ModA = 0, ModS = 0;
  int Laue = 0;
  std::array<float, 3> SizeAxis{}, StrainAxis{}, ShiftAxis{};
  bool PrefActive = false;          // Pref1 or Pref2 non-zero or refined
  std::array<float, 3> PrefAxis{};  // preferred-orientation vector (reciprocal lattice)
  bool Lambda2Widths = false;       // U2, V2, W2 given for the second wavelength

  // Cell: reciprocal metric (slots of the cell line) and direct cell.
  ReciprocalMetric metric;
  CellParameters cell{};
  float CellVolume = 0;
  int IntensityFactor = 1;  // of the space group
};

// The view of phase `phase` of the store.
PhaseProfile phase_profile(const ModelStore& store, int phase);

}  // namespace kestovar
