#include "calc/point_stage.h"

#include <algorithm>
#include <cmath>

#include "lsq/normal_equations.h"
#include "profile/asymmetry.h"
#include "run/model_store.h"

namespace kestovar {

PeakPoint peak_point(const PeakData& pd, float delta, const NumericalProfile& numerical,
                     const AxialWeights* axial) {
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
  PeakPoint pt;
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
  // The asymmetry depends on the angle through cot(theta) and cot(2theta), whose derivatives are
  // -csc^2(theta) and -2 csc^2(2theta).
  const float csc2_2t = 1.0f + pd.inv_tan_2t * pd.inv_tan_2t;
  if (pd.multi) {
    pt.dasy[0] = v.dasy;
    // s = Asy1 cot(2theta); dasy = d ln/ds cot(2theta).
    if (std::fabs(pd.inv_tan_2t) > 1.0e-6f)
      pt.dth = v.dasy / pd.inv_tan_2t * pd.asy[0] * (-2.0f * csc2_2t);
  }
  if (pd.berar) {
    const bool right = pd.split && delta > 0.0f;
    const float H = right ? pd.HR : pd.H;
    const AsymmetryFactor a = berar_correction(delta, H, pd.asy, pd.inv_tan_t, pd.inv_tan_2t);
    pt.shape *= a.A;
    pt.dpos += a.dpos;
    (right ? pt.dHR : pt.dH) += a.dH;
    pt.dasy = a.dasy;
    // A = 1 - S (unless S reaches 1, where A is held at 1e-4): d ln A/d theta = -dS/d theta / A.
    const BerarFunctions f = berar_functions(delta / H);
    const float s1 = pd.asy[0] * f.Fa + pd.asy[1] * f.Fb, s2 = pd.asy[2] * f.Fa + pd.asy[3] * f.Fb;
    if (s1 * pd.inv_tan_t + s2 * pd.inv_tan_2t < 1.0f) {
      const float csc2_t = 1.0f + pd.inv_tan_t * pd.inv_tan_t;
      pt.dth += (s1 * csc2_t + 2.0f * s2 * csc2_2t) / a.A;
    }
  }
  return pt;
}

void channel_factors(const PeakData& pd, const PeakPoint& pt, float y,
                     std::array<float, CH_COUNT>& g) {
  g[CH_INTENSITY] = pd.Lp * pt.shape;
  g[CH_POSITION] = y * pt.dpos;
  if (pd.tch) {
    // H(HG, HL) and eta(q), q = HL/H: d/dHG = dlnH dH/dHG + deta deta/dq dq/dHG with
    // dq/dHG = -q/H dH/dHG; d/dHL likewise with dq/dHL = (1 - q dH/dHL)/H.
    const float dlnH = pt.dH / pd.H;
    const float de = pt.deta * pd.deta_dq;
    const float dG = dlnH * pd.dH_dHG - de * pd.q / pd.H * pd.dH_dHG;
    g[CH_HG2] = y * dG / (2.0f * pd.HG);
    g[CH_HL] = y * (dlnH * pd.dH_dHL + de * (1.0f - pd.q * pd.dH_dHL) / pd.H);
  } else {
    g[CH_HG2] = y * pt.dH / (2.0f * pd.H * pd.H);
    g[CH_HL] = 0.0f;
  }
  g[CH_HR2] = pd.split ? y * pt.dHR / (2.0f * pd.HR * pd.HR) : 0.0f;
  g[CH_SHAPE] = y * pt.deta;
  g[CH_SHAPE_R] = y * pt.detaR;
  g[CH_W1] = y * pt.dw1;
  g[CH_W2] = y * pt.dw2;
  g[CH_SIDE] = y * pt.dside;
  g[CH_SL] = y * pt.dSL;
  g[CH_DL] = y * pt.dDL;
  for (size_t j = 0; j < 4; ++j) g[CH_ASY1 + j] = y * pt.dasy[j];
  g[CH_THETA] = y * pt.dth + g[CH_POSITION] * pd.dP_dth + g[CH_HG2] * pd.dHG2_dth +
                g[CH_HL] * pd.dHL_dth + g[CH_HR2] * pd.dHR2_dth + g[CH_SHAPE] * pd.deta_dth +
                g[CH_SHAPE_R] * pd.detaR_dth + g[CH_W2] * pd.dw2_dth + g[CH_SIDE] * pd.dside_dth;
}

const AxialWeights& axial_weights_of(PatternWork& work, int k) {
  AxialCache& c = work.axial;
  if (c.weights.empty()) c.weights.resize(AxialCache::SLOTS);
  const size_t s = static_cast<size_t>(k % AxialCache::SLOTS);
  if (c.owner[s] != k) {
    const PeakData& pd = work.peaks[static_cast<size_t>(k)];
    axial_weights(pd.P, pd.SL, pd.DL, pd.axial, c.weights[s]);
    c.owner[s] = k;
  }
  return c.weights[s];
}

void accumulate_normal_equations(NormalEquations& ne, const float* D, int* touched, int n, double r,
                                 double w) {
  std::sort(touched, touched + n);
  for (int a = 0; a < n; ++a) {
    const int p = touched[a];
    const double g = static_cast<double>(D[p]) * w;
    ne.vector[static_cast<size_t>(p)] += g * r;
    double* row = ne.matrix.data() + static_cast<size_t>(p) * static_cast<size_t>(ne.stride);
    for (int b = a; b < n; ++b) {
      const int q = touched[b];
      row[q] += g * static_cast<double>(D[q]);
    }
  }
}

namespace {

// Marks parameter p as touched at the current point (its derivative starts from 0).
inline void touch(PatternWork& work, int p, int& n) {
  if (work.mark[static_cast<size_t>(p)] == work.stamp) return;
  work.mark[static_cast<size_t>(p)] = work.stamp;
  work.touched[static_cast<size_t>(n++)] = p;
  work.D[static_cast<size_t>(p)] = 0.0f;
}

}  // namespace

PointOutcome calculate_point(ModelStore& store, PatternWork& work, int i, int first, int last,
                             bool accumulate) {
  Pattern& p = store.pattern();
  const float x = p.X[static_cast<size_t>(i)];
  PointOutcome out;
  const bool deriv = work.derivatives;
  if (deriv && ++work.stamp == 0) {
    std::fill(work.mark.begin(), work.mark.end(), 0);
    work.stamp = 1;
  }
  int n = 0;
  float* D = work.D.data();
  std::array<float, CH_COUNT> g{};
  auto visit = [&](int k, const PeakData& pd, const PeakPoint& pt, float y) {
    if (!deriv) return;
    const PhaseLayout& layout = work.layouts[pd.phase];
    if (layout.columns.empty()) return;
    channel_factors(pd, pt, y, g);
    const float* slot =
        work.ring.data() + static_cast<size_t>(k % NOV) * static_cast<size_t>(work.ring_stride);
    const DerivativeColumn* cols = layout.columns.data();
    const size_t ncols = layout.columns.size();
    for (size_t c = 0; c < ncols; ++c) {
      const int par = cols[c].ParNo;
      touch(work, par, n);
      D[par] += g[cols[c].channel] * slot[c];
    }
  };
  out.ycalc = first > 0 ? visit_point(work, x, first, last, visit) : 0.0f;
  p.Ycalc[static_cast<size_t>(i)] = out.ycalc;

  if (deriv) {
    const BackgroundModel& m = work.background;
    if (m.Nterms > 0) {
      std::array<float, NGL + 1> db{};
      background_slot_derivatives(m, p, i, db);
      for (int t = 0; t < m.Nterms; ++t) {
        const BackgroundTerm& term = m.terms[static_cast<size_t>(t)];
        if (term.ParNo < 1 || term.ParNo > work.NPAR) continue;
        touch(work, term.ParNo, n);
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
  accumulate_normal_equations(store.job->normal, D, work.touched.data(), n, r, 1.0 / var);
  return out;
}

}  // namespace kestovar
