/*
 * Gives the reflections of profile-matching phases their |F|^2 from the observed pattern.
 * start_matching_intensities picks the phases to start and sets their intensities equal. It runs
 * one pattern pass to scale them so that the calculated peaks hold the net counts the other phases
 * leave. It then apportions the observed counts once, passing each reflection's share through a
 * MatchingIntensities made fresh for each phase. take keeps the first reflection seen for each (h,
 * k, l, vector), and later ones copy its value.
 */
#include "calc/matching_intensities.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/messages.h"
#include "calc/pattern_calculation.h"
#include "calc/pattern_work.h"
#include "lsq/reliability.h"
#include "model/model_store.h"
#include "model/slots.h"

namespace kestovar {

void MatchingIntensities::take(ReflectionList& list, int k, double iobs, double scale) {
  Reflection& r = list.refl[static_cast<size_t>(k)];
  const ReflectionCode code = unpack_reflection_code(r.Code);
  // emplace inserts only for a key not seen before; otherwise `at` points to the earlier
  // reflection's number.
  const auto [at, inserted] = first_.emplace(std::make_tuple(code.h, code.k, code.l, r.Ivk), k);
  if (!inserted) {
    // The repeat copies whatever the first reflection holds, including a value left unchanged
    // because its divisor was 0.
    r.FsqRaw = list.refl[static_cast<size_t>(at->second)].FsqRaw;
    return;
  }
  // For example, iobs 500, scale 2, LpMult 5 and CorrK 1 give |F|^2 = 500 / 10 = 50; a zero
  // divisor leaves FsqRaw as it was.
  const double d = scale * r.LpMult * r.CorrK;
  if (d != 0.0) r.FsqRaw = static_cast<float>(iobs / d);
}

namespace {

// Sets the |F|^2 of every profile reflection of the phases marked in `start` to `value` times
// what it holds (value alone when `scale_only` is false).
void set_fsq(ReflectionList& list, const std::vector<char>& start, float value, bool scale_only) {
  for (int k = 1; k <= list.profile_total(); ++k) {
    Reflection& r = list.refl[static_cast<size_t>(k)];
    const int p = unpack_reflection_code(r.Code).phase;
    // Phases outside the `start` vector or not marked in it keep their values.
    if (p < 1 || static_cast<size_t>(p) >= start.size() || !start[static_cast<size_t>(p)]) continue;
    r.FsqRaw = scale_only ? r.FsqRaw * value : value;
  }
}

}  // namespace

std::vector<int> start_matching_intensities(ModelStore& store, PatternWork& work) {
  const RunSettings& s = store.settings();
  ReflectionList& list = store.job->reflections;
  const int nph = std::clamp(s.Nph, 1, NPHT);
  const int nref = list.profile_total();

  // The phases to start: profile matching, reflections of their own, every |F|^2 0.
  std::vector<char> start(static_cast<size_t>(nph) + 1, 0), given(start.size(), 0);
  for (int p = 1; p <= nph; ++p) {
    const Phase& ph = store.phase(p);
    start[static_cast<size_t>(p)] = std::abs(ph.Jbt) == 2 && std::abs(ph.Irf) != 4;
  }
  for (int k = 1; k <= nref; ++k) {
    const Reflection& r = list.refl[static_cast<size_t>(k)];
    const int p = unpack_reflection_code(r.Code).phase;
    if (p < 1 || p > nph) continue;
    if (r.FsqRaw != 0.0f) given[static_cast<size_t>(p)] = 1;
  }
  std::vector<int> started;
  for (int p = 1; p <= nph; ++p) {
    // A phase with even one nonzero |F|^2 counts as given and is not started.
    if (!start[static_cast<size_t>(p)] || given[static_cast<size_t>(p)]) {
      start[static_cast<size_t>(p)] = 0;
      continue;
    }
    started.push_back(p);
  }
  if (started.empty()) return started;

  // Equal intensities, then the one value that puts the net observed counts not taken by the
  // other phases into the started ones: the areas are sums over the points of the pattern.
  set_fsq(list, start, 1.0f, false);
  calculate_pattern(store, work, {.cycle = 1, .normal_equations = false});
  const Pattern& pat = store.pattern();
  std::vector<float> part;
  double net = 0.0, calc_started = 0.0, calc_all = 0.0;
  for (int i = 1; i <= pat.NPTS; ++i) {
    const size_t u = static_cast<size_t>(i);
    if (pat.Contrib[u] == CONTRIB_EXCLUDED) continue;
    const double step = apportion_step(pat, i);
    net += (static_cast<double>(pat.Yobs[u]) - pat.Backg[u]) * step;
    calc_all += static_cast<double>(pat.Ycalc[u]) * step;
  }
  for (const int p : started) {
    phase_contribution(store, work, p, part);
    for (int i = 1; i <= pat.NPTS; ++i) {
      const size_t u = static_cast<size_t>(i);
      if (pat.Contrib[u] != CONTRIB_EXCLUDED) calc_started += part[u] * apportion_step(pat, i);
    }
  }
  // Example: net 1000, all phases 300 and started phases 100 (each |F|^2 at 1) leave 1000 - 200 =
  // 800 counts, so the value is 8. With calc_started 0 the value is not finite and the equal
  // values of 1 stay.
  const double value = (net - (calc_all - calc_started)) / calc_started;
  if (std::isfinite(value) && value > 0.0) {
    set_fsq(list, start, static_cast<float>(value), true);
    calculate_pattern(store, work, {.cycle = 1, .normal_equations = false});
  }

  // One partition of the observed pattern.
  std::vector<ApportionSums> sums;
  apportion_sums(store, work, sums);
  // The sums are indexed from 1, so only reflections that have a sum entry are taken.
  const int n = std::min(nref, static_cast<int>(sums.size()) - 1);
  for (const int p : started) {
    const double scale = store.phase(p).slot[phase_slot::SCALE].value;
    // A new object per phase keeps the first-reflection map from linking reflections of different
    // phases.
    MatchingIntensities take;
    for (int k = 1; k <= n; ++k) {
      if (unpack_reflection_code(list.refl[static_cast<size_t>(k)].Code).phase != p) continue;
      const ApportionSums& a = sums[static_cast<size_t>(k)];
      take.take(list, k, apportioned_intensities(reflection_intensity(work, k), a.So, a.Sc).Iobs,
                scale);
    }
    const std::string line = " => Phase " + std::to_string(p) +
                             ": profile matching without intensities starts from equal ones";
    show_message(store, line);
    write_unit(store, unit::OUT, line);
  }
  return started;
}

}  // namespace kestovar
