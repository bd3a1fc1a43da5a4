// Agreement factors against a direct evaluation on a small pattern, their listings, the Bragg
// factors of apportioned intensities and the factors of integrated intensities.
#include "lsq/reliability.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lsq/lsq_test_support.h"

namespace kestovar {
namespace {

// Eight points: point 3 is excluded, points 1 and 8 have no reflection, point 6 has yobs 0.
struct SmallPattern {
  // Entry 0 is unused in every array, so index i is point i for i = 1..8.
  std::vector<float> yobs = {0, 110, 130, 500, 260, 190, 0, 125, 104};
  std::vector<float> backg = {0, 100, 100, 100, 100, 100, 100, 100, 100};
  std::vector<float> bragg = {0, 0, 20, 30, 150, 95, 10, 20, 0};
  // The variance equals yobs at each point except point 6. Its yobs is 0, so its variance is 1 to
  // keep the division in the weights finite.
  std::vector<float> var = {0, 110, 130, 500, 260, 190, 1, 125, 104};
  // In `direct`, a contrib of exactly 8000 excludes a point (point 3). The Bragg set expects 5 of
  // the 7 remaining points, so the two points with contrib 0 (1 and 8) fall outside it.
  std::vector<int> contrib = {
      0, 0, 8000 + 1, 8000, 2 * 8000 + 1, 3 * 8000 + 2, 3 * 8000 + 3, 3 * 8000 + 3, 0};
  // The arrays are raw pointers into this object's vectors, so the SmallPattern must outlive the
  // returned PointArrays.
  PointArrays points() const {
    return {8, yobs.data(), backg.data(), bragg.data(), var.data(), contrib.data()};
  }
};

// Direct evaluation of the factors of the points selected by `use`.
template <typename Use>
ReliabilityFactors direct(const SmallPattern& p, int npar, Use use) {
  ReliabilityFactors f;
  // Together with `first`, this tracks the Durbin-Watson sum. Each counted point adds the squared
  // step from the previous non-excluded point's residual, even when that point is outside the set.
  // For the Bragg set, point 2 is stepped from point 1.
  double prev_r = 0;
  bool first = true;
  double ydif = 0, yobs = 0, ycal = 0, wyobs2 = 0, res = 0, ynet = 0, wynet2 = 0, dev = 0, inv = 0,
         dw = 0;
  for (int i = 1; i <= 8; ++i) {
    if (p.contrib[size_t(i)] == 8000) continue;
    const double yo = p.yobs[size_t(i)], yc = p.backg[size_t(i)] + p.bragg[size_t(i)],
                 v = p.var[size_t(i)];
    // This is the normalised residual (yobs - ycalc)/sqrt(v). Point 5 traces as (260 -
    // 250)/sqrt(260).
    const double r = (yo - yc) / std::sqrt(v);
    const bool counted = use(i);
    if (!first && counted) dw += (r - prev_r) * (r - prev_r);
    first = false;
    prev_r = r;
    if (!counted) continue;
    ++f.N;
    ydif += std::fabs(yo - yc);
    yobs += yo;
    ycal += yc;
    wyobs2 += yo * yo / v;
    res += (yo - yc) * (yo - yc) / v;
    ynet += yo - p.backg[size_t(i)];
    wynet2 += (yo - p.backg[size_t(i)]) * (yo - p.backg[size_t(i)]) / v;
    // A point with yobs 0 would need 0 * log(0), so it adds nothing to the deviance sum or to the
    // 1/yc sum. It still counts in N and in the residual.
    if (yo != 0) {
      dev += yo * std::log(yo / yc) - (yo - yc);
      inv += 1 / yc;
    }
  }
  f.Residual = res;
  f.SumYobs = yobs;
  f.SumYcal = ycal;
  f.Rp = 100 * ydif / yobs;
  f.Rwp = 100 * std::sqrt(res / wyobs2);
  // Rexp, Chi2, DevStar and NSigma all use N - npar degrees of freedom. For the full set with npar
  // 2, that is 7 - 2 = 5.
  f.Rexp = 100 * std::sqrt((f.N - npar) / wyobs2);
  f.Chi2 = res / (f.N - npar);
  f.cRp = 100 * ydif / ynet;
  f.cRwp = 100 * std::sqrt(res / wynet2);
  f.cRexp = 100 * std::sqrt((f.N - npar) / wynet2);
  f.Deviance = 2 * dev;
  f.DevStar = 2 * dev / ((f.N - npar) + inv / 6);
  f.DWStat = dw / res;
  // The expected Durbin-Watson value depends only on N and npar, not on the residuals.
  f.DWexp = 2 * ((f.N - 1.0) / (f.N - npar) - 3.0902 / std::sqrt(f.N + 2.0));
  f.NSigma = std::sqrt(0.5 * (f.N - npar)) * (f.Chi2 - 1);
  f.GoF = std::sqrt(res / f.N);
  return f;
}

// The tolerance is relative, 1e-9 of the expected value, and becomes absolute 1e-9 once the
// expected magnitude is below 1. This avoids a relative test near zero.
void expect_factors(const ReliabilityFactors& got, const ReliabilityFactors& want) {
  EXPECT_EQ(got.N, want.N);
  // The name in each tuple is printed on failure, so a mismatch says which factor differs.
  for (auto [a, b, name] : {std::tuple{got.Residual, want.Residual, "Residual"},
                            {got.SumYobs, want.SumYobs, "SumYobs"},
                            {got.SumYcal, want.SumYcal, "SumYcal"},
                            {got.Rp, want.Rp, "Rp"},
                            {got.Rwp, want.Rwp, "Rwp"},
                            {got.Rexp, want.Rexp, "Rexp"},
                            {got.Chi2, want.Chi2, "Chi2"},
                            {got.cRp, want.cRp, "cRp"},
                            {got.cRwp, want.cRwp, "cRwp"},
                            {got.cRexp, want.cRexp, "cRexp"},
                            {got.Deviance, want.Deviance, "Deviance"},
                            {got.DevStar, want.DevStar, "Dev*"},
                            {got.DWStat, want.DWStat, "DW"},
                            {got.DWexp, want.DWexp, "DWexp"},
                            {got.NSigma, want.NSigma, "N-sigma"},
                            {got.GoF, want.GoF, "GoF"}})
    EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::fabs(b))) << name;
}

