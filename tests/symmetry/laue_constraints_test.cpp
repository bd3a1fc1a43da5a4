// The constraints of the Laue classes on the reciprocal metric, and the metric moved onto them.
#include "symmetry/laue_constraints.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "symmetry/space_group.h"

namespace kestovar {
namespace {

// The direct cell (a, b, c, alpha, beta, gamma) of a reciprocal metric, in double precision:
// the direct metric is the inverse of the reciprocal one.
std::array<double, 6> direct_cell(const ReciprocalMetric& m) {
  const double G[3][3] = {
      {m.A, m.F / 2, m.E / 2}, {m.F / 2, m.B, m.D / 2}, {m.E / 2, m.D / 2, m.C}};
  const double det = G[0][0] * (G[1][1] * G[2][2] - G[1][2] * G[2][1]) -
                     G[0][1] * (G[1][0] * G[2][2] - G[1][2] * G[2][0]) +
                     G[0][2] * (G[1][0] * G[2][1] - G[1][1] * G[2][0]);
  double g[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      g[i][j] = (G[i1][j1] * G[i2][j2] - G[i1][j2] * G[i2][j1]) / det;
    }
  const double deg = 180.0 / M_PI;
  const double a = std::sqrt(g[0][0]), b = std::sqrt(g[1][1]), c = std::sqrt(g[2][2]);
  return {a,
          b,
          c,
          std::acos(g[1][2] / (b * c)) * deg,
          std::acos(g[0][2] / (a * c)) * deg,
          std::acos(g[0][1] / (a * b)) * deg};
}

struct TieCase {
  int laue, unique_axis;
  const char* text;
  CellParameters cell;                     // a cell of the class
  std::vector<std::pair<int, int>> equal;  // cell values that must stay equal
  std::vector<std::pair<int, double>> at;  // angles that must stay at their value
};

TEST(LaueConstraints, TiesOfEveryClassAndTheProjectedCell) {
  enum { a, b, c, alpha, beta, gamma };
  const TieCase cases[] = {
      {LAUE_1, 0, "", {5, 6, 7, 80, 85, 95}, {}, {}},
      {LAUE_2M,
       2,
       "alpha and gamma are fixed",
       {5, 6, 7, 90, 95, 90},
       {},
       {{alpha, 90}, {gamma, 90}}},
      {LAUE_2M,
       3,
       "alpha and beta are fixed",
       {5, 6, 7, 90, 90, 95},
       {},
       {{alpha, 90}, {beta, 90}}},
      {LAUE_2M,
       1,
       "beta and gamma are fixed",
       {5, 6, 7, 95, 90, 90},
       {},
       {{beta, 90}, {gamma, 90}}},
      {LAUE_MMM,
       0,
       "alpha, beta and gamma are fixed",
       {5, 6, 7, 90, 90, 90},
       {},
       {{alpha, 90}, {beta, 90}, {gamma, 90}}},
      {LAUE_4MMM,
       0,
       "a and b move together; alpha, beta and gamma are fixed",
       {5, 5, 7, 90, 90, 90},
       {{a, b}},
       {{alpha, 90}, {beta, 90}, {gamma, 90}}},
      {LAUE_3MR,
       0,
       "a, b and c move together; alpha, beta and gamma move together",
       {5, 5, 5, 80, 80, 80},
       {{a, b}, {a, c}, {alpha, beta}, {alpha, gamma}},
       {}},
      {LAUE_6M,
       0,
       "a, b and gamma move together; alpha and beta are fixed",
       {9.37f, 9.37f, 6.88f, 90, 90, 120},
       {{a, b}},
       {{alpha, 90}, {beta, 90}, {gamma, 120}}},
      {LAUE_3M1,
       0,
       "a, b and gamma move together; alpha and beta are fixed",
       {4.76f, 4.76f, 12.99f, 90, 90, 120},
       {{a, b}},
       {{alpha, 90}, {beta, 90}, {gamma, 120}}},
      {LAUE_M3M,
       0,
       "a, b and c move together; alpha, beta and gamma are fixed",
       {5.64f, 5.64f, 5.64f, 90, 90, 90},
       {{a, b}, {a, c}},
       {{alpha, 90}, {beta, 90}, {gamma, 90}}},
  };
  for (const TieCase& t : cases) {
    SCOPED_TRACE(t.text);
    const MetricTies ties = laue_metric_ties(t.laue, t.unique_axis, true);
    EXPECT_EQ(metric_ties_text(ties), t.text);
    // The metric after a shift that did not keep the constraints (codewords that broke them):
    // every coefficient off by its own small amount.
    ReciprocalMetric m = reciprocal_metric(t.cell);
    m.A *= 1.0002f;
    m.B *= 0.9997f;
    m.C *= 1.0001f;
    m.D += 1.0e-5f;
    m.E -= 2.0e-5f;
    m.F += 3.0e-5f;
    const std::array<double, 6> cell = direct_cell(project_metric(ties, m));
    const std::array<double, 6> drifted = direct_cell(m);
    for (const auto& [k, value] : t.at) {
      EXPECT_NEAR(cell[static_cast<size_t>(k)], value, 2e-5) << k;
      EXPECT_GT(std::fabs(drifted[static_cast<size_t>(k)] - value), 1e-4) << k;  // a real drift
    }
    for (const auto& [j, k] : t.equal)
      EXPECT_NEAR(cell[static_cast<size_t>(j)], cell[static_cast<size_t>(k)],
                  1e-5 * cell[static_cast<size_t>(k)])
          << j << " " << k;
  }
  // A monoclinic class read with the operators, and a failed symbol, constrain nothing.
  EXPECT_TRUE(laue_metric_ties(LAUE_2M, 2, false).none());
  EXPECT_TRUE(laue_metric_ties(LAUE_M3M, 4, true).none());
}

// The hexagonal metric keeps gamma at 120 degrees and a = b whatever the coefficients did.
TEST(LaueConstraints, HexagonalCellStaysHexagonal) {
  const MetricTies ties = laue_metric_ties(LAUE_6M, 0, true);
  ReciprocalMetric m = reciprocal_metric({9.3696f, 9.3712f, 6.8841f, 90.0f, 90.0f, 119.989f});
  const std::array<double, 6> cell = direct_cell(project_metric(ties, m));
  EXPECT_NEAR(cell[5], 120.0, 1e-5);
  EXPECT_NEAR(cell[0], cell[1], 1e-5);
  EXPECT_NEAR(cell[0], 9.3704, 2e-3);
  EXPECT_NEAR(cell[2], 6.8841, 1e-4);
}

}  // namespace
}  // namespace kestovar
