/*
 * Runs the refinement cycles of a job and decides after each one whether to go on, stop or finish.
 * run_refinement_cycles gets a CycleState from start_cycles and then calls run_cycle for cycles 1
 * to NCY, checking for an interrupt before each one. run_cycle calculates the pattern and the
 * normal equations. For a refinement it also solves them, damps the shifts against the shift
 * history, writes the results and Bragg R-factors, and tests for divergence and convergence. Its
 * AfterCycle answer sends the loop to the next cycle, stops it, or runs final_pass. CycleState
 * carries the parameter map, shift history, previous chi-square and largest shift from one cycle
 * to the next.
 */
#include "calc/refinement_cycles.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>

#include "base/interrupt.h"
#include "base/messages.h"
#include "calc/fourier_filter.h"
#include "calc/integrated_cycles.h"
#include "calc/matching_intensities.h"
#include "calc/pattern_calculation.h"
#include "calc/pattern_work.h"
#include "display/plot.h"
#include "lsq/cycle_control.h"
#include "lsq/cycle_history.h"
#include "lsq/parameter_map.h"
#include "lsq/reliability.h"
#include "lsq/restraints.h"
#include "lsq/shifts.h"
#include "lsq/solution.h"
#include "model/model_store.h"
#include "model/slots.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the wall clock during a cycle cannot make the reported
// time negative.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void show_time(ModelStore& store, const char* what, double seconds) {
  // The time is printed 10 wide with 3 decimals.
  show_message(store, std::string(" => ") + what + text::fmt_f(seconds, 10, 3) + " seconds");
}

// The screen lines that open a cycle.
void show_cycle_heading(ModelStore& store, int cycle, const std::string& pcr_line,
                        const std::string& data_line) {
  show_message(store, "   ");
  show_value(store, " ===================>>> CYCLE:", cycle, 0.0f, 1);
  show_message(store, "   ");
  show_message(store, pcr_line);
  show_message(store, data_line);
}

// Both region bounds are inclusive and widened by `widen` on each side. With region 20 to 25 and
// widen 0.5, x = 25.3 counts as excluded. Regions are indexed from 1 and capped at IEXCL.
bool in_excluded_region(const RunSettings& s, float x, float widen) {
  for (int k = 1; k <= std::min(s.Nex, IEXCL); ++k)
    if (x >= s.ExclLow[static_cast<size_t>(k)] - widen &&
        x <= s.ExclHigh[static_cast<size_t>(k)] + widen)
      return true;
  return false;
}

// The convergence test is off when a phase is a pattern-matching phase of fixed scale.
bool convergence_test_on(ModelStore& store) {
  // A zero Nph is clamped to 1, so phase 1 is always examined.
  const int nph = std::clamp(store.settings().Nph, 1, NPHT);
  // A single phase with absolute Jbt 2, of either sign, turns the test off for the whole job.
  for (int n = 1; n <= nph; ++n)
    if (std::abs(store.phase(n).Jbt) == 2) return false;
  return true;
}

// The residual sums, the reduced chi-square, the restraints and the solution of cycle `cycle`.
void solve_cycle(ModelStore& store, const PatternWork& work, int cycle) {
  const RunSettings& s = store.settings();
  NormalEquations& ne = store.job->normal;
  show_message(store, " Solving L.S. equations...");
  // The residual sums get the last-cycle flag only when this is cycle NCY.
  compute_residual_sums(store, cycle == s.NCY);
  const ReliabilitySets& sets = store.job->reliability.sets;
  // The reduced chi-square is formed before the restraints because add_restraints takes it as an
  // argument.
  ne.ReducedChi2 = static_cast<float>(reduced_chi2(sets.all.Residual, work.bragg_points, ne.NPAR));
  if (s.HasRestraints) add_restraints(store, ne.ReducedChi2);
  solve_normal_equations(store, cycle);
}

