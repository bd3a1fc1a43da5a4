// The thermal ellipsoid of an atom against an eigen-decomposition of U computed once with numpy
// (U = M beta M^T / 2 pi^2 on the frame x along a, y in the a-b plane; numpy.linalg.eigh), and
// the first case by hand: an orthorhombic cell with diagonal betas has U_ii = beta_ii a_i^2 /
// 2 pi^2 along the cell axes (10, 5, 4 A; 0.002, 0.004, 0.01: U 0.010132, 0.005066, 0.008106,
// B = 8 pi^2 / 3 x 0.023304 = 0.61333).
#include "lsq/thermal_ellipsoid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestovar {
namespace {

struct Axis {
  double value;
  std::array<double, 3> vector;
  double rms;
  std::array<double, 3> angle;
};

struct Case {
  std::array<double, 6> cell, beta;
  double Biso;
  std::array<Axis, 3> axes;  // eigenvalues in increasing order
};

const std::vector<Case> CASES = {
    {{10, 5, 4, 90, 90, 90},
     {0.002, 0.004, 0.01, 0, 0, 0},
     0.613333,
     {{{0.005066, {0, 1, 0}, 0.071176, {90, 0, 90}},
       {0.008106, {0, 0, 1}, 0.090032, {90, 90, 0}},
       {0.010132, {1, 0, 0}, 0.100658, {0, 90, 90}}}}},
    {{5.0, 6.0, 7.0, 90, 105, 90},
     {0.004, 0.003, 0.002, 0.0, 0.0006, 0.0},
     0.393506,
     {{{0.004501, {0.523976, 0, 0.851733}, 0.067088, {58.400671, 90, 46.599329}},
       {0.004979, {0.851733, 0, -0.523976}, 0.070564, {31.599329, 90, 136.599329}},
       {0.005471, {0, 1, 0}, 0.073969, {90, 0, 90}}}}},
    {{5.1, 6.2, 7.3, 80, 95, 110},
     {0.004, 0.003, 0.002, 0.0005, -0.0003, 0.0004},
     0.431146,
     {{{0.003719, {0.048652, -0.650762, 0.757722}, 0.060985, {87.211340, 128.914205, 50.057270}},
       {0.004264, {0.821001, 0.458108, 0.340726}, 0.065300, {34.814854, 81.391529, 70.490300}},
       {0.008398, {-0.568850, 0.605513, 0.556564}, 0.091642, {124.670050, 40.221433, 46.359870}}}}},
};

TEST(ThermalEllipsoid, AgainstAnIndependentEigenDecomposition) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.cell[3] + c.cell[5]);
    const ThermalEllipsoid e = thermal_ellipsoid(c.cell, c.beta);
    ASSERT_TRUE(e.positive_definite);
    EXPECT_NEAR(e.Biso, c.Biso, 2e-6);
    for (size_t k = 0; k < 3; ++k) {
      const Axis& x = c.axes[k];
      EXPECT_NEAR(e.eigenvalue[k], x.value, 1e-6);
      EXPECT_NEAR(e.rms[k], x.rms, 1e-6);
      for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(e.eigenvector[k][i], x.vector[i], 2e-6);
        EXPECT_NEAR(e.angle[k][i], x.angle[i], 2e-4);
      }
    }
  }
}

// Betas that make U negative along c: the eigenvalues and B are listed, then the warning, and no
// table of displacements (numpy: -0.001267, 0.005066, 0.005066; B 0.233333).
TEST(ThermalEllipsoid, NonPositiveDefiniteTensorIsReported) {
  const ThermalEllipsoid e =
      thermal_ellipsoid({5, 5, 5, 90, 90, 90}, {0.004, 0.004, -0.001, 0, 0, 0});
  EXPECT_FALSE(e.positive_definite);
  EXPECT_NEAR(e.eigenvalue[0], -0.001267, 1e-6);
  EXPECT_NEAR(e.eigenvalue[2], 0.005066, 1e-6);
  EXPECT_NEAR(e.Biso, 0.233333, 1e-6);
  const std::vector<std::string> lines = thermal_ellipsoid_lines(e);
  // (The two equal eigenvalues have no particular eigenvectors.)
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[1], "    U-Eigen Value (A**2) ----      Eigen vector(Orth. syst.)");
  EXPECT_EQ(lines[2], "       -0.00127          ----    0.00000    0.00000    1.00000");
  EXPECT_EQ(lines[6], "    Isotropic temperature factor B(A**2):   0.2333");
  EXPECT_EQ(lines[8], "   -> Matrix U non-positive definite! ");
}

TEST(ThermalEllipsoid, ListingOfAPositiveDefiniteTensor) {
  const std::vector<std::string> lines = thermal_ellipsoid_lines(
      thermal_ellipsoid({10, 5, 4, 90, 90, 90}, {0.002, 0.004, 0.01, 0, 0, 0}));
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[2], "        0.00507          ----    0.00000    1.00000    0.00000");
  EXPECT_EQ(lines[6], "    Isotropic temperature factor B(A**2):   0.6133");
  EXPECT_EQ(lines[8], "     R.M.S. in ANGSTROMS ------       Angles with A, B, C");
  EXPECT_EQ(lines[9], "        0.07118          ----     90.000      0.000     90.000");
  EXPECT_EQ(lines[12], " ");
}

TEST(ThermalEllipsoid, AnIsotropicAtomHasNone) {
  EXPECT_FALSE(has_ellipsoid({0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(has_ellipsoid({0, 0, 0, 0, 0, 1e-6}));
}

}  // namespace
}  // namespace kestovar
