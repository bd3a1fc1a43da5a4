// The profile of a prepared pseudo-Voigt peak at a point, as the point stage forms it for every
// point of every reflection: the value and logarithmic derivatives of the profile function,
// the asymmetry factor on top; and the apportioning sums that the pass forms on its way.
#include <gtest/gtest.h>

#include <cmath>

#include "calc/point_stage.h"
#include "profile/asymmetry.h"
#include "profile/profile_functions.h"

namespace kestovar {
namespace {

PeakData pseudo_voigt_peak(int code, float H, float eta) {
  PeakData pd;
  pd.active = true;
  pd.code = static_cast<std::uint8_t>(code);
  pd.tch = code == PROFILE_TCH;
  pd.P = 40.0f;
  pd.H = H;
  pd.eta = eta;
  return pd;
}

// A peak of the plain and of the Thompson-Cox-Hastings pseudo-Voigt gives the value and the
// derivatives of the profile function, from the centre to the end of a wide peak range.
TEST(PeakPoint, PseudoVoigtIsTheProfileFunction) {
  const NumericalProfile numerical;
  for (int code : {PROFILE_PSEUDO_VOIGT, PROFILE_TCH})
    for (float eta : {0.0f, 0.05f, 0.5f, 1.0f})
      for (float u : {0.0f, 0.3f, -0.7f, 1.5f, -3.0f, 5.5f, 9.9f}) {
        const float H = 0.12f, delta = u * H;
        const PeakPoint pt = peak_point(pseudo_voigt_peak(code, H, eta), delta, numerical, nullptr);
        const ProfileValue v = pseudo_voigt_profile(delta, H, eta);
        const auto near = [](float a, float b) { return std::fabs(a - b) <= 2e-6f * std::fabs(b); };
        EXPECT_TRUE(near(pt.shape, v.omega)) << code << " " << eta << " " << u;
        if (v.omega > 0.0f) {
          EXPECT_TRUE(near(pt.dpos, v.dpos)) << code << " " << eta << " " << u;
          EXPECT_TRUE(near(pt.dH, v.dH)) << code << " " << eta << " " << u;
          EXPECT_TRUE(near(pt.deta, v.dshape)) << code << " " << eta << " " << u;
        }
      }
}

// Far in the tails of a Gaussian pseudo-Voigt (eta 0) the value is 0: the derivatives are 0 as
// well, not the quotient 0/0 that would spoil the normal equations.
TEST(PeakPoint, GaussianTailsHaveNoDerivatives) {
  const NumericalProfile numerical;
  for (float u : {6.0f, 8.0f, 10.0f}) {
    PeakData pd = pseudo_voigt_peak(PROFILE_PSEUDO_VOIGT, 0.1f, 0.0f);
    pd.berar = true;
    pd.asy = {0.1f, 0.02f, 0.0f, 0.0f};
    pd.inv_tan_t = 3.0f;
    pd.inv_tan_2t = 1.4f;
    const PeakPoint pt = peak_point(pd, u * pd.H, numerical, nullptr);
    EXPECT_EQ(pt.shape, 0.0f) << u;
    for (float d : {pt.dpos, pt.dH, pt.deta, pt.dth, pt.dasy[0], pt.dasy[1]}) {
      EXPECT_TRUE(std::isfinite(d)) << u;
      EXPECT_EQ(d, 0.0f) << u;
    }
  }
}

// With the asymmetry of Berar and Baldinozzi the value is the profile times the factor A and the
// derivatives add those of ln A.
TEST(PeakPoint, AsymmetryMultipliesTheProfile) {
  const NumericalProfile numerical;
  PeakData pd = pseudo_voigt_peak(PROFILE_PSEUDO_VOIGT, 0.1f, 0.4f);
  pd.berar = true;
  pd.asy = {0.12f, 0.03f, 0.01f, -0.02f};
  pd.inv_tan_t = 4.5f;
  pd.inv_tan_2t = 2.1f;
  for (float u : {-2.5f, -0.6f, 0.0f, 0.4f, 1.8f}) {
    const float delta = u * pd.H;
    const PeakPoint pt = peak_point(pd, delta, numerical, nullptr);
    const ProfileValue v = pseudo_voigt_profile(delta, pd.H, pd.eta);
    const AsymmetryFactor a = berar_correction(delta, pd.H, pd.asy, pd.inv_tan_t, pd.inv_tan_2t);
    EXPECT_NEAR(pt.shape, v.omega * a.A, 2e-6f * v.omega) << u;
    EXPECT_NEAR(pt.dpos, v.dpos + a.dpos, 1e-5f * (std::fabs(v.dpos) + std::fabs(a.dpos)) + 1e-6f)
        << u;
    EXPECT_NEAR(pt.dH, v.dH + a.dH, 1e-5f * (std::fabs(v.dH) + std::fabs(a.dH)) + 1e-6f) << u;
    for (size_t j = 0; j < 4; ++j) EXPECT_EQ(pt.dasy[j], a.dasy[j]) << u;
  }
}

}  // namespace
}  // namespace kestovar
