// Results of the shift pass kept in the job records: the direct cell of every phase with its
// standard deviations and last changes, and the state of the soft restraints.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "base/capacities.h"

namespace kestovar {

// The direct cell derived from the refined reciprocal metric.
struct CellResult {
  std::array<float, 6> sigma{};   // a, b, c, alpha, beta, gamma
  std::array<float, 6> change{};  // new minus old value of the last pass
  float VolumeSigma = 0.0f;
};

// One applied restraint: the atoms (a distance) or the atom (a moment), the target, the
// calculated value and the sigma.
struct RestraintTerm {
  std::string label1, label2;
  double obs = 0.0, calc = 0.0, sigma = 0.0;
};

// The soft restraints of one kind of one phase in the last cycle.
struct RestraintSummary {
  std::vector<RestraintTerm> terms;  // in the order they were applied
  double sum_weighted = 0.0;         // sum of w (obs - calc)^2
  double sum_squared = 0.0;          // sum of (obs - calc)^2
  int count() const { return static_cast<int>(terms.size()); }
  // sum_weighted / count and sqrt(sum_squared / count); 0 without terms.
  double mean_weighted() const;
  double rms() const;
};

struct ResultsRecord {
  std::array<CellResult, NPHT + 1> cell{};
  std::array<RestraintSummary, NPHT + 1> distance{}, moment{};
};

}  // namespace kestovar
