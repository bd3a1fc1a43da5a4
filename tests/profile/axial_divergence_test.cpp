#include "profile/axial_divergence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kestovar {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

double pseudo_voigt(double u, double H, double eta) {
  const double g = 0.9394373 / H * std::exp(-2.772589 * u * u / (H * H));
  const double l = 0.6366197 / H / (1.0 + 4.0 * u * u / (H * H));
  return (1.0 - eta) * g + eta * l;
}

// Brute-force convolution of the pseudo-Voigt with the weight function of Finger, Cox &
// Jephcoat (1994), written with their h = L sqrt(cos^2(2phi)/cos^2(2theta) - 1) (L = 1):
// W = (S + D - h)/(h cos 2phi) where |S - D| <= h <= S + D, 2 min(S, D)/(h cos 2phi) where
// h < |S - D|, and 0 beyond; with S or D zero, the limit 1/(h cos 2phi) up to S + D. The angle runs
// away from 2theta as 2theta -/+ v^2, which removes the inverse square root at 2theta; fine
// midpoint rule in v.
struct BruteForce {
  std::vector<double> phi, weight;  // degrees, W d(phi)
  double norm = 0.0, span = 0.0;
  BruteForce(double T, double S, double D) {
    const double c0 = std::cos(T * kDeg);
    const double sign = T < 90.0 ? -1.0 : 1.0;
    // Past the lowest angle (about (S + D)^2 / (2 tan 2theta) away), where h exceeds S + D.
    span = (S + D) * (S + D) / (2.0 * std::fabs(std::tan(T * kDeg))) / kDeg;
    const double vmax = std::sqrt(1.5 * span);
    const int n = 40000;
    for (int i = 0; i < n; ++i) {
      const double v = (i + 0.5) * vmax / n;
      const double p = T + sign * v * v;
      const double c = std::cos(p * kDeg);
      const double ratio = c * c / (c0 * c0) - 1.0;
      if (ratio <= 0.0) continue;
      const double h = std::sqrt(ratio);
      double W = 0.0;
      if (h > S + D) continue;
      if (S == 0.0 || D == 0.0)
        W = 1.0 / (h * c);  // the limit of 2 min(S, D)/(h cos 2phi), normalised
      else if (h >= std::fabs(S - D))
        W = (S + D - h) / (h * c);
      else
        W = 2.0 * std::min(S, D) / (h * c);
      const double w = W * 2.0 * v * vmax / n;
      phi.push_back(p);
      weight.push_back(w);
      norm += w;
    }
  }
  double operator()(double x, double H, double eta) const {
    double s = 0.0;
    for (size_t j = 0; j < phi.size(); ++j) s += weight[j] * pseudo_voigt(x - phi[j], H, eta);
    return s / norm;
  }
};

TEST(AxialDivergence, GaussLegendreRulesAreComputedExactly) {
  const GaussLegendreRule six = gauss_legendre(6);
  ASSERT_EQ(six.n, 3);
  const double x[] = {0.2386191861, 0.6612093865, 0.9324695142};
  const double w[] = {0.4679139346, 0.3607615730, 0.1713244924};
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(six.x[j], x[j], 1e-9);
    EXPECT_NEAR(six.w[j], w[j], 1e-9);
  }
  // Every order integrates x^(2k) over [0, 1] exactly for 2k < 2n.
  int nodes = 0;
  for (int order : AXIAL_ORDERS) {
    const GaussLegendreRule r = gauss_legendre(order);
    ASSERT_EQ(r.n, order / 2);
    nodes += r.n;
    for (int k : {0, 1, 5}) {
      double s = 0.0;
      for (int j = 0; j < r.n; ++j) s += r.w[j] * std::pow(r.x[j], 2 * k);
      EXPECT_NEAR(s, 1.0 / (2 * k + 1), 1e-12) << order << " " << k;
    }
  }
  EXPECT_EQ(nodes, 1883);
}

TEST(AxialDivergence, WithoutDivergenceItIsThePseudoVoigt) {
  for (float T : {8.0f, 45.0f, 130.0f})
    for (float d : {-0.3f, -0.05f, 0.0f, 0.02f, 0.2f}) {
      const ProfileValue a = fcj_profile(d, T, 0.09f, 0.3f, 0.0f, 0.0f, true);
      const ProfileValue p = pseudo_voigt_profile(d, 0.09f, 0.3f);
      EXPECT_NEAR(a.omega, p.omega, 1e-6f * pseudo_voigt_profile(0, 0.09f, 0.3f).omega);
      EXPECT_NEAR(a.dpos, p.dpos, 1e-4f * std::fabs(p.dpos) + 1e-3f);
      EXPECT_NEAR(a.dH, p.dH, 1e-4f);
      EXPECT_NEAR(a.dshape, p.dshape, 1e-4f);
      EXPECT_EQ(a.dSL, 0.0f);
    }
  // Above the asymmetry limit the divergence is not applied.
  const ProfileValue off = fcj_profile(0.02f, 20.0f, 0.09f, 0.3f, 0.05f, 0.05f, false);
  EXPECT_FLOAT_EQ(off.omega, pseudo_voigt_profile(0.02f, 0.09f, 0.3f).omega);
}

