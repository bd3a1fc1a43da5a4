/*
 * Evaluates normalised peak shapes Omega(Delta, H) for each profile code together with logarithmic
 * derivatives. der is -d(ln Omega)/dX with X = (Delta/H)^2, dpos is -d(ln Omega)/dDelta, and dH is
 * H d(ln Omega)/dH. Supporting routines mix Gaussian and Lorentzian widths (tch_mix), build
 * Pearson VII constants from a tabulated Gamma-function ratio, and wrap the numerical profile
 * table. profile_value dispatches on the code. Its PearsonConstants and NumericalProfile arguments
 * are read only by the Pearson VII and numerical codes.
 */
#include "profile/profile_functions.h"

#include <array>
#include <cmath>

#include "base/messages.h"
#include "base/numeric.h"
#include "model/run_settings.h"
#include "profile/axial_divergence.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// Completes the position and width derivatives of a symmetric function of X = (Delta/H)^2
// from its slope -d(ln Omega)/dX.
ProfileValue symmetric(float omega, float der, float delta, float H) {
  // Worked example for a Gaussian (der = FOUR_LN2, about 2.7726) at Delta = H/2: X = 0.25 gives dH
  // = 2(0.25)(2.7726) - 1 = 0.386 and dpos = 2.7726/H.
  ProfileValue v;
  v.omega = omega;
  v.der = der;
  const float X = (delta / H) * (delta / H);
  v.dpos = 2.0f * delta * der / (H * H);
  v.dH = 2.0f * X * der - 1.0f;
  return v;
}

// Digamma function: recurrence up to x >= 6, then the asymptotic series (Abramowitz &
// Stegun 6.3.18).
double digamma(double x) {
  // The recurrence psi(x) = psi(x+1) - 1/x raises x to at least 6, where the truncated series is
  // accurate. For example, x = 0.1 takes six steps to reach 6.1. Arguments used here are at least
  // 0.1.
  double r = 0.0;
  while (x < 6.0) {
    r -= 1.0 / x;
    x += 1.0;
  }
  const double f = 1.0 / (x * x);
  return r + std::log(x) - 0.5 / x -
         f * (1.0 / 12 - f * (1.0 / 120 - f * (1.0 / 252 - f * (1.0 / 240 - f / 132))));
}

// Gamma(f)/Gamma(f - 1/2) and its derivative on f = 0.58 + 0.02 k, k = 1..52.
struct GammaRatioTables {
  std::array<float, 53> R{}, dR{};
};

const GammaRatioTables& gamma_ratio_tables() {
  // Filled on the first call only, as a function-local static. Index 0 is unused. Because f runs
  // from 0.60 to 1.62, f - 0.5 stays positive. dR uses d(ln R)/df = psi(f) - psi(f - 1/2).
  static const GammaRatioTables tables = [] {
    GammaRatioTables t;
    for (int k = 1; k <= 52; ++k) {
      const double f = 0.58 + 0.02 * k;
      const double r = std::exp(std::lgamma(f) - std::lgamma(f - 0.5));
      t.R[static_cast<size_t>(k)] = static_cast<float>(r);
      t.dR[static_cast<size_t>(k)] = static_cast<float>(r * (digamma(f) - digamma(f - 0.5)));
    }
    return t;
  }();
  return tables;
}

