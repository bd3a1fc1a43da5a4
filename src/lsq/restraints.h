// Soft distance and moment restraints: their terms in the normal equations (each restraint
// treated as one more observation, target - calculated value, with weight ReducedChi2/sigma^2)
// and their listing.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "model/normal_equations.h"
#include "model/results_record.h"
#include "symmetry/space_group.h"

namespace kestovar {

struct ModelStore;

// The distance between atom 1 (fractional x1) and the image e R x2 + t of atom 2, with R the
// signed rotation matrix of the restraint's operator (e is in its sign), in a cell given as a,
// b, c, alpha, beta, gamma. dD/dx1_k = h1_k / D and dD/dx2_k = h2_k / D.
struct DistanceGeometry {
  double D = 0.0;
  std::array<double, 3> h1{}, h2{};
};
DistanceGeometry restraint_distance(const std::array<double, 3>& x1,
                                    const std::array<double, 3>& x2, const IntMatrix3& R,
                                    const std::array<double, 3>& t,
                                    const std::array<double, 6>& cell);

// The length of a moment given by its components along the unit vectors of the cell axes:
// M = sqrt(sum Mi Mj k_ij) with k_ij the cosine of the angle between axes i and j;
// dM/dMi = c_i / M.
struct MomentGeometry {
  double M = 0.0;
  std::array<double, 3> c{};
};
MomentGeometry moment_length(const std::array<double, 3>& m, const std::array<double, 6>& cell);

// One derivative of a restraint: parameter number and d(calculated value)/d(parameter).
using RestraintGradient = std::vector<std::pair<int, double>>;

// Adds w * delta * g to the vector and w * g g' to the upper triangle of the matrix, with the
// derivatives of equal parameter numbers summed first (parameters outside 1..NPAR are left out).
void add_restraint_term(NormalEquations& ne, const RestraintGradient& gradient, double w,
                        double delta);

// Adds the distance and moment restraints of every phase to the store's normal equations with
// the weight ReducedChi2 / sigma^2, and keeps their terms for the listing. A distance restraint
// whose atoms are not in the phase is skipped with " => Warning constraint: ... not applied!".
void add_restraints(ModelStore& store, double reduced_chi2);

// The listing of a phase's restraints of one kind (`moments` false: distances), with the
// weighted residual S2 of the pattern and the Chi2 of the cycle.
std::vector<std::string> restraint_lines(const RestraintSummary& r, bool moments, double s2,
                                         double chi2);

}  // namespace kestovar