// The results of a cycle, or of the final pass.
void write_cycle_results(ModelStore& store, PatternWork& work, const ParameterMap& map,
                         const ResultsPass& pass) {
  const RunSettings& s = store.settings();
  // The shifts are applied before the intensities are apportioned from the pass's work. The Bragg
  // factors then use these sums.
  apply_shifts(store, map, pass);
  std::vector<ApportionSums> sums;
  apportion_sums(store, work, sums);
  // The listing gets the Bragg factors when Sho is 0 or on the last pass. Otherwise only the
  // report call runs, with print false.
  cycle_bragg_factors(store, work, sums, s.Sho == 0 || pass.last);
}

}  // namespace

// The divisor never falls below 1. With 500 Bragg points and 20 parameters, s2 is divided by 480.
// With 10 points and 12 parameters, it is divided by 1.
double reduced_chi2(double s2, int bragg_points, int npar) {
  return s2 / std::max(bragg_points - npar, 1);
}

void cycle_bragg_factors(ModelStore& store, const PatternWork& w,
                         const std::vector<ApportionSums>& sums, bool print) {
  const RunSettings& s = store.settings();
  ReflectionList& list = store.job->reflections;
  const int nph = std::clamp(s.Nph, 1, NPHT);
  // sums is indexed from 1, so its size less 1 bounds the loop. An empty sums gives -1 and no
  // reflection is read.
  const int nref = std::min(list.profile_total(), static_cast<int>(sums.size()) - 1);
  std::vector<double> iobs, icalc;
  std::vector<float> mlp;
  for (int p = 1; p <= nph; ++p) {
    Phase& ph = store.phase(p);
    // Phases with absolute Irf 4 get no Bragg factor, and their RBragg keeps its previous value.
    if (std::abs(ph.Irf) == 4) continue;
    const double scale = ph.slot[phase_slot::SCALE].value;
    const bool matching = std::abs(ph.Jbt) == 2;
    // The buffers are reused for each phase and must be cleared so that reflections of the
    // previous phase do not count.
    iobs.clear();
    icalc.clear();
    mlp.clear();
    MatchingIntensities matched;
    for (int k = 1; k <= nref; ++k) {
      Reflection& r = list.refl[static_cast<size_t>(k)];
      const ReflectionCode code = unpack_reflection_code(r.Code);
      if (code.phase != p) continue;
      const PeakData& pd = w.peaks[static_cast<size_t>(k)];
      // Only with Dum 3 is the exclusion widened by Wdt times the peak width. With Wdt 2 and H
      // 0.1, the widening is 0.2 on each side.
      const float widen = s.Dum == 3 ? s.Wdt * pd.H : 0.0f;
      if (in_excluded_region(s, pd.P, widen)) continue;
      const ApportionSums& a = sums[static_cast<size_t>(k)];
      const Apportioned in = apportioned_intensities(reflection_intensity(w, k), a.So, a.Sc);
      iobs.push_back(in.Iobs);
      icalc.push_back(in.Icalc);
      mlp.push_back(r.LpMult);
      if (matching) matched.take(list, k, in.Iobs, scale);
    }
    const BraggFactors f =
        bragg_factors(iobs.data(), icalc.data(), mlp.data(), static_cast<int>(iobs.size()), scale);
    ph.RBragg = static_cast<float>(f.RBragg);
    report_bragg_factors(store, p, f, print);
  }
}

CycleState start_cycles(ModelStore& store) {
  const RunSettings& s = store.settings();
  CycleState st;
  st.pcr_line = " Control file *.pcr: " + text::trim(store.run.PcrCode);
  st.data_line = " Data file : " + text::trim(store.run.DatFile);
  st.refinement = std::abs(s.Job) < 2;
  // NPAR is held within 0 to MSZ for the shift history.
  st.npar = std::clamp(s.NPAR, 0, MSZ);
  st.test_on = convergence_test_on(store);
  st.history.reset(st.npar);
  // The map is built only once, and only for a refinement with at least one cycle. A calculation
  // job keeps the default map.
  if (st.refinement && s.NCY >= 1) st.map = build_parameter_map(store);
  return st;
}

