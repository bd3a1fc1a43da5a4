// Atoms of rigid groups: placed from the group's centre, three orientation angles and the
// atom's internal coordinates.
#include <cmath>

#include "base/numeric.h"
#include "structure/structure_factor.h"

namespace kestovar {

namespace {

using Mat3 = std::array<float, 9>;

// Row-major product a times b.
Mat3 multiply(const Mat3& a, const Mat3& b) {
  Mat3 m{};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j)
      for (size_t k = 0; k < 3; ++k) m[3 * i + j] += a[3 * i + k] * b[3 * k + j];
  return m;
}
Vec3 mat_vec(const Mat3& M, const Vec3& v) {
  return {M[0] * v[0] + M[1] * v[1] + M[2] * v[2], M[3] * v[0] + M[4] * v[1] + M[5] * v[2],
          M[6] * v[0] + M[7] * v[1] + M[8] * v[2]};
}
// Rotations about z and y by an angle in radians, and their derivatives.
Mat3 rot_z(float a) {
  // The angle is in radians.
  const float c = std::cos(a), s = std::sin(a);
  return {c, -s, 0, s, c, 0, 0, 0, 1};
}
// The entry-wise derivative of rot_z; its last row and column are zero because z is fixed.
Mat3 rot_z_deriv(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {-s, -c, 0, c, -s, 0, 0, 0, 0};
}
Mat3 rot_y(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {c, 0, s, 0, 1, 0, -s, 0, c};
}
Mat3 rot_y_deriv(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {-s, 0, c, 0, 0, 0, -c, 0, -s};
}

}  // namespace

// R = Rz(a1) Ry(a2) Rz(a3) in degrees rotates the internal Cartesian coordinates. to_fractional
// converts them, and they are added to the fractional centre. With all angles zero, the result is
// centre plus F times internal.
Vec3 place_rigid_atom(const CellModel& cell, const RigidAtomValues& v, RigidJacobian* jac) {
  const float a1 = v.angles[0] * DEG_TO_RAD, a2 = v.angles[1] * DEG_TO_RAD,
              a3 = v.angles[2] * DEG_TO_RAD;
  const Mat3 z1 = rot_z(a1), y2 = rot_y(a2), z3 = rot_z(a3);
  const Mat3 R = multiply(z1, multiply(y2, z3));
  const Mat3& F = cell.to_fractional;
  const Vec3 d = mat_vec(F, mat_vec(R, v.internal));
  if (jac) {
    const Mat3 FR = multiply(F, R);
    jac->d_internal = FR;
    // Each dR replaces one factor by its derivative, so column k of d_angles is F dR_k u, per
    // degree.
    const Mat3 dR[3] = {multiply(rot_z_deriv(a1), multiply(y2, z3)),
                        multiply(z1, multiply(rot_y_deriv(a2), z3)),
                        multiply(z1, multiply(y2, rot_z_deriv(a3)))};
    for (size_t k = 0; k < 3; ++k) {
      const Vec3 col = mat_vec(F, mat_vec(dR[k], v.internal));
      for (size_t m = 0; m < 3; ++m) jac->d_angles[3 * m + k] = col[m] * DEG_TO_RAD;
    }
  }
  return {v.centre[0] + d[0], v.centre[1] + d[1], v.centre[2] + d[2]};
}

// Adds to the rotation and internal-coordinate derivatives through the transposed Jacobians, so
// the position derivatives must already be complete. Existing values are kept.
void chain_rigid_derivatives(const RigidJacobian& jac, AtomGradient& g) {
  auto& d = g.d;
  for (size_t k = 0; k < 3; ++k) {
    float da = 0, du = 0;
    for (size_t m = 0; m < 3; ++m) {
      da += d[AP_X + m] * jac.d_angles[3 * m + k];
      du += d[AP_X + m] * jac.d_internal[3 * m + k];
    }
    d[AP_ROT1 + k] += da;
    d[AP_U1 + k] += du;
  }
}

}  // namespace kestovar
