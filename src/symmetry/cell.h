// Cell constraints imposed by the Laue class, and the reciprocal metric of a cell.
#pragma once

#include <array>

namespace kestovar {

struct Report;

// a, b, c (angstrom), alpha, beta, gamma (degrees).
using CellParameters = std::array<float, 6>;

// The cell lengths that can be meant, in angstroms: every d of such a cell, and the cell in
// the layouts of the listings and of the control file, can be written.
inline constexpr double MIN_CELL_LENGTH = 0.1, MAX_CELL_LENGTH = 999.0;

// The reciprocal metric G* by its six coefficients: A, B, C the squared reciprocal lengths,
// D, E, F twice the products of two reciprocal lengths with the cosine of their angle, so that
// 1/d^2 = A h^2 + B k^2 + C l^2 + D k l + E h l + F h k (International Tables vol. B, 1.1.3).
struct ReciprocalMetric {
  float A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;

  // Q = 1/d^2 of the point (h, k, l) of reciprocal space.
  constexpr float q(float h, float k, float l) const {
    return A * h * h + B * k * k + C * l * l + D * k * l + E * h * l + F * h * k;
  }
  // dQ/dh, dQ/dk, dQ/dl: 2 G* h.
  constexpr std::array<float, 3> gradient(float h, float k, float l) const {
    return {2.0f * A * h + F * k + E * l, 2.0f * B * k + F * h + D * l,
            2.0f * C * l + E * h + D * k};
  }
  // The scalar product h . G* . v of two points of reciprocal space.
  constexpr float dot(float h, float k, float l, const std::array<float, 3>& v) const {
    return A * h * v[0] + B * k * v[1] + C * l * v[2] + 0.5f * D * (k * v[2] + l * v[1]) +
           0.5f * E * (h * v[2] + l * v[0]) + 0.5f * F * (h * v[1] + k * v[0]);
  }
};

// Applies the constraints of the Laue class to the cell in place. `laue_from_symbol` false
// (class read with the operators) leaves a monoclinic cell alone. False when the unique
// axis is above 3 (nothing changed).
bool constrain_cell(int laue, int unique_axis, bool laue_from_symbol, CellParameters& cell);

// 1 - cos^2(alpha) - cos^2(beta) - cos^2(gamma) + 2 cos(alpha) cos(beta) cos(gamma), that is
// (V / abc)^2; zero or negative for angles that do not close a cell.
float cell_shape_factor(const CellParameters& cell);

// Volume of the cell in cubic angstroms.
float cell_volume(const CellParameters& cell);

// The reciprocal metric of a cell.
ReciprocalMetric reciprocal_metric(const CellParameters& cell);

// As the cell reader calls it: prints " => Cell constraints according to Laue symmetry: "
// with the class name to `unit`, constrains the cell, returns the metric. A unique-axis code
// above 3 stops with " Something is wrong in S.G. symbol!! ".
ReciprocalMetric apply_cell_constraints(Report& report, int laue, int unique_axis,
                                        bool laue_from_symbol, CellParameters& cell, int unit = 7);

}  // namespace kestovar
