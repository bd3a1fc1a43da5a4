#include "profile/tof_profile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace kestovar {
namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(TimeOfFlight, ComplementaryErrorFunctionFit) {
  for (double x : {-3.0, -1.2, -0.3, 0.0, 0.1, 0.8, 2.0, 4.5, 9.0}) {
    const double exact = std::erfc(x);
    EXPECT_NEAR(erfc_approx(static_cast<float>(x)), exact, 1e-6 * exact) << x;
  }
}

// exp(z) E1(z) = integral over t > 0 of exp(-t)/(z + t), valid off the negative real axis;
// evaluated with the substitution t = s/(1 - s) and a fine midpoint rule.
std::complex<double> exp_e1_reference(std::complex<double> z) {
  const int n = 200000;
  std::complex<double> sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double s = (i + 0.5) / n;
    const double t = s / (1.0 - s);
    sum += std::exp(-t) / (z + t) / ((1.0 - s) * (1.0 - s));
  }
  return sum / static_cast<double>(n);
}

TEST(TimeOfFlight, ExponentialIntegralOfComplexArgument) {
  EXPECT_NEAR(exp_e1({1.0, 0.0}).real(), 0.596347362323194, 1e-10);
  for (std::complex<double> z : {std::complex<double>{0.5, 0.2},
                                 {3.0, 1.0},
                                 {-4.0, 0.5},
                                 {9.9, 0.3},
                                 {10.1, 0.3},
                                 {25.0, 4.0},
                                 {-15.0, 2.0},
                                 {-25.0, 3.0},
                                 {0.2, 8.0}}) {
    const std::complex<double> ref = exp_e1_reference(z);
    const std::complex<double> got = exp_e1(z);
    EXPECT_NEAR(got.real(), ref.real(), 1e-6 * std::abs(ref)) << z;
    EXPECT_NEAR(got.imag(), ref.imag(), 1e-6 * std::abs(ref)) << z;
  }
  // On the negative real axis, the value from above the cut.
  const std::complex<double> below = exp_e1({-30.0, 0.0}), above = exp_e1({-30.0, 1e-9});
  EXPECT_NEAR(below.real(), above.real(), 1e-6 * std::abs(above));
  EXPECT_NEAR(below.imag(), above.imag(), 1e-6 * std::abs(above));
}

// Along the negative real axis, where the peak's Lorentzian part takes the imaginary part of
// exp(p) E1(p) at p = alpha (Delta + i gamma/2) on the left of a peak: each part to 1e-11 of
// itself. References from a 30-digit evaluation (mpmath e1 times exp). A continued fraction
// stopped after 240 steps had the imaginary part wrong by 94 % at (-20.5, 1e-7) and by 0.1 % at
// (-20.5, 0.001).
TEST(TimeOfFlight, ExponentialIntegralAlongTheCut) {
  struct Case {
    std::complex<double> z, value;
  };
  const Case cases[] = {
      {{-20.5, 1e-07}, {-0.051435152416905606, -4.1929375221075885e-9}},
      {{-20.5, 0.01}, {-0.051435138621204619, -2.6550566231842344e-5}},
      {{-25, 0.5}, {-0.041728175863123777, -0.00087285398849065299}},
      {{-30, 0.001}, {-0.034527121751022878, -1.1937887515728826e-6}},
      {{-45, 1e-06}, {-0.022739607254528268, -5.1738503239598545e-10}},
      {{-12.5, 0.5}, {-0.087636417600459899, -0.0039115732793717956}},
      {{-5, 2}, {-0.1941538815682247, -0.11279070950495899}},
      {{-17.5, 3}, {-0.058872869713260984, -0.010800554911263565}},
      {{-55, 3.9}, {-0.01842882375303153, -0.0013319347431906371}},
      {{-3, 19}, {-0.0054497210743422119, -0.051915655274330419}},
      {{-10, 4.1}, {-0.092148805459523487, -0.043191747440612668}},
      {{-40, -0.5}, {-0.025654630638226375, 0.00032937696897122839}},
      {{-100, 0.001}, {-0.010102062526717093, -1.0206252773793582e-7}},
      {{-36.5, 3.5}, {-0.027920217801871275, -0.0027574538554830934}},
  };
  for (const Case& c : cases) {
    const std::complex<double> got = exp_e1(c.z);
    EXPECT_NEAR(got.real(), c.value.real(), 1e-11 * std::fabs(c.value.real())) << c.z;
    EXPECT_NEAR(got.imag(), c.value.imag(), 1e-11 * std::fabs(c.value.imag())) << c.z;
  }
}