// `residual_sums` gathers only the sums. `derive_factors` must run on each set before it is
// compared, here with two parameters. Seven non-excluded points give N = 7, and the Bragg set has
// N = 5.
TEST(ResidualSums, BothSetsAgainstDirectEvaluation) {
  const SmallPattern p;
  ReliabilitySets sets = residual_sums(p.points());
  derive_factors(sets.all, 2);
  derive_factors(sets.bragg, 2);
  expect_factors(sets.all, direct(p, 2, [](int) { return true; }));
  expect_factors(sets.bragg,
                 direct(p, 2, [&](int i) { return bragg_point(p.contrib[size_t(i)]); }));
  EXPECT_EQ(sets.all.N, 7);
  EXPECT_EQ(sets.bragg.N, 5);
  // Chi2 is Residual / (N - NPAR) of the set.
  EXPECT_NEAR(sets.all.Chi2, sets.all.Residual / 5.0, 1e-12);
}

// With every contrib set to 2*8000+1, point 3 is no longer excluded, and every point falls in both
// sets. The two sets then match, so the R-factor line of both listings is the same even though
// their headings differ.
TEST(ResidualSums, EveryPointWithReflectionsGivesEqualSets) {
  SmallPattern p;
  p.contrib = std::vector<int>(9, 2 * 8000 + 1);
  ReliabilitySets sets = residual_sums(p.points());
  derive_factors(sets.all, 1);
  derive_factors(sets.bragg, 1);
  EXPECT_EQ(reliability_listing(sets.all, 1, 10.0, false)[3],
            reliability_listing(sets.bragg, 1, 10.0, true)[3]);
  EXPECT_DOUBLE_EQ(sets.all.DWStat, sets.bragg.DWStat);
}

