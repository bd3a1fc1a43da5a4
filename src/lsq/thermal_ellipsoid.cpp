#include "lsq/thermal_ellipsoid.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// The cyclic Jacobi method for a real symmetric matrix (Golub & Van Loan, Matrix Computations,
// 4th ed., 8.5.2): rotations annihilate the off-diagonal elements until they vanish against the
// diagonal. The columns of v are the eigenvectors of the diagonal of a.
void jacobi_eigen(Matrix3& a, Matrix3& v) {
  v = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  for (int sweep = 0; sweep < 60; ++sweep) {
    double off = 0.0, scale = 0.0;
    for (int i = 0; i < 3; ++i) {
      scale += a[i][i] * a[i][i];
      for (int j = i + 1; j < 3; ++j) off += a[i][j] * a[i][j];
    }
    if (off <= 1.0e-30 * scale || off == 0.0) return;
    for (int p = 0; p < 2; ++p)
      for (int q = p + 1; q < 3; ++q) {
        if (a[p][q] == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q]);
        const double t =
            (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {  // a <- a J
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {  // a <- J^T a
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {  // v <- v J
          const double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
  }
}

}  // namespace

bool has_ellipsoid(const std::array<double, 6>& beta) {
  return std::any_of(beta.begin(), beta.end(), [](double b) { return b != 0.0; });
}

ThermalEllipsoid thermal_ellipsoid(const std::array<double, 6>& cell,
                                   const std::array<double, 6>& beta) {
  const double deg = PI_DOUBLE / 180.0;
  const double a = cell[0], b = cell[1], c = cell[2];
  const double ca = std::cos(cell[3] * deg), cb = std::cos(cell[4] * deg),
               cg = std::cos(cell[5] * deg), sg = std::sin(cell[5] * deg);
  const double shape = std::max(0.0, 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
  // The direct axes on the orthonormal frame, as the columns of the orthogonalisation matrix M
  // (International Tables vol. B, 3.3.1.1.1: x along a, y in the a-b plane).
  Matrix3 m{};
  m[0] = {a, b * cg, c * cb};
  m[1] = {0.0, b * sg, c * (ca - cb * cg) / sg};
  m[2] = {0.0, 0.0, c * std::sqrt(shape) / sg};
  // U on the frame: M (beta / 2 pi^2) M^T, since beta_ij = 2 pi^2 a*_i a*_j U_ij (Grosse-
  // Kunstleve & Adams, J. Appl. Cryst. 35 (2002) 477).
  const Matrix3 bm = {
      {{beta[0], beta[3], beta[4]}, {beta[3], beta[1], beta[5]}, {beta[4], beta[5], beta[2]}}};
  const double to_u = 1.0 / (2.0 * PI_DOUBLE * PI_DOUBLE);
  Matrix3 u{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k)
        for (int l = 0; l < 3; ++l) sum += m[i][k] * bm[k][l] * m[j][l];
      u[i][j] = sum * to_u;
    }
  Matrix3 v{};
  jacobi_eigen(u, v);

  ThermalEllipsoid e;
  std::array<int, 3> order = {0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int x, int y) { return u[x][x] < u[y][y]; });
  for (int k = 0; k < 3; ++k) {
    const int col = order[static_cast<size_t>(k)];
    e.eigenvalue[static_cast<size_t>(k)] = u[col][col];
    std::array<double, 3> vec = {v[0][col], v[1][col], v[2][col]};
    int big = 0;
    for (int i = 1; i < 3; ++i)
      if (std::fabs(vec[static_cast<size_t>(i)]) > std::fabs(vec[static_cast<size_t>(big)]) + 1e-12)
        big = i;
    if (vec[static_cast<size_t>(big)] < 0.0)
      for (double& x : vec) x = -x;
    e.eigenvector[static_cast<size_t>(k)] = vec;
  }
  const double trace = e.eigenvalue[0] + e.eigenvalue[1] + e.eigenvalue[2];
  e.Biso = 8.0 * PI_DOUBLE * PI_DOUBLE / 3.0 * trace;
  e.positive_definite = e.eigenvalue[0] >= 0.0;
  if (!e.positive_definite) return e;
  // Unit vectors along the cell axes: the columns of M over their lengths.
  const double len[3] = {a, b, c};
  for (size_t k = 0; k < 3; ++k) {
    e.rms[k] = std::sqrt(e.eigenvalue[k]);
    for (size_t i = 0; i < 3; ++i) {
      double cosine = 0.0;
      for (size_t r = 0; r < 3; ++r) cosine += e.eigenvector[k][r] * m[r][i] / len[i];
      e.angle[k][i] = std::acos(std::clamp(cosine, -1.0, 1.0)) / deg;
    }
  }
  return e;
}

std::vector<std::string> thermal_ellipsoid_lines(const ThermalEllipsoid& e) {
  using text::fmt_f;
  const std::string arrow = "          ----";
  std::vector<std::string> lines = {"",
                                    "    U-Eigen Value (A**2) ----      Eigen vector(Orth. syst.)"};
  for (size_t k = 0; k < 3; ++k) {
    std::string l = std::string(5, ' ') + fmt_f(e.eigenvalue[k], 10, 5) + arrow;
    for (size_t i = 0; i < 3; ++i) {
      const double x = e.eigenvector[k][i];
      l += " " + fmt_f(std::fabs(x) < 5.0e-6 ? 0.0 : x, 10, 5);  // no "-0.00000"
    }
    lines.push_back(l);
  }
  lines.push_back("");
  lines.push_back("    Isotropic temperature factor B(A**2): " + fmt_f(e.Biso, 8, 4));
  lines.push_back("");
  if (!e.positive_definite) {
    lines.push_back("   -> Matrix U non-positive definite! ");
    return lines;
  }
  lines.push_back("     R.M.S. in ANGSTROMS ------       Angles with A, B, C");
  for (size_t k = 0; k < 3; ++k) {
    std::string l = std::string(5, ' ') + fmt_f(e.rms[k], 10, 5) + arrow;
    for (size_t i = 0; i < 3; ++i) l += " " + fmt_f(e.angle[k][i], 10, 3);
    lines.push_back(l);
  }
  lines.push_back(" ");
  return lines;
}

}  // namespace kestovar
