/*
 * Runs the part of a job that follows the reading of the control file. run_refinement_stage picks
 * the starting search, the integrated-intensity cycles or the refinement cycles. For the
 * refinement cycles it writes the parameter table to the output and the summary, starts the
 * matching intensities when the job asks for them, runs the cycles with a report after each one,
 * and turns their end into one end-state line for the screen and the summary. A stop for a
 * singular matrix also gets its end-state line before it is passed on. write_final_output only
 * forwards to final_output.
 */
#include "run/job_stages.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/stop.h"
#include "calc/integrated_cycles.h"
#include "calc/matching_intensities.h"
#include "calc/refinement_cycles.h"
#include "lsq/end_state.h"
#include "lsq/parameter_table.h"
#include "model/model_store.h"
#include "output/final_output.h"
#include "output/job_report.h"
#include "search/search_stage.h"

namespace kestovar {

namespace {

// The end state of the cycles as one line on the screen and in the summary.
void report_end_state(ModelStore& store, EndState e, const std::vector<std::string>& names) {
  // The cycle limit comes from the current settings, not from the cycles' result.
  e.ncy = store.settings().NCY;
  // The name is filled only for a parameter index above zero that lies inside names; otherwise it
  // stays unset.
  if (e.largest.parameter > 0 && static_cast<size_t>(e.largest.parameter) < names.size())
    e.parameter = names[static_cast<size_t>(e.largest.parameter)];
  const std::string line = end_state_line(e);
  show_message(store, line);
  write_unit(store, unit::SUM, line);
}

EndState end_state(const CyclesEnd& c) {
  EndState e;
  e.largest = c.largest;
  e.cycle = c.cycle;
  if (c.end == AfterCycle::Stopped) {
    // A stop by the cycles counts as a divergence, whatever else the result holds.
    e.kind = EndKind::Diverged;
  } else if (c.converged_at > 0) {
    e.kind = c.tested ? EndKind::Converged : EndKind::Untested;
    // A converged end reports the cycle where convergence was reached; Untested when that
    // convergence was not tested.
    e.cycle = c.converged_at;
  } else {
    // Neither stopped nor converged means the cycle limit was reached.
    e.kind = EndKind::CycleLimit;
  }
  return e;
}

}  // namespace

void run_refinement_stage(ModelStore& store, PatternWork& work) {
  const int cry = store.settings().Cry;
  // A search job returns here before any parameter table is written.
  if (is_search_job(store.settings())) return run_starting_search(store);
  // A nonzero Cry runs the integrated cycles, which write no parameter table here.
  if (cry != 0) return run_integrated_cycles(store);
  const std::vector<std::string> names = refined_parameter_names(store);
  for (const std::string& line : parameter_table(names)) {
    write_unit(store, unit::OUT, line);
    write_unit(store, unit::SUM, line);
  }
  const RunSettings& settings = store.settings();
  // Matching intensities start only when the absolute Job is below 2 and at least one cycle is
  // asked for.
  if (std::abs(settings.Job) < 2 && settings.NCY >= 1) start_matching_intensities(store, work);
  CyclesEnd end;
  try {
    end = run_refinement_cycles(store, work, [](ModelStore& s, PatternWork& w) {
      // The callback rewrites the job report after every cycle, so a stopped job still has a
      // current report.
      write_job_report(s, w, ReportStage::Cycle);
    });
  } catch (const StopError& stop) {
    // The cycles of a singular matrix stop inside the solution: the cycle is the one after the
    // last recorded.
    if (!names.empty() && std::string(stop.what()).find("Singular Matrix") != std::string::npos) {
      EndState e;
      e.kind = EndKind::Singular;
      // The failing cycle is the one after the cycles recorded in the history: three recorded
      // gives cycle 4.
      e.cycle = static_cast<int>(store.job->reliability.history.cycles.size()) + 1;
      report_end_state(store, e, names);
    }
    throw;
  }
  // An end-state line is written only when refinement cycles actually ran.
  if (end.refinement) report_end_state(store, end_state(end), names);
}

void write_final_output(ModelStore& store, PatternWork& work) {
  final_output(store, work);
}

}  // namespace kestovar