// Dropping point 6 (yobs 0, background 100 plus Bragg 10 gives ycalc 110, variance 1) lowers the
// residual by 110^2/1 = 12100 and leaves the deviance sum unchanged.
TEST(ResidualSums, ZeroObservedCountsOnlyInTheResidual) {
  SmallPattern p;
  const ReliabilitySets with = residual_sums(p.points());
  p.contrib[6] = 8000;  // leave point 6 (yobs 0, ycalc 110, variance 1) out
  const ReliabilitySets without = residual_sums(p.points());
  EXPECT_DOUBLE_EQ(with.all.DevianceSum, without.all.DevianceSum);
  EXPECT_NEAR(with.all.Residual - without.all.Residual, 110.0 * 110.0, 1e-9);
}

// With N = 0 and three parameters, N - npar is -3. The derived factors must come out as zero
// rather than as the NaN of a square root of a negative number or a division by zero.
TEST(DerivedFactors, EmptySetGivesZerosNotNaN) {
  ReliabilityFactors f;
  derive_factors(f, 3);
  for (double v : {f.Rexp, f.Chi2, f.cRexp, f.DWexp, f.NSigma, f.DevStar}) EXPECT_EQ(v, 0.0);
}

TEST(ReliabilityListing, ExactLines) {
  ReliabilityFactors f;
  f.N = 1000;
  f.Rp = 12.345;
  f.Rwp = 15.5;
  f.Chi2 = 2.25;
  f.DWStat = 0.8765;
  f.Rexp = 10.3333;
  f.DWexp = 1.8123;
  f.Deviance = 1234.5;
  f.DevStar = 1.2346;
  f.GoF = 1.5;
  f.SumYdif = 12346;
  f.SumYobs = 100000;
  f.SumYcal = 99999;
  f.SumwYobsSQ = 50000;
  f.Residual = 2000;
  f.cRp = 20.0;
  f.cRwp = 25.0;
  f.cRexp = 16.0;
  f.cChi2 = 2.44140625;
  f.SumYnet = 60000;
  f.SumwYnetSQ = 30000;
  f.NSigma = 28.0;
  const std::vector<std::string> l = reliability_listing(f, 10, 123.0, false);
  EXPECT_EQ(l[1], " ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS ");
  EXPECT_EQ(l[3], " => R-Factors: 0.123E+020.155E+02 Chi2: 0.225E+01 DW-Stat.:  0.8765");
  EXPECT_EQ(l[4], " => Expected :          0.103E+02                            1.8123");
  EXPECT_EQ(l[5], " => Deviance :0.123E+04     Dev*: 0.1235E+01");
  EXPECT_EQ(l[6], " => GoF-index:0.15E+01     Sqrt(Residual/N)");
  EXPECT_EQ(l[7], " => N-P+C:   990");
  EXPECT_EQ(
      l[10],
      "     0.1235E+05    0.1000E+06    0.1000E+06    0.5000E+05    0.2000E+04    0.1230E+03");
  EXPECT_EQ(l[13],
            " => Conventional Rietveld Rp,Rwp,Re and Chi2: 0.200E+020.250E+020.160E+020.2441E+01");
  EXPECT_EQ(l[15], " =>  SumYnet, Sum(w Ynet**2):     0.6000E+05    0.3000E+05");
  // The screen line shows the conventional factors: cRp, cRwp, cRexp as 16.00 in an eight-column
  // fixed field, and cChi2 2.44140625 as 0.244E+01.
  EXPECT_EQ(reliability_screen(f)[3],
            " => Rp:0.200E+02 Rwp:0.250E+02 Rexp:   16.00 Chi2: 0.244E+01");

  const std::vector<std::string> s = reliability_summary(f, 10, 7, 10, "M.L.", true);
  EXPECT_EQ(s[1], " ==> RELIABILITY FACTORS FOR POINTS WITH BRAGG CONTRIBUTIONS:");
  EXPECT_EQ(s[3], " => Cycle:  7 => MaxCycle: 10");
  EXPECT_EQ(s[6], " => Rp:0.123E+02 Rwp:0.155E+02 Rexp:   10.33 Chi2: 0.225E+01  M.L. refinement");
  EXPECT_EQ(s[10], " => DW-Stat.:    0.8765     DW-exp:     1.8123");
  EXPECT_EQ(nsigma_line(f), " => N-sigma of the GoF:   28.000");
  const std::vector<std::string> r = reliability_rpa(f, 10, false);
  EXPECT_EQ(r[0], "RFAR 0.1235E+020.1550E+020.1033E+020.2250E+01");
  EXPECT_EQ(r[1], "RFAC 0.2000E+020.2500E+020.1600E+020.2441E+01     990");
  EXPECT_EQ(reliability_rpa(f, 10, true)[2].substr(0, 5), "DEVB ");
}

