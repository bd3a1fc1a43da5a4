#include "calc/point_stage.h"

#include <algorithm>
#include <cmath>

#include "calc/dspacing_stage.h"
#include "model/model_store.h"
#include "model/normal_equations.h"
#include "profile/asymmetry.h"

namespace kestovar {

PeakPoint other_peak_point(const PeakData& pd, float delta, const NumericalProfile& numerical,
                           const AxialWeights* axial) {
  if (pd.tof) return tof_peak_point(pd, delta);
  PeakPoint pt;
  float multi_dasy = 0.0f;  // d ln Omega / d Asy1 of the five-term integration
  if ((pd.code == PROFILE_PSEUDO_VOIGT || pd.tch) && !pd.multi && !axial) {
    point_detail::pseudo_voigt_point(delta, pd.H, pd.eta, pt);
  } else {
    ProfileValue v;
    if (pd.multi) {
      v = multi_term_profile(delta, pd.H, pd.eta, pd.asy[0], pd.inv_tan_2t);
    } else if (axial) {
      v = axial_pv_sum(*axial, delta, pd.H, pd.eta);
    } else {
      PeakArgs a;
      a.delta = delta;
      a.H = pd.H;
      a.eta = pd.eta;
      a.HR = pd.HR;
      a.etaR = pd.etaR;
      a.T = pd.P;
      a.w1 = pd.w1;
      a.w2 = pd.w2;
      a.side = pd.side;
      v = profile_value(pd.code, a, pd.pearson, numerical);
    }
    pt.shape = v.omega;
    pt.dpos = v.dpos;
    pt.dH = v.dH;
    pt.dHR = v.dHR;
    pt.deta = v.dshape;
    pt.detaR = v.dshapeR;
    pt.dw1 = v.dw1;
    pt.dw2 = v.dw2;
    pt.dside = v.dside;
    pt.dSL = v.dSL;
    pt.dDL = v.dDL;
    multi_dasy = v.dasy;
  }
  if (pd.multi) {
    // s = Asy1 cot(2theta); dasy = d ln/ds cot(2theta).
    pt.dasy[0] = multi_dasy;
    const float csc2_2t = 1.0f + pd.inv_tan_2t * pd.inv_tan_2t;
    if (std::fabs(pd.inv_tan_2t) > 1.0e-6f)
      pt.dth = multi_dasy / pd.inv_tan_2t * pd.asy[0] * (-2.0f * csc2_2t);
  }
  if (pd.berar) point_detail::apply_berar(pd, delta, pt);
  return pt;
}

const AxialWeights& axial_weights_of(const PatternWork& work, AxialCache& c, int k) {
  if (c.weights.empty()) c.weights.resize(AxialCache::SLOTS);
  const size_t s = static_cast<size_t>(k % AxialCache::SLOTS);
  if (c.owner[s] != k) {
    const PeakData& pd = work.peaks[static_cast<size_t>(k)];
    axial_weights(pd.P, pd.SL, pd.DL, pd.axial, c.weights[s]);
    c.owner[s] = k;
  }
  return c.weights[s];
}

void flush_normal_block(NormalBlock& block, NormalEquations& ne) {
  if (block.empty) return;
  const int n = block.n;
  for (int j = 0; j < n; ++j) {
    const int p = block.set[static_cast<size_t>(j)];
    ne.vector[static_cast<size_t>(p)] += block.b[static_cast<size_t>(j)];
    const double* row = block.a.data() + static_cast<size_t>(j) * static_cast<size_t>(n);
    for (int l = j; l < n; ++l) {
      const int q = block.set[static_cast<size_t>(l)];
      (p <= q ? ne.at(p, q) : ne.at(q, p)) += row[l];
    }
  }
  block.empty = true;
}

namespace {

// Built for AVX2 as well where the processor has it, the version chosen by the loader; not
// under ThreadSanitizer, whose runtime is not ready when the loader makes that choice.
#if defined(__SANITIZE_THREAD__)
#define KESTOVAR_AVX2_CLONES
#else
#define KESTOVAR_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// b += g r and the rows j of a (columns j..n-1) += g_j d, g = w d: the innermost loop of the
// pass (the same operations in the same order in both versions, four at a time with AVX2; no
// fused multiply-add, so the sums are the same).
KESTOVAR_AVX2_CLONES void rank_one_update(double* a, double* b, const double* d, int n, double r,
                                          double w) {
  for (int j = 0; j < n; ++j) {
    const double g = d[j] * w;
    b[j] += g * r;
    double* row = a + static_cast<size_t>(j) * static_cast<size_t>(n);
    for (int l = j; l < n; ++l) row[l] += g * d[l];
  }
}

}  // namespace

void accumulate_normal_equations(NormalBlock& block, NormalEquations& ne, const float* D,
                                 const int* touched, int n, double r, double w) {
  // A point that touches another set of parameters than the block ends the block.
  bool same = n == block.n;
  for (int j = 0; same && j < n; ++j) same = touched[j] == block.set[static_cast<size_t>(j)];
  if (!same) {
    flush_normal_block(block, ne);
    block.n = n;
    block.set.assign(touched, touched + n);
    block.a.assign(static_cast<size_t>(n) * static_cast<size_t>(n), 0.0);
    block.b.assign(static_cast<size_t>(n), 0.0);
    block.d.resize(static_cast<size_t>(n));
  } else if (block.empty) {
    std::fill(block.a.begin(), block.a.end(), 0.0);
    std::fill(block.b.begin(), block.b.end(), 0.0);
  }
  block.empty = false;
  double* d = block.d.data();
  for (int j = 0; j < n; ++j) d[j] = D[touched[j]];
  rank_one_update(block.a.data(), block.b.data(), d, n, r, w);
}

namespace {

// Marks parameter p as touched at the current point (its derivative starts from 0).
inline void touch(PointScratch& part, int p, int& n) {
  if (part.mark[static_cast<size_t>(p)] == part.stamp) return;
  part.mark[static_cast<size_t>(p)] = part.stamp;
  part.touched[static_cast<size_t>(n++)] = p;
  part.D[static_cast<size_t>(p)] = 0.0f;
}

}  // namespace

PointOutcome calculate_point(ModelStore& store, const PatternWork& work, PointScratch& part, int i,
                             int first, int last, bool accumulate) {
  Pattern& p = store.pattern();
  const float x = p.X[static_cast<size_t>(i)];
  PointOutcome out;
  const bool deriv = work.derivatives;
  if (deriv && ++part.stamp == 0) {
    std::fill(part.mark.begin(), part.mark.end(), 0);
    part.stamp = 1;
  }
  int n = 0;
  float* D = part.D.data();
  std::array<float, CH_COUNT> g{};
  // The derivative columns of each phase are summed over the reflections of the point first,
  // then added to the point derivative vector once, phase after phase.
  unsigned phases = 0;
  part.point_count = 0;
  auto visit = [&](int k, const PeakData& pd, const PeakPoint& pt, float y) {
    if (part.point_count < NOV) {
      part.point_reflections[static_cast<size_t>(part.point_count)] = k;
      part.point_shapes[static_cast<size_t>(part.point_count++)] = pt.shape;
    }
    if (!deriv) return;
    const PhaseLayout& layout = work.layouts[pd.phase];
    const size_t ncols = layout.columns.size();
    if (ncols == 0) return;
    float* sums = part.column_sums.data() +
                  static_cast<size_t>(pd.phase) * static_cast<size_t>(work.ring_stride);
    if (!(phases & (1u << pd.phase))) {
      phases |= 1u << pd.phase;
      std::fill(sums, sums + ncols, 0.0f);
    }
    channel_factors(pd, pt, y, g);
    const float* slot = ring_slot(work, k);
    for (const ColumnGroup& group : layout.groups) {
      const float f = g[group.channel];
      for (int c = group.begin; c < group.end; ++c) sums[c] += f * slot[c];
    }
  };
  out.ycalc = first > 0 ? visit_point(work, part.axial, x, first, last, visit) : 0.0f;
  p.Ycalc[static_cast<size_t>(i)] = out.ycalc;

  if (deriv) {
    for (int ph = 1; phases != 0 && ph <= NPHT; ++ph) {
      if (!(phases & (1u << ph))) continue;
      const PhaseLayout& layout = work.layouts[static_cast<size_t>(ph)];
      const float* sums =
          part.column_sums.data() + static_cast<size_t>(ph) * static_cast<size_t>(work.ring_stride);
      for (size_t c = 0; c < layout.columns.size(); ++c) {
        const int par = layout.columns[c].ParNo;
        touch(part, par, n);
        D[par] += sums[c];
      }
    }
    const BackgroundModel& m = work.background;
    if (m.Nterms > 0) {
      std::array<float, NGL + 1> db{};
      background_slot_derivatives(m, p, i, db);
      for (int t = 0; t < m.Nterms; ++t) {
        const BackgroundTerm& term = m.terms[static_cast<size_t>(t)];
        if (term.ParNo < 1 || term.ParNo > work.NPAR) continue;
        touch(part, term.ParNo, n);
        D[term.ParNo] += term.Mult * db[static_cast<size_t>(term.slot)];
      }
    }
  }
  out.touched = n;
  if (!accumulate) return out;

  const float b = p.Backg[static_cast<size_t>(i)];
  if (store.settings().Iwg == 1) {
    const int counters = std::max(p.Ncount[static_cast<size_t>(i)], 1);
    p.Variance[static_cast<size_t>(i)] =
        std::fabs((b + out.ycalc) / static_cast<float>(counters)) * p.Cnorm;
  }
  if (!deriv || n == 0) return out;
  const float var = p.Variance[static_cast<size_t>(i)];
  // A point without a positive variance carries no weight (a zero count read as its own
  // variance would otherwise divide by zero).
  if (!(var > 0.0f)) return out;
  const double r = static_cast<double>(p.Yobs[static_cast<size_t>(i)]) - b - out.ycalc;
  accumulate_normal_equations(part.block, *part.normal, D, part.touched.data(), n, r, 1.0 / var);
  return out;
}

}  // namespace kestovar
