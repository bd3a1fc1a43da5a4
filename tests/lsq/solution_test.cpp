// Solution of the normal equations: inverses, solutions and condition numbers of small systems,
// the singular stops, the covariance and its listings, and the factor for correlated residuals.
#include "lsq/solution.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/messages.h"
#include "lsq/lsq_test_support.h"
#include "model/model_store.h"

namespace kestovar {
namespace {

using Matrix = std::vector<std::vector<double>>;

// Normal equations holding a full matrix and a vector.
NormalEquations equations(const Matrix& a, const std::vector<double>& b) {
  NormalEquations ne;
  ne.reset(static_cast<int>(a.size()));
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < a.size(); ++j) ne.at(int(i) + 1, int(j) + 1) = a[i][j];
    ne.vector[i + 1] = b[i];
  }
  return ne;
}

struct SmallSystem {
  const char* name;
  Matrix a;
  Matrix inverse;
  double condition;  // maximum row sum of |A| times that of |A^-1|
};

TEST(InvertNormalMatrix, KnownInversesSolutionsAndConditions) {
  const SmallSystem cases[] = {
      {"one parameter", {{4.0}}, {{0.25}}, 1.0},
      {"diagonal", {{2, 0}, {0, 5}}, {{0.5, 0}, {0, 0.2}}, 5.0 * 0.5},
      {"symmetric 2x2",
       {{4, 1}, {1, 3}},
       {{3 / 11.0, -1 / 11.0}, {-1 / 11.0, 4 / 11.0}},
       25.0 / 11},
      // The first pivot lies in the second row.
      {"zero leading element", {{0, 1}, {1, 0}}, {{0, 1}, {1, 0}}, 1.0},
      // Very different scales (a scale factor against a width): equilibration keeps it exact.
      {"scales 1e6 and 1",
       {{1e6, 1e3}, {1e3, 2}},
       {{2e-6, -1e-3}, {-1e-3, 1.0}},
       1001000.0 * 1.001},
      {"Hilbert 3x3",
       {{1, 1 / 2.0, 1 / 3.0}, {1 / 2.0, 1 / 3.0, 1 / 4.0}, {1 / 3.0, 1 / 4.0, 1 / 5.0}},
       {{9, -36, 30}, {-36, 192, -180}, {30, -180, 180}},
       11.0 / 6 * 408},
  };
  for (const SmallSystem& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t n = c.a.size();
    // b = A (1, 2, 3, ...) so that the solution is known.
    std::vector<double> b(n, 0.0);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = 0; j < n; ++j) b[i] += c.a[i][j] * double(j + 1);
    NormalEquations ne = equations(c.a, b);
    SolverWorkspace ws;
    const InversionResult r =
        invert_normal_matrix(ne.matrix.data(), ne.stride, ne.vector.data(), int(n), ws);
    ASSERT_EQ(r.singular_column, 0);
    EXPECT_NEAR(r.condition, c.condition, 1e-9 * c.condition);
    for (size_t i = 0; i < n; ++i) {
      EXPECT_NEAR(ne.vector[i + 1], double(i + 1), 1e-9);
      for (size_t j = 0; j < n; ++j)
        EXPECT_NEAR(ne.at(int(i) + 1, int(j) + 1), c.inverse[i][j],
                    1e-9 * std::max(1.0, std::fabs(c.inverse[i][j])))
            << i << "," << j;
    }
  }
}

