#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "profile/intensity_factor.h"
#include "reflection_test_support.h"

namespace kestovar::refl_test {
namespace {

const CellParameters kCubic{4.0f, 4.0f, 4.0f, 90.0f, 90.0f, 90.0f};

TEST_F(ReflectionTest, PrimitiveCubicLowAngleReflectionsAndListing) {
  phase("P m 3 m", kCubic);
  ASSERT_EQ(prepare(), "");
  EXPECT_TRUE(shown(" => Generating reflections"));
  const std::vector<Reflection> r = of_phase();
  ASSERT_GE(r.size(), 3u);
  EXPECT_EQ(hkl(r[0]), (Hkl{1, 0, 0}));
  EXPECT_EQ(hkl(r[1]), (Hkl{1, 1, 0}));
  EXPECT_EQ(hkl(r[2]), (Hkl{1, 1, 1}));
  EXPECT_EQ(r[0].Mult, 6);
  EXPECT_EQ(r[1].Mult, 12);
  EXPECT_EQ(r[2].Mult, 8);
  for (size_t i = 1; i < r.size(); ++i) EXPECT_LE(r[i - 1].Tk, r[i].Tk);
  std::set<Hkl> seen;
  for (const Reflection& x : r) EXPECT_TRUE(seen.insert(hkl(x)).second);
  EXPECT_NEAR(r[0].Tk, two_theta({1, 0, 0}), 1e-3);
  EXPECT_EQ(unpack_reflection_code(r[0].Code).phase, 1);

  // LpMult: intensity factor x the group's intensity factor (4) x multiplicity.
  const float S = 0.25f * r[1].Q * 1.5406f * 1.5406f;
  const float lp = intensity_factor(job->settings(), S, std::sqrt(1.0f - S), r[1].Tk);
  EXPECT_NEAR(r[1].LpMult, lp * 4.0f * 12.0f, 1e-4f * r[1].LpMult);

  const std::string out = listing();
  const std::string expected =
      "\n"
      " => Laue symmetry  m3m  will be used to gnerate HKL\n"
      " => Reflections generated between S(1/d)min:  0.0566 A-1 and S(1/d)max:  0.5672 A-1\n"
      " =>                                    dmax:  8.8382 A   and      dmin:  0.8815\n"
      "\n"
      "  NSPGRP:    14 -->  P m 3 m             \n"
      "   M(1)   M(2)   M(3)   M(4)   M(5)   M(6)   M(7)   M(8)\n"
      "  16384      2     32    256     17      0      0      0\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  EXPECT_NE(out.find(" => Number of reflections generated for phase 1: " +
                     text::fmt_i(static_cast<int>(r.size()), 6)),
            std::string::npos);
}

// The hkl-dependent shift of the phase moves the stored position, and the intensity factor
// is taken at the moved position (it depends on it with a position-sensitive detector).
TEST_F(ReflectionTest, PeakShiftReachesThePositionAndTheIntensityFactor) {
  RunSettings& s = job->settings();
  s.Ilo = 1;
  s.PSD = 10.0f;
  phase("P 4/m m m", {4.0f, 4.0f, 6.0f, 90, 90, 90});
  Phase& ph = job->phase(1);
  ph.ModS = 1;  // Shift1 cos(phi), phi the angle to the shift axis [001]*
  ph.ShiftAxis = {0, 0, 1};
  ph.slot[39].value = 0.3f;
  ASSERT_EQ(prepare(), "");
  int checked = 0;
  for (const Reflection& r : of_phase()) {
    const Hkl h = hkl(r);
    const float Q = r.Q;
    const float cos_phi = std::sqrt(ph.slot[8].value * static_cast<float>(h[2] * h[2]) / Q);
    const float shifted = two_theta(h) + 0.3f * cos_phi;
    EXPECT_NEAR(r.Tk, shifted, 2e-4f) << h[0] << h[1] << h[2];
    const float S = 0.25f * Q * 1.5406f * 1.5406f;
    const float lp = intensity_factor(s, S, std::sqrt(1.0f - S), shifted);
    const float group = static_cast<float>(job.group(1).IntensityFactor);
    EXPECT_NEAR(r.LpMult, lp * group * static_cast<float>(r.Mult), 1e-4f * r.LpMult)
        << h[0] << h[1] << h[2];
    if (h[2] != 0) ++checked;
  }
  EXPECT_GT(checked, 3);
  // (0 0 1) moves by the whole of Shift1, (1 0 0) not at all.
  EXPECT_TRUE(has({0, 0, 1}));
  for (const Reflection& r : of_phase()) {
    if (hkl(r) == Hkl{1, 0, 0}) {
      EXPECT_NEAR(r.Tk, two_theta({1, 0, 0}), 1e-4f);
    }
  }
}

