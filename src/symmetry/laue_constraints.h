// The constraints of a Laue class on the reciprocal metric A, B, C, D, E, F of a cell
// (1/d^2 = A h^2 + B k^2 + C l^2 + D k l + E h l + F h k): which coefficients must stay equal
// (a = b ties A and B; a hexagonal gamma of 120 degrees ties F to A) and which must stay zero
// (an angle of 90 degrees). The refined cell is the metric, so these are also the constraints
// of the cell codewords, slot for slot (a, b, c, alpha, beta, gamma drive A, B, C, D, E, F).
#pragma once

#include <array>
#include <string>

#include "symmetry/cell.h"

namespace kestovar {

struct MetricTies {
  // For each coefficient A..F (0..5), the first coefficient it must equal (itself when it
  // leads or is free); `zero` marks the coefficients fixed at zero.
  std::array<int, 6> tie{0, 1, 2, 3, 4, 5};
  std::array<bool, 6> zero{};
  bool none() const;
};

// The ties of a Laue class (codes 1..14); a monoclinic class read with the operators rather
// than derived from a symbol, or a unique axis above 3, has none.
MetricTies laue_metric_ties(int laue, int unique_axis, bool laue_from_symbol);

// The metric moved onto the constraints: tied coefficients take their mean, fixed ones zero.
// The direct cell of the result has its tied lengths equal and its fixed angles at 90 or 120
// degrees to the precision of the arithmetic.
ReciprocalMetric project_metric(const MetricTies& ties, const ReciprocalMetric& m);

// The ties in words, by the cell values that carry the codewords: "a, b and gamma move
// together; alpha and beta are fixed".
std::string metric_ties_text(const MetricTies& ties);

}  // namespace kestovar
