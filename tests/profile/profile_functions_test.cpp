#include "profile/profile_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "base/stop.h"
#include "model/model_store.h"
#include "model/run_settings.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Integral over the whole line by the substitution x = (H/2) tan(t), midpoint rule in t:
// the tails of the Lorentzians are integrated as well as the core.
double integral(const std::function<double(double)>& fn, double H, double centre = 0.0) {
  const int n = 400000;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) {
    const double t = -0.5 * kPi + (i + 0.5) * kPi / n;
    const double c = std::cos(t);
    sum += fn(centre + 0.5 * H * std::tan(t)) * 0.5 * H / (c * c);
  }
  return sum * kPi / n;
}

struct Symmetric {
  const char* name;
  std::function<float(float delta, float H)> omega;
};

std::vector<Symmetric> symmetric_functions() {
  static const PearsonConstants p15 = pearson7_constants(1.5f), p4 = pearson7_constants(4.0f);
  return {
      {"Gaussian", [](float d, float H) { return gaussian_profile(d, H).omega; }},
      {"Lorentzian", [](float d, float H) { return lorentzian_profile(d, H).omega; }},
      {"modified Lorentzian", [](float d, float H) { return mod_lorentzian_profile(d, H).omega; }},
      {"intermediate Lorentzian",
       [](float d, float H) { return inter_lorentzian_profile(d, H).omega; }},
      {"pseudo-Voigt", [](float d, float H) { return pseudo_voigt_profile(d, H, 0.35f).omega; }},
      {"Pearson VII m=1.5", [](float d, float H) { return pearson7_profile(d, H, p15).omega; }},
      {"Pearson VII m=4", [](float d, float H) { return pearson7_profile(d, H, p4).omega; }},
      {"split pseudo-Voigt, equal sides",
       [](float d, float H) { return split_pv_profile(d, H, 0.35f, H, 0.35f).omega; }},
      {"axial divergence without divergence",
       [](float d, float H) {
         PeakArgs a;
         a.delta = d;
         a.H = H;
         a.eta = 0.35f;
         a.T = 40.0f;
         a.axial = true;
         return profile_value(PROFILE_AXIAL_PV, a, {}, {}).omega;
       }},
  };
}

TEST(ProfileFunctions, SymmetricFunctionsHaveUnitAreaAndFallToHalfAtHalfWidth) {
  const float H = 0.137f;
  for (const Symmetric& s : symmetric_functions()) {
    const double area = integral([&](double x) { return s.omega(static_cast<float>(x), H); }, H);
    EXPECT_NEAR(area, 1.0, 2e-4) << s.name;
    const float peak = s.omega(0.0f, H);
    EXPECT_NEAR(s.omega(0.5f * H, H), 0.5f * peak, 2e-6f * peak) << s.name;
    EXPECT_NEAR(s.omega(-0.5f * H, H), 0.5f * peak, 2e-6f * peak) << s.name;
  }
}

TEST(ProfileFunctions, PseudoVoigtLimitsAreGaussianAndLorentzian) {
  for (float d : {0.0f, 0.03f, -0.11f, 0.4f}) {
    EXPECT_FLOAT_EQ(pseudo_voigt_profile(d, 0.1f, 0.0f).omega, gaussian_profile(d, 0.1f).omega);
    EXPECT_FLOAT_EQ(pseudo_voigt_profile(d, 0.1f, 1.0f).omega, lorentzian_profile(d, 0.1f).omega);
  }
  // The slope and the eta derivative of the unit-width function.
  const float X = 0.37f;
  EXPECT_NEAR(pv_value(0.3f, X),
              0.7 * 0.9394373 * std::exp(-2.772589 * X) + 0.3 * 0.6366197 / (1 + 4 * X), 1e-6);
  const float h = 1e-3f;
  EXPECT_NEAR(pv_slope(0.3f, X), -(pv_value(0.3f, X + h) - pv_value(0.3f, X - h)) / (2 * h), 1e-3);
  EXPECT_NEAR(pv_eta_slope(X), pv_value(1.0f, X) - pv_value(0.0f, X), 1e-6);
}

TEST(ProfileFunctions, PearsonSevenIsLorentzianForUnitExponentAndNearGaussianForLarge) {
  const PearsonConstants one = pearson7_constants(1.0f);
  for (float d : {0.0f, 0.05f, 0.3f})
    EXPECT_NEAR(pearson7_profile(d, 0.1f, one).omega, lorentzian_profile(d, 0.1f).omega,
                2e-3 * lorentzian_profile(0, 0.1f).omega);
  const PearsonConstants big = pearson7_constants(60.0f);
  for (float d : {0.0f, 0.05f})
    EXPECT_NEAR(pearson7_profile(d, 0.1f, big).omega, gaussian_profile(d, 0.1f).omega,
                2e-2 * gaussian_profile(0, 0.1f).omega);
}

