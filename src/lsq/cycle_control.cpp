/*
 * Decides what follows each refinement cycle. It damps oscillating shifts against a ShiftHistory,
 * tests each shift against Eps times its sigma, and tests the reduced chi-square for divergence.
 * check_divergence and test_convergence read the store's settings and show messages. The
 * ConvergenceResult they produce is what after_cycle uses to choose the next step.
 */
#include "lsq/cycle_control.h"

#include <algorithm>
#include <cmath>

#include "base/messages.h"
#include "lsq/parameter_table.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

void damp_shifts(double* shifts, int npar, ShiftHistory& history, bool first_cycle) {
  // A history shorter than npar+1 restarts at zeros. Any nonzero shift then passes |s| > 1.2|t|.
  if (history.last.size() < static_cast<size_t>(npar) + 1) history.reset(npar);
  for (int p = 1; p <= npar; ++p) {
    const double s = shifts[p];
    double& t = history.last[static_cast<size_t>(p)];
    const double as = std::fabs(s), at = std::fabs(t);
    const bool same_sign = (s >= 0.0) == (t >= 0.0);
    // Example: t = 0.1 and s = -0.09 lie within 0.8..1.2 of each other with opposite signs, so the
    // shift becomes -0.045 and the history keeps 0.1.
    if (first_cycle || as > 1.2 * at || as < 0.8 * at || same_sign)
      t = s;
    else
      shifts[p] = 0.5 * s;
  }
}

ConvergenceResult convergence_test(const NormalEquations& ne, float eps, int cycle, int ncy) {
  ConvergenceResult r;
  for (int p = 1; p <= ne.NPAR; ++p) {
    const double tol =
        std::max(static_cast<double>(eps) * std::sqrt(std::fabs(ne.at(p, p))), 1.0e-7);
    const double shift = ne.vector[static_cast<size_t>(p)];
    // At cycle == ncy the first parameter always fails, so the last cycle is never converged. With
    // NPAR 0 the loop is skipped and converged stays true.
    if (cycle == ncy || std::fabs(shift) > tol) {
      r.converged = false;
      r.parameter = p;
      r.ratio = shift / tol;
      r.line = " Convergence not reached because Shift-Par(" + text::fmt_i(p, 3) +
               ")/(eps*Sigma)=" + text::fmt_f(r.ratio, 8, 2) + " abs> 1";
      r.show = cycle != ncy;
      break;
    }
  }
  return r;
}

bool diverged(double previous_chi2, double chi2) {
  // An equal chi-square, or a NaN, counts as divergence.
  return !(previous_chi2 - chi2 > 0.0);
}

AfterCycle after_cycle(bool test_on, const ConvergenceResult& test, int cycle, int ncy, int dum) {
  const AfterCycle next = cycle < ncy ? AfterCycle::NextCycle : AfterCycle::NormalEnd;
  if (test_on && !test.converged) return next;
  // Example: with the test off, Dum 1 keeps cycling to ncy, while any other Dum takes the final
  // pass at once.
  if (!test_on && dum == 1) return next;
  return AfterCycle::FinalPass;
}

bool check_divergence(ModelStore& store, int cycle, double& previous_chi2) {
  if (store.settings().Dum != 2) return false;
  const double chi2 = store.job->normal.ReducedChi2;
  if (diverged(previous_chi2, chi2)) {
    show_message(store, " STOP at cycle" + text::fmt_i(cycle, 4));
    show_message(store, " because of divergence");
    store.run.StopFlag = 1;
    return true;
  }
  // previous_chi2 advances only when the chi-square decreased.
  previous_chi2 = chi2;
  return false;
}

ConvergenceResult test_convergence(ModelStore& store, int cycle) {
  const RunSettings& s = store.settings();
  ConvergenceResult r = convergence_test(store.job->normal, s.Eps, cycle, s.NCY);
  if (r.show) {
    show_message(store, r.line);
    const std::string name = parameter_name_line(r.parameter, refined_parameter_names(store));
    if (!name.empty()) show_message(store, name);
  }
  return r;
}

}  // namespace kestovar
