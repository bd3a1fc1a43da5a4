#include "calc/pattern_calculation.h"

#include <algorithm>
#include <cstdlib>

#include "base/interrupt.h"
#include "base/messages.h"
#include "calc/apportion.h"
#include "calc/contribution_index.h"
#include "calc/dspacing_stage.h"
#include "calc/pattern_work.h"
#include "calc/point_stage.h"
#include "calc/reflection_stage.h"
#include "calc/value_checks.h"
#include "controlfile/instrument_values.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

void check_data_kind(ModelStore& store) {
  const int uni = store.settings().Uni;
  if (uni >= 0 && uni <= 2) return;
  show_message(store, " => Patterns with abscissas in Q or S (Uni" + text::fmt_i(uni, 2) +
                          ") cannot be calculated: 2theta (Uni 0), time of flight (Uni 1) and "
                          "energy (Uni 2) can");
  stop_box(store, " Pattern calculation for this kind of data not available in this version");
}

// Reads what the pass needs once and sizes the work the first time.
void begin_pass(ModelStore& store, PatternWork& w, bool derivatives) {
  const RunSettings& s = store.settings();
  const int nph = std::clamp(s.Nph, 1, NPHT);
  w.NPAR = derivatives ? std::min(s.NPAR, MSZ) : 0;
  w.derivatives = derivatives && w.NPAR > 0;

  const InstrumentValues inst = instrument_values(s);
  w.instrument.lambda = {0.0f, inst.Lambda1, inst.Lambda2};
  // A refined wavelength replaces both (one wavelength).
  const ParamSlot& refined_lambda = s.Global[global_slot::LAMBDA];
  if (refined_lambda.ParNo != 0 && refined_lambda.value > 0.01f)
    w.instrument.lambda = {0.0f, refined_lambda.value, refined_lambda.value};
  w.instrument.Zero = inst.Zero;
  w.instrument.Sycos = inst.Sycos;
  w.instrument.Sysin = inst.Sysin;
  w.instrument.AsyLim = inst.AsyLim;
  w.instrument.AsyMode = inst.AsyMode;
  w.instrument.K = strain_scale(s.Uni, s.Global[global_slot::SHIFT1].value);
  w.instrument.Uni = s.Uni;
  w.instrument.Dtt1 = inst.Dtt1;
  w.instrument.Dtt2 = inst.Dtt2;
  w.instrument.DttInv = inst.DttInv;
  w.corrections = correction_settings(s);
  w.numerical = numerical_profile(s);
  w.Wdt2 = s.Wdt * s.Wdt;
  check_orientation_model(store, s.Nor);

  read_structure_models(store, *store.job, w.structure);
  size_t stride = 0;
  for (int ph = 1; ph <= nph; ++ph) {
    PhaseProfile& p = w.profiles[static_cast<size_t>(ph)];
    p = phase_profile(store, ph);
    check_profile_code(store, p.code);
    check_dspacing_profile(store, s.Uni, p.code);
    PhaseLayout& layout = w.layouts[static_cast<size_t>(ph)];
    if (!w.derivatives) {
      layout = PhaseLayout{};
      continue;
    }
    std::vector<int> atoms;
    for (const RefinedValue& v : w.structure.phase[static_cast<size_t>(ph)].refined)
      atoms.push_back(v.ParNo);
    build_phase_layout(layout_input(store, ph, p, atoms), layout);
    stride = std::max(stride, layout.columns.size());
  }

  if (w.peaks.size() < static_cast<size_t>(IRS) + 1) w.peaks.resize(static_cast<size_t>(IRS) + 1);
  for (PeakData& pd : w.peaks) pd.active = false;
  w.ring_owner.assign(static_cast<size_t>(NOV), 0);
  w.ring_stride = static_cast<int>(stride);
  if (w.ring.size() < static_cast<size_t>(NOV) * stride)
    w.ring.resize(static_cast<size_t>(NOV) * stride);
  const size_t npar = static_cast<size_t>(w.NPAR) + 1;
  if (w.D.size() < npar) {
    w.D.assign(npar, 0.0f);
    w.dfsq.assign(npar, 0.0f);
    w.mark.assign(npar, 0);
    w.touched.assign(npar + NGL, 0);
    w.stamp = 0;
  }
  w.dfsq.resize(npar);
  w.column_sums.resize(static_cast<size_t>(NPHT + 1) * stride);
  w.point_reflections.resize(static_cast<size_t>(NOV));
  w.point_shapes.resize(static_cast<size_t>(NOV));
  w.apportion_ready = false;
  w.block = NormalBlock{};
  w.axial.clear();
}

