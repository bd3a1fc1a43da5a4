#include "profile/tof_profile.h"

#include <cmath>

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

std::complex<double> exp_e1(std::complex<double> z) {
  using C = std::complex<double>;
  const double az = std::abs(z);
  if (az == 0.0) return C(1e300, 0.0);
  if (az <= 10.0 || (z.real() < 0.0 && az < 20.0)) {
    C sum(0.0, 0.0), term(1.0, 0.0);
    for (int k = 1; k <= 150; ++k) {
      term *= -z / static_cast<double>(k);
      const C add = term / static_cast<double>(k);
      sum += add;
      if (std::abs(add) < 1e-15 * std::abs(sum)) break;
    }
    return (-0.5772156649 - std::log(z) - sum) * std::exp(z);
  }
  C t(0.0, 0.0);
  for (int n = 120; n >= 1; --n) {
    const double dn = n;
    t = dn / (1.0 + dn / (z + t));
  }
  C r = 1.0 / (z + t);
  if (z.real() <= 0.0 && z.imag() == 0.0) r -= C(0.0, PI_DOUBLE) * std::exp(z);
  return r;
}

TofValue tof_profile(const TofArgs& a, bool derivatives) {
  using C = std::complex<double>;
  const double d = a.delta, al = a.alpha, be = a.beta, s2 = a.s2, ga = a.gamma, eta = a.eta;
  const double N = al * be / (2.0 * (al + be));
  const double u = 0.5 * al * (al * s2 + 2.0 * d);
  const double v = 0.5 * be * (be * s2 - 2.0 * d);
  const double r2s = std::sqrt(2.0 * s2);
  const double y = (al * s2 + d) / r2s;
  const double z = (be * s2 - d) / r2s;
  const double Ta = exp_erfc(u, y), Tb = exp_erfc(v, z);
  const double G = Ta + Tb;
  const C p(al * d, 0.5 * al * ga), q(-be * d, 0.5 * be * ga);
  const C fp = exp_e1(p), fq = exp_e1(q);
  const double L = -fp.imag() - fq.imag();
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
  // d/dz of exp(z) E1(z) is exp(z) E1(z) - 1/z.
  const C dfp = fp - 1.0 / p, dfq = fq - 1.0 / q;
  const double L_d = -(dfp * al).imag() + (dfq * be).imag();
  const double L_al = -(dfp * C(d, 0.5 * ga)).imag();
  const double L_be = -(dfq * C(-d, 0.5 * ga)).imag();
  const double L_ga = -(dfp * C(0.0, 0.5 * al)).imag() - (dfq * C(0.0, 0.5 * be)).imag();
  const double k = eta * 2.0 / PI_DOUBLE;
  const double N_al = be * be / (2.0 * (al + be) * (al + be));
  const double N_be = al * al / (2.0 * (al + be) * (al + be));
  r.d_delta = static_cast<float>(N * ((1.0 - eta) * G_d + k * L_d));
  r.d_alpha = static_cast<float>(N_al * mix + N * ((1.0 - eta) * G_al + k * L_al));
  r.d_beta = static_cast<float>(N_be * mix + N * ((1.0 - eta) * G_be + k * L_be));
  r.d_s2 = static_cast<float>(N * (1.0 - eta) * G_s2);
  r.d_gamma = static_cast<float>(N * k * L_ga);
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
