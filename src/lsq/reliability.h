// Agreement factors of a cycle: the residual sums over all non-excluded points and over the
// points with Bragg contributions, the factors derived from them, the Bragg R-factors of the
// phases from apportioned intensities and the factors of integrated-intensity phases, with
// their listings.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/capacities.h"
#include "model/pattern.h"
#include "model/reliability_record.h"

namespace kestovar {

struct ModelStore;

// The per-point arrays of a pattern, 1-based (points 1..npts). The calculated intensity of a
// point is backg + ybragg (the pattern's Backg and Ycalc); contrib packs last*8000 + first (8000:
// excluded point; a 0 first or last: no reflection).
struct PointArrays {
  int npts = 0;
  const float* yobs = nullptr;
  const float* backg = nullptr;
  const float* ybragg = nullptr;
  const float* variance = nullptr;
  const int* contrib = nullptr;
};

// True for a point of an excluded region; true for a point that some reflection reaches.
inline bool excluded_point(int contrib) {
  return contrib == CONTRIB_EXCLUDED;
}
inline bool bragg_point(int contrib) {
  const ContribRange r = unpack_contrib(contrib);
  return r.first != 0 && r.last != 0;
}

// The sums of both sets (the factors of the sums only: Rp, Rwp, cRp, cRwp, Deviance, DW-Stat.,
// GoF). Excluded points (the points the cycle skips) are left out.
ReliabilitySets residual_sums(const PointArrays& points);

// Rexp, Chi2, their conventional forms, DevExp, Dev*, DW-exp and N-sigma of one set for NPAR
// refined parameters. A quotient whose divisor is not positive (an empty set, N <= NPAR) is 0.
void derive_factors(ReliabilityFactors& f, int npar);

// Texts of the listings. `bragg_set` selects the heading of the points with Bragg
// contributions; `label` is "L.S." or "M.L.".
std::vector<std::string> reliability_listing(const ReliabilityFactors& f, int npar,
                                             double condition, bool bragg_set);
std::vector<std::string> reliability_screen(const ReliabilityFactors& f);
std::vector<std::string> reliability_summary(const ReliabilityFactors& f, int npar, int cycle,
                                             int ncy, const std::string& label, bool bragg_set);
std::string nsigma_line(const ReliabilityFactors& f);
std::vector<std::string> reliability_rpa(const ReliabilityFactors& f, int npar, bool bragg_set);

// Observed and calculated integrated intensities of one reflection from the sums of its
// apportioning over the points under its peak: Iobs = c x So (a negative So counting as 1e-6)
// and Icalc = c x Sc, with c the reflection's calculated-intensity factor.
struct Apportioned {
  double Iobs = 0, Icalc = 0;
};
Apportioned apportioned_intensities(double c, double so, double sc);

// The factors over n reflections: iobs, icalc and mlp (multiplicity times Lorentz-polarisation
// factor) per reflection (0-based arrays), with the phase's scale factor; F = sqrt(|I / (mlp x
// scale)|), 0 when mlp x scale is 0.
BraggFactors bragg_factors(const double* iobs, const double* icalc, const float* mlp, int n,
                           double scale);
// The lines of one phase: the magnetic R-factor, or the Bragg R- and RF-factors.
std::vector<std::string> bragg_lines(int phase, const BraggFactors& f, bool magnetic);

// One reflection of an integrated-intensity phase in stored order: the observed value sits on
// the last reflection of an overlap group (the others carry a negative value) and every member
// adds its calculated intensity to the group.
struct IntensityObservation {
  double Io = 0;     // observed intensity (negative: a member that only adds to the group)
  double sigma = 0;  // its standard deviation
  double Ic = 0;     // calculated intensity: scale of its group x correction x structure factor
};

struct IntensityWeights {
  int Iwg = 0;     // 0: 1/sigma^2, 1: 1/Ic, 2: unit weights
  float RMub = 0;  // groups with sigma x RMub above Io are excluded
  float RMuc = 0;  // above 0.9: variances times the previous Chi2(Intens)
  double previous_chi2 = 1.0;
  int refined_atomic = 0;      // distinct refined parameters of the phase's atoms
  double sum_observed = -1.0;  // sum of observed intensities; negative: formed here
  double sum_sqrt_observed = -1.0;
};

// The factors of one phase; `excluded` receives per observation whether its group was excluded.
IntensityFactors intensity_factors(const std::vector<IntensityObservation>& obs,
                                   const IntensityWeights& w,
                                   std::vector<bool>* excluded = nullptr);
// The lines of one phase; `squared_f` false leaves out the RF line (intensities observed).
std::vector<std::string> intensity_lines(int phase, const IntensityFactors& f, bool squared_f);

// The point pass of a cycle over the store's pattern: fills the sums of both sets and, at the
// last cycle or in the final pass (`last_cycle`), computes Scor and writes its lines.
void compute_residual_sums(ModelStore& store, bool last_cycle);
// The derived factors of both sets (for pattern data, Cry 0).
void compute_derived_factors(ModelStore& store);
// The listings of both sets: the output listing when `print`, the text window every cycle,
// the summary and the refinement-parameter file at the last cycle.
void print_reliability(ModelStore& store, bool print, bool last_cycle, int cycle);
// Stores the Bragg factors of phase `phase` and writes its lines: to the output listing when
// `print`, always to the text window.
void report_bragg_factors(ModelStore& store, int phase, const BraggFactors& f, bool print);
// Stores the factors of an integrated-intensity phase (its Chi2 weighs the next evaluation when
// RMuc > 0.9) and, unless `mode` is 2 (silent), writes its lines to the text window and the
// output listing; `squared_f` false leaves out the RF line.
void report_intensity_factors(ModelStore& store, int phase, const IntensityFactors& f, int mode,
                              bool squared_f);

}  // namespace kestovar
