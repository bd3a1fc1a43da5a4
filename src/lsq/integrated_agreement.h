// Observations of integrated intensities in the normal equations: groups of reflections closed by
// the first line whose observed value is not negative (the members of a peak cluster carry a
// negative value and only add their calculated intensity to the group), the variance of a group
// and the group's share of the normal equations. The agreement factors of such a phase are
// intensity_factors (lsq/reliability.h).
#pragma once

#include <span>
#include <vector>

#include "model/normal_equations.h"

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

// The variance of an observed group with summed calculated intensity Ic (its magnitude for
// maximum-likelihood weights), never below 1e-10.
float intensity_variance(const IntensityWeighting& w, float SigF2, float Ic);

// Adds the observations of `terms` to the upper triangle and the vector of `ne`: per observed
// group, with G the sum of the derivative rows of its members (row k of `derivatives` holds
// d Icalc_k / d p at index p = 1..ne.NPAR, `stride` floats a row), w_p = G(p) RMua / v,
// vector(p) += (F2obs - Ic) w_p and matrix(p, q) += w_p G(q) for q >= p. Groups that are not
// observed add nothing, and their calculated intensity is not carried on.
void accumulate_intensity_observations(std::span<const IntensityTerm> terms,
                                       std::span<const float> derivatives, size_t stride,
                                       const IntensityWeighting& w, NormalEquations& ne);

}  // namespace kestovar
