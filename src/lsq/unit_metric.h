// The metric of unit vectors along the cell axes, for lengths of vectors given by their
// components along the axes in absolute units (moments in Bohr magnetons, interatomic vectors
// in angstroms): g_ij = cos of the angle between axes i and j.
#pragma once

#include <array>
#include <cmath>

#include "base/numeric.h"

namespace kestovar {

using UnitMetric = std::array<std::array<double, 3>, 3>;

// 1 on the diagonal, the cosines of the cell angles alpha, beta, gamma (cell[3..5], degrees)
// off it.
inline UnitMetric unit_metric(const std::array<double, 6>& cell) {
  const double ca = std::cos(cell[3] * DEG_TO_RAD_DOUBLE),
               cb = std::cos(cell[4] * DEG_TO_RAD_DOUBLE),
               cg = std::cos(cell[5] * DEG_TO_RAD_DOUBLE);
  return {{{1.0, cg, cb}, {cg, 1.0, ca}, {cb, ca, 1.0}}};
}

}  // namespace kestovar
