/*
 * Runs the cycles of a job on integrated intensities alone and reports how well each phase agrees.
 * Each cycle rereads the structure models, resets the normal equations and lets
 * integrated_stage.cpp add the observations. phase_agreement then recomputes every phase's factors
 * and stores Chi2Intens and RBragg, which the next cycle's weights read back as the previous
 * chi-square. Solving, damping and applying the shifts happen only when refining, and the shifts
 * must be applied before divergence and convergence are tested. add_integrated_phases offers the
 * same per-phase work to the cycles of a job that also has a pattern.
 */
#include "calc/integrated_cycles.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/messages.h"
#include "calc/integrated_stage.h"
#include "lsq/cycle_control.h"
#include "lsq/parameter_map.h"
#include "lsq/reliability.h"
#include "lsq/results_pass.h"
#include "lsq/shifts.h"
#include "lsq/solution.h"
#include "model/model_store.h"
#include "structure/structure_model.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// The agreement factors of every integrated-intensity phase from the intensities of the cycle;
// the reduced chi-square of all observations goes to the normal equations. `print`: the lines go
// to the listing and the screen.
struct AgreementSums {
  // weighted collects each phase's Chi2 times its degrees of freedom, and observations counts the
  // observed intensities over all phases.
  double weighted = 0.0;
  int observations = 0;
};

AgreementSums phase_agreement(ModelStore& store, StructureModels& models, bool print) {
  const RunSettings& s = store.settings();
  ReflectionList& list = store.job->reflections;
  // An Nph outside 1..NPHT is clamped, so phase 1 is always examined.
  const int nph = std::clamp(s.Nph, 1, NPHT);
  double weighted = 0.0;
  int observations = 0;
  IntegratedTerms t;
  for (int p = 1; p <= nph; ++p) {
    Phase& ph = store.phase(p);
    if (std::abs(ph.Irf) != 4) continue;
    IntegratedPhase& set = list.integrated[static_cast<size_t>(p)];
    // npar 0 means only the calculated intensities are built, with no derivative rows.
    integrated_terms(store, models, p, 0, t);
    std::vector<IntensityObservation> obs;
    obs.reserve(t.terms.size());
    for (const IntensityTerm& x : t.terms) obs.push_back({x.F2obs, x.SigF2, x.Icalc});
    IntensityWeights w;
    w.Iwg = s.Iwg;
    w.RMub = ph.RMub;
    w.RMuc = ph.RMuc;
    w.previous_chi2 = set.Chi2Intens;
    w.refined_atomic = ph.AtomicRefined;
    w.sum_observed = set.SumF2;
    w.sum_sqrt_observed = set.SumF;
    const IntensityFactors f = intensity_factors(obs, w);
    // The phase's chi-square is turned back into a sum by its degrees of freedom, at least 1: Chi2
    // 2.0 with 50 observed and 10 refined atomic parameters adds 80.
    weighted += f.Chi2 * std::max(f.observed - ph.AtomicRefined, 1);
    observations += f.observed;
    set.Chi2Intens = static_cast<float>(f.Chi2);
    ph.RBragg = static_cast<float>(f.RF2);
    // Mode 0 prints, mode 2 does not; the last flag is true for data types below 2.
    report_intensity_factors(store, p, f, print ? 0 : 2, set.IntDataType < 2);
  }
  return {weighted, observations};
}

void intensity_agreement(ModelStore& store, StructureModels& models, bool print) {
  const AgreementSums a = phase_agreement(store, models, print);
  NormalEquations& ne = store.job->normal;
  // With 80 over 50 observations and NPAR 12 the reduced chi-square is 80/38, about 2.1; the
  // divisor never falls below 1.
  ne.ReducedChi2 = static_cast<float>(a.weighted / std::max(a.observations - ne.NPAR, 1));
}

}  // namespace

void run_integrated_cycles(ModelStore& store) {
  RunSettings& s = store.settings();
  // A |Job| of 2 or more only calculates: one cycle, with no parameter map and no shifts.
  const bool refinement = std::abs(s.Job) < 2;
  const int npar = std::clamp(s.NPAR, 0, MSZ);
  ParameterMap map;
  if (refinement && npar > 0) map = build_parameter_map(store);
  ShiftHistory history;
  history.reset(npar);
  double previous_chi2 = NO_PREVIOUS_CHI2;
  for (int cycle = 1; cycle <= std::max(s.NCY, 1); ++cycle) {
    show_message(store, "   ");
    show_value(store, " ===================>>> CYCLE:", cycle, 0.0f, 1);
    show_message(store, "   ");
    StructureModels models;
    // Rereading each cycle lets the shifts applied at the end of the previous cycle reach the
    // structure factors.
    read_structure_models(store, *store.job, models);
    NormalEquations& ne = store.job->normal;
    // Sized 0 when not refining, so no derivatives are accumulated.
    ne.reset(refinement ? npar : 0);
    if (ne.NPAR > 0) accumulate_integrated_intensities(store, models);
    intensity_agreement(store, models, true);
    // Without refinement, the first cycle's intensities and factors are the final ones.
    if (!refinement || npar == 0) break;

    show_message(store, " Solving L.S. equations...");
    solve_normal_equations(store, cycle);
    damp_shifts(ne.vector.data(), ne.NPAR, history, cycle == 1);
    show_value(store, " Writing results for cycle", cycle, 0.0f, 1);
    apply_shifts(store, map, cycle_pass(cycle, s.NCY));
    // A divergence returns at once, skipping the closing message.
    if (check_divergence(store, cycle, previous_chi2)) return;
    const ConvergenceResult test = test_convergence(store, cycle);
    const AfterCycle next = after_cycle(true, test, cycle, s.NCY, s.Dum);
    if (next == AfterCycle::NextCycle) continue;
    if (next == AfterCycle::FinalPass) {
      // The results once more without shifts, and the factors of the final structure.
      StructureModels final_models;
      // The final structure's factors are stored but not printed.
      read_structure_models(store, *store.job, final_models);
      intensity_agreement(store, final_models, false);
      apply_shifts(store, map, final_results_pass(s.NCY));
    }
    break;
  }
  show_message(store, " Normal end, final calculations and writing...");
}

void add_integrated_phases(ModelStore& store, bool normal_equations, bool print) {
  const int nph = std::clamp(store.settings().Nph, 1, NPHT);
  bool any = false;
  // Structure models are read only when some phase needs them.
  for (int p = 1; p <= nph; ++p) any = any || std::abs(store.phase(p).Irf) == 4;
  if (!any) return;
  StructureModels models;
  read_structure_models(store, *store.job, models);
  if (normal_equations && store.job->normal.NPAR > 0)
    accumulate_integrated_intensities(store, models);
  // Unlike intensity_agreement, this leaves the reduced chi-square of the normal equations
  // unchanged.
  phase_agreement(store, models, print);
}

}  // namespace kestovar
