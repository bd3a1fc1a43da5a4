// The refinement cycles of a job on a powder pattern. Each cycle calculates the pattern and the
// normal equations point by point, forms the reduced chi-square from the residual sums, adds
// the soft restraints, solves the equations, halves oscillating shifts, applies the shifts with
// their limits and repairs, writes the cycle's results and Bragg R-factors and, with Ls2 4,
// draws the fit and asks whether to continue. After a cycle the driver stops on divergence
// (Dum 2), ends after the last cycle, or, when every shift is below Eps times its standard
// deviation, runs the final pass: the residual sums and the results once more, without shifts,
// as those of cycle NCY.
//
// The text window follows the refinement: every cycle opens with
// " ===================>>> CYCLE:" and its number and shows the agreement factors of the cycle
// (" => R-Factors: " Rp, Rwp and Chi2), the Bragg R-factors of the phases and, while it has not
// converged, the parameter whose shift is still too large.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "calc/apportion.h"
#include "lsq/cycle_control.h"
#include "lsq/end_state.h"
#include "lsq/parameter_map.h"

namespace kestovar {

struct ModelStore;
struct PatternWork;

// How the cycles of a job ended.
struct CyclesEnd {
  AfterCycle end = AfterCycle::NormalEnd;  // FinalPass: converged; Stopped: diverged (Dum 2)
  int cycle = 0;            // the cycle whose results were written last: NCY after the final pass
  bool refinement = false;  // normal equations were solved (absolute Job below 2, NCY >= 1)
  bool tested = true;       // the convergence test was on
  int converged_at = 0;     // the cycle whose shifts passed the convergence test, or 0
  LargestShift largest;     // the largest shift/sigma of the last solved cycle
};

// Runs the cycles of the store's job (NCY of them at most; a calculation job, absolute Job 2 or
// more, calculates the pattern once). Sets run.StopFlag and returns at once when the reduced
// chi-square did not fall with Dum 2 (the job then reports its time and end date and stops with
// " STOP because of divergence"); a singular matrix stops with
// " Singular Matrix!! "; "No" to "Continue refinement ?" stops with "Kestovar stopped!".
CyclesEnd run_refinement_cycles(
    ModelStore& store, PatternWork& work,
    const std::function<void(ModelStore&, PatternWork&)>& report_cycle = {});

// What the driver keeps from one cycle to the next.
struct CycleState {
  bool refinement = false;  // absolute Job below 2: the cycles solve the normal equations
  bool test_on = true;      // the convergence test (off with a fixed-scale pattern-matching phase)
  int npar = 0;
  int cycle =
      0;  // the cycle running, or whose results were written last (NCY after the final pass)
  ParameterMap map;  // built once: the quantities of every refined parameter
  ShiftHistory history;
  LargestShift largest;  // of the last solved cycle
  double previous_chi2 = NO_PREVIOUS_CHI2;
  std::string pcr_line, data_line;  // the two screen lines of every cycle
  // With Ls2 4, called after the results of every cycle and before its plot: the job driver
  // writes the report of the job so far.
  std::function<void(ModelStore&, PatternWork&)> report_cycle;
};

// The state before cycle 1 of the store's job.
CycleState start_cycles(ModelStore& store);

// Cycle `cycle`: the pattern and the normal equations, and for a refinement the solution, the
// damped shifts applied, the results, the plot (Ls2 4), the Fourier-filtered background (Nba
// -2) and the decisions. A calculation job
// returns NormalEnd after its pattern. FinalPass means that the refinement has converged: the
// caller runs final_pass.
AfterCycle run_cycle(ModelStore& store, PatternWork& work, CycleState& state, int cycle);

// The final pass of a converged refinement: the residual sums and the results once more,
// without shifts, as those of cycle NCY.
void final_pass(ModelStore& store, PatternWork& work, CycleState& state);

// The Bragg R-factors of every phase of the last pattern pass from the intensities apportioned
// from the profile (`sums` from apportion_sums), stored and written (to the listing when
// `print`, always to the text window). A reflection whose position lies in an excluded region
// (widened by Wdt times its width with Dum 3) is left out. A pattern-matching phase (absolute
// Jbt 2) takes the observed intensities as its squared structure factors for the next cycle.
void cycle_bragg_factors(ModelStore& store, const PatternWork& work,
                         const std::vector<ApportionSums>& sums, bool print);

// The reduced chi-square that scales the covariance: the weighted residual S2 of all counted
// points over the number of points with Bragg contributions less the refined parameters (a
// divisor below 1 counts as 1).
double reduced_chi2(double s2, int bragg_points, int npar);

}  // namespace kestovar