AfterCycle run_cycle(ModelStore& store, PatternWork& work, CycleState& st, int cycle) {
  const RunSettings& s = store.settings();
  st.cycle = cycle;
  show_cycle_heading(store, cycle, st.pcr_line, st.data_line);
  const Clock::time_point start = Clock::now();
  // The normal equations are sized to npar for a refinement and to 0 for a calculation job.
  store.job->normal.reset(st.refinement ? st.npar : 0);
  calculate_pattern(store, work, {.cycle = cycle, .normal_equations = true});
  add_integrated_phases(store, st.refinement, true);
  show_time(store, "Pattern and normal equations:", seconds_since(start));
  // A calculation job returns after the pattern. The driver then leaves the loop because the
  // answer is not NextCycle.
  if (!st.refinement) return AfterCycle::NormalEnd;

  const Clock::time_point solution = Clock::now();
  solve_cycle(store, work, cycle);
  NormalEquations& ne = store.job->normal;
  // The last argument is true on cycle 1, when the history holds no earlier shifts to compare
  // against.
  damp_shifts(ne.vector.data(), ne.NPAR, st.history, cycle == 1);
  // The largest shift is kept so that a Stopped or normal end can report it.
  st.largest = largest_shift(ne);
  show_time(store, "Solution of the normal equations:", seconds_since(solution));
  show_value(store, " Writing results for cycle", cycle, 0.0f, 1);
  write_cycle_results(store, work, st.map, cycle_pass(cycle, s.NCY));
  record_cycle(store, cycle);
  if (s.Ls2 == 4) {
    // report_cycle is optional; an empty function is skipped, but the plot still runs.
    if (st.report_cycle) st.report_cycle(store, work);
    plot_cycle(store, cycle);
  }
  // A background of Nba -2 takes up the smoothed residual of the cycle.
  if (work.background.kind == BackgroundKind::Fourier) fourier_filter_background(store);

  // Divergence is checked before convergence, so a diverging cycle returns Stopped without being
  // tested.
  if (check_divergence(store, cycle, st.previous_chi2)) return AfterCycle::Stopped;
  // With the test off, a default ConvergenceResult goes to after_cycle.
  const ConvergenceResult test = st.test_on ? test_convergence(store, cycle) : ConvergenceResult{};
  return after_cycle(st.test_on, test, cycle, s.NCY, s.Dum);
}

void final_pass(ModelStore& store, PatternWork& work, CycleState& st) {
  const RunSettings& s = store.settings();
  // The final results are labelled as cycle NCY even when convergence came earlier. For example,
  // convergence at cycle 3 of 10 writes them as cycle 10.
  st.cycle = s.NCY;
  store.job->reliability.history.converged = true;
  compute_residual_sums(store, true);
  // Both flags are false here, unlike the call in run_cycle.
  add_integrated_phases(store, false, false);
  write_cycle_results(store, work, st.map, final_results_pass(s.NCY));
}

CyclesEnd run_refinement_cycles(
    ModelStore& store, PatternWork& work,
    const std::function<void(ModelStore&, PatternWork&)>& report_cycle) {
  const RunSettings& s = store.settings();
  CycleState state = start_cycles(store);
  state.report_cycle = report_cycle;
  CyclesEnd end;
  for (int cycle = 1; cycle <= s.NCY; ++cycle) {
    // The interrupt is checked before every cycle, including the first.
    check_interrupt(store);
    end.end = run_cycle(store, work, state, cycle);
    if (end.end == AfterCycle::NextCycle) continue;
    // A stop returns at once. tested and converged_at keep their defaults, and no closing message
    // is shown.
    if (end.end == AfterCycle::Stopped) {
      end.cycle = state.cycle;
      end.refinement = state.refinement;
      end.largest = state.largest;
      return end;
    }
    // Any answer other than NextCycle or Stopped ends the loop. Only FinalPass records the
    // converged cycle and reruns the results.
    if (end.end == AfterCycle::FinalPass) {
      end.converged_at = cycle;
      final_pass(store, work, state);
    }
    break;
  }
  // Running through all NCY cycles without a decision counts as a normal end. With NCY 0 the loop
  // never runs, and end and cycle stay NormalEnd and 0.
  if (end.end == AfterCycle::NextCycle) end.end = AfterCycle::NormalEnd;
  end.cycle = state.cycle;
  end.refinement = state.refinement && s.NCY >= 1;
  end.tested = state.test_on;
  end.largest = state.largest;
  show_message(store, " Normal end, final calculations and writing...");
  return end;
}

}  // namespace kestovar
