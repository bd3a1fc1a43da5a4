#include "run/job_stages.h"

#include "base/messages.h"
#include "calc/refinement_cycles.h"
#include "model/model_store.h"
#include "output/final_output.h"
#include "output/job_report.h"

namespace kestovar {

void run_refinement_stage(ModelStore& store, PatternWork& work) {
  if (store.settings().Cry != 0) {
    // The starting-configuration search and the jobs on integrated intensities alone are not
    // part of this version: the job ends after reading and preparing its input.
    show_message(store,
                 " => Refinement cycles are not available in this version: input checked only");
    return;
  }
  run_refinement_cycles(store, work, [](ModelStore& s, PatternWork& w) {
    write_job_report(s, w, ReportStage::Cycle);
  });
}

void write_final_output(ModelStore& store, PatternWork& work) {
  final_output(store, work);
}

}  // namespace kestovar
