/*
 * Computes where a reflection sits on a time-of-flight or energy axis from Q = 1/d^2 and the
 * instrument constants, with the slope of that position for Q and for each constant. It also forms
 * the rise and decay exponentials and the width slopes in d, and turns the plain derivatives of
 * tof_profile into logarithmic ones at a point. tof_position and energy_position differ only in
 * how Tk and its Dtt1 slope depend on d; both pass to finish_position, which adds the Zero, Dtt2
 * and DttInv terms. When Q or Dtt1 is not positive, the result keeps its defaults with ok false.
 */
#include "profile/tof_energy_peak.h"

#include <cmath>

namespace kestovar {

namespace {

// The common part of both abscissas, once Tk and dTk/dDtt1 are known.
void finish_position(const DspacingInstrument& inst, float dTk_dDtt1, DspacingPosition& r) {
  const float dtt1 = inst.Dtt1;
  r.u = r.Tk / dtt1;
  // A u that is not positive gives 1/u = 0 rather than an infinity, so the DttInv term and its
  // slope drop out.
  const float inv_u = r.u > 0.0f ? 1.0f / r.u : 0.0f;
  r.P = r.Tk + inst.Zero + inst.Dtt2 * r.u * r.u + inst.DttInv * inv_u;
  // dP/du of the two terms in u.
  const float dP_du = 2.0f * inst.Dtt2 * r.u - inst.DttInv * inv_u * inv_u;
  // Tk enters P directly and through u, with du/dTk = 1/Dtt1.
  r.dP_dTk = 1.0f + dP_du / dtt1;
  // u = Tk/Dtt1: du/dDtt1 = (dTk/dDtt1)/Dtt1 - Tk/Dtt1^2.
  const float du = dTk_dDtt1 / dtt1 - r.Tk / (dtt1 * dtt1);
  // Dtt1 moves P both through Tk and as the divisor of u.
  r.dP_dDtt1 = dTk_dDtt1 + dP_du * du;
  r.dP_dDtt2 = r.u * r.u;
  r.dP_dDttInv = inv_u;
  r.dP_dQ = r.dP_dTk * r.dTk_dQ;
  r.ok = true;
}

}  // namespace

DspacingPosition tof_position(const DspacingInstrument& inst, float Q, float shift) {
  DspacingPosition r;
  if (!(Q > 0.0f) || !(inst.Dtt1 > 0.0f)) return r;
  r.d = 1.0f / std::sqrt(Q);
  r.Tk = inst.Dtt1 * r.d + shift;
  // d = Q^(-1/2): dd/dQ = -d^3/2.
  r.dTk_dQ = -0.5f * inst.Dtt1 * r.d * r.d * r.d;
  // Tk = Dtt1 d + shift, so dTk/dDtt1 is d. For example, Dtt1 = 1000 and Q = 4 give d = 0.5 and Tk
  // = 500 + shift.
  finish_position(inst, r.d, r);
  return r;
}

DspacingPosition energy_position(const DspacingInstrument& inst, float Q, float shift) {
  DspacingPosition r;
  if (!(Q > 0.0f) || !(inst.Dtt1 > 0.0f)) return r;
  const float inv_d = std::sqrt(Q);
  r.d = 1.0f / inv_d;
  r.Tk = inst.Dtt1 * inv_d + shift;
  // Tk = Dtt1 sqrt(Q) + shift, so dTk/dQ = Dtt1/(2 sqrt Q) = Dtt1 d/2.
  r.dTk_dQ = 0.5f * inst.Dtt1 * r.d;
  // Here dTk/dDtt1 is 1/d, and u = Tk/Dtt1 comes out as 1/d plus the scaled shift.
  finish_position(inst, inv_d, r);
  return r;
}

TofExponentials tof_exponentials(float alpha0, float alpha1, float beta0, float beta1, float d) {
  TofExponentials e;
  // A d that is not positive leaves every exponential and slope at 0.
  if (!(d > 0.0f)) return e;
  const float inv_d = 1.0f / d;
  const float inv_d4 = inv_d * inv_d * inv_d * inv_d;
  e.alpha = alpha0 + alpha1 * inv_d;
  e.beta = beta0 + beta1 * inv_d4;
  e.dalpha_dalpha1 = inv_d;
  e.dbeta_dbeta1 = inv_d4;
  e.dalpha_dd = -alpha1 * inv_d * inv_d;
  // The decay term beta1/d^4 has slope -4 beta1/d^5.
  e.dbeta_dd = -4.0f * beta1 * inv_d4 * inv_d;
  return e;
}

TofWidthSlopes tof_width_slopes(const PhaseProfile& p, float d, float E, float F) {
  TofWidthSlopes s;
  s.d2 = d * d;
  s.d4 = s.d2 * s.d2;
  // With c4 = U + GauSiz and c2 = V + E as the d^4 and d^2 coefficients, ds2/dd = 4 c4 d^3 + 2 c2
  // d.
  s.ds2_dd = 4.0f * (p.U + p.GauSiz) * s.d2 * d + 2.0f * (p.V + E) * d;
  // The d^2 coefficient Ur + F gives 2 (Ur + F) d; Vr + EtaR0 is the linear coefficient.
  s.dgamma_dd = 2.0f * (p.Ur + F) * d + (p.Vr + p.EtaR0);
  return s;
}

EnergyWidthSlopes energy_width_slopes(const PhaseProfile& p, float E0, float E, bool hl_held) {
  EnergyWidthSlopes s;
  // Differentiating (U + E) E0^2 + V E0 gives 2 (U + E) E0 + V.
  s.dHG2_dE0 = 2.0f * (p.U + E) * E0 + p.V;
  s.dHL_dE0 = hl_held ? 0.0f : p.X;
  return s;
}

TofPointValue tof_point(const TofPeak& peak, float delta, bool derivatives) {
  TofArgs a;
  a.delta = delta;
  a.alpha = peak.alpha;
  a.beta = peak.beta;
  a.s2 = peak.s2;
  a.gamma = peak.gamma;
  a.eta = peak.eta;
  const TofValue v = tof_profile(a, derivatives);
  TofPointValue r;
  r.omega = v.omega;
  // Below 1e-10 the logarithmic derivatives would divide by a vanishing value, so they stay 0.
  if (!derivatives || !(v.omega > 1.0e-10f)) return r;
  const float inv = 1.0f / v.omega;
  // Delta = x - P: d/dP = -d/dDelta.
  r.dpos = -v.d_delta * inv;
  // eta follows s2 and gamma through the TCH mixing, so each width gains d_eta times the slope of
  // eta.
  r.ds2 = (v.d_s2 + v.d_eta * peak.deta_ds2) * inv;
  r.dgamma = (v.d_gamma + v.d_eta * peak.deta_dgamma) * inv;
  r.dalpha = v.d_alpha * inv;
  r.dbeta = v.d_beta * inv;
  return r;
}

}  // namespace kestovar