TEST(AxialDivergence, QuadratureOrderFollowsTheAngularSpan) {
  AxialWeights w;
  axial_weights(90.0f, 0.03f, 0.02f, true, w);
  EXPECT_NEAR(w.two_phi_min, 90.0, 1e-6);
  EXPECT_EQ(w.order, 6);
  axial_weights(10.0f, 0.03f, 0.02f, true, w);  // 2phi_min 9.59 degrees: k = 164
  EXPECT_NEAR(w.two_phi_min, std::acos(std::cos(10 * kDeg) * std::sqrt(1.0025)) / kDeg, 1e-6);
  EXPECT_EQ(w.order, 200);
  // Above 90 degrees the divergence reaches higher angles; the span counts all the same.
  axial_weights(170.0f, 0.03f, 0.02f, true, w);
  EXPECT_GT(w.two_phi_min, 170.0);
  EXPECT_EQ(w.order, 200);
}

// Against the brute-force convolution, at low and high angle; the quadrature orders limit
// the agreement to about 1 % of the maximum.
TEST(AxialDivergence, MatchesBruteForceConvolutionAndStaysNormalised) {
  struct Case {
    double T, S, D, H, eta;
  };
  double worst = 0.0;
  for (const Case& c : {Case{5.0, 0.02, 0.02, 0.06, 0.2}, Case{10.0, 0.03, 0.02, 0.08, 0.5},
                        Case{20.0, 0.05, 0.01, 0.07, 0.1}, Case{35.0, 0.04, 0.0, 0.1, 0.6},
                        Case{15.0, 0.0, 0.03, 0.05, 0.3}, Case{100.0, 0.04, 0.04, 0.2, 0.5},
                        Case{120.0, 0.03, 0.02, 0.15, 0.4}, Case{160.0, 0.05, 0.02, 0.3, 0.3}}) {
    const BruteForce reference(c.T, c.S, c.D);
    AxialWeights w;
    axial_weights(static_cast<float>(c.T), static_cast<float>(c.S), static_cast<float>(c.D), true,
                  w);
    double peak = 0.0, diff = 0.0, area = 0.0;
    const double lo = -reference.span - 10 * c.H, hi = reference.span + 10 * c.H, step = c.H / 20;
    for (double d = lo; d <= hi; d += step) {
      const double ours =
          axial_pv_sum(w, static_cast<float>(d), static_cast<float>(c.H), static_cast<float>(c.eta))
              .omega;
      const double ref = reference(c.T + d, c.H, c.eta);
      peak = std::max(peak, ref);
      diff = std::max(diff, std::fabs(ours - ref));
      area += ours * step;
    }
    const double lorentz_tails = c.eta * c.H / (kPi * hi);
    EXPECT_NEAR(area + lorentz_tails, 1.0, 5e-3) << c.T;
    EXPECT_LE(diff, 0.015 * peak) << c.T;
    worst = std::max(worst, diff / peak);
  }
  std::printf("largest difference from the brute-force convolution: %.2f %% of the maximum\n",
              100.0 * worst);
}

// A zero S_L or D_L is the limit of small values: the profile does not jump there, and the
// derivative with respect to the zero parameter is that of the small values (one-sided).
TEST(AxialDivergence, ZeroDivergenceParameterIsTheLimitOfSmallOnes) {
  const float T = 10.0f, H = 0.05f, eta = 0.3f, S = 0.04f;
  for (float d : {-0.3f, -0.2f, -0.1f, -0.05f, 0.0f, 0.05f}) {
    const ProfileValue zero = fcj_profile(d, T, H, eta, S, 0.0f, true);
    const double small = fcj_profile(d, T, H, eta, S, 1e-5f, true).omega;
    EXPECT_NEAR(zero.omega, small, 2e-3 * fcj_profile(0, T, H, eta, S, 0, true).omega) << d;
    // One-sided difference quotients, extrapolated, over steps that keep the narrow region
    // next to 2phi_min where the general weight differs (h within D of S) short of the
    // first node.
    auto slope = [&](float step) {
      const double up = fcj_profile(d, T, H, eta, S, step, true).omega;
      return (std::log(up) - std::log(static_cast<double>(zero.omega))) / step;
    };
    const double dD = 2.0 * slope(5e-7f) - slope(1e-6f);
    EXPECT_NEAR(zero.dDL, dD, 0.01 * std::fabs(dD) + 0.5) << d;
    const double h = 1e-4;
    const double dS = (std::log(fcj_profile(d, T, H, eta, S + h, 0.0f, true).omega) -
                       std::log(fcj_profile(d, T, H, eta, S - h, 0.0f, true).omega)) /
                      (2 * h);
    EXPECT_NEAR(zero.dSL, dS, 0.01 * std::fabs(dS) + 0.05) << d;
  }
}

}  // namespace
}  // namespace kestovar
