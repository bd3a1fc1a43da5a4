// The analysis of a refinement on small hand-worked inputs: effective numbers of reflections of
// two phases with overlapping peaks, parameter classes and correlations, the range and the
// sharpest reflection from Bragg's law, the expected agreement of counting statistics against
// the mean absolute deviation of a Poisson variable, and the thresholds of the verdict.
#include "output/refinement_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "calc/contribution_index.h"

namespace kestovar {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Per-point arrays of n points with a constant yobs, variance, ycalc and contribution code.
struct Points {
  std::vector<float> yobs, ycalc, variance;
  std::vector<int> contrib;
  Points(int n, float y, float var, float yc, int code)
      : yobs(static_cast<size_t>(n) + 1, y),
        ycalc(static_cast<size_t>(n) + 1, yc),
        variance(static_cast<size_t>(n) + 1, var),
        contrib(static_cast<size_t>(n) + 1, code) {}
  AnalysisPoints view() const {
    return {static_cast<int>(yobs.size()) - 1, yobs, ycalc, variance, contrib};
  }
};

AnalysisReflection refl(int phase, float P, float H, int wavelength = 1) {
  AnalysisReflection r;
  r.phase = phase;
  r.wavelength = wavelength;
  r.Tk = P;
  r.position = P;
  r.Hfwhm = H;
  return r;
}

ParameterPlace place(int n, PlaceClass kind, SlotGroup group, int phase, const char* name) {
  return {n, kind, phase, place_rank(group, phase), name};
}

// Two phases with shares 0.8 and 0.2 (summed observed intensities 400 and 100); reflections at
// 20.00 (phase 1, H 0.1), 30.00 (1, 0.2), 30.08 (2, 0.1), 30.15 (1, 0.2), a second-wavelength
// reflection at 30.02 and one at 60.0 inside the excluded region 59..61.
AnalysisInput two_phases() {
  AnalysisInput in;
  in.Uni = 0;
  in.Lambda1 = 1.5406;
  in.Job = 1;
  in.npar = 6;
  in.Step = 0.02;
  in.Chi2B = 2.0;
  in.ResidualB = 150.7;
  in.NBragg = 100;
  in.Scor = 1.5;
  in.excluded = {{59.0f, 61.0f}};
  in.reflections = {refl(1, 20.0f, 0.1f),  refl(1, 30.0f, 0.2f),  refl(1, 30.02f, 0.2f, 2),
                    refl(2, 30.08f, 0.1f), refl(1, 30.15f, 0.2f), refl(1, 60.0f, 0.3f)};
  for (AnalysisReflection& r : in.reflections) {
    r.first = 1;
    r.last = 6;
  }
  in.phases = {{400.0, 4.0, 5.0, 9.0, 4, 150.0}, {100.0, 9.0, 10.0, 3.0, 8, 300.0}};
  in.places = {place(1, PlaceClass::Global, SlotGroup::Globals, 0, "Zero"),
               place(2, PlaceClass::Profile, SlotGroup::ProfileSlots, 1, "Scale  phase 1"),
               place(3, PlaceClass::Intensity, SlotGroup::Atoms, 1, "Biso  A1  phase 1"),
               place(3, PlaceClass::Intensity, SlotGroup::Atoms, 2, "Biso  B1  phase 2"),
               place(4, PlaceClass::Intensity, SlotGroup::ProfileSlots, 1, "Pref1  phase 1"),
               place(5, PlaceClass::Intensity, SlotGroup::Atoms, 1, "X  A1  phase 1"),
               place(5, PlaceClass::Profile, SlotGroup::ProfileSlots, 1, "U  phase 1"),
               place(6, PlaceClass::Profile, SlotGroup::PropagationVectors, 2, "kx_1  phase 2")};
  in.preferred_orientation_refined = true;
  return in;
}

TEST(RefinementAnalysis, EffectiveReflectionsOfOverlappingPeaks) {
  Points pts(8, 100.0f, 100.0f, 100.0f, 1 * CONTRIB_BASE + 1);
  AnalysisInput in = two_phases();
  in.points = pts.view();
  const RefinementAnalysis a = analyse_refinement(in);
  // Shares f/max(W, 1): the reflection at 30.00 reaches 30.08 and 30.15 at p = 1
  // (W = 0.8 + 0.2 + 0.8), only 30.08 at p = 1/2 (W = 1), none at p = 1/4; the second wavelength
  // and the excluded reflection take no part.
  const double third = 0.8 / 1.8, ninth = 0.2 / 1.8;
  EXPECT_EQ(a.Nindependent, 4);
  const Levels total = {0.8 + third + ninth + third, 2.6, 2.6};
  const Levels first = {0.8 + 2 * third, 2.4, 2.4}, second = {ninth, 0.2, 0.2};
  for (size_t l = 0; l < 3; ++l) {
    EXPECT_NEAR(a.Enref[l], total[l], 1e-9) << l;
    EXPECT_NEAR(a.phases[0].Enref[l], first[l], 1e-9) << l;
    EXPECT_NEAR(a.phases[1].Enref[l], second[l], 1e-9) << l;
  }
  EXPECT_EQ(a.phases[0].Nref, 3);
  EXPECT_EQ(a.phases[1].Nref, 1);
  EXPECT_NEAR(a.phases[0].fraction, 0.8, 1e-12);
  EXPECT_NEAR(a.AvRBragg, 0.8 * 4 + 0.2 * 9, 1e-12);
  EXPECT_NEAR(a.AvRF, 0.8 * 5 + 0.2 * 10, 1e-12);

  // Classes: Zero global; Scale, U (found in the profile slots before the atom X) and the
  // propagation vector profile; Biso and Pref1 intensity-dependent.
  EXPECT_EQ(a.Nglobal, 1);
  EXPECT_EQ(a.Nprofile, 3);
  EXPECT_EQ(a.Nintensity, 2);
  EXPECT_EQ(a.phases[0].Nprofp, 2);
  EXPECT_EQ(a.phases[0].Nintdp, 2);
  EXPECT_EQ(a.phases[1].Nprofp, 1);
  EXPECT_EQ(a.phases[1].Nintdp, 1);
  EXPECT_EQ(a.correlated, 2);
  EXPECT_FALSE(a.uses[3].mixed);
  EXPECT_TRUE(a.uses[5].mixed);
  EXPECT_EQ(a.uses[5].kind, PlaceClass::Profile);

  // Ratios, degrees of freedom (raised to 1) and Scott's M = int(1 + 3 - 100 + 150.7) = 54.
  EXPECT_NEAR(a.R[1], 2.6 / 2, 1e-9);
  EXPECT_DOUBLE_EQ(a.phases[0].DoF[0], 1.0);
  EXPECT_NEAR(a.phases[0].ChiI[0], 9.0, 1e-12);
  EXPECT_EQ(a.M, 54);
  EXPECT_NEAR(a.Scor2[0], std::fabs(54 / (total[0] - 2) + 1), 1e-9);
  EXPECT_NEAR(a.ExpectedSi[1], std::sqrt(std::fabs(54 / (2.6 - 2) + 1) / 2.0), 1e-9);
  EXPECT_NEAR(a.phases[0].ModifiedScor[0], std::sqrt(9.0 / 2.0), 1e-12);

  // Range: the first and last examined reflections, d from Bragg's law.
  const double d1 = 1.5406 / (2 * std::sin(10.0 * kPi / 180));
  ASSERT_TRUE(a.has_range);
  EXPECT_NEAR(a.first.d, d1, 1e-5);
  EXPECT_NEAR(a.first.s, 1 / d1, 1e-6);
  EXPECT_NEAR(a.first.stl, 0.5 / d1, 1e-6);
  EXPECT_NEAR(a.first.Q, 2 * kPi / d1, 1e-5);
  EXPECT_NEAR(a.last.position, 30.15, 1e-5);
  EXPECT_NEAR(a.FwhmAv, 0.15, 1e-7);
  EXPECT_NEAR(a.FwhmStep, 7.5, 1e-5);
  EXPECT_NEAR(a.Pawley, std::sqrt(7.5), 1e-5);

  // The sharpest reflection of phase 1 is the first of its narrowest (20.00, H 0.1):
  // Q = 4 pi sin(theta) / lambda, DQ = dQ/d(2theta) H, Delta = 2 pi^2 Nop / (Q^2 V).
  const SharpestReflection& s = a.phases[0].sharpest;
  const double Q = 4 * kPi * std::sin(10.0 * kPi / 180) / 1.5406;
  const double DQ = 2 * kPi / 1.5406 * std::cos(10.0 * kPi / 180) * 0.1 * kPi / 180;
  EXPECT_NEAR(s.P, 20.0, 1e-6);
  EXPECT_NEAR(s.Q, Q, 1e-6);
  EXPECT_NEAR(s.DQ, DQ, 1e-8);
  EXPECT_NEAR(s.Ddd, 100 * DQ / Q, 1e-6);
  EXPECT_NEAR(s.Delta, 2 * kPi * kPi * 4 / (Q * Q * 150.0), 1e-6);
  EXPECT_NEAR(a.phases[1].sharpest.P, 30.08, 1e-5);

  // Verdict: the parameter of two kinds (W 4), the preferred orientation of a neutron job and
  // the eclectic ratio 1.3 below 4.
  EXPECT_EQ(a.verdict.W, 6);
  const std::vector<std::string> lines = analysis_lines(in, a);
  auto has = [&](const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  EXPECT_TRUE(has("       -    ANALYSIS OF THE REFINEMENT    -"));
  EXPECT_TRUE(has("       ------------------------------------"));
  EXPECT_TRUE(has("  -> The parameter:    3 appears   2 times"));
  EXPECT_TRUE(has("       X  A1  phase 1; U  phase 1"));
  EXPECT_TRUE(has("  -> The number of correlated parameters is :   2"));
  EXPECT_TRUE(has(" => WARNING!!!  Parameter:    5 -> correlation of distinct kind"));
  EXPECT_TRUE(has("  Are you really dealing with a preferred orientation problem?"));
  EXPECT_TRUE(has(" => Please, check carefully what are you doing!"));
  EXPECT_TRUE(has("     Phase  2Theta/TOF  FWHM     Q       DQ      Delta   Dd/d(%)"));
  EXPECT_TRUE(has("       1      20.00   0.1000   1.4164  0.00701  0.26237  0.495"));
  EXPECT_TRUE(has("    Phase:  1 Degrees of freedom for p=1, 1/2, 1/4:     1.00    1.00    1.00"));

  const std::vector<std::string> rpa = analysis_rpa_lines(a);
  ASSERT_EQ(rpa.size(), 7u);
  EXPECT_EQ(rpa[1], "REFL     4    1.80    2.60    2.60");
  EXPECT_EQ(rpa[2], "REFP     1    3    2");
  EXPECT_EQ(rpa[4], "SCOR     1.5000");
  EXPECT_EQ(rpa[5], "SCOR1      2.12    2.12    2.12");
}

// One phase with separated peaks: every reflection counts once at every level, and the degrees
// of freedom are the reflections less the intensity-dependent parameters.
TEST(RefinementAnalysis, SeparatedPeaksOfOnePhase) {
  Points pts(8, 100.0f, 100.0f, 100.0f, 1 * CONTRIB_BASE + 1);
  AnalysisInput in;
  in.Lambda1 = 1.5406;
  in.npar = 2;
  in.Step = 0.02;
  in.Chi2B = 1.0;
  in.points = pts.view();
  for (int k = 0; k < 10; ++k) in.reflections.push_back(refl(1, 20.0f + 5.0f * k, 0.1f));
  for (AnalysisReflection& r : in.reflections) {
    r.first = 1;
    r.last = 10;
  }
  in.phases = {{500.0, 3.0, 4.0, 16.0, 8, 200.0}};
  in.places = {place(1, PlaceClass::Intensity, SlotGroup::Atoms, 1, "X  A  phase 1"),
               place(2, PlaceClass::Intensity, SlotGroup::Atoms, 1, "Y  A  phase 1")};
  const RefinementAnalysis a = analyse_refinement(in);
  for (size_t l = 0; l < 3; ++l) {
    EXPECT_DOUBLE_EQ(a.Enref[l], 10.0);
    EXPECT_DOUBLE_EQ(a.R[l], 5.0);
    EXPECT_DOUBLE_EQ(a.phases[0].DoF[l], 8.0);
    EXPECT_DOUBLE_EQ(a.phases[0].ChiI[l], 2.0);
  }
  EXPECT_EQ(a.verdict.G, 10);
  EXPECT_EQ(a.verdict.lines.back(), " => Your refinement seems to be very good!");
}

// Time-of-flight and energy-dispersive data: Q from the conversion constant.
TEST(RefinementAnalysis, SharpestReflectionOfOtherAbscissas) {
  Points pts(4, 100.0f, 100.0f, 100.0f, 1 * CONTRIB_BASE + 1);
  for (int uni : {1, 2}) {
    AnalysisInput in;
    in.Uni = uni;
    in.Dtt1 = 5000.0;
    in.points = pts.view();
    in.reflections = {refl(1, 10000.0f, 8.0f)};
    in.reflections[0].first = in.reflections[0].last = 1;
    in.phases = {{1.0, 0, 0, 0, 2, 100.0}};
    const SharpestReflection s = analyse_refinement(in).phases[0].sharpest;
    const double Q = uni == 1 ? 2 * kPi * 5000.0 / 10000.0 : 2 * kPi * 10000.0 / 5000.0;
    EXPECT_NEAR(s.Q, Q, 1e-9) << uni;
    EXPECT_NEAR(s.DQ, Q * 8.0 / 10000.0, 1e-9) << uni;
    EXPECT_NEAR(s.Ddd, 0.08, 1e-9) << uni;
  }
}

// Counting statistics: for points of mean yobs = m and variance v the terms |yobs - k/w|, with k
// drawn from Poisson(w yobs), w = yobs/v, have the mean absolute deviation sqrt(2 v / pi) (the
// normal limit of the Poisson distribution, m = 1000). Expected Rp = 100 sqrt(2 v / pi) / m.
// The same seed draws the same counts.
TEST(RefinementAnalysis, ExpectedAgreementFromCountingStatistics) {
  for (float var : {1000.0f, 4000.0f}) {
    Points pts(40000, 1000.0f, var, 990.0f, 1 * CONTRIB_BASE + 1);
    AnalysisInput in;
    in.points = pts.view();
    in.SumYobs = 1000.0 * 40000;
    in.SumYnet = 500.0 * 40000;
    in.Rp = 3.0;
    in.seed = 12345;
    const RefinementAnalysis a = analyse_refinement(in);
    const double expected = 100.0 * std::sqrt(2.0 * var / kPi) / 1000.0;
    EXPECT_NEAR(a.ExpRp, expected, 0.01 * expected) << var;
    EXPECT_NEAR(a.ExpcRp, 2 * a.ExpRp, 1e-9);
    EXPECT_NEAR(a.RpRatio, 3.0 / a.ExpRp, 1e-12);
    EXPECT_EQ(analyse_refinement(in).ExpRp, a.ExpRp);
    for (double q : a.quarter) EXPECT_NEAR(q, 10.0 * 10000, 1e-3);
    EXPECT_NEAR(a.total_difference, 10.0 * 40000, 1e-2);
  }
}

// The points of the statistics: never an excluded point; points without Bragg contribution only
// when the background is a polynomial or read from a file (bragg_only false).
TEST(RefinementAnalysis, PointsOfTheStatistics) {
  Points pts(8, 100.0f, 100.0f, 100.0f, 1 * CONTRIB_BASE + 1);
  pts.contrib[1] = CONTRIB_EXCLUDED;
  pts.contrib[2] = 0;
  pts.contrib[3] = 0;
  AnalysisInput in;
  in.points = pts.view();
  in.bragg_only = true;
  EXPECT_EQ(analyse_refinement(in).used_points, 5);
  in.bragg_only = false;
  EXPECT_EQ(analyse_refinement(in).used_points, 7);
}

TEST(RefinementAnalysis, VerdictThresholds) {
  struct Case {
    double chi2, A;
    bool pref;
    double eclectic;
    int W0;
    int W;
    std::vector<std::string> lines;
  };
  const std::string low[] = {
      " => WARNING!:", "  Reduced Chi-square  TOO LOW, probably the standard deviations",
      "  of the data are not correct and/or you are using an excessive", "  number of parameters"};
  const std::vector<Case> cases = {
      // Grade 10, but the one warning holds back the best verdict.
      {0.85, 4.0, false, 10, 0, 1, {low[0], low[1], low[2], low[3]}},
      {0.85,
       6.0,
       false,
       10,
       0,
       1,
       {low[0], low[1], low[2], low[3], " => Your refinement could still be improved!"}},
      {2.0, 4.0, false, 10, 0, 0, {" => Your refinement seems to be very good!"}},
      {3.0, 4.0, false, 10, 0, 0, {" => Your refinement could still be improved!"}},
      {4.0, 4.0, false, 10, 0, 0, {" => Your refinement seems to be rather good!"}},
      {2.0, 4.0, false, 10, 4, 4, {" => Please, check carefully what are you doing!"}},
      {2.0,
       4.0,
       true,
       10,
       0,
       1,
       {" => WARNING!:", "  Are you really dealing with a preferred orientation problem?"}},
      {2.0,
       10.0,
       false,
       10,
       0,
       0,
       {" => Chi-square is LOW but the HIGH R-Bragg factor can be due to",
        "    a bad structural model and/or a rather poor statistic"}},
      {5.0,
       20.0,
       false,
       10,
       0,
       0,
       {" => Your Chi-square is NOT HIGH but the model could be improved",
        "    if the statistic is good enough!"}},
      {12.0,
       6.0,
       false,
       10,
       0,
       0,
       {"  Reduced Chi-square  TOO HIGH, the model is probably good but",
        "  the residuals are dominated by systematic errors in profile.",
        "  Try to improve the peak shape model!"}},
      {12.0,
       4.0,
       false,
       10,
       0,
       0,
       {"  Reduced Chi-square  TOO HIGH, the model is probably good but",
        "  the residuals are dominated by systematic errors in profile."}},
      {12.0,
       9.0,
       false,
       10,
       0,
       1,
       {" => WARNING!:", "  Reduced Chi-square and average R-Bragg are TOO HIGH",
        "  the model should be improved  "}},
      {2.0,
       4.0,
       false,
       3.9,
       0,
       1,
       {"  Eclectic-view-ratio is TOO LOW (<4), if there is no constraint",
        "  your intensity-dependent parameters could be rather inaccurate !"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.chi2) + " " + std::to_string(c.A));
    const Verdict v = judge_refinement(c.chi2, c.A, c.pref, c.eclectic, c.W0);
    EXPECT_EQ(v.W, c.W);
    EXPECT_EQ(v.lines, c.lines);
  }
}

}  // namespace
}  // namespace kestovar
