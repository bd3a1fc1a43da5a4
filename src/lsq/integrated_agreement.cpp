#include "lsq/integrated_agreement.h"

#include <algorithm>
#include <cmath>

namespace kestovar {

float intensity_variance(const IntensityWeighting& w, float SigF2, float Ic) {
  float v = w.Iwg == 0 ? SigF2 * SigF2 : (w.Iwg == 1 ? Ic : 1.0f);
  if (w.RMuc > 0.9f) v *= w.Chi2;
  return std::max(v, 1.0e-10f);
}

namespace {

bool is_observation(const IntensityWeighting& w, float Io, float sigma) {
  return Io >= w.RMub * sigma;
}

}  // namespace

void accumulate_intensity_observations(std::span<const IntensityTerm> terms,
                                       std::span<const float> derivatives, size_t stride,
                                       const IntensityWeighting& w, NormalEquations& ne) {
  const int npar = ne.NPAR;
  std::vector<double> G(static_cast<size_t>(npar) + 1, 0.0), wp(static_cast<size_t>(npar) + 1);
  std::vector<int> touched;
  double Ic = 0.0;
  for (size_t k = 0; k < terms.size(); ++k) {
    const IntensityTerm& t = terms[k];
    Ic += t.Icalc;
    const float* row = derivatives.data() + k * stride;
    for (int p = 1; p <= npar; ++p) G[static_cast<size_t>(p)] += row[p];
    if (t.F2obs < 0.0f) continue;  // a member of the cluster closed by a later line
    if (is_observation(w, t.F2obs, t.SigF2)) {
      const double delta = static_cast<double>(t.F2obs) - Ic;
      const double v = intensity_variance(w, t.SigF2, static_cast<float>(Ic));
      touched.clear();
      for (int p = 1; p <= npar; ++p)
        if (G[static_cast<size_t>(p)] != 0.0) touched.push_back(p);
      for (int p : touched) {
        wp[static_cast<size_t>(p)] = G[static_cast<size_t>(p)] * w.RMua / v;
        ne.vector[static_cast<size_t>(p)] += delta * wp[static_cast<size_t>(p)];
      }
      for (size_t a = 0; a < touched.size(); ++a)
        for (size_t b = a; b < touched.size(); ++b)
          ne.at(touched[a], touched[b]) +=
              wp[static_cast<size_t>(touched[a])] * G[static_cast<size_t>(touched[b])];
    }
    Ic = 0.0;
    std::fill(G.begin(), G.end(), 0.0);
  }
}

IntensityAgreement intensity_agreement(std::span<const IntensityTerm> terms,
                                       const IntensityWeighting& w, float SumF2, float SumF,
                                       int refined_parameters) {
  IntensityAgreement a;
  double Ic = 0.0, sum_obs = 0.0, sum_sqrt_obs = 0.0;
  for (size_t k = 0; k < terms.size(); ++k) {
    const IntensityTerm& t = terms[k];
    Ic += t.Icalc;
    if (t.F2obs < 0.0f) continue;
    IntensityGroup g;
    g.last = static_cast<int>(k);
    g.Io = t.F2obs;
    g.Ic = static_cast<float>(Ic);
    g.sigma = t.SigF2;
    g.observed = is_observation(w, g.Io, g.sigma);
    g.variance = g.observed ? intensity_variance(w, g.sigma, g.Ic) : 1.0e20f;
    if (g.observed) {
      const double delta = static_cast<double>(g.Io) - Ic;
      const double deltaF = std::sqrt(static_cast<double>(g.Io)) - std::sqrt(std::fabs(Ic));
      a.sum_delta += std::fabs(delta);
      a.sum_deltaF += std::fabs(deltaF);
      a.sum_chi += delta * delta / g.variance;
      a.sum_obs_w += static_cast<double>(g.Io) * g.Io / g.variance;
      sum_obs += g.Io;
      sum_sqrt_obs += std::sqrt(static_cast<double>(g.Io));
      ++a.observations;
    }
    a.groups.push_back(g);
    Ic = 0.0;
  }
  const double d2 = SumF2 > 0.0f ? SumF2 : sum_obs;
  const double d1 = SumF > 0.0f ? SumF : sum_sqrt_obs;
  if (d2 > 0.0) a.RF2 = static_cast<float>(100.0 * a.sum_delta / d2);
  if (d1 > 0.0) a.RF = static_cast<float>(100.0 * a.sum_deltaF / d1);
  if (a.sum_obs_w > 0.0) a.RF2w = static_cast<float>(100.0 * std::sqrt(a.sum_chi / a.sum_obs_w));
  // With no more observations than parameters the sum itself is given.
  const int dof = std::max(a.observations - refined_parameters, 1);
  a.Chi2 = static_cast<float>(a.sum_chi / dof);
  return a;
}

}  // namespace kestovar