TofArgs args(double delta, double alpha, double beta, double s2, double gamma, double eta) {
  TofArgs a;
  a.delta = static_cast<float>(delta);
  a.alpha = static_cast<float>(alpha);
  a.beta = static_cast<float>(beta);
  a.s2 = static_cast<float>(s2);
  a.gamma = static_cast<float>(gamma);
  a.eta = static_cast<float>(eta);
  return a;
}

double area(double alpha, double beta, double s2, double gamma, double eta) {
  // Delta = 20 tan(t): the Lorentzian tails are integrated too.
  const int n = 20000;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = -0.5 * kPi + (i + 0.5) * kPi / n;
    const double c = std::cos(t);
    sum += tof_profile(args(20.0 * std::tan(t), alpha, beta, s2, gamma, eta), false).omega * 20.0 /
           (c * c);
  }
  return sum * kPi / n;
}

// Unit area, also for a steep rise on a wide Gaussian, where exp(u) alone would overflow
// single precision and a cut-off of exp(u) would lose the rising side.
TEST(TimeOfFlight, FunctionHasUnitArea) {
  EXPECT_NEAR(area(0.3, 0.05, 40.0, 3.0, 0.0), 1.0, 1e-4);
  EXPECT_NEAR(area(0.3, 0.05, 40.0, 3.0, 0.6), 1.0, 1e-3);
  EXPECT_NEAR(area(0.08, 0.03, 9.0, 0.5, 0.3), 1.0, 1e-3);
  EXPECT_NEAR(area(2.0, 0.4, 100.0, 1.0, 0.0), 1.0, 1e-4);
  EXPECT_NEAR(area(2.0, 0.4, 100.0, 1.0, 0.5), 1.0, 1e-3);
}

// Where exp(u) and exp(v) are moderate the function is the textbook expression.
TEST(TimeOfFlight, GaussianPartIsTheTextbookExpression) {
  const double al = 0.3, be = 0.05, s2 = 40.0;
  for (double d : {-30.0, -8.0, 0.0, 4.0, 15.0, 60.0}) {
    const double N = al * be / (2 * (al + be));
    const double u = al / 2 * (al * s2 + 2 * d), v = be / 2 * (be * s2 - 2 * d);
    const double y = (al * s2 + d) / std::sqrt(2 * s2), z = (be * s2 - d) / std::sqrt(2 * s2);
    const double G = (u <= 30 ? std::exp(u) * std::erfc(y) : 0) + std::exp(v) * std::erfc(z);
    const double got = tof_profile(args(d, al, be, s2, 1.0, 0.0), false).omega;
    EXPECT_NEAR(got, N * G, 1e-6 * N + 2e-6 * N * G) << d;
  }
  // Far on the rising side and far on the decaying side it stays finite and small.
  for (double d : {-400.0, 5000.0}) {
    const float w = tof_profile(args(d, al, be, s2, 1.0, 0.3), true).omega;
    EXPECT_TRUE(std::isfinite(w));
    EXPECT_GE(w, 0.0f);
    EXPECT_LT(w, 1e-4f);
  }
}

TEST(TimeOfFlight, MixingOfTheWidths) {
  const TofMix m = tof_tch_mix(40.0f, 3.0f);
  EXPECT_NEAR(m.HG, std::sqrt(8 * std::log(2.0) * 40.0), 1e-4);
  EXPECT_GT(m.eta, 0.0f);
  EXPECT_LT(m.eta, 1.0f);
  // No Lorentzian width: a Gaussian.
  EXPECT_FLOAT_EQ(tof_tch_mix(40.0f, 0.0f).eta, 1e-6f);
}

}  // namespace
}  // namespace kestovar