// The normalisation against the gamma function, on the grid and between its nodes (m = 1.2
// uses the entry f = 1.2 alone, m = 2.5 one recurrence from f = 1.5).
TEST(ProfileFunctions, PearsonSevenNormalisationFollowsTheGammaFunction) {
  for (double m : {0.6, 0.61, 0.77, 1.2, 1.59, 2.5, 3.3, 7.05}) {
    const PearsonConstants c = pearson7_constants(static_cast<float>(m));
    ASSERT_TRUE(c.valid);
    const double s = std::sqrt(std::pow(2.0, 1.0 / m) - 1.0);
    const double exact = 2.0 * s * std::exp(std::lgamma(m) - std::lgamma(m - 0.5)) / std::sqrt(kPi);
    EXPECT_NEAR(c.C, exact, 2e-3 * exact) << m;
  }
  // d(ln C)/dm is the derivative of the normalisation as computed (the interpolated table),
  // which the point stage needs to refine m: central differences inside table intervals,
  // including f = 0.67, where the ratio's table varies fastest.
  for (double m : {0.61, 0.67, 0.77, 1.59, 2.67, 2.69, 7.05}) {
    const PearsonConstants c = pearson7_constants(static_cast<float>(m));
    const double h = 4e-3;
    auto lnC = [](double mm) { return std::log(pearson7_constants(static_cast<float>(mm)).C); };
    const double fd = (lnC(m + h) - lnC(m - h)) / (2 * h);
    EXPECT_NEAR(c.dlnC_dm, fd, 2e-3 * std::fabs(fd) + 1e-4) << m;
  }
  // The first table entries: Gamma(0.6)/Gamma(0.1) = 0.156535.
  const PearsonConstants first = pearson7_constants(0.6f);
  EXPECT_NEAR(first.C, 2.0 * 0.156535 * std::sqrt(std::pow(2.0, 1 / 0.6) - 1) / std::sqrt(kPi),
              1e-6);
  EXPECT_FALSE(pearson7_constants(0.59f).valid);
}

TEST(ProfileFunctions, PearsonSevenExponentBelowLimitStops) {
  test::TestStore store;
  EXPECT_THROW(pearson7_setup(*store, 0.59f), StopError);
  EXPECT_TRUE(pearson7_setup(*store, 0.6f).valid);
}

