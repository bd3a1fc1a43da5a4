// Observations of integrated intensities: groups of reflections closed by the first line whose
// observed value is not negative (the members of a peak cluster carry a negative value and only
// add their calculated intensity to the group), the variance of a group, the group's share of
// the normal equations, and the agreement factors RF2, RF2w, RF and the chi-square of the
// intensities of a phase.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "lsq/normal_equations.h"

namespace kestovar {

// One reflection in reading order: its observed value and sigma as read (F2obs < 0: a member of
// the cluster closed by a later line) and its calculated intensity Scale(group) CorrK |F|^2.
struct IntensityTerm {
  float F2obs = 0, SigF2 = 0, Icalc = 0;
};

// The weighting of a phase's observations.
struct IntensityWeighting {
  int Iwg = 0;        // 0: 1/SigF2^2, 1: 1/Icalc (maximum likelihood), 2: unit weights
  float RMua = 1.0f;  // weight of the phase's observations in the normal equations
  float RMub = 0.0f;  // an observation has F2obs >= RMub SigF2
  float RMuc = 0.0f;  // above 0.9 the variances are scaled by Chi2 ...
  float Chi2 = 1.0f;  // ... the chi-square of the intensities of the previous evaluation
};

// The variance of an observed group with summed calculated intensity Ic, never below 1e-10.
float intensity_variance(const IntensityWeighting& w, float SigF2, float Ic);

// Adds the observations of `terms` to the upper triangle and the vector of `ne`: per observed
// group, with G the sum of the derivative rows of its members (row k of `derivatives` holds
// d Icalc_k / d p at index p = 1..ne.NPAR, `stride` floats a row), w_p = G(p) RMua / v,
// vector(p) += (F2obs - Ic) w_p and matrix(p, q) += w_p G(q) for q >= p. Groups that are not
// observed add nothing, and their calculated intensity is not carried on.
void accumulate_intensity_observations(std::span<const IntensityTerm> terms,
                                       std::span<const float> derivatives, size_t stride,
                                       const IntensityWeighting& w, NormalEquations& ne);

// One group of the listing: the reflection that closes it (index into the terms), the observed
// and summed calculated values, and whether it counts as an observation.
struct IntensityGroup {
  int last = 0;
  float Io = 0, Ic = 0, sigma = 0;
  float variance = 0;  // 1e20 for a group that is not observed
  bool observed = false;
};

// The agreement of a phase. The denominators of RF2 and RF are the sums of the observed values
// (SumF2) and of their square roots (SumF) made when the file was read; when they are not
// positive, the sums over the observed groups of this evaluation are taken.
struct IntensityAgreement {
  std::vector<IntensityGroup> groups;
  int observations = 0;
  double sum_delta = 0, sum_deltaF = 0, sum_chi = 0, sum_obs_w = 0;
  float RF2 = 0, RF2w = 0, RF = 0, Chi2 = 0;
};
IntensityAgreement intensity_agreement(std::span<const IntensityTerm> terms,
                                       const IntensityWeighting& w, float SumF2, float SumF,
                                       int refined_parameters);

}  // namespace kestovar
