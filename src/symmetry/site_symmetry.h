// Site symmetry of a position: the operators of the group that leave it in place (with a
// lattice translation), its point group and multiplicity, and the relations that the site
// imposes on the coordinates, on the six anisotropic temperature factors and on a magnetic
// moment, each component either free, fixed, or following one free component by a factor.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "symmetry/operator_text.h"
#include "symmetry/space_group.h"

namespace kestovar {

// How one component of a quantity follows the symmetry of its site.
struct ComponentRule {
  enum class Kind { Free, Fixed, Follows };
  Kind kind = Kind::Free;
  // Fixed: the value. Follows: component = factor x (component `leader`) + value.
  double value = 0.0;
  int leader = -1;  // 0-based index of a free component
  double factor = 0.0;
};

// The rules of a quantity of N components. `expressible` is false when some component
// depends on two free components at once, which one codeword per component cannot say.
template <size_t N>
struct ComponentRules {
  std::array<ComponentRule, N> rule{};
  bool expressible = true;
  // True when every component is free (the site imposes nothing).
  bool unconstrained() const {
    for (const ComponentRule& r : rule)
      if (r.kind != ComponentRule::Kind::Free) return false;
    return true;
  }
};

struct SiteSymmetry {
  // The operators that leave the position in place, the identity first; each translation
  // includes the lattice translation that brings the image back (W x + t = x).
  std::vector<SymmetryOperator> operators;
  int order = 1;                 // number of those operators
  int multiplicity = 1;          // positions of the site in the cell: general positions / order
  int general = 1;               // positions of the general position
  std::string point_group;       // "1", "-1", "m", ..., "-6", "m-3m"
  std::array<double, 3> site{};  // the position put exactly on the site
  ComponentRules<3> xyz;         // x, y, z
  ComponentRules<6> beta;        // beta11, beta22, beta33, beta12, beta13, beta23
  ComponentRules<3> moment;      // moment components along the cell axes
};

struct SiteOptions {
  // Largest distance, in fractions of the cell edges, between a position and its image under
  // an operator for the two to count as one: coordinates typed with four decimals (0.3333
  // for 1/3) are on their site, and three (0.333) still are.
  double tolerance = 0.0012;
};

// The site symmetry of position x among the operators of a general position (centring and
// inversion copies included, as general_positions gives them). `moment_matrices`, when not
// empty, gives for each operator the matrix acting on a moment (magnetic groups with time
// reversal); otherwise a moment is an axial vector and turns with the rotation times its
// determinant.
SiteSymmetry site_symmetry(const std::vector<SymmetryOperator>& general,
                           const std::array<double, 3>& x, const SiteOptions& options = {},
                           const std::vector<IntMatrix3>& moment_matrices = {});

// The same among the operators of a space group.
SiteSymmetry site_symmetry(const SpaceGroup& g, const std::array<double, 3>& x,
                           const SiteOptions& options = {});

// The moment matrices of a magnetic group with time reversals (MagMat 1 from the line of
// time reversals), in the order of general_positions(g).
std::vector<IntMatrix3> moment_matrices(const SpaceGroup& g);

// The name of the point group of a set of rotations ("mmm", "-3m", "6/mmm"), "?" when they
// form none of the 32 crystallographic point groups.
std::string point_group_name(const std::vector<IntMatrix3>& rotations);

// Texts of the rules: a coordinate triplet ("x, 2x, 1/4", "1/3, 2/3, z"), the betas
// ("b11, b11, b33, b11/2, 0, 0") and a moment ("0, 0, Mz").
std::string coordinate_rules_text(const ComponentRules<3>& r);
std::string beta_rules_text(const ComponentRules<6>& r);
std::string moment_rules_text(const ComponentRules<3>& r);

// A value as a fraction with a small denominator when it is one ("1/3", "-1/2", "0"), else
// with five decimals.
std::string fraction_text(double v);

}  // namespace kestovar
