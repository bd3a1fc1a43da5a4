#include "run/job_stages.h"

#include <cstdlib>

#include "calc/pattern_calculation.h"
#include "lsq/reliability.h"
#include "output/final_output.h"
#include "run/messages.h"
#include "run/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// The screen lines that open a cycle.
void show_cycle_heading(ModelStore& store, int cycle) {
  show_message(store, "   ");
  show_value(store, " ===================>>> CYCLE:", cycle, 0.0f, 1);
  show_message(store, "   ");
  show_message(store, " Control file *.pcr: " + text::trim(store.run.PcrCode));
  show_message(store, " Data file : " + text::trim(store.run.DatFile));
}

}  // namespace

void run_refinement_stage(ModelStore& store) {
  const RunSettings& s = store.settings();
  if (s.Cry != 0) {
    // The starting-configuration search and the jobs on integrated intensities alone are not
    // part of this version: the job ends after reading and preparing its input.
    show_message(store,
                 " => Refinement cycles are not available in this version: input checked only");
    return;
  }
  // One pass over the pattern: the calculated pattern and, for a refinement job, the normal
  // equations of the starting model. The refinement cycles (solution, shifts, convergence) build
  // on calculate_pattern, called once per cycle; without cycles (NCY 0) the final output
  // calculates the pattern itself.
  if (s.NCY >= 1) {
    show_cycle_heading(store, 1);
    calculate_pattern(store, {.cycle = 1, .normal_equations = true});
    if (std::abs(s.Job) < 2) {
      compute_residual_sums(store, 1, 0);
      compute_derived_factors(store);
      print_reliability(store, true, false, 1);
      show_message(store,
                   " => Refinement cycles are not available in this version: the pattern and the "
                   "normal equations of the starting model are calculated");
    }
  }
  show_message(store, " Normal end, final calculations and writing...");
}

void write_final_output(ModelStore& store) {
  final_output(store);
}

void run_cyclic_mode(ModelStore& store) {
  show_message(store, " => The cyclic mode is not available in this version");
  stop_box(store, " Cyclic mode not available ");
}

}  // namespace kestovar