TEST(InvertNormalMatrix, LargeRandomSystemGivesTheInverse) {
  // A 40 x 40 positive definite matrix J'J with columns of very different scales.
  const int n = 40;
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Matrix j(120, std::vector<double>(n));
  for (auto& row : j)
    for (int k = 0; k < n; ++k) row[size_t(k)] = u(gen) * std::pow(10.0, k % 5 - 2);
  Matrix a(n, std::vector<double>(n, 0.0));
  for (const auto& row : j)
    for (int p = 0; p < n; ++p)
      for (int q = 0; q < n; ++q) a[size_t(p)][size_t(q)] += row[size_t(p)] * row[size_t(q)];
  std::vector<double> b(n);
  for (int p = 0; p < n; ++p) b[size_t(p)] = u(gen);
  NormalEquations ne = equations(a, b);
  SolverWorkspace ws;
  ASSERT_EQ(
      invert_normal_matrix(ne.matrix.data(), ne.stride, ne.vector.data(), n, ws).singular_column,
      0);
  for (int p = 0; p < n; ++p) {
    double residual = -b[size_t(p)];
    for (int q = 0; q < n; ++q) {
      double product = 0.0;
      for (int k = 0; k < n; ++k) product += a[size_t(p)][size_t(k)] * ne.at(k + 1, q + 1);
      EXPECT_NEAR(product, p == q ? 1.0 : 0.0, 1e-8);
      residual += a[size_t(p)][size_t(q)] * ne.vector[size_t(q) + 1];
    }
    EXPECT_NEAR(residual, 0.0, 1e-9);
  }
}

TEST(InvertNormalMatrix, IdenticalColumnsAreSingular) {
  NormalEquations ne = equations({{1, 1}, {1, 1}}, {1, 1});
  SolverWorkspace ws;
  EXPECT_EQ(
      invert_normal_matrix(ne.matrix.data(), ne.stride, ne.vector.data(), 2, ws).singular_column,
      2);
}

// Normal equations as accumulated: the upper triangle of `a`, the vector `b`, the reduced
// chi-square.
NormalEquations accumulated(const Matrix& a, const std::vector<double>& b, float chi2) {
  NormalEquations ne;
  ne.reset(static_cast<int>(a.size()));
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = i; j < a.size(); ++j) ne.at(int(i) + 1, int(j) + 1) = a[i][j];
    ne.vector[i + 1] = b[i];
  }
  ne.ReducedChi2 = chi2;
  return ne;
}

TEST(SolveEquations, ReturnsTheSolutionAndLeavesTheEquations) {
  const NormalEquations ne = accumulated({{4, 1}, {1, 3}}, {5, 7}, 2.0f);
  const NormalEquations before = ne;
  SolverWorkspace ws;
  const Solution sol = solve_equations(ne, ws);
  ASSERT_TRUE(sol.solved());
  // Inverse 1/11 (3 -1; -1 4), times the reduced chi-square 2.
  EXPECT_NEAR(sol.at(1, 1), 6.0 / 11, 1e-12);
  EXPECT_NEAR(sol.at(1, 2), -2.0 / 11, 1e-12);
  EXPECT_NEAR(sol.at(2, 1), -2.0 / 11, 1e-12);
  EXPECT_NEAR(sol.at(2, 2), 8.0 / 11, 1e-12);
  EXPECT_NEAR(sol.shifts[1], (3 * 5 - 7) / 11.0, 1e-12);
  EXPECT_NEAR(sol.shifts[2], (-5 + 4 * 7) / 11.0, 1e-12);
  EXPECT_NEAR(sol.sigmas[2], std::sqrt(8.0 / 11), 1e-12);
  EXPECT_NEAR(sol.condition, 25.0 / 11, 1e-12);
  EXPECT_EQ(ne.matrix, before.matrix);
  EXPECT_EQ(ne.vector, before.vector);
}