// Thompson, Cox & Hastings (1987), their equations for the width and eta, worked by hand.
TEST(ProfileFunctions, TchWidthAndMixing) {
  struct Case {
    float HG, HL, H, eta;
  };
  for (const Case& c :
       {Case{0.1f, 0.05f, 0.1288280f, 0.4647941f}, Case{0.2f, 0.2f, 0.3269286f, 0.6825392f},
        Case{0.05f, 0.3f, 0.3085432f, 0.9792556f}}) {
    const TchMix m = tch_mix(c.HG, c.HL);
    EXPECT_NEAR(m.H, c.H, 1e-6f) << c.HG << " " << c.HL;
    EXPECT_NEAR(m.eta, c.eta, 1e-6f) << c.HG << " " << c.HL;
    EXPECT_NEAR(m.q, c.HL / c.H, 1e-6f);
  }
  const TchMix gauss = tch_mix(0.1f, 0.0f);
  EXPECT_FLOAT_EQ(gauss.H, 0.1f);
  EXPECT_FLOAT_EQ(gauss.eta, 1e-6f);
  const TchMix lorentz = tch_mix(0.0f, 0.1f);
  EXPECT_FLOAT_EQ(lorentz.H, 0.1f);
  EXPECT_NEAR(lorentz.eta, 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(tch_mix(0.0f, 0.0f).H, 0.01f);
}

TEST(ProfileFunctions, SplitPseudoVoigtJoinsAndKeepsUnitArea) {
  const float H = 0.1f, HR = 0.25f, eta = 0.2f, etaR = 0.7f;
  auto omega = [&](double x) {
    return split_pv_profile(static_cast<float>(x), H, eta, HR, etaR).omega;
  };
  EXPECT_NEAR(integral(omega, 0.5f * (H + HR)), 1.0, 2e-4);
  EXPECT_NEAR(omega(1e-6), omega(-1e-6), 1e-4);
  // Each side falls to half its maximum at half its own width.
  EXPECT_NEAR(omega(-0.5 * H), 0.5 * omega(0), 1e-5);
  EXPECT_NEAR(omega(0.5 * HR), 0.5 * omega(0), 1e-5);
}

TEST(ProfileFunctions, TripledPseudoVoigtKeepsUnitAreaAndPutsSidePeaksOnTheirSides) {
  const float H = 0.1f, d = 0.5f;
  auto omega = [&](float w1, float w2) {
    return [=](double x) {
      return tripled_pv_profile(static_cast<float>(x), H, 0.3f, w1, w2, d).omega;
    };
  };
  EXPECT_NEAR(integral(omega(0.1f, 0.2f), H), 1.0, 2e-4);
  // Only a low-angle side peak: it sits at Delta = -d.
  const auto low = omega(0.3f, 0.0f);
  EXPECT_GT(low(-d), low(d) * 10.0);
  EXPECT_NEAR(low(-d),
              0.3 * pseudo_voigt_profile(0.0f, H, 0.3f).omega +
                  0.7 * pseudo_voigt_profile(-d, H, 0.3f).omega,
              1e-4);
  EXPECT_FLOAT_EQ(static_cast<float>(omega(0.0f, 0.0f)(0.03)),
                  pseudo_voigt_profile(0.03f, H, 0.3f).omega);
}

// A shape file holding a Gaussian on 121 abscissas, at two positions with different shapes.
struct ShapeTable {
  RunSettings s;
  explicit ShapeTable(int nt) {
    s.NpNum = 121;
    s.NtNum = nt;
    s.NumT[1] = 20.0f;
    s.NumT[2] = 80.0f;
    for (int i = 1; i <= s.NpNum; ++i) {
      const float x = -3.0f + 0.05f * static_cast<float>(i - 1);
      s.NumX[i] = x;
      for (int j = 1; j <= nt; ++j) {
        // Column 2 is the Lorentzian, column 1 the Gaussian, both of unit width.
        const float g =
            j == 1 ? gaussian_profile(x, 1.0f).omega : lorentzian_profile(x, 1.0f).omega;
        const float dg = j == 1 ? -2.0f * 2.772589f * x * g : -8.0f * x * g / (1.0f + 4.0f * x * x);
        s.NumG[i * (INPR + 1) + j] = g;
        s.NumD[i * (INPR + 1) + j] = dg;
      }
    }
  }
};

TEST(ProfileFunctions, NumericalProfileFollowsItsTable) {
  const ShapeTable one(1);
  const NumericalProfile t = numerical_profile(one.s);
  const float H = 0.2f;
  for (float u : {0.0f, 0.21f, -0.73f, 1.4f}) {
    const ProfileValue v = numerical_profile_value(u * H, H, 50.0f, t);
    const ProfileValue g = gaussian_profile(u * H, H);
    EXPECT_NEAR(v.omega, g.omega, 3e-3f * gaussian_profile(0, H).omega) << u;
    // The slopes come from the tabulated derivative.
    EXPECT_NEAR(v.dpos, g.dpos, 1e-2f * std::fabs(g.dpos) + 0.02f) << u;
    EXPECT_NEAR(v.dH, g.dH, 1e-2f * std::fabs(g.dH) + 1e-3f) << u;
  }
  // Beyond the last abscissa (and before the first) the profile is 0.
  EXPECT_EQ(numerical_profile_value(3.2f * H, H, 50.0f, t).omega, 0.0f);
  EXPECT_EQ(numerical_profile_value(-3.2f * H, H, 50.0f, t).omega, 0.0f);
}

// Between two tabulated positions the profile moves from one column to the other and stays
// continuous across the tabulated abscissas; beyond the last position it keeps the last one.
TEST(ProfileFunctions, NumericalProfileInterpolatesBetweenPositions) {
  const ShapeTable two(2);
  const NumericalProfile t = numerical_profile(two.s);
  const float H = 1.0f;
  for (float u : {0.0f, 0.5f, 1.3f}) {
    const float g = gaussian_profile(u, H).omega, l = lorentzian_profile(u, H).omega;
    EXPECT_NEAR(numerical_profile_value(u, H, 20.0f, t).omega, g, 2e-3f) << u;
    EXPECT_NEAR(numerical_profile_value(u, H, 50.0f, t).omega, 0.5f * (g + l), 3e-3f) << u;
    EXPECT_NEAR(numerical_profile_value(u, H, 80.0f, t).omega, l, 2e-3f) << u;
    EXPECT_NEAR(numerical_profile_value(u, H, 120.0f, t).omega, l, 2e-3f) << u;
    EXPECT_NEAR(numerical_profile_value(u, H, 5.0f, t).omega, g, 2e-3f) << u;
  }
  for (int i = 2; i < t.np; i += 7) {
    const float x = t.x[i];
    EXPECT_NEAR(numerical_profile_value(x - 1e-5f, H, 35.0f, t).omega,
                numerical_profile_value(x + 1e-5f, H, 35.0f, t).omega, 1e-4f)
        << x;
  }
}

TEST(ProfileFunctions, ProfileCodesDispatchAndUnknownCodesStop) {
  PeakArgs a;
  a.delta = 0.02f;
  a.H = 0.1f;
  a.eta = 0.4f;
  EXPECT_FLOAT_EQ(profile_value(PROFILE_GAUSSIAN, a, {}, {}).omega,
                  gaussian_profile(0.02f, 0.1f).omega);
  EXPECT_FLOAT_EQ(profile_value(PROFILE_TCH, a, {}, {}).omega,
                  pseudo_voigt_profile(0.02f, 0.1f, 0.4f).omega);
  test::TestStore store;
  for (int code : {1, 9, 13}) EXPECT_NO_THROW(check_profile_code(*store, code));
  for (int code : {0, 14}) EXPECT_THROW(check_profile_code(*store, code), StopError);
}

}  // namespace
}  // namespace kestovar
