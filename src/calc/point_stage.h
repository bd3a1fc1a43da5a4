// The point stage of the pattern calculation (two-theta data): the calculated intensity of one
// point as the sum of the profile-weighted intensities of the reflections listed for it, the
// derivatives of that intensity with respect to the refined parameters (from the ring slots of
// the reflections and the background), and the point's share of the normal equations.
//
// Pure core: peak_point (the profile of one reflection at one point with its logarithmic
// derivatives), channel_factors (d y / d peak quantity), accumulate_normal_equations. The
// visiting of the reflections of a point over the prepared peaks is visit_point.
#pragma once

#include <array>
#include <cstddef>

#include "calc/derivative_layout.h"
#include "calc/pattern_work.h"
#include "calc/reflection_stage.h"

namespace kestovar {

struct ModelStore;
struct NormalEquations;

// The profile of a reflection at a point: A * Omega and the logarithmic derivatives of it with
// respect to the peak quantities (H dln/dH for the widths).
struct PeakPoint {
  float shape = 0;  // A * Omega, per unit of abscissa
  float dpos = 0;   // d ln / d P
  float dH = 0;     // H d ln / dH (left width of the split profile)
  float dHR = 0;    // HR d ln / dHR
  float deta = 0, detaR = 0;
  float dw1 = 0, dw2 = 0, dside = 0;
  float dSL = 0, dDL = 0;
  std::array<float, 4> dasy{};
  float dth = 0;  // d ln / d theta through the asymmetry (cot theta, cot 2theta)
  // Time of flight: d ln / d s2, d gamma, d alpha, d beta.
  float ds2 = 0, dgamma = 0, dalpha = 0, dbeta = 0;
};

// The profile of the prepared peak pd at Delta = x - P; `axial` holds the quadrature of a code-13
// peak (nullptr for the other codes).
PeakPoint peak_point(const PeakData& pd, float delta, const NumericalProfile& numerical,
                     const AxialWeights* axial);

// d y / d(channel quantity) for y = J Lp shape: g[CH_INTENSITY] = Lp shape, the others y times
// the logarithmic derivative, with the Thompson-Cox-Hastings chain through H and eta.
void channel_factors(const PeakData& pd, const PeakPoint& pt, float y,
                     std::array<float, CH_COUNT>& g);

// The quadrature of the code-13 peak of reflection k, prepared in `cache` on first use.
const AxialWeights& axial_weights_of(const PatternWork& work, AxialCache& cache, int k);

// Calls visit(k, pd, pt, y) for every prepared reflection first..last whose peak range reaches
// the abscissa x ((x - P)^2 <= Wdt^2 H^2, H the width of the side of the point); returns the
// sum of their intensities y.
template <class Visit>
float visit_point(const PatternWork& work, AxialCache& axial_cache, float x, int first, int last,
                  Visit&& visit) {
  float sum = 0.0f;
  for (int k = first; k <= last; ++k) {
    const PeakData& pd = work.peaks[static_cast<std::size_t>(k)];
    if (!pd.active) continue;
    const float delta = x - pd.P;
    const float H = pd.split && delta > 0.0f ? pd.HR : pd.H;
    // A time-of-flight peak reaches every point the contribution index lists for it.
    if (!pd.tof && delta * delta > work.Wdt2 * H * H) continue;
    const AxialWeights* axial =
        pd.code == PROFILE_AXIAL_PV ? &axial_weights_of(work, axial_cache, k) : nullptr;
    const PeakPoint pt = peak_point(pd, delta, work.numerical, axial);
    const float y = pd.J * pd.Lp * pt.shape;
    sum += y;
    visit(k, pd, pt, y);
  }
  return sum;
}

// The point's share of the normal equations: with g = D_p w (w = 1/variance), vector(p) += g r
// and matrix(p, q) += g D_q for the parameters p, q of `touched` (n of them, each once; D is
// indexed by parameter number). The shares are summed in `block` while consecutive points touch
// the same parameters in the same order and added to `ne` when they do not.
void accumulate_normal_equations(NormalBlock& block, NormalEquations& ne, const float* D,
                                 const int* touched, int n, double r, double w);
// Adds what `block` holds to the upper triangle and the vector of `ne` and empties it.
void flush_normal_block(NormalBlock& block, NormalEquations& ne);

// What calculate_point leaves for one point.
struct PointOutcome {
  float ycalc = 0;  // the Bragg part
  int touched = 0;  // parameters with a derivative at the point (work.touched[0..touched-1])
};

// The point stage of point i with the reflections first..last (0, 0: none): Ycalc(i), the
// point derivative vector part.D (when the pass forms derivatives) and, when `accumulate` is set,
// the maximum-likelihood variance (Iwg 1) and the point's share of the normal equations (in
// part.block until it is added to *part.normal). Writes nothing of the store but Ycalc(i) and
// Variance(i), so that the parts of a pattern can be calculated side by side.
PointOutcome calculate_point(ModelStore& store, const PatternWork& work, PointScratch& part, int i,
                             int first, int last, bool accumulate);

}  // namespace kestovar
