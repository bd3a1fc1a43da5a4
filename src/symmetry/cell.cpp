// Cell constraints by Laue class and the reciprocal metric.
#include "symmetry/cell.h"

#include <cmath>
#include <string>

#include "base/messages.h"
#include "base/numeric.h"
#include "symmetry/space_group.h"

namespace kestovar {

// Any unique-axis code above 3 returns false before any edit. A code of 0 or below passes that
// test but matches no monoclinic branch, so it still returns true. Unique axis 1, 2 or 3 keeps
// alpha, beta or gamma free.
bool constrain_cell(int laue, int unique_axis, bool laue_from_symbol, CellParameters& cell) {
  if (unique_axis > 3) return false;
  float& a = cell[0];
  float& b = cell[1];
  float& c = cell[2];
  float& alpha = cell[3];
  float& beta = cell[4];
  float& gamma = cell[5];
  switch (laue) {
    case LAUE_2M:
      // A monoclinic class read with the operators keeps all six values as given.
      if (!laue_from_symbol) break;
      if (unique_axis == 1)
        beta = gamma = 90.0f;
      else if (unique_axis == 2)
        alpha = gamma = 90.0f;
      else if (unique_axis == 3)
        alpha = beta = 90.0f;
      break;
    case LAUE_MMM:
      alpha = beta = gamma = 90.0f;
      break;
    case LAUE_4M:
    case LAUE_4MMM:
      b = a;
      alpha = beta = gamma = 90.0f;
      break;
    // Rhombohedral axes: all three lengths take a and all three angles take alpha.
    case LAUE_3R:
    case LAUE_3MR:
      b = c = a;
      beta = gamma = alpha;
      break;
    // Every trigonal and hexagonal class not on rhombohedral axes uses the hexagonal setting: a =
    // b, gamma 120.
    case LAUE_3:
    case LAUE_3M1:
    case LAUE_31M:
    case LAUE_6M:
    case LAUE_6MMM:
      b = a;
      alpha = beta = 90.0f;
      gamma = 120.0f;
      break;
    case LAUE_M3:
    case LAUE_M3M:
      b = c = a;
      alpha = beta = gamma = 90.0f;
      break;
    // Triclinic and unknown class codes leave the cell untouched and still return true.
    default:
      break;
  }
  return true;
}

float cell_shape_factor(const CellParameters& c) {
  const float ca = std::cos(c[3] * DEG_TO_RAD), cb = std::cos(c[4] * DEG_TO_RAD),
              cg = std::cos(c[5] * DEG_TO_RAD);
  // For a cubic cell the cosines are 0 and the factor is 1. For alpha = beta = gamma = 60 it is 1
  // - 0.75 + 0.25 = 0.5.
  return 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg;
}

float cell_volume(const CellParameters& c) {
  // The absolute value gives a finite volume, not NaN, for angles that do not close a cell.
  return c[0] * c[1] * c[2] * std::sqrt(std::fabs(cell_shape_factor(c)));
}

ReciprocalMetric reciprocal_metric(const CellParameters& cell) {
  float ca = std::cos(cell[3] * DEG_TO_RAD), cb = std::cos(cell[4] * DEG_TO_RAD),
        cg = std::cos(cell[5] * DEG_TO_RAD);
  float sa = std::sin(cell[3] * DEG_TO_RAD), sb = std::sin(cell[4] * DEG_TO_RAD),
        sg = std::sin(cell[5] * DEG_TO_RAD);
  // Reciprocal cosines from the direct angles, e.g. cos alpha* = (cos beta cos gamma - cos alpha)
  // / (sin beta sin gamma). All are 0 for an orthogonal cell.
  float cas = (cb * cg - ca) / (sb * sg);
  float cbs = (ca * cg - cb) / (sa * sg);
  float cgs = (ca * cb - cg) / (sa * sb);
  // Clamped at zero so rounding that pushes a cosine just past 1 cannot give the square root of a
  // negative.
  float sas = std::sqrt(std::max(0.0f, 1.0f - cas * cas));
  float sbs = std::sqrt(std::max(0.0f, 1.0f - cbs * cbs));
  // For a cubic cell with a = 5, sg = sbs = 1, so as = 0.2 and A = 0.04.
  float as = 1.0f / (cell[0] * sg * sbs);
  float bs = 1.0f / (cell[1] * sg * sas);
  float cs = 1.0f / (cell[2] * sa * sbs);
  ReciprocalMetric m;
  m.A = as * as;
  m.B = bs * bs;
  m.C = cs * cs;
  // An orthogonal cell gives D = E = F = 0, leaving 1/d^2 = A h^2 + B k^2 + C l^2.
  m.D = 2.0f * bs * cs * cas;
  m.E = 2.0f * as * cs * cbs;
  m.F = 2.0f * as * bs * cgs;
  return m;
}

ReciprocalMetric apply_cell_constraints(Report& report, int laue, int unique_axis,
                                        bool laue_from_symbol, CellParameters& cell, int unit) {
  // The axis code is checked here because constrain_cell would only return false and leave the
  // cell unconstrained.
  if (unique_axis > 3) {
    stop_box(report, " Something is wrong in S.G. symbol!! ");
  }
  write_unit(
      report, unit,
      " => Cell constraints according to Laue symmetry: " + std::string(laue_class_name(laue)));
  // Its result is not checked. The metric is taken from the cell as it stands after the
  // constraints.
  constrain_cell(laue, unique_axis, laue_from_symbol, cell);
  return reciprocal_metric(cell);
}

}  // namespace kestovar
