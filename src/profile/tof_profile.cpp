#include "profile/tof_profile.h"

#include <array>
#include <cmath>
#include <numbers>

#include "base/numeric.h"
#include "profile/profile_functions.h"

namespace kestovar {

namespace {

constexpr double kTwoOverSqrtPi = 1.128379;

// The polynomial of the Chebyshev fit: erfc(x) = t exp(-x^2 + poly(t)), t = 1/(1 + x/2).
double erfc_poly(double t) {
  return -1.265512 +
         t * (1.000024 +
              t * (0.374092 +
                   t * (0.09678418 +
                        t * (-0.1862881 +
                             t * (0.2788681 +
                                  t * (-1.135204 +
                                       t * (1.488516 + t * (-0.8221523 + t * 0.1708728))))))));
}

// exp(u) erfc(y), formed as one exponential for y >= 0 so that a large u (a steep rise or a
// large variance) neither overflows nor is lost; for y < 0, u is negative.
double exp_erfc(double u, double y) {
  const double ay = std::fabs(y);
  const double t = 1.0 / (1.0 + 0.5 * ay);
  const double scaled = t * std::exp(u - ay * ay + erfc_poly(t));  // exp(u) erfc(|y|)
  if (y >= 0.0) return scaled;
  return 2.0 * std::exp(u) - scaled;
}

}  // namespace

float erfc_approx(float x) {
  const double ax = std::fabs(static_cast<double>(x));
  const double t = 1.0 / (1.0 + 0.5 * ax);
  const double r = t * std::exp(-ax * ax + erfc_poly(t));
  return static_cast<float>(x >= 0.0f ? r : 2.0 - r);
}

namespace {

// Complex arithmetic written out. The operators of the library check every product for
// infinities and NaN and divide twice for a reciprocal, several times the cost of the
// arithmetic itself in the loops below, whose values are always finite.
struct Cx {
  double re = 0, im = 0;
};
inline Cx mul(Cx a, Cx b) {
  return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Cx recip(Cx w) {
  const double inv = 1.0 / (w.re * w.re + w.im * w.im);
  return {w.re * inv, -w.im * inv};
}
inline double norm(Cx w) {
  return w.re * w.re + w.im * w.im;
}

// 1/k for the terms of the series (a multiplication in the loop instead of four divisions).
constexpr int kSeriesTerms = 250;
constexpr std::array<double, kSeriesTerms + 1> kReciprocals = [] {
  std::array<double, kSeriesTerms + 1> r{};
  for (int k = 1; k <= kSeriesTerms; ++k) r[static_cast<size_t>(k)] = 1.0 / k;
  return r;
}();

}  // namespace

std::complex<double> exp_e1(std::complex<double> z) {
  using C = std::complex<double>;
  const double az2 = std::norm(z);
  if (az2 == 0.0) return C(1e300, 0.0);
  // Near the origin and along the cut (the negative real axis), where the continued fraction
  // converges slowly or not at all, a series: within 4 of the axis on the left half-plane. The
  // convergent series keeps one sign there and is good to a few units of 1e-14 (checked against
  // a 30-digit evaluation from 1e-7 to 4 off the axis); farther from the axis it cancels, and
  // the continued fraction converges in fewer than 150 steps.
  const bool near_cut = z.real() < 0.0 && std::fabs(z.imag()) < 4.0;
  // Far along the cut (|z| >= 36) the asymptotic series sum_n (-1)^n n!/z^(n+1) (Abramowitz and
  // Stegun 5.1.51), stopped at its smallest term, with the term -i pi exp(z) of the other side
  // of the cut (5.1.7; +i pi below the axis): within 3e-13 of the 30-digit values, in 15 to 36
  // terms instead of the 95 to 250 of the convergent series.
  if (near_cut && az2 >= 36.0 * 36.0) {
    const Cx iz = recip({z.real(), z.imag()});
    Cx term = iz, sum = iz;
    for (int n = 1; n <= kSeriesTerms; ++n) {
      const Cx t = mul(term, iz);
      const Cx next{-n * t.re, -n * t.im};
      if (norm(next) >= norm(term) || norm(next) < 1e-34 * norm(sum)) break;
      sum.re += next.re;
      sum.im += next.im;
      term = next;
    }
    const double side = z.imag() >= 0.0 ? PI_DOUBLE : -PI_DOUBLE;
    return C(sum.re, sum.im) - C(0.0, side) * std::exp(z);
  }
  if (az2 <= 1.5 * 1.5 || near_cut) {
    Cx sum, term{1.0, 0.0};
    const Cx mz{-z.real(), -z.imag()};
    for (int k = 1; k <= kSeriesTerms; ++k) {
      const double inv = kReciprocals[static_cast<size_t>(k)];
      term = mul(term, {mz.re * inv, mz.im * inv});
      const Cx add{term.re * inv, term.im * inv};
      sum.re += add.re;
      sum.im += add.im;
      if (norm(add) < 1e-30 * norm(sum)) break;
    }
    return (-std::numbers::egamma - std::log(z) - C(sum.re, sum.im)) * std::exp(z);
  }
  // The continued fraction 1/(z + 1 - 1/(z + 3 - 4/(z + 5 - ...))) by the modified Lentz
  // method (Press et al., Numerical Recipes, expint), until a step changes it by less than
  // 1e-14.
  Cx b{z.real() + 1.0, z.imag()};
  Cx c{1e150, 0.0};
  Cx dd = recip(b);
  Cx r = dd;
  for (int n = 1; n <= 240; ++n) {
    const double an = -static_cast<double>(n) * n;
    b.re += 2.0;
    dd = recip({an * dd.re + b.re, an * dd.im + b.im});
    const Cx rc = recip(c);
    c = {b.re + an * rc.re, b.im + an * rc.im};
    const Cx del = mul(c, dd);
    r = mul(r, del);
    if (norm({del.re - 1.0, del.im}) < 1e-28) break;
  }
  C out(r.re, r.im);
  if (z.real() <= 0.0 && z.imag() == 0.0) out -= C(0.0, PI_DOUBLE) * std::exp(z);
  return out;
}

namespace {

// The Lorentzian part L = -Im[exp(p) E1(p)] - Im[exp(q) E1(q)] with its derivatives with respect
// to Delta, alpha, beta and gamma.
struct LorentzPart {
  double L = 0, d = 0, al = 0, be = 0, ga = 0;
};

LorentzPart lorentz_part(double d, double al, double be, double ga, bool derivatives) {
  using C = std::complex<double>;
  LorentzPart r;
  if (!(ga > 0.0)) {
    // Without a width p and q are real: the back-to-back exponentials themselves, times pi
    // (the limit of the complex form, continuous at the centre). Its slope with gamma is
    // weighted by eta, which is 1e-6 there: it is left out.
    if (d < 0.0) {
      const double e = PI_DOUBLE * std::exp(al * d);
      r.L = e;
      r.d = al * e;
      r.al = d * e;
    } else if (d > 0.0) {
      const double e = PI_DOUBLE * std::exp(-be * d);
      r.L = e;
      r.d = -be * e;
      r.be = -d * e;
    } else {
      r.L = PI_DOUBLE;
      r.d = 0.5 * PI_DOUBLE * (al - be);
    }
    return r;
  }
  const C p(al * d, 0.5 * al * ga), q(-be * d, 0.5 * be * ga);
  const C fp = exp_e1(p), fq = exp_e1(q);
  r.L = -fp.imag() - fq.imag();
  if (!derivatives) return r;
  // d/dz of exp(z) E1(z) is exp(z) E1(z) - 1/z.
  const Cx rp = recip({p.real(), p.imag()}), rq = recip({q.real(), q.imag()});
  const C dfp = fp - C(rp.re, rp.im), dfq = fq - C(rq.re, rq.im);
  r.d = -(dfp * al).imag() + (dfq * be).imag();
  r.al = -(dfp * C(d, 0.5 * ga)).imag();
  r.be = -(dfq * C(-d, 0.5 * ga)).imag();
  r.ga = -(dfp * C(0.0, 0.5 * al)).imag() - (dfq * C(0.0, 0.5 * be)).imag();
  return r;
}

}  // namespace

TofValue tof_profile(const TofArgs& a, bool derivatives) {
  const double d = a.delta, al = a.alpha, be = a.beta, s2 = a.s2, ga = a.gamma, eta = a.eta;
  const double N = al * be / (2.0 * (al + be));
  const double u = 0.5 * al * (al * s2 + 2.0 * d);
  const double v = 0.5 * be * (be * s2 - 2.0 * d);
  const double r2s = std::sqrt(2.0 * s2);
  const double y = (al * s2 + d) / r2s;
  const double z = (be * s2 - d) / r2s;
  const double Ta = exp_erfc(u, y), Tb = exp_erfc(v, z);
  const double G = Ta + Tb;
  const LorentzPart lp = lorentz_part(d, al, be, ga, derivatives);
  const double L = lp.L;
  const double mix = (1.0 - eta) * G + eta * (2.0 / PI_DOUBLE) * L;
  TofValue r;
  r.omega = static_cast<float>(N * mix);
  if (!derivatives) return r;

  // exp(u) d erfc(y)/dy and the same for v, z; both equal exp(-Delta^2 / (2 s2)) in exact
  // arithmetic.
  const double Ea = -kTwoOverSqrtPi * std::exp(u - y * y);
  const double Eb = -kTwoOverSqrtPi * std::exp(v - z * z);
  const double G_d = al * Ta + Ea / r2s - be * Tb - Eb / r2s;
  const double G_al = (al * s2 + d) * Ta + Ea * s2 / r2s;
  const double G_be = (be * s2 - d) * Tb + Eb * s2 / r2s;
  const double G_s2 = 0.5 * al * al * Ta + Ea * (al / r2s - y / (2.0 * s2)) + 0.5 * be * be * Tb +
                      Eb * (be / r2s - z / (2.0 * s2));
  const double k = eta * 2.0 / PI_DOUBLE;
  const double N_al = be * be / (2.0 * (al + be) * (al + be));
  const double N_be = al * al / (2.0 * (al + be) * (al + be));
  r.d_delta = static_cast<float>(N * ((1.0 - eta) * G_d + k * lp.d));
  r.d_alpha = static_cast<float>(N_al * mix + N * ((1.0 - eta) * G_al + k * lp.al));
  r.d_beta = static_cast<float>(N_be * mix + N * ((1.0 - eta) * G_be + k * lp.be));
  r.d_s2 = static_cast<float>(N * (1.0 - eta) * G_s2);
  r.d_gamma = static_cast<float>(N * k * lp.ga);
  r.d_eta = static_cast<float>(N * (-G + (2.0 / PI_DOUBLE) * L));
  return r;
}

TofMix tof_tch_mix(float s2, float gamma) {
  TofMix r;
  r.HG = std::sqrt(5.545177f * std::fmax(s2, 0.0f));
  const TchMix m = tch_mix(r.HG, gamma);
  r.H = m.H;
  r.eta = m.eta;
  const float H2 = m.H * m.H;
  if (r.HG > 0.0f) {
    const float dHG_ds2 = 0.5f * 5.545177f / r.HG;
    r.deta_ds2 = m.deta_dq * (-gamma / H2) * m.dH_dHG * dHG_ds2;
  }
  r.deta_dgamma = m.deta_dq * (1.0f / m.H - gamma / H2 * m.dH_dHL);
  return r;
}

}  // namespace kestovar
