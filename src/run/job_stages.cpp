#include "run/job_stages.h"

#include <cstdlib>

#include "base/messages.h"
#include "calc/integrated_cycles.h"
#include "calc/matching_intensities.h"
#include "calc/matching_intensities.h"
#include "calc/refinement_cycles.h"
#include "model/model_store.h"
#include "output/final_output.h"
#include "output/job_report.h"
#include "search/search_stage.h"

namespace kestovar {

void run_refinement_stage(ModelStore& store, PatternWork& work) {
  const int cry = store.settings().Cry;
  if (is_search_job(store.settings())) return run_starting_search(store);
  if (cry != 0) return run_integrated_cycles(store);
  const RunSettings& settings = store.settings();
  if (std::abs(settings.Job) < 2 && settings.NCY >= 1) start_matching_intensities(store, work);
  run_refinement_cycles(store, work, [](ModelStore& s, PatternWork& w) {
    write_job_report(s, w, ReportStage::Cycle);
  });
}

void write_final_output(ModelStore& store, PatternWork& work) {
  final_output(store, work);
}

}  // namespace kestovar
