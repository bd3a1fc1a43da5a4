// The stages of a job after the control file has been read.
#pragma once

namespace kestovar {

struct ModelStore;
struct PatternWork;

// The starting-configuration search (absolute Cry 2) or the refinement cycles, with the working
// records of the pattern calculation of the job.
void run_refinement_stage(ModelStore& store, PatternWork& work);

// The final output of a job that was not stopped by its cycles.
void write_final_output(ModelStore& store, PatternWork& work);

}  // namespace kestovar
