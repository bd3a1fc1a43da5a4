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
#include "profile/asymmetry.h"
#include "profile/profile_functions.h"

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

// Time of flight and energy (dspacing_stage.cpp): the peak at Delta = x - P with its logarithmic
// derivatives, and d y / d(channel quantity).
PeakPoint tof_peak_point(const PeakData& pd, float delta);
void tof_channel_factors(const PeakData& pd, const PeakPoint& pt, float y,
                         std::array<float, CH_COUNT>& g);

// The profile of the prepared peak pd at Delta = x - P; `axial` holds the quadrature of a code-13
// peak (nullptr for the other codes). The common peaks (a pseudo-Voigt, plain or
// Thompson-Cox-Hastings, the same on both sides) are calculated inline, the others by
// other_peak_point.
PeakPoint other_peak_point(const PeakData& pd, float delta, const NumericalProfile& numerical,
                           const AxialWeights* axial);

namespace point_detail {

// The pseudo-Voigt of a plain or Thompson-Cox-Hastings peak, with the logarithmic derivatives
// (as pseudo_voigt_profile, with one reciprocal of the width and of the value). Far in the tails
// of a Gaussian (eta 0) the value is 0, and so are its derivatives.
inline void pseudo_voigt_point(float delta, float H, float eta, PeakPoint& pt) {
  const float invH = 1.0f / H;
  const float u = delta * invH, X = u * u;
  const float g = gauss_exp(X);
  const float l = 1.0f / (1.0f + 4.0f * X);
  const float pv = (1.0f - eta) * GAUSS_NORM * g + eta * LORENTZ_NORM * l;
  if (pv == 0.0f) return;
  const float inv = 1.0f / pv;
  const float der = ((1.0f - eta) * 2.604673f * g + eta * 2.546479f * l * l) * inv;
  pt.shape = pv * invH;
  pt.dpos = 2.0f * u * der * invH;
  pt.dH = 2.0f * X * der - 1.0f;
  pt.deta = (LORENTZ_NORM * l - GAUSS_NORM * g) * inv;
}

// The asymmetry factor of Berar and Baldinozzi applied to the profile of pt. The asymmetry depends
// on the angle through cot(theta) and cot(2theta), whose derivatives are -csc^2(theta) and
// -2 csc^2(2theta).
inline void apply_berar(const PeakData& pd, float delta, PeakPoint& pt) {
  const bool right = pd.split && delta > 0.0f;
  const float H = right ? pd.HR : pd.H;
  const AsymmetryFactor a = berar_correction(delta, H, pd.asy, pd.inv_tan_t, pd.inv_tan_2t);
  pt.shape *= a.A;
  pt.dpos += a.dpos;
  (right ? pt.dHR : pt.dH) += a.dH;
  pt.dasy = a.dasy;
  // A = 1 - S (unless S reaches 1, where A is held at 1e-4): d ln A/d theta = -dS/d theta / A.
  if (a.s1 * pd.inv_tan_t + a.s2 * pd.inv_tan_2t < 1.0f) {
    const float csc2_2t = 1.0f + pd.inv_tan_2t * pd.inv_tan_2t;
    const float csc2_t = 1.0f + pd.inv_tan_t * pd.inv_tan_t;
    pt.dth += (a.s1 * csc2_t + 2.0f * a.s2 * csc2_2t) / a.A;
  }
}

}  // namespace point_detail

inline PeakPoint peak_point(const PeakData& pd, float delta, const NumericalProfile& numerical,
                            const AxialWeights* axial) {
  if (pd.tof || pd.multi || pd.split || axial || !(pd.code == PROFILE_PSEUDO_VOIGT || pd.tch))
    return other_peak_point(pd, delta, numerical, axial);
  PeakPoint pt;
  point_detail::pseudo_voigt_point(delta, pd.H, pd.eta, pt);
  if (pd.berar) point_detail::apply_berar(pd, delta, pt);
  return pt;
}

// d y / d(channel quantity) for y = J Lp shape: g[CH_INTENSITY] = Lp shape, the others y times
// the logarithmic derivative, with the Thompson-Cox-Hastings chain through H and eta.
inline void channel_factors(const PeakData& pd, const PeakPoint& pt, float y,
                            std::array<float, CH_COUNT>& g) {
  if (pd.tof) return tof_channel_factors(pd, pt, y, g);
  g[CH_INTENSITY] = pd.Lp * pt.shape;
  g[CH_POSITION] = y * pt.dpos;
  if (pd.tch) {
    // H(HG, HL) and eta(q), q = HL/H: d/dHG = dlnH dH/dHG + deta deta/dq dq/dHG with
    // dq/dHG = -q/H dH/dHG; d/dHL likewise with dq/dHL = (1 - q dH/dHL)/H.
    const float invH = 1.0f / pd.H;
    const float dlnH = pt.dH * invH;
    const float de = pt.deta * pd.deta_dq;
    const float dG = (dlnH - de * pd.q * invH) * pd.dH_dHG;
    g[CH_HG2] = y * dG * (0.5f / pd.HG);
    g[CH_HL] = y * (dlnH * pd.dH_dHL + de * (1.0f - pd.q * pd.dH_dHL) * invH);
  } else {
    g[CH_HG2] = y * pt.dH * (0.5f / (pd.H * pd.H));
    g[CH_HL] = 0.0f;
  }
  g[CH_HR2] = pd.split ? y * pt.dHR / (2.0f * pd.HR * pd.HR) : 0.0f;
  g[CH_SHAPE] = y * pt.deta;
  g[CH_SHAPE_R] = y * pt.detaR;
  g[CH_W1] = y * pt.dw1;
  g[CH_W2] = y * pt.dw2;
  g[CH_SIDE] = y * pt.dside;
  g[CH_SL] = y * pt.dSL;
  g[CH_DL] = y * pt.dDL;
  for (size_t j = 0; j < 4; ++j) g[CH_ASY1 + j] = y * pt.dasy[j];
  g[CH_THETA] = y * pt.dth + g[CH_POSITION] * pd.dP_dth + g[CH_HG2] * pd.dHG2_dth +
                g[CH_HL] * pd.dHL_dth + g[CH_HR2] * pd.dHR2_dth + g[CH_SHAPE] * pd.deta_dth +
                g[CH_SHAPE_R] * pd.detaR_dth + g[CH_W2] * pd.dw2_dth + g[CH_SIDE] * pd.dside_dth;
}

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

// Fills work.plain from the prepared peaks 1..nref; work.plain.all tells whether every active
// peak is plain (pattern_work.h), so that calculate_point may take the peaks side by side.
void prepare_plain_peaks(PatternWork& work, int nref);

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