// Index i with x[i] <= v < x[i+1] in x[1..n] (increasing): 0 below x[1], n at or above x[n].
int locate(const float* x, int n, float v) {
  // The table is 1-based and x[0] is never read. For example, v between x[n-1] and x[n] returns
  // n-1.
  if (n < 1 || v < x[1]) return 0;
  if (v >= x[n]) return n;
  int lo = 1, hi = n;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (v >= x[mid])
      lo = mid;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

TchMix tch_mix(float HG, float HL) {
  TchMix m;
  const float g2 = HG * HG, l2 = HL * HL;
  const float h5 = g2 * g2 * HG + 2.69269f * g2 * g2 * HL + 2.42843f * g2 * HG * l2 +
                   4.47163f * g2 * l2 * HL + 0.07842f * HG * l2 * l2 + l2 * l2 * HL;
  // When both widths are zero, H is 0.01 so that q and the 1/H^4 factors stay finite. Worked
  // checks: HG = 1 with HL = 0 gives H = 1 and q = 0. HG = 0 with HL = 1 gives H = 1, q = 1 and
  // eta of about 1.0000.
  m.H = h5 > 0.0f ? std::pow(h5, 0.2f) : 0.01f;
  m.q = HL / m.H;
  const float q = m.q;
  m.eta = 1.36603f * q - 0.47719f * q * q + 0.11116f * q * q * q;
  // Without a Lorentzian width (q = 0) eta is held at 1e-6, and the slope is that of the side of
  // positive widths, so that a Lorentzian width can be refined from 0.
  m.deta_dq = 1.36603f - 0.95438f * q + 0.33348f * q * q;
  if (m.eta < 1.0e-6f) m.eta = 1.0e-6f;
  const float h4 = m.H * m.H * m.H * m.H;
  // Since H = h5^0.2, dH = 0.2 dh5 / H^4. Each coefficient is the matching term of h5
  // differentiated; for example, 2.69269 g^4 HL gives 10.77076 g^3 HL.
  m.dH_dHG = 0.2f / h4 *
             (5.0f * g2 * g2 + 10.77076f * g2 * HG * HL + 7.28529f * g2 * l2 +
              8.94326f * HG * l2 * HL + 0.07842f * l2 * l2);
  m.dH_dHL = 0.2f / h4 *
             (2.69269f * g2 * g2 + 4.85686f * g2 * HG * HL + 13.41489f * g2 * l2 +
              0.31368f * HG * l2 * HL + 5.0f * l2 * l2);
  return m;
}

PearsonConstants pearson7_constants(float m) {
  PearsonConstants c;
  c.m = m;
  // An m below 0.6 returns before any constant or valid is set. Written as a negated test, the
  // condition also rejects a NaN m.
  if (!(m >= 0.6f)) return c;
  const GammaRatioTables& t = gamma_ratio_tables();
  // m is split into n whole steps and a fraction f in [0.6, 1.6). Worked example: m = 2.35 gives n
  // = 1, f = 1.35, k = 38, fk = 1.34 and frac = 0.5.
  const int n = static_cast<int>(m - 0.6f);
  const float f = m - static_cast<float>(n);
  int k = static_cast<int>((f - 0.6f) * 50.0f + 1.0001f);
  // The clamp keeps ku + 1 at or below 52, even when rounding puts f just at the upper end of the
  // table.
  if (k > 51) k = 51;
  if (k < 1) k = 1;
  const float fk = 0.58f + 0.02f * static_cast<float>(k);
  const float frac = (f - fk) * 50.0f;
  const size_t ku = static_cast<size_t>(k);
  // Cubic Hermite interpolation of the ratio from its values and derivatives at the two ends of
  // the table interval, and the derivative of that interpolation: d(ln C)/dm is then the
  // derivative of the C the profile uses, and both are continuous across the nodes. (Interpolating
  // the two tables linearly and separately gives a derivative that departs from the slope of the
  // interpolated ratio by up to 10% where Gamma(f - 1/2) varies fast, f near 0.6.)
  const float h = 0.02f, u = frac, u2 = u * u, u3 = u2 * u;
  const float R0 = t.R[ku], R1 = t.R[ku + 1], D0 = h * t.dR[ku], D1 = h * t.dR[ku + 1];
  float R = (2.0f * u3 - 3.0f * u2 + 1.0f) * R0 + (u3 - 2.0f * u2 + u) * D0 +
            (3.0f * u2 - 2.0f * u3) * R1 + (u3 - u2) * D1;
  float dR = ((6.0f * u2 - 6.0f * u) * (R0 - R1) + (3.0f * u2 - 4.0f * u + 1.0f) * D0 +
              (3.0f * u2 - 2.0f * u) * D1) /
             h;
  float z = f;
  // Gamma(z+1)/Gamma(z+1/2) = R(z) z/(z - 1/2). Applying this n times turns Gamma(f)/Gamma(f -
  // 1/2) into Gamma(m)/Gamma(m - 1/2), and the derivative is updated by the product rule before R
  // changes.
  for (int i = 0; i < n; ++i, z += 1.0f) {
    const float zh = z - 0.5f;
    dR = dR * z / zh - 0.5f * R / (zh * zh);
    R = R * z / zh;
  }
  const float p = std::exp2(1.0f / m);
  const float s2 = p - 1.0f;
  // With a = 4(2^(1/m) - 1), X = 1/4 gives d = 2^(1/m) and d^-m = 1/2, so H is the full width at
  // half maximum.
  c.C = 2.0f * R * std::sqrt(s2) / 1.7724539f;
  c.a = 4.0f * s2;
  c.ma = m * c.a;
  // The second term is the derivative of ln sqrt(2^(1/m) - 1). da_term supplies the part of d(ln
  // Omega)/dm that comes from a changing with m, giving the X/d term in pearson7_profile.
  c.dlnC_dm = dR / R - (p * 0.6931472f / (2.0f * s2)) / (m * m);
  c.da_term = FOUR_LN2 * p / m;
  c.valid = true;
  return c;
}

PearsonConstants pearson7_setup(Report& report, float m) {
  const PearsonConstants c = pearson7_constants(m);
  if (!c.valid) {
    // An invalid m is written to the output unit and then stops the run, so any value returned
    // from here is valid.
    write_unit(
        report, unit::OUT,
        " => Unacceptable M value in calculating Pearson VII function" + text::fmt_f(m, 10, 4));
    stop_box(report, " Pearson VII M-value unacceptable!");
  }
  return c;
}

NumericalProfile numerical_profile(const RunSettings& s) {
  NumericalProfile t;
  t.np = s.NpNum;
  t.nt = s.NtNum;
  // These are raw pointers into the vectors of s. They are usable only while s lives and its
  // vectors are not resized. Row i of G and D starts at i * stride, with 1-based indices.
  t.x = s.NumX.data();
  t.t = s.NumT.data();
  t.G = s.NumG.data();
  t.D = s.NumD.data();
  t.stride = static_cast<int>(s.NumT.size());
  return t;
}

ProfileValue gaussian_profile(float delta, float H) {
  const float X = (delta / H) * (delta / H);
  return symmetric(GAUSS_NORM / H * gauss_exp(X), FOUR_LN2, delta, H);
}

ProfileValue lorentzian_profile(float delta, float H) {
  const float X = (delta / H) * (delta / H);
  const float d = 1.0f + 4.0f * X;
  // der = 4/(1 + 4X) is -d/dX of ln(1 + 4X)^-1.
  return symmetric(LORENTZ_NORM / H / d, 4.0f / d, delta, H);
}

ProfileValue mod_lorentzian_profile(float delta, float H) {
  const float X = (delta / H) * (delta / H);
  // At Delta = H/2, d^2 comes to 2, so the profile is at half height. der is twice the X
  // coefficient divided by d, from the power -2.
  const float d = 1.0f + 1.656854f * X;
  return symmetric(0.8194497f / H / (d * d), 3.313709f / d, delta, H);
}

ProfileValue inter_lorentzian_profile(float delta, float H) {
  const float X = (delta / H) * (delta / H);
  const float d = 1.0f + 2.349604f * X;
  // At Delta = H/2, d^1.5 comes to 2, which is half height. der is 1.5 times the X coefficient
  // divided by d.
  return symmetric(0.766421f / H / (d * std::sqrt(d)), 3.524406f / d, delta, H);
}

ProfileValue pseudo_voigt_profile(float delta, float H, float eta) {
  const float X = (delta / H) * (delta / H);
  const float g = gauss_exp(X);
  const float l = 1.0f / (1.0f + 4.0f * X);
  const float pv = (1.0f - eta) * GAUSS_NORM * g + eta * LORENTZ_NORM * l;
  // Each normalised term contributes its own -d/dX, so der = slope/pv. dshape is d(ln Omega)/deta
  // = (L - G)/pv.
  const float slope = (1.0f - eta) * 2.604673f * g + eta * 2.546479f * l * l;
  ProfileValue v = symmetric(pv / H, slope / pv, delta, H);
  v.dshape = (LORENTZ_NORM * l - GAUSS_NORM * g) / pv;
  return v;
}

ProfileValue pearson7_profile(float delta, float H, const PearsonConstants& c) {
  const float X = (delta / H) * (delta / H);
  const float d = 1.0f + c.a * X;
  const float omega = c.C / H * std::pow(d, -c.m);
  ProfileValue v = symmetric(omega, c.ma / d, delta, H);
  v.dshape = c.dlnC_dm - std::log(d) + c.da_term * X / d;
  return v;
}

ProfileValue tripled_pv_profile(float delta, float H, float eta, float w1, float w2, float d) {
  // Side peaks: low-angle at Delta = -d (weight w1), high-angle at Delta = +d (weight w2).
  const float u[3] = {(delta + d) / H, delta / H, (delta - d) / H};
  // The central weight 1 - w1 - w2 makes dw1 = (pv0 - pv1)/S and dw2 = (pv2 - pv1)/S.
  const float w[3] = {w1, 1.0f - w1 - w2, w2};
  float pv[3], ps[3], pe[3];
  float S = 0, slope = 0, dS_du = 0, hdS_dH = 0, dS_deta = 0, dS_dd = 0;
  for (int i = 0; i < 3; ++i) {
    const float X = u[i] * u[i];
    pv[i] = pv_value(eta, X);
    ps[i] = pv_slope(eta, X);
    pe[i] = pv_eta_slope(X);
    S += w[i] * pv[i];
    slope += w[i] * ps[i];
    dS_du += w[i] * ps[i] * 2.0f * u[i];  // -dS/d(Delta) * H
    hdS_dH += w[i] * ps[i] * 2.0f * X;    // H dS/dH
    dS_deta += w[i] * pe[i];
  }
  // u0 grows with d and u2 shrinks, which gives the opposite signs of the two side terms.
  dS_dd = -w[0] * ps[0] * 2.0f * u[0] / H + w[2] * ps[2] * 2.0f * u[2] / H;
  ProfileValue v;
  v.omega = S / H;
  // When S = 0, only omega is set and every derivative stays 0, which avoids a division by zero.
  if (S == 0.0f) return v;
  v.der = slope / S;
  v.dpos = dS_du / (H * S);
  v.dH = hdS_dH / S - 1.0f;
  v.dshape = dS_deta / S;
  v.dw1 = (pv[0] - pv[1]) / S;
  v.dw2 = (pv[2] - pv[1]) / S;
  v.dside = dS_dd / S;
  return v;
}

ProfileValue split_pv_profile(float delta, float H, float eta, float HR, float etaR) {
  // Delta = 0 counts as the left side. The derivatives of the side in use come from its shape,
  // while the other side contributes only through the shared normalisation N.
  const bool right = delta > 0.0f;
  const float Hs = right ? HR : H, es = right ? etaR : eta;
  const float Ho = right ? H : HR, eo = right ? eta : etaR;
  const float X = (delta / Hs) * (delta / Hs);
  const float G = gauss_exp(X);
  const float L = 1.0f / (1.0f + 4.0f * X);
  const float V = (1.0f - es) * G + es * L;
  const float ns = 0.25f * Hs * (1.012659f * es + 2.128934f);
  const float no = 0.25f * Ho * (1.012659f * eo + 2.128934f);
  const float N = ns + no;
  ProfileValue v;
  v.omega = V / N;
  if (std::fabs(V) > 1.0e-6f) v.der = (2.772589f * (1.0f - es) * G + 4.0f * es * L * L) / V;
  const float dHs = 2.0f * X * v.der - ns / N;
  const float dHo = -no / N;
  // 0.2531646 Hs is d(ns)/deta, so the normalisation part is subtracted relative to N.
  const float dEs = (V != 0.0f ? (L - G) / V : 0.0f) - 0.2531646f * Hs / N;
  const float dEo = -0.2531646f * Ho / N;
  v.dpos = 2.0f * delta * v.der / (Hs * Hs);
  v.dH = right ? dHo : dHs;
  v.dHR = right ? dHs : dHo;
  v.dshape = right ? dEo : dEs;
  v.dshapeR = right ? dEs : dEo;
  return v;
}

ProfileValue numerical_profile_value(float delta, float H, float T, const NumericalProfile& t) {
  ProfileValue v;
  const float u = delta / H;
  const int i = locate(t.x, t.np, u);
  // Positions outside the tabulated abscissas give a zero profile.
  if (i == 0 || i >= t.np) return v;
  // Column and fraction of the position; beyond the tabulated positions the end column.
  int j = 1;
  float f = 0.0f;
  if (t.nt > 1) {
    j = locate(t.t, t.nt, T);
    if (j < 1) j = 1;
    if (j > t.nt - 1) j = t.nt - 1;
    // Clamping f to [0, 1] uses the end column beyond the tabulated positions.
    f = (T - t.t[j]) / (t.t[j + 1] - t.t[j]);
    if (f < 0.0f) f = 0.0f;
    if (f > 1.0f) f = 1.0f;
  }
  auto at = [&](const float* a, int ii, int jj) { return a[ii * t.stride + jj]; };
  const float h = t.x[i + 1] - t.x[i];
  float g0 = at(t.G, i, j), d0 = at(t.D, i, j);
  float sG = (at(t.G, i + 1, j) - g0) / h, sD = (at(t.D, i + 1, j) - d0) / h;
  if (f > 0.0f) {
    // Bilinear between the two columns: values and slopes alike, so that the profile stays
    // continuous across the tabulated abscissas.
    const float g1 = at(t.G, i, j + 1), d1 = at(t.D, i, j + 1);
    sG += f * ((at(t.G, i + 1, j + 1) - g1) / h - sG);
    sD += f * ((at(t.D, i + 1, j + 1) - d1) / h - sD);
    g0 += f * (g1 - g0);
    d0 += f * (d1 - d0);
  }
  const float g = g0 + sG * (u - t.x[i]);
  // s interpolates the D table as dg/du, which gives der = -s/(2ug), dpos = -s/(gH) and dH = -1 -
  // u s/g. For g at or below 1e-5, all derivatives stay 0.
  const float s = d0 + sD * (u - t.x[i]);
  v.omega = g / H;
  if (g > 1.0e-5f) {
    if (std::fabs(u) > 1.0e-5f) v.der = -0.5f * s / (u * g);
    v.dpos = -s / (g * H);
    v.dH = -1.0f - u * s / g;
  }
  return v;
}

ProfileValue profile_value(int code, const PeakArgs& a, const PearsonConstants& pearson,
                           const NumericalProfile& numerical) {
  switch (code) {
    case PROFILE_GAUSSIAN:
      return gaussian_profile(a.delta, a.H);
    case PROFILE_LORENTZIAN:
      return lorentzian_profile(a.delta, a.H);
    case PROFILE_MOD_LORENTZIAN:
      return mod_lorentzian_profile(a.delta, a.H);
    case PROFILE_INTER_LORENTZIAN:
      return inter_lorentzian_profile(a.delta, a.H);
    case PROFILE_TRIPLED_PV:
      return tripled_pv_profile(a.delta, a.H, a.eta, a.w1, a.w2, a.side);
    case PROFILE_PSEUDO_VOIGT:
    // TCH uses the same pseudo-Voigt evaluation, with its H and eta taken from PeakArgs. A code
    // with no case returns a zero ProfileValue.
    case PROFILE_TCH:
      return pseudo_voigt_profile(a.delta, a.H, a.eta);
    case PROFILE_PEARSON7:
      return pearson7_profile(a.delta, a.H, pearson);
    case PROFILE_NUMERICAL:
      return numerical_profile_value(a.delta, a.H, a.T, numerical);
    case PROFILE_SPLIT_PV:
      return split_pv_profile(a.delta, a.H, a.eta, a.HR, a.etaR);
    case PROFILE_AXIAL_PV:
      return fcj_profile(a.delta, a.T, a.H, a.eta, a.SL, a.DL, a.axial);
    default:
      return ProfileValue{};
  }
}

void check_profile_code(Report& report, int code) {
  // Any code outside 1 to 13 stops the run.
  if (code < 1 || code > 13) stop_box(report, " Illegal profile function request");
}

}  // namespace kestovar
