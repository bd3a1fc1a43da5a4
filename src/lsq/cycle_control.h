// The decisions of the refinement cycles that do not need the calculated pattern: damping of
// oscillating shifts, the convergence test, the divergence test and what follows a cycle.
#pragma once

#include <string>
#include <vector>

#include "model/normal_equations.h"

namespace kestovar {

struct ModelStore;

// The last accepted shift of every parameter (1..NPAR), kept by the cycle driver from cycle to
// cycle; all zero before the first cycle.
struct ShiftHistory {
  std::vector<double> last;  // 1-based
  void reset(int npar) { last.assign(static_cast<size_t>(npar) + 1, 0.0); }
};

// Halves the shifts (shifts[1..npar]) that oscillate. A new shift s is accepted against the last
// accepted shift t when |s| > 1.2 |t|, when |s| < 0.8 |t|, or otherwise when s and t have the same
// sign (0 counting as positive); an accepted shift becomes the history, a refused one is halved
// and the history keeps t. In the first cycle every shift is accepted.
void damp_shifts(double* shifts, int npar, ShiftHistory& history, bool first_cycle);

struct ConvergenceResult {
  bool converged = true;  // every shift is within Eps times its standard deviation
  int parameter = 0;      // the first parameter that failed, or 0
  double ratio = 0.0;     // its shift / (Eps * sigma)
  std::string line;       // " Convergence not reached because ..." for that parameter, or ""
  bool show = false;      // the line goes to the text window (not at the last cycle)
};

// The convergence test after cycle `cycle` of `ncy`: for every parameter the tolerance is
// Eps * sqrt(|C(p, p)|), at least 1e-7; at the last cycle, or for the first parameter whose
// shift exceeds its tolerance, the test fails with the line for that parameter.
ConvergenceResult convergence_test(const NormalEquations& ne, float eps, int cycle, int ncy);

// True when the refinement has diverged: the reduced chi-square did not decrease (the previous
// minus the current value is not above 0). Only tested when Dum is 2.
bool diverged(double previous_chi2, double chi2);

enum class AfterCycle {
  NextCycle,  // run cycle + 1
  FinalPass,  // converged: the results once more without shifts (the final pass), then the end
  NormalEnd,  // the last cycle has been run without convergence
  Stopped     // diverged (Dum 2): StopFlag is set, the job ends without its final output
};

// What follows cycle `cycle` of `ncy`: `test_on` is the run-wide convergence-test flag (off
// when a phase is a pattern-matching phase with fixed scale), `dum` the Dum of the job line.
AfterCycle after_cycle(bool test_on, const ConvergenceResult& test, int cycle, int ncy, int dum);

// The previous reduced chi-square before the first cycle.
inline constexpr double NO_PREVIOUS_CHI2 = 1.0e38;

// The text of the stop box that ends a job stopped by divergence, once the job has written its
// elapsed time and end date.
inline constexpr const char* DIVERGENCE_STOP_TEXT = " STOP because of divergence";

// The divergence test of the store's reduced chi-square (only when Dum is 2): on divergence
// shows " STOP at cycle" with the cycle and " because of divergence", sets StopFlag and returns
// true (the cycles end; the job skips its final output and ends with DIVERGENCE_STOP_TEXT);
// otherwise the current value becomes `previous_chi2` and the result is false.
bool check_divergence(ModelStore& store, int cycle, double& previous_chi2);

// Runs the convergence test on the store's normal equations and shows its line unless the
// cycle is the last one; returns the result for after_cycle.
ConvergenceResult test_convergence(ModelStore& store, int cycle);

}  // namespace kestovar
