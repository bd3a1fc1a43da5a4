/*
 * Builds, for each integrated-intensity phase, the calculated intensities of its reflections with
 * their derivative rows, and passes them with the phase's weighting to
 * accumulate_intensity_observations. integrated_terms does the per-reflection work:
 * structure_factor supplies |F|^2 and its derivatives, which are then scaled by the group scale
 * and CorrK.
 */
#include "calc/integrated_stage.h"

#include <algorithm>
#include <cstdlib>
#include <span>

#include "model/model_store.h"
#include "structure/structure_model.h"

namespace kestovar {

namespace {

// The phase slot of the scale of a group: 1-5 for groups 1-5, 12 for group 6.
int scale_slot(int group) {
  // Group 0, group 6 and any other value outside 1-5 fall to slot 12.
  return group >= 1 && group <= 5 ? group : 12;
}

}  // namespace

void integrated_terms(ModelStore& store, StructureModels& models, int phase, int npar,
                      IntegratedTerms& out) {
  ReflectionList& list = store.job->reflections;
  const Phase& ph = store.job->phases[static_cast<size_t>(phase)];
  const IntegratedPhase& set = list.integrated[static_cast<size_t>(phase)];
  const int n = list.NrefInt[static_cast<size_t>(phase)];
  const int first = list.first_integrated(phase);
  // Index 0 of each row is unused, so parameter numbers 1..npar index it directly.
  out.stride = static_cast<size_t>(std::max(npar, 0)) + 1;
  out.terms.assign(static_cast<size_t>(n), IntensityTerm{});
  out.rows.assign(npar > 0 ? static_cast<size_t>(n) * out.stride : 0, 0.0f);
  std::vector<float> dfsq(npar > 0 ? out.stride : 0, 0.0f);
  for (int j = 0; j < n; ++j) {
    // The phase's reflections lie downward from first_integrated, so reading order walks k down.
    const int k = first - j;
    Reflection& r = list.refl[static_cast<size_t>(k)];
    // Cleared for each reflection so that no derivative of the previous reflection remains.
    std::fill(dfsq.begin(), dfsq.end(), 0.0f);
    structure_factor(store, models, k, std::span<float>(dfsq));
    r.CorrK = set.IntDataType == 2 ? r.CorrFactor : 1.0f;
    const ParamSlot& scale = ph.slot[static_cast<size_t>(scale_slot(r.ScaleGroup))];
    const float s = scale.value;
    IntensityTerm& t = out.terms[static_cast<size_t>(j)];
    t.F2obs = r.F2obs;
    t.SigF2 = r.SigF2;
    // Scale 2, CorrK 1.5 and FsqRaw 100 give Icalc 300.
    t.Icalc = s * r.CorrK * r.FsqRaw;
    if (npar <= 0) continue;
    float* row = out.rows.data() + static_cast<size_t>(j) * out.stride;
    for (int p = 1; p <= npar; ++p) row[p] = s * r.CorrK * dfsq[static_cast<size_t>(p)];
    // The scale's own derivative: with Mult 1, the example above adds CorrK FsqRaw = 150 to its
    // parameter's column.
    if (scale.ParNo >= 1 && scale.ParNo <= npar)
      row[scale.ParNo] += scale.Mult * r.CorrK * r.FsqRaw;
  }
}

IntensityWeighting integrated_weighting(const ModelStore& store, int phase) {
  const Phase& ph = store.job->phases[static_cast<size_t>(phase)];
  IntensityWeighting w;
  w.Iwg = store.job->settings.Iwg;
  w.RMua = ph.RMua;
  w.RMub = ph.RMub;
  w.RMuc = ph.RMuc;
  w.Chi2 = store.job->reflections.integrated[static_cast<size_t>(phase)].Chi2Intens;
  return w;
}

void accumulate_integrated_intensities(ModelStore& store, StructureModels& models) {
  NormalEquations& ne = store.job->normal;
  const int nph = std::clamp(store.job->settings.Nph, 1, NPHT);
  IntegratedTerms t;
  for (int p = 1; p <= nph; ++p) {
    if (std::abs(store.job->phases[static_cast<size_t>(p)].Irf) != 4) continue;
    integrated_terms(store, models, p, ne.NPAR, t);
    accumulate_intensity_observations(t.terms, t.rows, t.stride, integrated_weighting(store, p),
                                      ne);
  }
}

}  // namespace kestovar
