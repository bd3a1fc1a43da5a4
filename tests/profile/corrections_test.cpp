/*
 * Checks the per-reflection intensity corrections: preferred orientation in its March-Dollase and
 * exponential forms, surface roughness, the temperature factor, the second-wavelength weighting,
 * and time-of-flight absorption and extinction. The product of these, CorrK, and its analytic
 * derivatives are checked against central differences. The last test checks how
 * correction_settings reads the run settings and which orientation model numbers
 * check_orientation_model rejects.
 */
#include "profile/corrections.h"

#include <gtest/gtest.h>

#include <cmath>

#include "base/stop.h"
#include "finite_difference.h"
#include "model/model_store.h"
#include "model/run_settings.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

using test::FdCase;
using test::Params;

// Builds a tetragonal 4 x 4 x 6 cell with right angles and the orientation vector along c*. The
// metric is derived from the cell, so any change of the cell must be followed by a new
// reciprocal_metric, as the cubic case below does.
PhaseProfile oriented(float G1, float G2) {
  PhaseProfile p;
  p.cell = {4, 4, 6, 90, 90, 90};
  p.metric = reciprocal_metric(p.cell);
  p.Pref1 = G1;
  p.Pref2 = G2;
  p.PrefActive = true;
  p.PrefAxis = {0, 0, 1};
  return p;
}

TEST(Corrections, PreferredOrientationModels) {
  const float G1 = 0.8f, G2 = 0.1f;
  const PhaseProfile p = oriented(G1, G2);
  // March-Dollase: parallel, perpendicular, and 1 everywhere for Pref1 = 1.
  EXPECT_NEAR(preferred_orientation(p, 1, 0, 0, 2).P, G2 + (1 - G2) / (G1 * G1 * G1), 1e-5f);
  // With Nor 1, (1,1,1,0) lies perpendicular to the vector along l, which gives G2 + (1 - G2)
  // G1^1.5.
  EXPECT_NEAR(preferred_orientation(p, 1, 1, 1, 0).P, G2 + (1 - G2) * std::pow(G1, 1.5f), 1e-5f);
  // With Pref1 = 1 the March-Dollase factor is 1 for every direction, whatever Pref2 is; here
  // Pref2 is 0.3.
  for (const auto& h : {std::array<float, 3>{1, 2, 3}, {0, 0, 1}, {3, 0, 0}, {1, 1, 1}})
    EXPECT_NEAR(preferred_orientation(oriented(1.0f, 0.3f), 1, h[0], h[1], h[2]).P, 1.0f, 1e-6f);
  // Exponential: no correction along the vector, alpha^2 = (pi/2)^2 across it.
  EXPECT_NEAR(preferred_orientation(p, 0, 0, 0, 2).P, 1.0f, 1e-6f);
  // The angle across the vector is pi/2, so the exponent is G1 times 2.4674013.
  EXPECT_NEAR(preferred_orientation(p, 0, 1, 0, 0).P, G2 + (1 - G2) * std::exp(G1 * 2.4674013f),
              1e-4f);
  // A reflection at 45 degrees to the vector (cubic metric).
  PhaseProfile q = oriented(-0.5f, 0.0f);
  q.cell = {4, 4, 4, 90, 90, 90};
  q.metric = reciprocal_metric(q.cell);
  // In the cubic cell (1,0,1) makes 45 degrees with the vector, so alpha^2 = (pi/4)^2. With Pref2
  // = 0 the result is exp(G1 alpha^2) alone.
  EXPECT_NEAR(preferred_orientation(q, 0, 1, 0, 1).P, std::exp(-0.5f * 0.6168503f), 1e-6f);
  // Without orientation parameters nothing is corrected.
  PhaseProfile none = oriented(0.0f, 0.0f);
  none.PrefActive = false;
  // With PrefActive false the result is exactly 1, not just near it, even for an arbitrary
  // reflection.
  EXPECT_EQ(preferred_orientation(none, 1, 1, 2, 3).P, 1.0f);
}