TEST_F(ReflectionTest, CentringAndScrewAndGlideAbsences) {
  phase("C 2/c", {9.0f, 6.0f, 7.0f, 90.0f, 100.0f, 90.0f});
  ASSERT_EQ(prepare(), "");
  ASSERT_GT(of_phase().size(), 50u);
  for (const Reflection& x : of_phase()) {
    const Hkl h = hkl(x);
    EXPECT_EQ((h[0] + h[1]) % 2, 0) << h[0] << h[1] << h[2];
  }

  initialise_model(*job);
  SetUp();
  phase("P 21/c", {5.0f, 6.0f, 7.0f, 90.0f, 100.0f, 90.0f});
  ASSERT_EQ(prepare(), "");
  for (const Reflection& x : of_phase()) {
    const Hkl h = hkl(x);
    if (h[0] == 0 && h[2] == 0) {
      EXPECT_EQ(h[1] % 2, 0) << "0k0 with k odd";
    }
    if (h[1] == 0) {
      EXPECT_EQ(h[2] % 2, 0) << "h0l with l odd";
    }
  }
  EXPECT_TRUE(has({0, 2, 0}));
  EXPECT_FALSE(has({0, 1, 0}));
  EXPECT_TRUE(has({1, 0, 2}) || has({-1, 0, 2}));
  EXPECT_FALSE(has({1, 0, 1}) || has({-1, 0, 1}));
  EXPECT_TRUE(has({1, 1, 0}));
}

TEST_F(ReflectionTest, PositionJustBeyondTheLastPointIsNotStored) {
  phase("P m 3 m", kCubic);
  const float t111 = two_theta({1, 1, 1});
  pattern(10.0f, t111 - 0.01f, 0.01f);
  job->settings().Wdt = 20.0f;
  const GenerationLimits lim = generation_limits(*job, 1);
  EXPECT_GT(lim.s_max, std::sqrt(3.0f) / (2.0f * 4.0f));  // 111 inside the widened limit
  ASSERT_EQ(prepare(), "");
  EXPECT_TRUE(has({1, 1, 0}));
  EXPECT_FALSE(has({1, 1, 1}));
  EXPECT_EQ(of_phase().size(), 2u);
}

TEST_F(ReflectionTest, UpperLimitFromTheWidthAndTheLastExcludedRegion) {
  phase("P m 3 m", kCubic);
  RunSettings& s = job->settings();
  pattern(10.0f, 100.0f, 0.05f);
  Phase& ph = job->phase(1);
  ph.slot[3].value = 0.0f, ph.slot[4].value = 0.0f, ph.slot[5].value = 0.04f;  // H^2 = 0.04
  s.Wdt = 5.0f;
  GenerationLimits lim = generation_limits(*job, 1);
  EXPECT_NEAR(lim.s_max, std::sin(0.5f * 102.0f * 0.0174533f) / 1.5406f, 1e-5);
  EXPECT_NEAR(lim.s_min, std::sin(5.0f * 0.0174533f) / 1.5406f, 1e-6);
  // Pattern matching with fixed scale: no widening.
  ph.Jbt = 2;
  lim = generation_limits(*job, 1);
  EXPECT_NEAR(lim.s_max, std::sin(50.0f * 0.0174533f) / 1.5406f, 1e-5);
  // An excluded region that covers the end moves the upper limit to its start.
  ph.Jbt = 0;
  s.Nex = 1;
  s.ExclLow[1] = 80.0f;
  s.ExclHigh[1] = 180.0f;
  lim = generation_limits(*job, 1);
  EXPECT_NEAR(lim.s_max, std::sin(41.0f * 0.0174533f) / 1.5406f, 1e-5);
  // The widening is at most half of 2theta max, and theta stays below 90 degrees.
  s.Nex = 0;
  s.Wdt = 1000.0f;
  lim = generation_limits(*job, 1);
  EXPECT_NEAR(lim.s_max, std::sin(75.0f * 0.0174533f) / 1.5406f, 1e-5);
  pattern(10.0f, 130.0f, 0.05f);
  lim = generation_limits(*job, 1);
  EXPECT_NEAR(lim.s_max, 1.0f / 1.5406f, 1e-6);
}

