// The history of the cycles of a job (model/reliability_record.h, CycleHistory) as the cycle
// driver keeps it for the report of the job.
#pragma once

namespace kestovar {

struct ModelStore;

// Keeps the agreement factors, the shifts and the cell changes of the results pass of `cycle`;
// called by the cycle driver after that pass.
void record_cycle(ModelStore& store, int cycle);

}  // namespace kestovar