TEST(Corrections, ProductOfTheCorrections) {
  PhaseProfile p = oriented(0.9f, 0.0f);
  p.Bov = 0.4f;
  CorrectionSettings s;
  s.Nor = 1;
  s.roughness = true;
  s.P0 = 0.1f;
  s.Cp = 0.3f;
  s.Tau = 0.2f;
  s.Ratio = 0.5f;
  CorrectionInput r;
  r.h = 1;
  r.k = 0;
  r.l = 2;
  // For k = 0 in the orthogonal cell, Q = A h^2 + C l^2, which is 1/d^2 for (1,0,2).
  r.Q = p.metric.A + 4 * p.metric.C;
  // The Bragg law gives sin^2(theta) = Q lambda^2 / 4, here with lambda = 1.5406.
  r.sin2 = 0.25f * r.Q * 1.5406f * 1.5406f;
  const float v = 1.0f / std::sqrt(r.sin2), t = 0.2f * v;
  // Roughness is 1 - P0 - Cp (1 - t) t, with t = Tau / sin(theta).
  const float R = 1.0f - 0.1f - 0.3f * (1 - t) * t;
  const float P = preferred_orientation(p, 1, 1, 0, 2).P;
  // Q/4 is (sin(theta)/lambda)^2, so the temperature factor is exp(-2 Bov (sin(theta)/lambda)^2).
  const float B = std::exp(-2.0f * 0.4f * 0.25f * r.Q);
  Corrections c = intensity_corrections(p, s, r);
  EXPECT_NEAR(c.CorrK, B * P * R, 1e-6f);
  r.wave = 2;
  // wave = 2 marks the second wavelength component, which is scaled by Ratio, here 0.5.
  EXPECT_NEAR(intensity_corrections(p, s, r).CorrK, B * P * R * 0.5f, 1e-6f);
  // Roughness without Tau leaves 1 - P0.
  s.Tau = 0.0f;
  r.wave = 1;
  EXPECT_NEAR(intensity_corrections(p, s, r).R, 0.9f, 1e-7f);
  // Energy-dispersive data: temperature factor and orientation only.
  s.Uni = 2;
  // With Uni 2 the roughness term drops out of CorrK, which leaves B * P.
  EXPECT_NEAR(intensity_corrections(p, s, r).CorrK, B * P, 1e-6f);
}

TEST(Corrections, TimeOfFlightAbsorptionAndExtinction) {
  PhaseProfile p;
  p.SHP1 = 0.3f;
  p.SHP2 = 0.05f;
  p.CellVolume = 150.0f;
  p.IntensityFactor = 4;
  CorrectionSettings s;
  s.Uni = 1;
  // sin_bank is sin(theta) of a bank at 2theta = 2.6 radians.
  s.sin_bank = std::sin(0.5f * 2.6f);
  s.sin2_bank = s.sin_bank * s.sin_bank;
  s.Dtt1 = 5000.0f;
  CorrectionInput r;
  r.Q = 0.25f;
  r.Tk = 10000.0f;
  // With d = Tk / Dtt1 = 2, the wavelength is 2 sin(theta) d.
  const float lambda = 2 * s.sin_bank * 2.0f;
  s.Iabscor = 1;
  // Iabscor 1 is the slab form, (1 - e^{-2a}) / (2a), with a = SHP1 lambda + SHP2.
  const float a = 0.3f * lambda + 0.05f;
  EXPECT_NEAR(intensity_corrections(p, s, r).A, (1 - std::exp(-2 * a)) / (2 * a), 1e-6f);
  s.Iabscor = 3;
  // Iabscor 3 is exp(-SHP1 lambda) alone, and SHP2 takes no part in it.
  EXPECT_NEAR(intensity_corrections(p, s, r).A, std::exp(-0.3f * lambda), 1e-6f);
  s.Iabscor = 0;
  EXPECT_EQ(intensity_corrections(p, s, r).A, 1.0f);
  // Extinction: 1 without parameter; for a small x, 1 - x/2 at the bank's sin^2 weighting.
  p.Shape1 = 1e-4f;
  r.FsqRaw = 100.0f;
  // The extinction argument is x = Shape1 (lambda / CellVolume)^2 IntensityFactor FsqRaw.
  const float x = 1e-4f * (lambda / 150.0f) * (lambda / 150.0f) * 4 * 100.0f;
  EXPECT_NEAR(intensity_corrections(p, s, r).E, 1.0f - x / 2, 1e-6f);
  // A zero parameter: E = 1, with the derivative from above, so that it can be refined.
  p.Shape1 = 0.0f;
  const Corrections zero = intensity_corrections(p, s, r);
  EXPECT_EQ(zero.E, 1.0f);
  // At Shape1 = 0 the derivative is the one-sided limit -x/(2 Shape1), taken per unit of Shape1,
  // so a refinement can move the parameter off zero.
  EXPECT_NEAR(zero.dExt, -0.5f * x / 1e-4f, 1e-3f * std::fabs(x / 1e-4f));
  p.Shape1 = -1e-4f;
  EXPECT_EQ(intensity_corrections(p, s, r).E, 1.0f);
  // A negative parameter gives neither a correction nor a derivative.
  EXPECT_EQ(intensity_corrections(p, s, r).dExt, 0.0f);
}

