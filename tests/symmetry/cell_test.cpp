// Cell constraints by Laue class and the reciprocal metric.
#include "symmetry/cell.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/stop.h"
#include "model/model_store.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

TEST(CellConstraints, ByLaueClass) {
  // axis picks which angle a class-2 cell keeps, as the three class-2 cases with from_symbol true
  // show; with from_symbol false (the fifth case) the cell comes back unchanged.
  const struct {
    int laue, axis;
    bool from_symbol;
    CellParameters in, out;
  } cases[] = {
      {1, 0, true, {5, 6, 7, 80, 85, 95}, {5, 6, 7, 80, 85, 95}},
      {2, 1, true, {5, 6, 7, 80, 85, 95}, {5, 6, 7, 80, 90, 90}},
      {2, 2, true, {5, 6, 7, 80, 85, 95}, {5, 6, 7, 90, 85, 90}},
      {2, 3, true, {5, 6, 7, 80, 85, 95}, {5, 6, 7, 90, 90, 95}},
      {2, 2, false, {5, 6, 7, 80, 85, 95}, {5, 6, 7, 80, 85, 95}},
      {3, 0, true, {5, 6, 7, 80, 85, 95}, {5, 6, 7, 90, 90, 90}},
      {5, 0, true, {5, 6, 7, 80, 85, 95}, {5, 5, 7, 90, 90, 90}},
      {7, 0, true, {5, 6, 7, 80, 85, 95}, {5, 5, 5, 80, 80, 80}},
      {12, 0, true, {5.0f, 5.1f, 7, 90, 90, 90}, {5, 5, 7, 90, 90, 120}},
      {14, 0, true, {5, 6, 7, 80, 85, 95}, {5, 5, 5, 90, 90, 90}},
  };
  for (const auto& c : cases) {
    CellParameters cell = c.in;
    EXPECT_TRUE(constrain_cell(c.laue, c.axis, c.from_symbol, cell));
    EXPECT_EQ(cell, c.out) << c.laue << " " << c.axis;
  }
}

// 1/d^2, its gradient and the scalar product from the metric agree with the inverse of the
// direct metric tensor.
TEST(ReciprocalMetric, MatchesTheInverseDirectMetric) {
  // An oblique cell with no right angle, so every off-diagonal term of the metric is nonzero.
  CellParameters cell = {5.1f, 6.3f, 7.7f, 81.0f, 95.5f, 103.0f};
  ReciprocalMetric m = reciprocal_metric(cell);
  double d2r = 3.14159265358979 / 180;
  double a = cell[0], b = cell[1], c = cell[2];
  double ca = std::cos(cell[3] * d2r), cb = std::cos(cell[4] * d2r), cg = std::cos(cell[5] * d2r);
  // G is the direct metric tensor, and its inverse is the reference the reciprocal metric is
  // checked against.
  double G[3][3] = {{a * a, a * b * cg, a * c * cb},
                    {a * b * cg, b * b, b * c * ca},
                    {a * c * cb, b * c * ca, c * c}};
  double det = G[0][0] * (G[1][1] * G[2][2] - G[1][2] * G[2][1]) -
               G[0][1] * (G[1][0] * G[2][2] - G[1][2] * G[2][0]) +
               G[0][2] * (G[1][0] * G[2][1] - G[1][1] * G[2][0]);
  // Cofactor of element (j, i) over the determinant, with cyclic indices; since G is symmetric the
  // order of i and j does not change the value.
  auto inv = [&](int i, int j) {
    int i1 = (i + 1) % 3, i2 = (i + 2) % 3, j1 = (j + 1) % 3, j2 = (j + 2) % 3;
    return (G[j1][i1] * G[j2][i2] - G[j1][i2] * G[j2][i1]) / det;
  };
  const int hkl[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -2, 3}, {2, 1, -1}};
  const std::array<float, 3> v = {0.5f, -1.5f, 2.25f};  // a non-integral point, as h + k
  for (const auto& h : hkl) {
    const float hf[3] = {float(h[0]), float(h[1]), float(h[2])};
    double want = 0, want_dot = 0;
    double want_grad[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // want is h·G⁻¹·h, i.e. 1/d²; want_dot is h·G⁻¹·v; and want_grad is the gradient 2·G⁻¹·h.
        want += h[i] * h[j] * inv(i, j);
        want_dot += h[i] * inv(i, j) * v[size_t(j)];
        want_grad[i] += 2 * inv(i, j) * h[j];
      }
    // A relative tolerance, because the metric is held in single precision.
    EXPECT_NEAR(m.q(hf[0], hf[1], hf[2]), want, 1e-5 * want) << h[0] << h[1] << h[2];
    EXPECT_NEAR(m.dot(hf[0], hf[1], hf[2], {hf[0], hf[1], hf[2]}), want, 1e-5 * want);
    // The scalar product grows with the length of h, so its tolerance scales with sqrt(want),
    // which is 1/d.
    EXPECT_NEAR(m.dot(hf[0], hf[1], hf[2], v), want_dot, 1e-5 * std::sqrt(want));
    const std::array<float, 3> grad = m.gradient(hf[0], hf[1], hf[2]);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(grad[i], want_grad[i], 1e-5) << h[0] << h[1] << h[2];
  }
  ReciprocalMetric cubic = reciprocal_metric({4, 4, 4, 90, 90, 90});
  // For a = 4 the test expects A = 1/16 = 0.0625 and D = 0.
  EXPECT_NEAR(cubic.A, 1.0f / 16, 1e-7);
  EXPECT_NEAR(cubic.D, 0.0f, 1e-7);
}

TEST(CellConstraints, AsTheCellReaderCallsThem) {
  test::TestStore ts;
  CellParameters cell = {5.0f, 5.1f, 7.0f, 90, 90, 90};
  // Laue class 12 sets b to a (5.1 to 5.0) and gamma to 120; the window gets exactly one line
  // naming 6/mmm; and A and F are both expected to be 4/(3·25) = 4/75 ≈ 0.0533.
  ReciprocalMetric m = apply_cell_constraints(*ts, 12, 0, true, cell, 6);
  ASSERT_EQ(ts.window.lines.size(), 1u);
  EXPECT_EQ(ts.window.lines[0], " => Cell constraints according to Laue symmetry: 6/mmm");
  EXPECT_FLOAT_EQ(cell[1], 5.0f);
  EXPECT_FLOAT_EQ(cell[5], 120.0f);
  EXPECT_NEAR(m.A, 4.0f / (3.0f * 25.0f), 1e-6);
  EXPECT_NEAR(m.F, 4.0f / (3.0f * 25.0f), 1e-6);
  try {
    // Laue class 2 with axis 4, outside the axes 1 to 3 used above, ends in a stop with the symbol
    // message.
    apply_cell_constraints(*ts, 2, 4, true, cell, 6);
    FAIL();
  } catch (const StopError& e) {
    EXPECT_EQ(e.text(), " Something is wrong in S.G. symbol!!");
  }
}

}  // namespace
}  // namespace kestovar
