// Observed integrated intensities apportioned from the profile: the observed net intensity
// Yobs - background of every point is shared among the reflections that contribute to it in
// proportion to their calculated contributions (Rietveld, J. Appl. Cryst. 2 (1969) 65), and the
// calculated pattern of one phase. Both read the peaks prepared by the last pass of the pattern
// calculation (pattern_calculation.h), so that they agree with its Ycalc.
#pragma once

#include <vector>

namespace kestovar {

struct ModelStore;
struct Pattern;
struct PatternWork;

// Sums of one reflection over the points it reaches (the points of the last pass with Bragg
// contributions, with its peak-range test), w_i = (x_(i+1) - x_i) Omega_i, Omega_i the profile
// of the reflection (asymmetry included) and yb_i the Bragg part of Ycalc (1 when not above 1):
//   Sc = sum w_i, So = sum w_i (Yobs_i - Backg_i) / yb_i, Sv = sum Variance_i (w_i / yb_i)^2,
// so that Icalc = f Sc, Iobs = f So and the variance of So is Sv, f the reflection's integrated
// intensity J LpMult.
struct ApportionSums {
  double Sc = 0.0, So = 0.0, Sv = 0.0;
};

// Adds the share of one point to the sums of a reflection: w = step x Omega of the reflection at
// the point, net = Yobs - Backg, ycalc the Bragg part of Ycalc there, var its variance.
inline void add_apportion_term(ApportionSums& s, double w, double net, float ycalc, double var) {
  const double yb = ycalc > 1.0f ? ycalc : 1.0;
  s.Sc += w;
  s.So += w * net / yb;
  s.Sv += var * (w / yb) * (w / yb);
}

// The sums of every reflection (index 1..profile total; entry 0 unused). The pattern pass forms
// them as it goes (PatternWork::apportion); they are taken from there when it has run.
void apportion_sums(ModelStore& store, PatternWork& work, std::vector<ApportionSums>& sums);

// The abscissa step after point i (the one before it at the last point).
float apportion_step(const Pattern& p, int i);

// Icalc, Iobs and the standard deviation of Iobs of a reflection from its sums and its
// integrated intensity f: Sc and So are raised to 1e-8 when not above it; Sigma = f sqrt(|Sv|).
struct ApportionedIntensity {
  float Icalc = 0.0f, Iobs = 0.0f, Sigma = 0.0f;
};
ApportionedIntensity apportioned_intensity(const ApportionSums& s, float f);

// The integrated intensity J LpMult of reflection k of the last pass.
float reflection_intensity(const PatternWork& work, int k);

// The Bragg part of phase `phase` at every point (c[1..NPTS]), as the last pass formed it.
void phase_contribution(ModelStore& store, PatternWork& work, int phase, std::vector<float>& c);

}  // namespace kestovar