TEST_F(ReflectionTest, TwoWavelengths) {
  RunSettings& s = job->settings();
  s.Lambda2 = 1.5444f;
  s.Ratio = 0.5f;
  phase("P m 3 m", kCubic);
  const GenerationLimits lim = generation_limits(*job, 1);
  EXPECT_NEAR(lim.s_min, std::sin(5.0f * 0.0174533f) / 1.5444f, 1e-6);  // scaled to lambda2
  ASSERT_EQ(prepare(), "");
  int first = 0, second = 0;
  for (const Reflection& r : of_phase()) {
    (wave(r) == 1 ? first : second) += 1;
    if (wave(r) == 2) {
      const float S = 0.25f * r.Q * 1.5444f * 1.5444f;
      EXPECT_NEAR(r.Tk, 2.0f * std::asin(std::sqrt(S)) * 57.29578f, 1e-3);
    }
  }
  EXPECT_EQ(first, second);
  EXPECT_GT(first, 10);
  // A negligible ratio gives one wavelength.
  initialise_model(*job);
  SetUp();
  job->settings().Lambda2 = 1.5444f;
  job->settings().Ratio = 0.0f;
  phase("P m 3 m", kCubic);
  ASSERT_EQ(prepare(), "");
  for (const Reflection& r : of_phase()) EXPECT_EQ(wave(r), 1);
}

TEST_F(ReflectionTest, ZeroShiftAndDisplacementEnterTheRangeTest) {
  phase("P m 3 m", kCubic);
  const float t100 = two_theta({1, 0, 0});
  pattern(t100 - 0.2f, 120.0f, 0.05f);
  ASSERT_EQ(prepare(), "");
  EXPECT_TRUE(has({1, 0, 0}));
  EXPECT_NEAR(of_phase()[0].Tk, t100, 1e-3);
  for (auto [zero, sycos] : {std::pair{-0.3f, 0.0f}, std::pair{0.0f, -0.35f}}) {
    initialise_model(*job);
    SetUp();
    phase("P m 3 m", kCubic);
    pattern(t100 - 0.2f, 120.0f, 0.05f);
    job->settings().Global[1].value = zero;
    job->settings().Global[8].value = sycos;  // displacement: times cos(theta)
    ASSERT_EQ(prepare(), "");
    EXPECT_FALSE(has({1, 0, 0})) << zero << " " << sycos;
    EXPECT_TRUE(has({1, 1, 0}));
  }
}

TEST_F(ReflectionTest, TimeOfFlightRange) {
  RunSettings& s = job->settings();
  s.Uni = 1;
  s.Job = -1;
  s.Lambda1 = s.Lambda2 = s.Ratio = 1.0f;
  s.Global[8].value = 5000.0f;  // Dtt1
  s.Global[26].value = 1.0f;
  pattern(5000.0f, 12000.0f, 5.0f);  // d from 1.0 to 2.4
  phase("P m 3 m", kCubic);
  const GenerationLimits lim = generation_limits(*job, 1);
  EXPECT_NEAR(lim.s_max, 0.5f, 1e-5);
  EXPECT_NEAR(lim.s_min, 0.5f / 2.4f, 1e-5);
  ASSERT_EQ(prepare(), "");
  ASSERT_FALSE(of_phase().empty());
  for (const Reflection& r : of_phase()) {
    const float d = 1.0f / std::sqrt(r.Q);
    EXPECT_GE(d, 1.0f - 1e-4f);
    EXPECT_LE(d, 2.4f + 1e-4f);
    EXPECT_NEAR(r.Tk, 5000.0f * d, 0.05f);
    EXPECT_NEAR(r.LpMult, std::pow(d, 4) * 0.5f * 4.0f * static_cast<float>(r.Mult),
                1e-4f * r.LpMult);
  }
  EXPECT_TRUE(has({2, 1, 0}));   // d = 1.789
  EXPECT_FALSE(has({1, 0, 0}));  // d = 4
}

// Limits that are not finite (a d of 1e-40 A from a huge Dtt1) stop the job instead of
// giving a phase without reflections.
TEST_F(ReflectionTest, NonFiniteLimitsStop) {
  RunSettings& s = job->settings();
  s.Uni = 1;
  s.Job = -1;
  s.Lambda1 = s.Lambda2 = s.Ratio = 1.0f;
  s.Global[8].value = 1.0e37f;  // Dtt1
  pattern(0.001f, 0.002f, 0.0001f);
  phase("P m 3 m", kCubic);
  EXPECT_FALSE(std::isfinite(generation_limits(*job, 1).s_max));
  EXPECT_EQ(prepare(), " Reflection limits are not finite: check wavelengths, range and zero");
  EXPECT_TRUE(shown(" => S(1/d) limits of phase 1:    Infinity    Infinity")) << job.screen_text();
  EXPECT_EQ(list().Nref[1], 0);
}

// About 14000 reflections: the list is filled, then the job stops.
TEST_F(ReflectionTest, CapacityStop) {
  phase("P 1", {15.0f, 16.0f, 17.0f, 90.0f, 90.0f, 90.0f});
  pattern(5.0f, 150.0f, 0.05f);
  EXPECT_EQ(prepare(), " Too many reflections");
  EXPECT_EQ(list().Nref[1], IRS - 1);
}

