// The calculated patterns of the PbSO4 round-robin data (laboratory X-rays and D1A neutrons) from
// the control files tests/calc/fixtures/pbso4_xray.pcr and pbso4_neutron.pcr: with the published
// coordinates and sensible profile values the calculated pattern follows the observed one. The
// scale and the background polynomial come from one linear least squares on the calculated
// Bragg pattern; the weighted profile R-factor is then formed twice, here and by the program's
// agreement factors. Skipped when the public data are not beside the clone.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "calc/pattern_job.h"
#include "lsq/reliability.h"
#include "lsq/solution.h"

namespace kestovar {
namespace {

constexpr int NB = 6;  // background coefficients B0..B5

// Weighted least squares of Yobs on s * Ycalc + sum of B_k t^k (t = x/Bkpos - 1), solved by
// Gaussian elimination in double precision; returns s, B0..B5.
std::array<double, NB + 1> linear_fit(const ModelStore& store) {
  const Pattern& p = store.job->pattern;
  const double bkpos = store.job->settings.Bkpos;
  constexpr int n = NB + 1;
  double A[n][n + 1] = {};
  for (int i = 1; i <= p.NPTS; ++i) {
    if (p.Contrib[i] == CONTRIB_EXCLUDED) continue;
    const double w = 1.0 / p.Variance[i];
    double f[n];
    f[0] = p.Ycalc[i];
    const double t = p.X[i] / bkpos - 1.0;
    double tk = 1.0;
    for (int k = 1; k < n; ++k, tk *= t) f[k] = tk;
    for (int a = 0; a < n; ++a) {
      A[a][n] += w * f[a] * p.Yobs[i];
      for (int b = 0; b < n; ++b) A[a][b] += w * f[a] * f[b];
    }
  }
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) {
      if (r == c) continue;
      const double q = A[r][c] / A[c][c];
      for (int k = c; k <= n; ++k) A[r][k] -= q * A[c][k];
    }
  std::array<double, n> x{};
  for (int a = 0; a < n; ++a) x[static_cast<size_t>(a)] = A[a][n] / A[a][a];
  return x;
}

// 100 sqrt(sum w (yobs - ycalc)^2 / sum w yobs^2) over the points that are not excluded.
double rwp(const Pattern& p) {
  double num = 0, den = 0;
  for (int i = 1; i <= p.NPTS; ++i) {
    if (p.Contrib[i] == CONTRIB_EXCLUDED) continue;
    const double w = 1.0 / p.Variance[i], d = p.Yobs[i] - p.Backg[i] - p.Ycalc[i];
    num += w * d * d;
    den += w * static_cast<double>(p.Yobs[i]) * p.Yobs[i];
  }
  return 100.0 * std::sqrt(num / den);
}

struct DataCase {
  const char* name;
  const char* fixture;
  const char* data;
  double max_rwp;  // upper bound of the weighted R-factor before refinement
};

std::ostream& operator<<(std::ostream& os, const DataCase& c) {
  return os << c.name;
}

class PbSO4Data : public ::testing::TestWithParam<DataCase> {};

TEST_P(PbSO4Data, CalculatedPatternFollowsTheObservedOne) {
  const DataCase& c = GetParam();
  const std::string data = test::public_data(c.data);
  if (data.empty()) GTEST_SKIP() << "../shared/data/" << c.data << " is not beside the clone";
  test::ReadJob job = test::read_job(calc_test::fixture(c.fixture), data);
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  ASSERT_EQ(job.calculate({.cycle = 1}), "");
  const Pattern& p = store.pattern();
  const double rwp_start = rwp(p);

  // The normal equations of the starting model are finite with a positive diagonal.
  const NormalEquations& ne = store.job->normal;
  ASSERT_EQ(ne.NPAR, 16);
  for (int q = 1; q <= ne.NPAR; ++q) {
    EXPECT_GT(ne.at(q, q), 0.0) << q;
    EXPECT_TRUE(std::isfinite(ne.vector[static_cast<size_t>(q)])) << q;
  }

  // Scale and background by linear least squares, then the pattern with them.
  const std::array<double, NB + 1> x = linear_fit(store);
  store.phase(1).slot[1].value *= static_cast<float>(x[0]);
  for (int k = 0; k < NB; ++k)
    store.settings().Global[2 + k].value = static_cast<float>(x[static_cast<size_t>(k) + 1]);
  ASSERT_EQ(job.calculate({.cycle = 2}), "");
  const double rwp_fitted = rwp(p);
  compute_residual_sums(store, false);
  compute_derived_factors(store);
  const ReliabilityFactors& all = store.job->reliability.sets.all;
  EXPECT_NEAR(all.Rwp, rwp_fitted, 1e-3 * rwp_fitted);
  EXPECT_LT(rwp_fitted, c.max_rwp);

  // The calculated net pattern follows the observed net pattern: their correlation over the
  // points, and the strongest calculated peak where the strongest observed one is.
  double sxy = 0, sxx = 0, syy = 0;
  int imax_obs = 1, imax_calc = 1;
  for (int i = 1; i <= p.NPTS; ++i) {
    const double o = p.Yobs[i] - p.Backg[i], cc = p.Ycalc[i];
    sxy += o * cc;
    sxx += o * o;
    syy += cc * cc;
    if (p.Yobs[i] - p.Backg[i] > p.Yobs[imax_obs] - p.Backg[imax_obs]) imax_obs = i;
    if (p.Ycalc[i] > p.Ycalc[imax_calc]) imax_calc = i;
  }
  const double correlation = sxy / std::sqrt(sxx * syy);
  EXPECT_GT(correlation, 0.97);
  EXPECT_NEAR(p.X[imax_calc], p.X[imax_obs], 0.06);
  std::printf(
      "%s: Rwp %.2f%% as given, %.2f%% with scale x %.4f and background from one linear least "
      "squares (program: Rwp %.2f%%, Chi2 %.2f); correlation of the net patterns %.4f\n",
      c.name, rwp_start, rwp_fitted, x[0], all.Rwp, all.Chi2, correlation);
}

// S2 = sum of w (yobs - ycalc)^2 over the points that are not excluded.
double weighted_residual(const Pattern& p) {
  double s2 = 0;
  for (int i = 1; i <= p.NPTS; ++i) {
    if (p.Contrib[i] == CONTRIB_EXCLUDED) continue;
    const double d = static_cast<double>(p.Yobs[i]) - p.Backg[i] - p.Ycalc[i];
    s2 += d * d / p.Variance[i];
  }
  return s2;
}

// The control file of a case with the Gaussian profile over 5 widths: the peaks are not cut
// where they still have intensity, so that S2 has no steps as the widths and positions move.
std::string gaussian_variant(const DataCase& c) {
  std::string pcr = calc_test::fixture(c.fixture);
  pcr = test::replaced(pcr, "   7   1   0   0   0", "   0   1   0   0   0");
  pcr = test::replaced(pcr, "0   7   0\n", "0   0   0\n");
  const std::string wdt = std::string(c.name) == "xray" ? "12.0000" : "10.0000";
  return test::replaced(pcr, wdt, " 5.0000");
}

// The right-hand vector of the normal equations is half the gradient of -S2 over the real data:
// every refined parameter that acts on the Gaussian profile against a central difference of S2.
TEST_P(PbSO4Data, NormalVectorIsHalfTheGradientOfTheResidual) {
  const DataCase& c = GetParam();
  const std::string data = test::public_data(c.data);
  if (data.empty()) GTEST_SKIP() << "../shared/data/" << c.data << " is not beside the clone";
  test::ReadJob job = test::read_job(gaussian_variant(c), data);
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  ASSERT_EQ(job.calculate({.cycle = 1}), "");
  const NormalEquations ne = store.job->normal;
  // Steps: scale (relative), zero, B0..B5, the three metric coefficients, U V W. S2 is far from
  // quadratic in the cell (the sharp high-angle peaks move fast with it): the differences at h,
  // h/2 and h/4 are extrapolated twice (Romberg).
  const double steps[] = {2e-3, 4e-3, 1.0,  1.0,  1.0,  1.0,  1.0,
                          1.0,  8e-6, 8e-6, 8e-6, 4e-4, 4e-4, 2e-4};
  double worst = 0;
  for (int p = 1; p <= 14; ++p) {
    const auto slots = calc_test::parameter_slots(store, p);
    std::vector<float> start;
    for (const auto& sl : slots) start.push_back(*sl.value);
    auto central = [&](double h) {
      calc_test::shift_parameter(slots, start, h);
      const double up_step = (*slots[0].value - start[0]) / slots[0].Mult;
      calculate_pattern(store, job.work(), {.cycle = 2, .normal_equations = false});
      const double up = weighted_residual(store.pattern());
      calc_test::shift_parameter(slots, start, -h);
      const double down_step = (*slots[0].value - start[0]) / slots[0].Mult;
      calculate_pattern(store, job.work(), {.cycle = 2, .normal_equations = false});
      const double down = weighted_residual(store.pattern());
      return (up - down) / (up_step - down_step);
    };
    const double h = p == 1 ? steps[0] * start[0] : steps[p - 1];
    const double d1 = central(h), d2 = central(0.5 * h), d4 = central(0.25 * h);
    calc_test::shift_parameter(slots, start, 0.0);
    const double r1 = (4.0 * d2 - d1) / 3.0, r2 = (4.0 * d4 - d2) / 3.0;
    const double fd = (16.0 * r2 - r1) / 15.0;
    const double b = ne.vector[static_cast<size_t>(p)];
    worst = std::max(worst, std::fabs(-0.5 * fd - b) / std::fabs(b));
    EXPECT_NEAR(-0.5 * fd, b, 1e-2 * std::fabs(b)) << c.name << ", parameter " << p;
  }
  std::printf("%s: normal vector against -dS2/dp / 2, largest relative difference %.1e\n", c.name,
              worst);
}

// Three solutions of the normal equations with the widths fixed (scale, zero, background and
// cell refined), each applied as it is: the weighted residual falls, to its minimum.
TEST_P(PbSO4Data, SolutionsOfTheNormalEquationsLowerTheResidual) {
  const DataCase& c = GetParam();
  const std::string data = test::public_data(c.data);
  if (data.empty()) GTEST_SKIP() << "../shared/data/" << c.data << " is not beside the clone";
  std::string pcr = calc_test::fixture(c.fixture);
  pcr = test::replaced(pcr, "      16    !Number", "      11    !Number");
  pcr = test::replaced(pcr, "    121.00    131.00    141.00    151.00    161.00",
                       "      0.00      0.00      0.00      0.00      0.00");
  test::ReadJob job = test::read_job(pcr, data);
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  NormalEquations& ne = store.job->normal;
  SolverWorkspace ws;
  std::vector<double> s2;
  for (int step = 0; step <= 3; ++step) {
    ASSERT_EQ(job.calculate({.cycle = step + 1}), "");
    s2.push_back(weighted_residual(store.pattern()));
    std::printf("%s: step %d Rwp %.3f%%\n", c.name, step, rwp(store.pattern()));
    if (step == 3) break;
    for (int p = 1; p <= ne.NPAR; ++p)
      for (int q = p + 1; q <= ne.NPAR; ++q) ne.at(q, p) = ne.at(p, q);
    ASSERT_EQ(invert_normal_matrix(ne.matrix.data(), ne.stride, ne.vector.data(), ne.NPAR, ws)
                  .singular_column,
              0);
    for (int p = 1; p <= ne.NPAR; ++p)
      for (const calc_test::ParameterSlot& slot : calc_test::parameter_slots(store, p))
        *slot.value += static_cast<float>(slot.Mult * ne.vector[static_cast<size_t>(p)]);
  }
  EXPECT_LT(s2[1], s2[0]);
  EXPECT_LE(s2[2], s2[1] * (1 + 1e-4));
  EXPECT_NEAR(s2[3], s2[2], 1e-3 * s2[2]);  // converged
}

INSTANTIATE_TEST_SUITE_P(
    RoundRobin, PbSO4Data,
    ::testing::Values(DataCase{"xray", "pbso4_xray.pcr", "PBSO4.XRA", 14.0},
                      DataCase{"neutron", "pbso4_neutron.pcr", "PBSO4.CWN", 11.0}),
    [](const ::testing::TestParamInfo<DataCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kestovar