// Pairs every reflection of the second wavelength with the reflection of the first wavelength of
// the same phase, indices and propagation vector (the structure factor is the same), for the
// reflection order of this pass. Only phases with a structure factor of their own take part.
void match_wavelength_mates(ModelStore& store, PatternWork& w, int nref) {
  const ReflectionList& list = store.job->reflections;
  w.mate.assign(static_cast<size_t>(nref) + 1, 0);
  w.kept_at.assign(static_cast<size_t>(nref) + 1, -1);
  w.kept_ready.assign(static_cast<size_t>(nref) + 1, 0);
  if (nref == 0) return;
  std::vector<std::pair<long long, int>> first;  // key of the reflection, its number
  auto key = [](const ReflectionCode& c, int ivk) {
    return static_cast<long long>(pack_reflection_code(c.phase, 1, c.h, c.k, c.l)) * 64 + ivk;
  };
  auto computed = [&](int phase) {
    return !is_pattern_matching_job(store.job->phases[static_cast<size_t>(phase)].Jbt);
  };
  bool second = false;
  for (int k = 1; k <= nref; ++k) {
    const Reflection& r = list.refl[static_cast<size_t>(k)];
    const ReflectionCode c = unpack_reflection_code(r.Code);
    if (!computed(c.phase)) continue;
    if (c.wavelength == 1) first.emplace_back(key(c, r.Ivk), k);
    second = second || c.wavelength == 2;
  }
  if (!second) return;
  std::sort(first.begin(), first.end());
  int kept = 0;
  for (int k = 1; k <= nref; ++k) {
    const Reflection& r = list.refl[static_cast<size_t>(k)];
    const ReflectionCode c = unpack_reflection_code(r.Code);
    if (c.wavelength != 2 || !computed(c.phase)) continue;
    const std::pair<long long, int> probe{key(c, r.Ivk), 0};
    const auto it = std::lower_bound(first.begin(), first.end(), probe);
    if (it == first.end() || it->first != probe.first || it->second > k) continue;
    w.mate[static_cast<size_t>(k)] = it->second;
    if (w.kept_at[static_cast<size_t>(it->second)] < 0)
      w.kept_at[static_cast<size_t>(it->second)] = kept++;
  }
  const size_t stride = static_cast<size_t>(w.NPAR) + 1;
  if (w.kept_dfsq.size() < static_cast<size_t>(kept) * stride)
    w.kept_dfsq.resize(static_cast<size_t>(kept) * stride);
  w.kept_dQ.assign(static_cast<size_t>(nref) + 1, 0.0f);
}

// The share of point i in the apportioning sums of the reflections that reach it (as
// apportion_sums forms them after a pass).
void add_apportion_terms(const Pattern& p, int i, PatternWork& w) {
  const size_t u = static_cast<size_t>(i);
  const double step = apportion_step(p, i);
  const double net = static_cast<double>(p.Yobs[u]) - p.Backg[u];
  for (int j = 0; j < w.point_count; ++j)
    add_apportion_term(
        w.apportion[static_cast<size_t>(w.point_reflections[static_cast<size_t>(j)])],
        step * w.point_shapes[static_cast<size_t>(j)], net, p.Ycalc[u], p.Variance[u]);
}

}  // namespace

void calculate_pattern(ModelStore& store, PatternWork& w, const PatternOptions& options) {
  check_interrupt(store);
  check_data_kind(store);
  const RunSettings& s = store.settings();
  Pattern& p = store.pattern();
  const bool refinement = std::abs(s.Job) < 2;
  begin_pass(store, w, refinement && options.normal_equations);
  const int nref = store.job->reflections.profile_total();

  if (w.passes == 0 || options.cycle <= 1 || s.Ias == 1) {
    for (int k = 1; k <= nref; ++k) prepare_reflection_widths(store, w, k);
    show_message(store, " Ordering reflections contributing to each point");
    order_contributions(store);
  }
  ++w.passes;
  match_wavelength_mates(store, w, options.wavelength_mates ? nref : 0);

  w.background = prepare_background(store);
  w.polynomial_background = is_polynomial_background(w.background.kind);
  show_message(store, " Calculation of Yi for all points + Normal Matrix & Vector...");
  if (w.derivatives) store.job->normal.reset(w.NPAR);

  std::fill(p.Ycalc.begin(), p.Ycalc.end(), 0.0f);
  w.apportion.assign(static_cast<size_t>(nref) + 1, ApportionSums{});
  w.used_points = w.bragg_points = 0;
  int next = 1;
  for (int i = 1; i <= p.NPTS; ++i) {
    const int code = p.Contrib[static_cast<size_t>(i)];
    if (code == CONTRIB_EXCLUDED) continue;
    ++w.used_points;
    const ContribRange r = unpack_contrib(code);
    if (r.first == 0 || r.last == 0) {
      if (w.polynomial_background) calculate_point(store, w, i, 0, 0, refinement);
      check_point_value(store, i);
      continue;
    }
    ++w.bragg_points;
    for (; next <= r.last; ++next) prepare_reflection(store, w, next);
    calculate_point(store, w, i, r.first, r.last, refinement);
    check_point_value(store, i);
    add_apportion_terms(p, i, w);
  }
  w.apportion_ready = true;
  if (w.derivatives) flush_normal_block(w.block, store.job->normal);
  // Reflections that no point reached still get their structure factors and widths.
  const bool derivatives = w.derivatives;
  w.derivatives = false;
  for (; next <= nref; ++next) prepare_reflection(store, w, next);
  w.derivatives = derivatives;
}

bool pattern_calculated(const PatternWork& work) {
  return work.passes > 0;
}

}  // namespace kestovar
