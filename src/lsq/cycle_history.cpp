/*
 * Appends this cycle's Rp, Rwp and Chi2 to the job's history. The shifts and cell changes are
 * replaced rather than appended, so only the latest cycle's values remain.
 */
#include "lsq/cycle_history.h"

#include <algorithm>

#include "model/model_store.h"

namespace kestovar {

void record_cycle(ModelStore& store, int cycle) {
  JobRecords& job = *store.job;
  CycleHistory& h = job.reliability.history;
  const ReliabilityFactors& f = job.reliability.sets.all;
  h.cycles.push_back({cycle, f.Rp, f.Rwp, f.Chi2});
  const int npar = std::clamp(job.normal.NPAR, 0, MSZ);
  // Copies Shift[0..npar], with npar clamped to 0..MSZ.
  h.shift.assign(job.refined.Shift.begin(), job.refined.Shift.begin() + npar + 1);
  for (int p = 1; p <= NPHT; ++p)
    h.cell_change[static_cast<size_t>(p)] = job.results.cell[static_cast<size_t>(p)].change;
}

}  // namespace kestovar