// A phase with far more reflections inside its limits than the list can hold (a cell of
// hundreds of angstroms with satellites) is refused as soon as that is known, not after an
// enumeration of millions of satellites.
TEST_F(ReflectionTest, HugeCellWithSatellitesIsRefusedEarly) {
  phase("P 1", {371.0f, 381.0f, 391.0f, 90.0f, 90.0f, 90.0f});
  pattern(5.0f, 150.0f, 0.05f);
  Phase& ph = job->phase(1);
  ph.Nvk = 2;
  ph.kvec[1][0].value = 0.31f;
  ph.kvec[1][2].value = 0.27f;
  ph.kvec[2][1].value = 0.34f;
  EXPECT_EQ(prepare(), " Too many reflections");
  EXPECT_TRUE(
      job.shown(" => More than 128000 reflections inside the limits of phase 1: check the "
                "cell, the wavelength and the range"))
      << job.screen_text();
  EXPECT_EQ(list().Nref[1], 0);
}

TEST_F(ReflectionTest, IllegalIrfAndUniqueAxis) {
  phase("P m 3 m", kCubic);
  job->phase(1).Irf = 5;
  EXPECT_EQ(prepare(), " Illegal IRF value");
  job->phase(1).Irf = 0;
  job->job->groups[1].UniqueAxis = 4;
  EXPECT_EQ(prepare(), " Illegal SP symb:if cubic, set 3 instead of -3");
}

TEST_F(ReflectionTest, SecondPhaseFollowsTheFirst) {
  phase("P m 3 m", kCubic, 1);
  phase("F m 3 m", {5.0f, 5.0f, 5.0f, 90.0f, 90.0f, 90.0f}, 2);
  ASSERT_EQ(prepare(1), "");
  ASSERT_EQ(prepare(2), "");
  const int n1 = list().Nref[1];
  EXPECT_EQ(list().first_of(2), n1);
  EXPECT_EQ(unpack_reflection_code(list().refl[n1 + 1].Code).phase, 2);
  EXPECT_EQ(hkl(list().refl[n1 + 1]), (Hkl{1, 1, 1}));
  EXPECT_EQ(list().total(), n1 + list().Nref[2]);
  // The merged order of both phases.
  sort_all_reflections(list());
  for (int i = 2; i <= list().total(); ++i) EXPECT_LE(list().refl[i - 1].Tk, list().refl[i].Tk);
}

TEST_F(ReflectionTest, SatellitesOfPropagationVectors) {
  phase("P -1", {5.0f, 6.0f, 7.0f, 90.0f, 90.0f, 90.0f});
  pattern(5.0f, 120.0f, 0.05f);
  vectors({{0.5f, 0.0f, 0.0f}}, false);
  job->phase(1).Irf = -1;
  ASSERT_EQ(prepare(), "");
  const std::vector<Reflection> r = of_phase();
  ASSERT_FALSE(r.empty());
  for (const Reflection& x : r) EXPECT_EQ(x.Ivk, 1);  // satellites only
  // The vector itself (satellite of 000) has multiplicity 1 and comes first in position.
  EXPECT_EQ(hkl(r[0]), (Hkl{0, 0, 0}));
  EXPECT_EQ(r[0].Mult, 1);
  // -1 0 0 + k = (-0.5, 0, 0) is the opposite of k: skipped.
  for (const Reflection& x : r) EXPECT_NE(hkl(x), (Hkl{-1, 0, 0}));
  // Satellites of h00 parents of the second pass: -2 0 0 + k = (-1.5, 0, 0) opposes 1 0 0 + k.
  int at_15 = 0;
  for (const Reflection& x : r)
    if (std::fabs(1.0f / std::sqrt(x.Q) - 5.0f / 1.5f) < 1e-3f) ++at_15;
  EXPECT_EQ(at_15, 1);
  EXPECT_TRUE(shown(" => A file with hkl-satellites will be created!!"));
  EXPECT_NE(listing().find(" => (hkl) progenitors generated from space group symbol"),
            std::string::npos);

  // With the list augmented by -k the vector's own satellite counts twice.
  initialise_model(*job);
  SetUp();
  phase("P -1", {5.0f, 6.0f, 7.0f, 90.0f, 90.0f, 90.0f});
  pattern(5.0f, 120.0f, 0.05f);
  vectors({{0.5f, 0.0f, 0.0f}}, true);
  ASSERT_EQ(prepare(), "");
  const std::vector<Reflection> a = of_phase();
  int nuclear = 0, origin = 0;
  for (const Reflection& x : a) {
    if (x.Ivk == 0) ++nuclear;
    if (x.Ivk != 0 && hkl(x) == (Hkl{0, 0, 0})) {
      ++origin;
      EXPECT_EQ(x.Mult, 2);
    }
  }
  EXPECT_GT(nuclear, 0);  // Irf 0 keeps the nuclear reflections
  EXPECT_EQ(origin, 1);
}

}  // namespace
}  // namespace kestovar::refl_test
