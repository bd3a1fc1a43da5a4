/*
 * Adds integrated-intensity observations to the normal equations.
 * accumulate_intensity_observations reads the terms in order and sums the calculated intensity and
 * derivative row of each member until a line with a non-negative observed value closes the group.
 * It then tests the group with is_observation and weights it with intensity_variance.
 */
#include "lsq/integrated_agreement.h"

#include <algorithm>
#include <cmath>

namespace kestovar {

float intensity_variance(const IntensityWeighting& w, float SigF2, float Ic) {
  // Iwg 0 gives SigF2 squared, Iwg 1 the magnitude of Ic, and any other value unit variance; SigF2
  // 3 with Iwg 0 gives 9.
  float v = w.Iwg == 0 ? SigF2 * SigF2 : (w.Iwg == 1 ? std::fabs(Ic) : 1.0f);
  if (w.RMuc > 0.9f) v *= w.Chi2;
  // The floor keeps 1/v finite when sigma or Ic is zero.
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
  // Both vectors are indexed by parameter number 1..npar, so entry 0 stays unused.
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
      // Only the nonzero entries of G are collected, so the triangle update costs the square of
      // the touched count rather than of npar.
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
    // Runs for rejected groups too, so their intensity and derivatives are not carried into the
    // next group.
    Ic = 0.0;
    std::fill(G.begin(), G.end(), 0.0);
  }
}

}  // namespace kestovar