// The store runs the same pattern as `SmallPattern`, with Ycalc holding only the Bragg part. NCY
// is 3 and Rpa is 1. The first run passes false at cycle 2 and leaves Scor at zero with eight
// window lines. The second passes true at cycle 3 and fills the summary and the rpa file.
TEST(ReliabilityListing, StoreFilesAtTheLastCycle) {
  lsq_test::StoreCase c;
  c.open_rpa();
  RunSettings& s = c.store().settings();
  s.NCY = 3;
  s.Rpa = 1;
  SmallPattern p;
  Pattern& pat = c.store().pattern();
  pat.NPTS = 8;
  for (size_t i = 1; i <= 8; ++i) {
    pat.Yobs[i] = p.yobs[i];
    pat.Backg[i] = p.backg[i];
    pat.Ycalc[i] = p.bragg[i];
    pat.Variance[i] = p.var[i];
    pat.Contrib[i] = p.contrib[i];
  }
  // The store's normal equations are given two parameters before the sums are taken.
  c.store().job->normal.reset(2);
  c.run([&] {
    compute_residual_sums(c.store(), false);
    compute_derived_factors(c.store());
    print_reliability(c.store(), true, false, 2);
  });
  EXPECT_EQ(c.store().job->reliability.Scor, 0.0);  // not the last cycle
  EXPECT_EQ(c.window().lines.size(), 8u);
  EXPECT_EQ(c.window().lines[2], " => Conventional Rietveld R-factors:");
  c.run([&] {
    compute_residual_sums(c.store(), true);
    compute_derived_factors(c.store());
    print_reliability(c.store(), true, true, 3);
  });
  EXPECT_GT(c.store().job->reliability.Scor, 0.0);
  const std::string sum = c.summary();
  EXPECT_NE(sum.find(" ==> RELIABILITY FACTORS WITH ALL NON-EXCLUDED POINTS\n"), std::string::npos);
  EXPECT_NE(sum.find(" => Scor:"), std::string::npos);
  EXPECT_NE(sum.find(" => N-sigma of the GoF: "), std::string::npos);
  // A newline is prepended so that a key on the file's first line is found by the same "\n" + key
  // search as the others.
  const std::string rpa = "\n" + c.rpa();
  for (const char* key : {"RFAR ", "RFAC ", "DEVA ", "RFBR ", "RFBC ", "DEVB "})
    EXPECT_NE(rpa.find(std::string("\n") + key), std::string::npos) << key;
}

// RBragg is 100 * sum|Iobs - Icalc| / sum Iobs = 100 * (10 + 10 + 0) / 160 = 12.5. RF takes square
// roots of I/(mlp * 0.5), so the divisors are 2, 1 and 4. The third reflection has equal
// intensities and adds only to the denominator, as sqrt(10/4).
TEST(BraggFactors, AgainstDirectSums) {
  const double iobs[] = {100, 50, 10};
  const double icalc[] = {90, 60, 10};
  const float mlp[] = {4, 2, 8};
  const BraggFactors f = bragg_factors(iobs, icalc, mlp, 3, 0.5);
  EXPECT_NEAR(f.RBragg, 100.0 * 20 / 160, 1e-12);
  const double df = std::fabs(std::sqrt(100 / 2.0) - std::sqrt(90 / 2.0)) +
                    std::fabs(std::sqrt(50 / 1.0) - std::sqrt(60 / 1.0));
  const double fo = std::sqrt(50.0) + std::sqrt(50.0) + std::sqrt(10 / 4.0);
  EXPECT_NEAR(f.RF, 100.0 * df / fo, 1e-12);
  // Only the label changes with the magnetic flag. The value 12.5 prints as 0.125E+02 in both
  // lines.
  EXPECT_EQ(bragg_lines(2, f, false)[1], " =>    Bragg R-factor:0.125E+02");
  EXPECT_EQ(bragg_lines(2, f, true)[1], " => Magnetic R-factor:0.125E+02");
}

