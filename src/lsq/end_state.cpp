/*
 * Finds the parameter with the largest |shift|/sigma in the normal equations. It then builds the
 * one-line message that ends a refinement, with one wording for each EndKind. That parameter's
 * ratio and name are appended when any parameter exists.
 */
#include "lsq/end_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/normal_equations.h"

namespace kestovar {

LargestShift largest_shift(const NormalEquations& ne) {
  LargestShift l;
  // Bounded by the shift vector as well, so an NPAR larger than the vector reads no further.
  const int n = std::min(ne.NPAR, static_cast<int>(ne.vector.size()) - 1);
  for (int p = 1; p <= n; ++p) {
    const double sigma = std::sqrt(std::fabs(ne.at(p, p)));
    const double shift = std::fabs(ne.vector[static_cast<size_t>(p)]);
    // A parameter without a standard deviation only counts when it moved.
    const double ratio = sigma > 0.0 ? shift / sigma : (shift > 0.0 ? HUGE_VAL : 0.0);
    // The first parameter is always taken, even at ratio 0. Ties keep the earlier parameter, and
    // parameter 0 means there are none.
    if (l.parameter == 0 || ratio > l.ratio) l = {p, ratio};
  }
  return l;
}

namespace {

std::string ratio_text(double r) {
  char buf[32];
  if (!std::isfinite(r)) return "(no standard deviation)";
  // Example: 3.456 prints as "3.46", while 25000 prints as "2.500e+04". An infinite ratio from a
  // zero sigma prints as text instead.
  std::snprintf(buf, sizeof buf, r < 1.0e4 ? "%.2f" : "%.3e", r);
  return buf;
}

std::string largest_text(const EndState& e) {
  if (e.largest.parameter == 0) return "";
  std::string t = ": largest shift/sigma " + ratio_text(e.largest.ratio) + " (";
  // Without a name, the parameter's number is shown.
  t += e.parameter.empty() ? "parameter " + std::to_string(e.largest.parameter) : e.parameter;
  return t + ")";
}

}  // namespace

std::string end_state_line(const EndState& e) {
  const std::string of = std::to_string(e.cycle) + " of " + std::to_string(e.ncy);
  switch (e.kind) {
    case EndKind::Converged:
      return " => Converged at cycle " + of + largest_text(e);
    case EndKind::CycleLimit:
      return " => Cycle limit reached (" + of + ") without convergence" + largest_text(e);
    case EndKind::Untested:
      return " => Ended at cycle " + of + " without a convergence test" + largest_text(e);
    case EndKind::Diverged:
      return " => Stopped by divergence at cycle " + of + largest_text(e);
    case EndKind::Singular:
      return " => Stopped by a singular matrix at cycle " + of + largest_text(e);
  }
  return "";
}

}  // namespace kestovar
