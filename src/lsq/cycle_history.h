// What the report of a job keeps of its cycles: the agreement factors of every cycle, the last
// shifts of the refined parameters and of the direct cells, and whether the refinement
// converged. The shifts are those of the last cycle that moved the model: the final pass after
// convergence applies zero shifts, so the records of the results pass hold zeros by then.
#pragma once

#include <array>
#include <vector>

#include "run/capacities.h"

namespace kestovar {

struct ModelStore;

struct CycleAgreement {
  int cycle = 0;
  double Rp = 0.0, Rwp = 0.0, Chi2 = 0.0;  // over all non-excluded points
};

struct CycleHistory {
  std::vector<CycleAgreement> cycles;
  std::vector<float> shift;  // 1..NPAR: the shift of each parameter (before relaxation)
  std::array<std::array<float, 6>, NPHT + 1> cell_change{};  // a, b, c, alpha, beta, gamma
  bool converged = false;
};

// Keeps the agreement factors, the shifts and the cell changes of the results pass of `cycle`;
// called by the cycle driver after that pass.
void record_cycle(ModelStore& store, int cycle);

}  // namespace kestovar