TEST(Corrections, DerivativesAgainstCentralDifferences) {
  // Parameters: Bov, Pref1, Pref2, P0, Cp, Tau, SHP1, SHP2, extinction, FsqRaw.
  struct Setting {
    const char* name;
    int Uni, Nor, Iabscor;
    float extinction, fsq;
  };
  for (const Setting& st : {Setting{"two-theta, March-Dollase", 0, 1, 0, 0, 10},
                            Setting{"two-theta, exponential", 0, 0, 0, 0, 10},
                            Setting{"time of flight, slab", 1, 1, 1, 2e-3f, 300},
                            Setting{"time of flight, thin slab", 1, 1, 1, 2e5f, 300},
                            Setting{"time of flight, cylinder", 1, 0, 2, 1e3f, 4000},
                            Setting{"time of flight, exponential", 1, 1, 3, 5e-3f, 300}}) {
    for (const auto& hkl : {std::array<float, 3>{1, 0, 2}, {2, 1, 1}}) {
      FdCase c;
      c.name = std::string(st.name) + " " + std::to_string(hkl[1]);
      c.names = {"Bov", "Pref1", "Pref2", "P0",         "Cp",
                 "Tau", "SHP1",  "SHP2",  "extinction", "FsqRaw"};
      // The thin case has very large extinction. There SHP1 and SHP2 are 1e-4, so their steps are
      // set to 1e-5 below; the default step floor of 1e-3 would carry them past zero.
      const bool thin = st.extinction > 1e4f;
      // A positive Pref1 is used for March-Dollase and a negative one for the exponential form.
      c.p = {0.6,
             st.Nor == 1 ? 0.8 : -0.3,
             0.2,
             0.05,
             0.4,
             0.3,
             thin ? 1e-4 : 0.4,
             thin ? 1e-4 : 0.1,
             st.extinction,
             st.fsq};
      // Each step is 1% of the value, but at least 1e-3.
      for (double x : c.p) c.step.push_back(std::max(1e-2 * std::fabs(x), 1e-3));
      if (thin) c.step[6] = c.step[7] = 1e-5;
      auto eval = [st, hkl](const Params& p) {
        PhaseProfile ph = oriented(static_cast<float>(p[1]), static_cast<float>(p[2]));
        ph.Bov = static_cast<float>(p[0]);
        ph.SHP1 = static_cast<float>(p[6]);
        ph.SHP2 = static_cast<float>(p[7]);
        ph.Shape1 = static_cast<float>(p[8]);
        ph.CellVolume = 96.0f;
        ph.IntensityFactor = 1;
        CorrectionSettings s;
        s.Uni = st.Uni;
        s.Nor = st.Nor;
        s.roughness = true;
        s.P0 = static_cast<float>(p[3]);
        s.Cp = static_cast<float>(p[4]);
        s.Tau = static_cast<float>(p[5]);
        s.Iabscor = st.Iabscor;
        s.sin_bank = 0.9f;
        s.sin2_bank = 0.81f;
        s.Dtt1 = 5000.0f;
        CorrectionInput r;
        r.h = hkl[0];
        r.k = hkl[1];
        r.l = hkl[2];
        // Only the diagonal metric terms are used, which is exact because the cell from oriented
        // has right angles.
        r.Q = ph.metric.A * r.h * r.h + ph.metric.B * r.k * r.k + ph.metric.C * r.l * r.l;
        r.sin2 = 0.25f * r.Q * 1.5406f * 1.5406f;
        // This makes Tk = Dtt1 d, which is consistent with s.Dtt1 = 5000.
        r.Tk = 5000.0f / std::sqrt(r.Q);
        r.FsqRaw = static_cast<float>(p[9]);
        return intensity_corrections(ph, s, r);
      };
      // check_derivatives defaults to logarithmic, so the d-fields are compared as d(ln CorrK)/dp,
      // multiplied by CorrK.
      c.value = [eval](const Params& p) { return static_cast<double>(eval(p).CorrK); };
      c.derivative = [eval](const Params& p) {
        const Corrections k = eval(p);
        return Params{k.dBov, k.dPref1, k.dPref2, k.dP0,  k.dCp,
                      k.dTau, k.dAbs1,  k.dAbs2,  k.dExt, k.dFsq};
      };
      test::check_derivatives(c);
    }
  }
}

TEST(Corrections, SettingsAndModelChecks) {
  RunSettings s;
  s.More = 1;
  s.Ilo = 3;
  s.Job = 2;
  // Global[27] supplies P0 and Global[26] is 2 sin(theta) of the bank, so sin_bank = 1.2 / 2 =
  // 0.6.
  s.Global[27].value = 0.1f;
  s.Global[26].value = 1.2f;
  CorrectionSettings c = correction_settings(s);
  EXPECT_TRUE(c.roughness);
  EXPECT_FLOAT_EQ(c.P0, 0.1f);
  EXPECT_FLOAT_EQ(c.sin_bank, 0.6f);
  // Roughness needs both an X-ray job and Ilo 3. Job 1 with Ilo 3 and Job 0 with Ilo 2 each turn
  // it off.
  s.Job = 1;  // neutrons: no roughness
  EXPECT_FALSE(correction_settings(s).roughness);
  s.Job = 0;
  s.Ilo = 2;
  EXPECT_FALSE(correction_settings(s).roughness);

  test::TestStore store;
  EXPECT_NO_THROW(check_orientation_model(*store, 0));
  EXPECT_NO_THROW(check_orientation_model(*store, 1));
  // Only models 0 and 1 pass. Model 2 raises "not available", and any other value, including
  // negative ones, raises "Illegal value of NORI".
  for (int n : {2, 3, -1}) {
    try {
      check_orientation_model(*store, n);
      FAIL() << n;
    } catch (const StopError& e) {
      EXPECT_EQ(e.text(), n == 2 ? " P.Orient. Model not available" : " Illegal value of NORI");
    }
  }
}

}  // namespace
}  // namespace kestovar