TEST(SolveEquations, FailuresNameTheirCauseAndTheirMessages) {
  struct Case {
    const char* name;
    Matrix a;
    SolutionStatus status;
    int parameter;
    std::string listing, screen;
  };
  const Case cases[] = {
      // A parameter with no influence on the pattern: the first small diagonal element.
      {"zero diagonal",
       {{2, 0, 0}, {0, 0, 0}, {0, 0, 0}},
       SolutionStatus::NoInfluence,
       2,
       " ==> Singular matrix!!, problem with parameter no.:    2",
       " ==> Singular matrix!!, problem with parameter no.:    2"},
      // Two parameters with identical derivative columns pass the diagonal check.
      {"identical columns",
       {{1, 1}, {1, 1}},
       SolutionStatus::Dependent,
       2,
       " ==> Singular matrix!!, fix some parameters!",
       " Singular matrix!!, fix some parameters!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SolverWorkspace ws;
    const Solution sol =
        solve_equations(accumulated(c.a, std::vector<double>(c.a.size(), 1.0), 1.0f), ws);
    EXPECT_EQ(sol.status, c.status);
    EXPECT_EQ(sol.parameter, c.parameter);
    const SolutionStop stop = solution_stop(sol);
    EXPECT_EQ(stop.listing, c.listing);
    EXPECT_EQ(stop.screen, c.screen);
    EXPECT_EQ(stop.stop, " Singular Matrix!! ");
  }
}

// A store whose normal equations hold `a` (upper triangle only, as accumulated) and `b`.
struct SolveCase : lsq_test::StoreCase {
  void set(const Matrix& a, const std::vector<double>& b, float chi2) {
    NormalEquations& ne = store().job->normal;
    ne.reset(static_cast<int>(a.size()));
    for (size_t i = 0; i < a.size(); ++i) {
      for (size_t j = i; j < a.size(); ++j) ne.at(int(i) + 1, int(j) + 1) = a[i][j];
      ne.vector[i + 1] = b[i];
    }
    ne.ReducedChi2 = chi2;
  }
};

TEST(SolveNormalEquations, CovarianceShiftsSigmasAndCondition) {
  SolveCase c;
  c.set({{4, 1}, {1, 3}}, {5, 7}, 2.0f);
  ASSERT_EQ(c.run([&] { solve_normal_equations(c.store(), 1); }), "");
  const NormalEquations& ne = c.store().job->normal;
  // Inverse 1/11 (3 -1; -1 4), times the reduced chi-square 2.
  EXPECT_NEAR(ne.at(1, 1), 6.0 / 11, 1e-12);
  EXPECT_NEAR(ne.at(1, 2), -2.0 / 11, 1e-12);
  EXPECT_NEAR(ne.at(2, 1), -2.0 / 11, 1e-12);
  EXPECT_NEAR(ne.vector[1], (3 * 5 - 7) / 11.0, 1e-12);
  EXPECT_NEAR(ne.vector[2], (-5 + 4 * 7) / 11.0, 1e-12);
  EXPECT_NEAR(ne.Condition, 25.0 / 11, 1e-12);
  EXPECT_FLOAT_EQ(c.store().job->refined.Sigma[2], static_cast<float>(std::sqrt(8.0 / 11)));
}

TEST(SolveNormalEquations, SingularStopsNameTheCause) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Matrix a;
    std::vector<double> b;
    float chi2;
    std::vector<std::string> listed;
  };
  const std::string fix = " ==> Singular matrix!!, fix some parameters!";
  const Case cases[] = {
      // A parameter with no influence on the pattern.
      {"zero diagonal",
       {{2, 0, 0}, {0, 0, 0}, {0, 0, 1}},
       {1, 1, 1},
       1.0f,
       {" ==> Singular matrix!!, problem with parameter no.:    2"}},
      // Two parameters with identical derivative columns.
      {"identical columns", {{1, 1}, {1, 1}}, {1, 1}, 1.0f, {fix}},
      // A parameter whose derivatives almost vanish, as they all do when the scale is refined
      // toward 0: the pivots pass, and its shift is beyond single precision.
      {"almost no influence",
       {{1e-29, 0}, {0, 1}},
       {1e10, 1},
       1.0f,
       {fix, " => Shift of parameter no.    1:  0.1000E+40: not a finite number"}},
      // A reduced chi-square that overflowed.
      {"infinite chi-square",
       {{1, 0}, {0, 1}},
       {1, 1},
       static_cast<float>(kInf),
       {fix,
        " => Variance of parameter no.    1:    Infinity: its standard deviation is not a finite "
        "number"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    SolveCase c;
    c.set(k.a, k.b, k.chi2);
    EXPECT_EQ(c.run([&] { solve_normal_equations(c.store(), 1); }), " Singular Matrix!!");
    for (const std::string& line : k.listed) EXPECT_TRUE(c.listed(line)) << c.listing();
  }
}

TEST(SolveNormalEquations, DiagonalListingWithMat2) {
  SolveCase c;
  std::vector<std::vector<double>> a(9, std::vector<double>(9, 0.0));
  for (int i = 0; i < 9; ++i) a[size_t(i)][size_t(i)] = 100.0 * (i + 1);
  c.set(a, std::vector<double>(9, 0.0), 1.0f);
  c.store().settings().Mat = 2;
  ASSERT_EQ(c.run([&] { solve_normal_equations(c.store(), 3); }), "");
  EXPECT_TRUE(c.listed(" => Diagonal of LSQ matrix before inversion at cycle:    3"));
  EXPECT_TRUE(
      c.listed("  1: 0.10E+03  2: 0.20E+03  3: 0.30E+03  4: 0.40E+03  5: 0.50E+03  6: "
               "0.60E+03  7: 0.70E+03  8: 0.80E+03"));
  EXPECT_TRUE(c.listed("  9: 0.90E+03"));
}

TEST(CorrelationListing, BlocksOfNineteenColumnsAndRoundedPercentages) {
  NormalEquations ne;
  ne.reset(40);
  for (int i = 1; i <= 40; ++i) ne.at(i, i) = 4.0;
  ne.at(1, 2) = ne.at(2, 1) = 1.8;    // 45 % (+0.5 truncated: 45)
  ne.at(1, 3) = ne.at(3, 1) = -1.84;  // -46 % (+0.5 truncated toward zero: -45)
  const std::vector<std::string> lines = correlation_lines(ne);
  EXPECT_EQ(lines[2], " => Correlation matrix ==>");
  // Three blocks: 1-19, 20-38, 39-40, each a heading and 40 rows.
  ASSERT_EQ(lines.size(), 3u + 3u * 41u);
  EXPECT_EQ(lines[3].substr(0, 17), "          1     2");
  EXPECT_EQ(
      lines[3 + 41], "     " + [] {
        std::string h;
        for (int j = 20; j <= 38; ++j) h += text::fmt_i(j, 6);
        return h;
      }());
  EXPECT_EQ(lines[3 + 82], "         39    40");
  EXPECT_EQ(lines[4].substr(0, 23), "    1   100    45   -45");
  EXPECT_EQ(lines[5].substr(0, 17), "    2    45   100");
}

TEST(CorrelationListing, StrongPairsByName) {
  NormalEquations ne;
  ne.reset(4);
  for (int i = 1; i <= 4; ++i) ne.at(i, i) = 4.0;
  ne.at(1, 2) = ne.at(2, 1) = 1.96;  // 49 %: below the bound
  ne.at(1, 3) = ne.at(3, 1) = -3.6;  // -90 % (+0.5 truncated toward zero: -89)
  ne.at(2, 4) = ne.at(4, 2) = 3.6;   // 90 %
  ne.at(3, 4) = ne.at(4, 3) = 2.0;   // 50 %
  const std::vector<std::string> names = {"", "a  phase 1", "b  phase 1", "Zero"};
  const std::vector<std::string> lines = {"", " => Correlations of 50 % or more, by name:",
                                          "    2    4    90 %  b  phase 1  /  Parameter 4",
                                          "    1    3   -89 %  a  phase 1  /  Zero",
                                          "    3    4    50 %  Zero  /  Parameter 4"};
  EXPECT_EQ(strong_correlation_lines(ne, names, 50), lines);
  const std::vector<std::string> none = {"", " => No correlation of 95 % or more"};
  EXPECT_EQ(strong_correlation_lines(ne, names, 95), none);
}

TEST(CorrelationListing, WrittenOnlyWithMatAndSeveralParameters) {
  for (const auto& [mat, npar, written] : {std::tuple{0, 3, false}, {1, 1, false}, {1, 2, true}}) {
    lsq_test::StoreCase c;
    c.store().settings().Mat = mat;
    c.store().job->normal.reset(npar);
    for (int i = 1; i <= npar; ++i) c.store().job->normal.at(i, i) = 1.0;
    c.run([&] { write_correlation_matrix(c.store()); });
    EXPECT_EQ(c.listed(" => Correlation matrix ==>"), written) << mat << " " << npar;
  }
}

// Residuals of a pattern where every point has a Bragg contribution (zero background).
struct Residuals {
  std::vector<float> yobs, backg, ycalc, var;
  std::vector<int> contrib;
  explicit Residuals(const std::vector<double>& r) {
    const size_t n = r.size();
    yobs.assign(n + 1, 0.0f);
    backg.assign(n + 1, 0.0f);
    ycalc.assign(n + 1, 0.0f);
    var.assign(n + 1, 4.0f);
    contrib.assign(n + 1, 1 * 8000 + 1);
    for (size_t i = 1; i <= n; ++i) {
      ycalc[i] = 100.0f;
      yobs[i] = static_cast<float>(100.0 + r[i - 1]);
    }
  }
  PointArrays points() const {
    return {int(yobs.size()) - 1, yobs.data(), backg.data(),
            ycalc.data(),         var.data(),  contrib.data()};
  }
  double s2() const {
    double s = 0;
    for (size_t i = 1; i < yobs.size(); ++i)
      s += (yobs[i] - ycalc[i]) * (yobs[i] - ycalc[i]) / var[i];
    return s;
  }
};

TEST(CorrelatedResiduals, AlternatingSignsLeaveOnlyTheLastPointOut) {
  const Residuals r({2, -4, 6, -2, 4, -6});
  const double t = correlated_residual_sum(r.points());
  // Every point but the last is a run of its own: T = S2B - r_last^2.
  EXPECT_NEAR(t, r.s2() - 36.0 / 4.0, 1e-9);
  EXPECT_LT(std::sqrt(t / r.s2()), 1.0);
}

TEST(CorrelatedResiduals, LongRunsOfOneSignRaiseTheFactor) {
  std::vector<double> res;
  for (int i = 0; i < 200; ++i) res.push_back(i / 20 % 2 ? -3.0 : 3.0);  // runs of 20
  const Residuals r(res);
  EXPECT_GT(std::sqrt(correlated_residual_sum(r.points()) / r.s2()), 2.0);
}

TEST(CorrelatedResiduals, IndependentEvaluationOfARun) {
  // Points 1-3 of one sign, point 4 excluded, point 5 alone: independent evaluation of the
  // recurrence (J.-F. Berar and P. Lelann, 1991).
  Residuals r({2, 4, 6, 0, -2});
  r.contrib[4] = 8000;
  double total = 0.0, run = 0.0;
  const double w = 1.0 / 4.0;
  // Point 2 continues point 1: the run restarts at 0 and takes the terms of point 1.
  double prev = 2.0;
  for (double d : {4.0, 6.0}) {
    const double t = prev * prev * w, uu = t + d * d * w;
    const double c = std::sqrt(2 * M_PI * uu) / (2 + std::sqrt(2 * M_PI * uu));
    run += c * std::sqrt(t);
    total += (1 - c * c) * t;
    prev = d;
  }
  // Point 5 after the gap closes the run and opens one with point 3; the end closes that one.
  total += run * run;
  total += (6.0 * std::sqrt(w)) * (6.0 * std::sqrt(w));
  EXPECT_NEAR(correlated_residual_sum(r.points()), total, 1e-9);
}

TEST(CorrelatedResiduals, ScorLines) {
  lsq_test::StoreCase c;
  c.run([&] { write_scor(c.store(), 1.23456); });
  EXPECT_TRUE(c.listed("   Standard deviations have to be multiplied by: 1.2346"));
  EXPECT_TRUE(c.summarised(" => Scor: 1.2346"));
}

}  // namespace
}  // namespace kestovar