// Each negative apportioned intensity comes back as c * 1e-6. Those Iobs sum to 10e-6, and the
// expected 100 * (10 - 10e-6) means the |Iobs - Icalc| terms sum to 10 - 10e-6.
TEST(BraggFactors, NegativeApportionedIntensitiesGiveNearlyOneHundred) {
  std::vector<double> io, ic;
  std::vector<float> mlp;
  for (double c : {2.0, 3.0, 5.0}) {
    const Apportioned a = apportioned_intensities(c, -4.0, 1.0);
    EXPECT_DOUBLE_EQ(a.Iobs, c * 1.0e-6);
    io.push_back(a.Iobs);
    ic.push_back(a.Icalc);
    mlp.push_back(1.0f);
  }
  // The sum of Iobs is below 1: the divisor is 1 and R_Bragg is the sum of |Iobs - Icalc|.
  const BraggFactors f = bragg_factors(io.data(), ic.data(), mlp.data(), 3, 1.0);
  EXPECT_NEAR(f.RBragg, 100.0 * (10.0 - 10.0e-6), 1e-6);
}

// Each observation here reads as Iobs, sigma, Icalc. Group 1 gives delta 100 - 90 = 10. Group 2
// sums Icalc to 30 + 40 = 70 against 64, so delta is -6 with sigma 4. Group 3 has 5 below RMub *
// sigma = 10 and is excluded.
TEST(IntensityFactors, GroupsExclusionAndWeights) {
  // Group 1: one reflection; group 2: two members (the first carries -1); group 3 is below
  // RMub sigma and excluded.
  const std::vector<IntensityObservation> obs = {
      {100, 10, 90}, {-1, 0, 30}, {64, 4, 40}, {5, 10, 4}};
  IntensityWeights w;
  w.RMub = 1.0f;
  std::vector<bool> excluded;
  IntensityFactors f = intensity_factors(obs, w, &excluded);
  EXPECT_EQ(excluded, (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(f.observed, 2);
  // delta: 10 and -6; variances 100 and 16.
  EXPECT_NEAR(f.RF2, 100.0 * 16 / 164, 1e-12);
  // RF works on square roots. The numerator is |10 - sqrt(90)| + |8 - sqrt(70)|, and the
  // denominator is sqrt(100) + sqrt(64) = 18.
  EXPECT_NEAR(f.RF, 100.0 * ((10 - std::sqrt(90.0)) + (std::sqrt(70.0) - 8)) / 18, 1e-12);
  EXPECT_NEAR(f.Chi2, (1.0 + 36.0 / 16) / 2, 1e-12);
  EXPECT_NEAR(f.RF2w, 100.0 * std::sqrt((1.0 + 36.0 / 16) / (100.0 + 64.0 * 64 / 16)), 1e-12);
  // Unit weights, one refined atomic parameter, the previous Chi2 scaling the variances.
  w.Iwg = 2;
  // With unit weights the residual is 100 + 36 = 136. The expected Chi2 is 136 / 2 / 1, divided by
  // the previous Chi2 of 2 and by 2 observations less 1 refined atomic parameter.
  w.refined_atomic = 1;
  w.RMuc = 1.0f;
  w.previous_chi2 = 2.0;
  f = intensity_factors(obs, w);
  EXPECT_NEAR(f.Chi2, (100.0 + 36.0) / 2.0 / 1.0, 1e-12);
  const std::vector<std::string> lines = intensity_lines(1, f, false);
  EXPECT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1].substr(0, 20), " =>    RF2 -factor :");

  // With 2 as the fourth argument, the factors are stored in `reliability.intensity[2]` and
  // nothing is shown. With 0, the phase is listed and five lines appear in the window.
  lsq_test::StoreCase c;
  report_intensity_factors(c.store(), 2, f, 2, true);
  EXPECT_TRUE(c.window().lines.empty());
  EXPECT_EQ(c.store().job->reliability.intensity[2].Chi2, f.Chi2);
  report_intensity_factors(c.store(), 2, f, 0, true);
  EXPECT_TRUE(c.listed(" => Phase:  2"));
  EXPECT_EQ(c.window().lines.size(), 5u);
}

}  // namespace
}  // namespace kestovar
