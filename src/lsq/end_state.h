// How the refinement cycles of a job ended, told in one line on the screen and in the summary:
// converged (at which cycle of NCY), cycle limit reached, or stopped, with the largest ratio of
// a shift to its standard deviation in the last solved cycle and the parameter it belongs to.
#pragma once

#include <string>

namespace kestovar {

struct NormalEquations;

// The largest |shift| / sigma of the solved normal equations (shifts in `vector`, the scaled
// inverse in `matrix`, sigma = sqrt|C(p, p)|); parameter 0 when nothing was solved.
struct LargestShift {
  int parameter = 0;
  double ratio = 0.0;
};
LargestShift largest_shift(const NormalEquations& ne);

enum class EndKind {
  Converged,   // every shift within Eps times its sigma at `cycle`
  CycleLimit,  // NCY cycles run without convergence
  Diverged,    // stopped at `cycle`: the reduced chi-square rose (Dum 2)
  Untested,    // ended at `cycle` without a convergence test (fixed-scale profile matching)
  Singular     // stopped at `cycle`: the normal equations could not be solved
};

struct EndState {
  EndKind kind = EndKind::CycleLimit;
  int cycle = 0;  // the cycle of convergence or of the stop; NCY at the cycle limit
  int ncy = 0;
  LargestShift largest;   // of the last solved cycle (parameter 0: none)
  std::string parameter;  // the name of largest.parameter, "" when unknown
};

// The line, e.g. " => Converged at cycle 8 of 20: largest shift/sigma 0.04 (Biso  O3  phase 1)".
std::string end_state_line(const EndState& e);

}  // namespace kestovar
