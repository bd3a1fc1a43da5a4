#include "calc/pattern_calculation.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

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
  w.ring_stride = static_cast<int>(stride);
  const size_t slots = static_cast<size_t>(store.job->reflections.profile_total()) + 1;
  if (w.ring.size() < slots * stride) w.ring.resize(slots * stride);
  w.dfsq.resize(static_cast<size_t>(w.NPAR) + 1);
  w.apportion_ready = false;
  w.threads = store.run.Threads > 0
                  ? store.run.Threads
                  : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Sizes the scratch of `nparts` parts for the pass and empties their sums.
void begin_parts(PatternWork& w, NormalEquations& normal, int nparts, int nref) {
  const size_t npar = static_cast<size_t>(w.NPAR) + 1;
  const size_t stride = static_cast<size_t>(w.ring_stride);
  w.parts.resize(static_cast<size_t>(nparts));
  for (size_t j = 0; j < w.parts.size(); ++j) {
    PointScratch& part = w.parts[j];
    if (part.D.size() < npar) {
      part.D.assign(npar, 0.0f);
      part.mark.assign(npar, 0);
      part.touched.assign(npar + NGL, 0);
      part.stamp = 0;
    }
    part.column_sums.resize(static_cast<size_t>(NPHT + 1) * stride);
    part.point_reflections.resize(static_cast<size_t>(NOV));
    part.point_shapes.resize(static_cast<size_t>(NOV));
    part.block = NormalBlock{};
    part.axial.clear();
    for (std::vector<float>* v : {&part.plain_x, &part.plain_z2, &part.plain_eg, &part.plain_eb,
                                  &part.plain_y, &part.plain_shape, &part.plain_on})
      v->resize(kPlainStride);
    part.plain_list.resize(kPlainStride);
    part.plain_sub.resize(kPlainStride);
    // The channels a plain peak has not stay 0.
    if (part.plain_g.size() != static_cast<size_t>(CH_COUNT) * kPlainStride)
      part.plain_g.assign(static_cast<size_t>(CH_COUNT) * kPlainStride, 0.0f);
    if (j == 0) {
      part.normal = &normal;
      part.apportion = &w.apportion;
      continue;
    }
    if (w.derivatives) part.own_normal.reset(w.NPAR);
    part.own_apportion.assign(static_cast<size_t>(nref) + 1, ApportionSums{});
    part.normal = &part.own_normal;
    part.apportion = &part.own_apportion;
  }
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
void add_apportion_terms(const Pattern& p, int i, PointScratch& part) {
  const size_t u = static_cast<size_t>(i);
  const double step = apportion_step(p, i);
  const double net = static_cast<double>(p.Yobs[u]) - p.Backg[u];
  std::vector<ApportionSums>& sums = *part.apportion;
  for (int j = 0; j < part.point_count; ++j)
    add_apportion_term(sums[static_cast<size_t>(part.point_reflections[static_cast<size_t>(j)])],
                       step * part.point_shapes[static_cast<size_t>(j)], net, p.Ycalc[u],
                       p.Variance[u]);
}

// The points of a part: first..last (1-based, inclusive).
struct PointRange {
  int first = 1, last = 0;
};

// A pass spreads its points over up to kMaxParts parts of about equal work (a point costs one
// plus the reflections listed for it), each of at least kMinPartWork, so that a small pattern
// stays one part.
constexpr int kMaxParts = 4;
constexpr long long kMinPartWork = 20000;

// The parts of the points of the pattern, from the contribution index alone.
std::vector<PointRange> point_parts(const Pattern& p) {
  std::vector<long long> work(static_cast<size_t>(p.NPTS) + 1, 0);
  long long total = 0;
  for (int i = 1; i <= p.NPTS; ++i) {
    const int code = p.Contrib[static_cast<size_t>(i)];
    if (code == CONTRIB_EXCLUDED) continue;
    const ContribRange r = unpack_contrib(code);
    total += 1 + (r.first > 0 && r.last >= r.first ? r.last - r.first + 1 : 0);
    work[static_cast<size_t>(i)] = total;
  }
  const int nparts = static_cast<int>(std::clamp<long long>(total / kMinPartWork, 1, kMaxParts));
  std::vector<PointRange> parts(static_cast<size_t>(nparts));
  int i = 1;
  for (int j = 0; j < nparts; ++j) {
    PointRange& range = parts[static_cast<size_t>(j)];
    range.first = i;
    const long long end = total * (j + 1) / nparts;
    while (i <= p.NPTS && (j == nparts - 1 || work[static_cast<size_t>(i)] <= end ||
                           p.Contrib[static_cast<size_t>(i)] == CONTRIB_EXCLUDED))
      ++i;
    range.last = i - 1;
  }
  return parts;
}

// The points of one part: Ycalc (and Variance with Iwg 1), the part's share of the normal
// equations and of the apportioning sums.
void calculate_part(ModelStore& store, const PatternWork& w, PointScratch& part,
                    const PointRange& range, bool refinement) {
  const Pattern& p = store.pattern();
  for (int i = range.first; i <= range.last; ++i) {
    const int code = p.Contrib[static_cast<size_t>(i)];
    if (code == CONTRIB_EXCLUDED) continue;
    const ContribRange r = unpack_contrib(code);
    if (r.first == 0 || r.last == 0) {
      if (w.polynomial_background) calculate_point(store, w, part, i, 0, 0, refinement);
      continue;
    }
    calculate_point(store, w, part, i, r.first, r.last, refinement);
    add_apportion_terms(p, i, part);
  }
  if (w.derivatives) flush_normal_block(part.block, *part.normal);
}

// Calculates the parts, on up to w.threads threads (the calling one among them).
void calculate_parts(ModelStore& store, PatternWork& w, const std::vector<PointRange>& ranges,
                     bool refinement) {
  const int nparts = static_cast<int>(ranges.size());
  std::atomic<int> next{0};
  auto run = [&] {
    for (int j = next++; j < nparts; j = next++)
      calculate_part(store, w, w.parts[static_cast<size_t>(j)], ranges[static_cast<size_t>(j)],
                     refinement);
  };
  const int helpers = std::min(w.threads, nparts) - 1;
  if (helpers <= 0) return run();
  std::vector<std::exception_ptr> failed(static_cast<size_t>(helpers));
  std::vector<std::thread> threads;
  threads.reserve(static_cast<size_t>(helpers));
  for (int t = 0; t < helpers; ++t)
    threads.emplace_back([&run, &failed, t] {
      try {
        run();
      } catch (...) {
        failed[static_cast<size_t>(t)] = std::current_exception();
      }
    });
  std::exception_ptr own;
  try {
    run();
  } catch (...) {
    own = std::current_exception();
  }
  for (std::thread& t : threads) t.join();
  if (own) std::rethrow_exception(own);
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
}

// Adds the sums of the parts after the first to those of the job, part after part.
void add_part_sums(PatternWork& w, NormalEquations& normal) {
  for (size_t j = 1; j < w.parts.size(); ++j) {
    const PointScratch& part = w.parts[j];
    if (w.derivatives) {
      for (int a = 1; a <= w.NPAR; ++a) {
        normal.vector[static_cast<size_t>(a)] += part.own_normal.vector[static_cast<size_t>(a)];
        for (int b = a; b <= w.NPAR; ++b) normal.at(a, b) += part.own_normal.at(a, b);
      }
    }
    for (size_t k = 1; k < w.apportion.size(); ++k) {
      const ApportionSums& s = part.own_apportion[k];
      ApportionSums& t = w.apportion[k];
      t.Sc += s.Sc;
      t.So += s.So;
      t.Sv += s.Sv;
    }
  }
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

  // Every reflection is prepared first, in increasing order (a reflection of the second
  // wavelength takes what its mate of the first left); those beyond the last one a point lists
  // get their structure factors and widths without derivatives.
  int reached = 0;
  w.used_points = w.bragg_points = 0;
  for (int i = 1; i <= p.NPTS; ++i) {
    const int code = p.Contrib[static_cast<size_t>(i)];
    if (code == CONTRIB_EXCLUDED) continue;
    ++w.used_points;
    const ContribRange r = unpack_contrib(code);
    if (r.first == 0 || r.last == 0) continue;
    ++w.bragg_points;
    reached = std::max(reached, r.last);
  }
  reached = std::min(reached, nref);
  for (int k = 1; k <= reached; ++k) prepare_reflection(store, w, k);
  const bool derivatives = w.derivatives;
  w.derivatives = false;
  for (int k = reached + 1; k <= nref; ++k) prepare_reflection(store, w, k);
  w.derivatives = derivatives;
  prepare_plain_peaks(w, nref);

  const std::vector<PointRange> ranges = point_parts(p);
  begin_parts(w, store.job->normal, static_cast<int>(ranges.size()), nref);
  calculate_parts(store, w, ranges, refinement);
  for (int i = 1; i <= p.NPTS; ++i)
    if (p.Contrib[static_cast<size_t>(i)] != CONTRIB_EXCLUDED) check_point_value(store, i);
  add_part_sums(w, store.job->normal);
  w.apportion_ready = true;
}

bool pattern_calculated(const PatternWork& work) {
  return work.passes > 0;
}

}  // namespace kestovar
