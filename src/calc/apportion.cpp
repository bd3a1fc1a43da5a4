/*
 * Walks the points of the last pattern pass that carry Bragg contributions and, for each one, the
 * reflections whose peaks reach it. That one walk feeds two things: the per-reflection apportion
 * sums, and one phase's Bragg values at each point. Sums already formed by the pass are reused.
 * The remaining functions turn a reflection's sums and its J Lp into Icalc, Iobs and Sigma.
 */
#include "calc/apportion.h"

#include <algorithm>
#include <cmath>

#include "calc/contribution_index.h"
#include "calc/point_stage.h"
#include "model/model_store.h"

namespace kestovar {

namespace {

// Calls visit(i, k, pd, pt, y) for every point with Bragg contributions and every reflection
// whose peak reaches it.
template <class Visit>
void visit_pattern(ModelStore& store, PatternWork& w, Visit&& visit) {
  const Pattern& p = store.pattern();
  AxialCache axial;
  // Points are 1-based, so X, Contrib and the other arrays have an unused entry 0.
  for (int i = 1; i <= p.NPTS; ++i) {
    const int code = p.Contrib[static_cast<size_t>(i)];
    if (code == CONTRIB_EXCLUDED) continue;
    const ContribRange r = unpack_contrib(code);
    // A zero first or last reflection in the decoded range means no reflection reaches the point.
    if (r.first == 0 || r.last == 0) continue;
    // One AxialCache is kept across the whole walk rather than rebuilt per point.
    visit_point(
        w, axial, p.X[static_cast<size_t>(i)], r.first, r.last,
        [&](int k, const PeakData& pd, const PeakPoint& pt, float y) { visit(i, k, pd, pt, y); });
  }
}

}  // namespace

float apportion_step(const Pattern& p, int i) {
  const size_t u = static_cast<size_t>(i);
  if (i < p.NPTS) return p.X[u + 1] - p.X[u];
  // The last point uses the step before it, and a pattern of one point falls back to the nominal
  // Step. For example, X[5]=20.00 and X[6]=20.02 give 0.02 for i=5.
  if (p.NPTS > 1) return p.X[u] - p.X[u - 1];
  return p.Step;
}

void apportion_sums(ModelStore& store, PatternWork& w, std::vector<ApportionSums>& sums) {
  const Pattern& p = store.pattern();
  const size_t n = static_cast<size_t>(store.job->reflections.profile_total()) + 1;
  // The copy from the pass is taken only when it is flagged ready and its size matches the current
  // profile total. Otherwise the sums are rebuilt from zero.
  if (w.apportion_ready && w.apportion.size() == n) {
    sums = w.apportion;
    return;
  }
  sums.assign(n, ApportionSums{});
  visit_pattern(store, w, [&](int i, int k, const PeakData&, const PeakPoint& pt, float) {
    const size_t u = static_cast<size_t>(i);
    add_apportion_term(sums[static_cast<size_t>(k)],
                       static_cast<double>(apportion_step(p, i)) * pt.shape,
                       static_cast<double>(p.Yobs[u]) - p.Backg[u], p.Ycalc[u], p.Variance[u]);
  });
}

ApportionedIntensity apportioned_intensity(const ApportionSums& s, float f) {
  // A comparison that fails also catches NaN, so a negative or NaN So becomes 1e-8 and Iobs stays
  // positive.
  double sc = std::fabs(s.Sc), so = s.So;
  if (!(so > 1.0e-8)) so = 1.0e-8;
  if (!(sc > 1.0e-8)) sc = 1.0e-8;
  const double fa = std::fabs(static_cast<double>(f));
  ApportionedIntensity a;
  a.Icalc = static_cast<float>(fa * sc);
  a.Iobs = static_cast<float>(fa * so);
  a.Sigma = static_cast<float>(fa * std::sqrt(std::fabs(s.Sv)));
  return a;
}

float reflection_intensity(const PatternWork& work, int k) {
  const PeakData& pd = work.peaks[static_cast<size_t>(k)];
  return pd.J * pd.Lp;
}

void phase_contribution(ModelStore& store, PatternWork& work, int phase, std::vector<float>& c) {
  // Points without contributions of the phase keep 0.
  c.assign(static_cast<size_t>(store.pattern().NPTS) + 1, 0.0f);
  // Unlike apportion_sums, this is always recomputed from the walk.
  visit_pattern(store, work, [&](int i, int, const PeakData& pd, const PeakPoint&, float y) {
    if (pd.phase == phase) c[static_cast<size_t>(i)] += y;
  });
}

}  // namespace kestovar
