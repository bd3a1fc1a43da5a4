// The thermal ellipsoid of an anisotropic atom: the displacement tensor U from the atom's betas,
// on an orthonormal frame of the cell, with its principal axes, the root-mean-square
// displacements along them, their angles with the cell axes and the equivalent B; and the
// lines of the output listing that report it.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kestovar {

// The principal axes of U, eigenvalues in increasing order. Each eigenvector is a unit vector
// on the orthonormal frame x along a, y in the a-b plane, z along a x b, its sign chosen so that
// its component of largest magnitude is positive (the first one of a tie).
struct ThermalEllipsoid {
  std::array<double, 3> eigenvalue{};                  // A^2
  std::array<std::array<double, 3>, 3> eigenvector{};  // eigenvector[k] belongs to eigenvalue[k]
  double Biso = 0.0;                                   // 8 pi^2 / 3 x trace(U), A^2
  bool positive_definite = false;                      // no eigenvalue below 0
  std::array<double, 3> rms{};                         // sqrt(eigenvalue), A (positive definite)
  std::array<std::array<double, 3>, 3> angle{};        // angle[k][i]: axis k with cell axis i, deg
};

// The ellipsoid of the betas (beta11, beta22, beta33, beta12, beta13, beta23 of the temperature
// factor exp(-(beta11 h^2 + ... + 2 beta12 h k + ...))) in a cell (a, b, c in A, alpha, beta,
// gamma in degrees).
ThermalEllipsoid thermal_ellipsoid(const std::array<double, 6>& cell,
                                   const std::array<double, 6>& beta);

// True when some beta is not zero: an atom whose betas are all zero has no ellipsoid.
bool has_ellipsoid(const std::array<double, 6>& beta);

// The lines of the output listing: the eigenvalues and eigenvectors, the equivalent B, then the
// warning of a tensor that is not positive definite or the table of displacements and angles.
std::vector<std::string> thermal_ellipsoid_lines(const ThermalEllipsoid& e);

}  // namespace kestovar
