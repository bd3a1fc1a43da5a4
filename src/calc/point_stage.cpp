#include "calc/point_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

namespace {
void rank_k_update(double* a, double* b, const double* d, const double* w, const double* r, int k,
                   int n);

// Adds the points pending in the block to its sums.
void add_pending(NormalBlock& block) {
  if (block.pending == 0) return;
  rank_k_update(block.a.data(), block.b.data(), block.d.data(), block.w.data(), block.r.data(),
                block.pending, block.n);
  block.pending = 0;
}
}  // namespace

void flush_normal_block(NormalBlock& block, NormalEquations& ne) {
  if (block.empty) return;
  add_pending(block);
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

// The compiler's vector types: four doubles or eight floats as one value, the arithmetic of each
// that of a double or a float (without AVX a pair of SSE registers).

// Four doubles as one value, for the normal equations.
typedef double D4 __attribute__((vector_size(32)));

// The points pending in the block, t = 0..k-1 with the derivatives d_t (n each, one after the
// other), the weights w_t and the residuals r_t: b_j += g_tj r_t and the rows j of a (columns
// j..n-1) += g_tj d_t, g_tj = d_tj w_t, point after point for every element, as one point at a
// time would add them; each element of a is read and written once for the k points, four
// columns at a time. No fused multiply-add, so the sums are those of the plain arithmetic.
KESTOVAR_AVX2_CLONES void rank_k_update(double* a, double* b, const double* d, const double* w,
                                        const double* r, int k, int n) {
  double g[NormalBlock::kPoints];
  const size_t nn = static_cast<size_t>(n);
  for (int j = 0; j < n; ++j) {
    for (int t = 0; t < k; ++t) {
      g[t] = d[static_cast<size_t>(t) * nn + static_cast<size_t>(j)] * w[t];
      b[j] += g[t] * r[t];
    }
    double* row = a + static_cast<size_t>(j) * nn;
    int l = j;
    for (; l + 4 <= n; l += 4) {
      D4 acc;
      std::memcpy(&acc, row + l, sizeof acc);
      for (int t = 0; t < k; ++t) {
        D4 dt;
        std::memcpy(&dt, d + static_cast<size_t>(t) * nn + static_cast<size_t>(l), sizeof dt);
        acc += g[t] * dt;
      }
      std::memcpy(row + l, &acc, sizeof acc);
    }
    for (; l < n; ++l) {
      double acc = row[l];
      for (int t = 0; t < k; ++t)
        acc += g[t] * d[static_cast<size_t>(t) * nn + static_cast<size_t>(l)];
      row[l] = acc;
    }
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
    block.d.resize(static_cast<size_t>(NormalBlock::kPoints) * static_cast<size_t>(n));
    block.w.resize(static_cast<size_t>(NormalBlock::kPoints));
    block.r.resize(static_cast<size_t>(NormalBlock::kPoints));
    block.pending = 0;
  } else if (block.empty) {
    std::fill(block.a.begin(), block.a.end(), 0.0);
    std::fill(block.b.begin(), block.b.end(), 0.0);
  }
  block.empty = false;
  double* d = block.d.data() + static_cast<size_t>(block.pending) * static_cast<size_t>(n);
  for (int j = 0; j < n; ++j) d[j] = D[touched[j]];
  block.w[static_cast<size_t>(block.pending)] = w;
  block.r[static_cast<size_t>(block.pending)] = r;
  if (++block.pending == NormalBlock::kPoints) add_pending(block);
}

void prepare_plain_peaks(PatternWork& work, int nref) {
  PlainPeaks& pk = work.plain;
  pk.all = false;
  // Eight values beyond the last reflection, for the loads of plain_values.
  const size_t n = static_cast<size_t>(std::max(nref, 0)) + 1;
  for (std::vector<float>* v :
       {&pk.on,       &pk.P,       &pk.H,       &pk.invH,   &pk.eta,         &pk.JLp,
        &pk.Lp,       &pk.tch,     &pk.berar,   &pk.itt,    &pk.it2t,        &pk.csc2_t,
        &pk.csc2_2t,  &pk.asy0,    &pk.asy1,    &pk.asy2,   &pk.asy3,        &pk.half_inv_H2,
        &pk.q,        &pk.deta_dq, &pk.dH_dHG,  &pk.dH_dHL, &pk.half_inv_HG, &pk.dP_dth,
        &pk.dHG2_dth, &pk.dHL_dth, &pk.deta_dth})
    v->assign(n + 8, 0.0f);
  pk.phase.assign(n, 0);
  // An inactive peak reaches no point; its values only keep the arithmetic finite.
  std::fill(pk.H.begin(), pk.H.end(), 1.0f);
  std::fill(pk.invH.begin(), pk.invH.end(), 1.0f);
  for (size_t k = 1; k < n; ++k) {
    const PeakData& pd = work.peaks[k];
    if (!pd.active) continue;
    if (pd.tof || pd.multi || pd.split || !(pd.code == PROFILE_PSEUDO_VOIGT || pd.tch)) return;
    pk.on[k] = 1.0f;
    pk.P[k] = pd.P;
    pk.H[k] = pd.H;
    pk.invH[k] = 1.0f / pd.H;
    pk.eta[k] = pd.eta;
    pk.JLp[k] = pd.J * pd.Lp;
    pk.Lp[k] = pd.Lp;
    pk.tch[k] = pd.tch ? 1.0f : 0.0f;
    pk.berar[k] = pd.berar ? 1.0f : 0.0f;
    pk.itt[k] = pd.inv_tan_t;
    pk.it2t[k] = pd.inv_tan_2t;
    pk.csc2_t[k] = 1.0f + pd.inv_tan_t * pd.inv_tan_t;
    pk.csc2_2t[k] = 1.0f + pd.inv_tan_2t * pd.inv_tan_2t;
    pk.asy0[k] = pd.asy[0];
    pk.asy1[k] = pd.asy[1];
    pk.asy2[k] = pd.asy[2];
    pk.asy3[k] = pd.asy[3];
    pk.half_inv_H2[k] = 0.5f / (pd.H * pd.H);
    pk.q[k] = pd.q;
    pk.deta_dq[k] = pd.deta_dq;
    pk.dH_dHG[k] = pd.dH_dHG;
    pk.dH_dHL[k] = pd.dH_dHL;
    pk.half_inv_HG[k] = pd.tch ? 0.5f / pd.HG : 0.0f;
    pk.dP_dth[k] = pd.dP_dth;
    pk.dHG2_dth[k] = pd.dHG2_dth;
    pk.dHL_dth[k] = pd.dHL_dth;
    pk.deta_dth[k] = pd.deta_dth;
    pk.phase[k] = pd.phase;
  }
  pk.all = true;
}

namespace {

// The plain peaks first..first+n-1 at the abscissa x, side by side, in three loops: the
// arguments of the exponentials and whether each peak reaches x; the exponentials one by one (as
// expf, the same values as peak_point); then the profile, y and d y / d channel quantity with the
// operations of peak_point and channel_factors, several peaks at a time. A peak whose profile is
// 0 counts as not reaching x (it adds nothing). The loops have no branches, so that the compiler
// runs them on vectors: every value is formed, and the conditions choose among them ("on" is
// 1 or 0).
KESTOVAR_AVX2_CLONES void plain_arguments(const PlainPeaks& pk, float x, float Wdt2, int first,
                                          int n, float* __restrict X, float* __restrict z2,
                                          float* __restrict on) {
  const float* P = pk.P.data() + first;
  const float* H = pk.H.data() + first;
  const float* invH = pk.invH.data() + first;
  const float* active = pk.on.data() + first;
  for (int j = 0; j < n; ++j) {
    const float delta = x - P[j];
    const float u = delta * invH[j];
    X[j] = u * u;
    const float z = delta / H[j];
    z2[j] = z * z;
    const bool reaches = !(delta * delta > Wdt2 * H[j] * H[j]);
    on[j] = ((active[j] != 0.0f) & reaches) ? 1.0f : 0.0f;
  }
}

void plain_exponentials(const PlainPeaks& pk, int first, int n, const float* X, const float* z2,
                        const float* on, float* eg, float* eb) {
  const float* berar = pk.berar.data() + first;
  for (int j = 0; j < n; ++j) {
    eg[j] = on[j] != 0.0f ? gauss_exp(X[j]) : 0.0f;
    eb[j] = on[j] != 0.0f && berar[j] != 0.0f && !(z2[j] > 30.0f) ? std::exp(-z2[j]) : 0.0f;
  }
}

// Eight floats as one value, for the plain peaks. They are loaded and stored through references
// only: a function that took or returned one by value would have another calling convention
// with AVX than without.
typedef float F8 __attribute__((vector_size(32)));
typedef int I8 __attribute__((vector_size(32)));
inline void load8(F8& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}
inline void store8(float* p, const F8& v) {
  std::memcpy(p, &v, sizeof v);
}

// (The arrays of pk and the outputs hold eight values beyond the last peak of the point.)
KESTOVAR_AVX2_CLONES void plain_values(const PlainPeaks& pk, float x, int first, int n,
                                       const float* eg, const float* eb, float* on, float* y_out,
                                       float* shape_out, float* g) {
  const size_t stride = kPlainStride;
  const F8 zero = {}, one = zero + 1.0f;
  for (int j = 0; j < n; j += 8) {
    const size_t k = static_cast<size_t>(first + j), u8 = static_cast<size_t>(j);
    F8 P, H, invH, eta, ge, e, on8, itt, it2t, asy0, asy1, asy2, asy3, berar, csc2_t, csc2_2t;
    F8 JLp, Lp, deta_dq, q, dH_dHL, dH_dHG, tchs, half_inv_HG, half_inv_H2;
    F8 dP_dth, dHG2_dth, dHL_dth, deta_dth;
    load8(P, pk.P.data() + k);
    load8(H, pk.H.data() + k);
    load8(invH, pk.invH.data() + k);
    load8(eta, pk.eta.data() + k);
    load8(itt, pk.itt.data() + k);
    load8(it2t, pk.it2t.data() + k);
    load8(asy0, pk.asy0.data() + k);
    load8(asy1, pk.asy1.data() + k);
    load8(asy2, pk.asy2.data() + k);
    load8(asy3, pk.asy3.data() + k);
    load8(berar, pk.berar.data() + k);
    load8(csc2_t, pk.csc2_t.data() + k);
    load8(csc2_2t, pk.csc2_2t.data() + k);
    load8(JLp, pk.JLp.data() + k);
    load8(Lp, pk.Lp.data() + k);
    load8(deta_dq, pk.deta_dq.data() + k);
    load8(q, pk.q.data() + k);
    load8(dH_dHL, pk.dH_dHL.data() + k);
    load8(dH_dHG, pk.dH_dHG.data() + k);
    load8(tchs, pk.tch.data() + k);
    load8(half_inv_HG, pk.half_inv_HG.data() + k);
    load8(half_inv_H2, pk.half_inv_H2.data() + k);
    load8(dP_dth, pk.dP_dth.data() + k);
    load8(dHG2_dth, pk.dHG2_dth.data() + k);
    load8(dHL_dth, pk.dHL_dth.data() + k);
    load8(deta_dth, pk.deta_dth.data() + k);
    load8(ge, eg + u8);
    load8(e, eb + u8);
    load8(on8, on + u8);
    const F8 delta = x - P;
    // The pseudo-Voigt (point_detail::pseudo_voigt_point).
    const F8 u = delta * invH, X = u * u;
    const F8 l = 1.0f / (1.0f + 4.0f * X);
    const F8 pv = (1.0f - eta) * GAUSS_NORM * ge + eta * LORENTZ_NORM * l;
    const I8 live = (on8 != 0.0f) & (pv != 0.0f);
    // (The reciprocals are formed for every peak, of a value kept away from 0 where it is not
    // used.)
    const F8 inv = 1.0f / (live ? pv : one);
    const F8 der = ((1.0f - eta) * 2.604673f * ge + eta * 2.546479f * l * l) * inv;
    const F8 shape0 = pv * invH;
    const F8 dpos0 = 2.0f * u * der * invH;
    const F8 dH0 = 2.0f * X * der - 1.0f;
    const F8 deta = (LORENTZ_NORM * l - GAUSS_NORM * ge) * inv;
    // The asymmetry factor (berar_correction, point_detail::apply_berar).
    const F8 z = delta / H;
    const F8 Fa = 2.0f * z * e, Fb = (4.0f * z * z - 3.0f) * Fa;
    const F8 s1 = asy0 * Fa + asy1 * Fb;
    const F8 s2 = asy2 * Fa + asy3 * Fb;
    const F8 S = s1 * itt + s2 * it2t;
    const F8 A = 1.0f - S;
    const I8 asym = (berar != 0.0f) & !(z * z > 30.0f);
    const I8 positive = A > 0.0f;
    const F8 Asafe = positive ? A : one;
    const F8 invA = 1.0f / Asafe;
    const F8 dFa = 2.0f * e * (1.0f - 2.0f * z * z);
    const F8 dFb = 8.0f * z * Fa + (4.0f * z * z - 3.0f) * dFa;
    const F8 dS = (asy0 * dFa + asy1 * dFb) * itt + (asy2 * dFa + asy3 * dFb) * it2t;
    const I8 slopes = asym & positive;
    const F8 shape = shape0 * (asym ? (positive ? A : zero + 1.0e-4f) : one);
    const F8 dpos = dpos0 + (slopes ? dS * invA / H : zero);
    const F8 dH = dH0 + (slopes ? z * dS * invA : zero);
    const F8 athq = 0.0f + (s1 * csc2_t + 2.0f * s2 * csc2_2t) / Asafe;
    const F8 dth = (slopes & (S < 1.0f)) ? athq : zero;
    // y and the channel factors (channel_factors).
    const F8 y = JLp * shape;
    store8(g + CH_INTENSITY * stride + u8, Lp * shape);
    const F8 p = y * dpos;
    store8(g + CH_POSITION * stride + u8, p);
    const F8 dlnH = dH * invH;
    const F8 de = deta * deta_dq;
    const F8 dG = (dlnH - de * q * invH) * dH_dHG;
    const I8 tch = tchs != 0.0f;
    const F8 hg2 = tch ? y * dG * half_inv_HG : y * dH * half_inv_H2;
    const F8 hl = tch ? y * (dlnH * dH_dHL + de * (1.0f - q * dH_dHL) * invH) : zero;
    store8(g + CH_HG2 * stride + u8, hg2);
    store8(g + CH_HL * stride + u8, hl);
    const F8 sh = y * deta;
    store8(g + CH_SHAPE * stride + u8, sh);
    store8(g + CH_ASY1 * stride + u8, y * (slopes ? -Fa * itt * invA : zero));
    store8(g + CH_ASY2 * stride + u8, y * (slopes ? -Fb * itt * invA : zero));
    store8(g + CH_ASY3 * stride + u8, y * (slopes ? -Fa * it2t * invA : zero));
    store8(g + CH_ASY4 * stride + u8, y * (slopes ? -Fb * it2t * invA : zero));
    store8(g + CH_THETA * stride + u8,
           y * dth + p * dP_dth + hg2 * dHG2_dth + hl * dHL_dth + sh * deta_dth);
    store8(y_out + u8, live ? y : zero);
    store8(shape_out + u8, shape);
    store8(on + u8, live ? one : zero);
  }
}

// sums[c] += d y / d(channel of column c) slot[c] over the plain peaks list[0..m-1] (positions
// among the peaks of the point, whose derivative slots start at `slots`), peak after peak for every
// column. The sums are kept in registers over the peaks, eight columns at a time and the rest
// one by one.
void plain_columns(const PhaseLayout& layout, const float* g, const float* slots, size_t stride,
                   const int* list, int m, float* __restrict sums) {
  constexpr int W = 8;
  for (const ColumnGroup& group : layout.groups) {
    const float* f = g + static_cast<size_t>(group.channel) * kPlainStride;
    int c = group.begin;
    for (; c + W <= group.end; c += W) {
      float acc[W];
      for (int u = 0; u < W; ++u) acc[u] = sums[c + u];
      for (int t = 0; t < m; ++t) {
        const size_t j = static_cast<size_t>(list[t]);
        const float ft = f[j];
        const float* row = slots + j * stride + static_cast<size_t>(c);
        for (int u = 0; u < W; ++u) acc[u] += ft * row[u];
      }
      for (int u = 0; u < W; ++u) sums[c + u] = acc[u];
    }
    for (; c < group.end; ++c) {
      float acc = sums[c];
      for (int t = 0; t < m; ++t) {
        const size_t j = static_cast<size_t>(list[t]);
        acc += f[j] * slots[j * stride + static_cast<size_t>(c)];
      }
      sums[c] = acc;
    }
  }
}

}  // namespace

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
  // The derivative columns of each phase are summed over the reflections of the point first,
  // then added to the point derivative vector once, phase after phase: reflection k of `phase`
  // with its profile value, factor(channel) giving d y / d channel quantity.
  unsigned phases = 0;
  part.point_count = 0;
  auto add_reflection = [&](int k, int phase, float shape, auto&& factor) {
    if (part.point_count < NOV) {
      part.point_reflections[static_cast<size_t>(part.point_count)] = k;
      part.point_shapes[static_cast<size_t>(part.point_count++)] = shape;
    }
    if (!deriv) return;
    const PhaseLayout& layout = work.layouts[static_cast<size_t>(phase)];
    const size_t ncols = layout.columns.size();
    if (ncols == 0) return;
    float* sums = part.column_sums.data() +
                  static_cast<size_t>(phase) * static_cast<size_t>(work.ring_stride);
    if (!(phases & (1u << phase))) {
      phases |= 1u << phase;
      std::fill(sums, sums + ncols, 0.0f);
    }
    const float* slot = ring_slot(work, k);
    for (const ColumnGroup& group : layout.groups) {
      const float f = factor(group.channel);
      for (int c = group.begin; c < group.end; ++c) sums[c] += f * slot[c];
    }
  };
  const int count = first > 0 ? last - first + 1 : 0;
  if (work.plain.all && count > 0 && count <= NOV) {
    // Plain peaks, side by side.
    plain_arguments(work.plain, x, work.Wdt2, first, count, part.plain_x.data(),
                    part.plain_z2.data(), part.plain_on.data());
    plain_exponentials(work.plain, first, count, part.plain_x.data(), part.plain_z2.data(),
                       part.plain_on.data(), part.plain_eg.data(), part.plain_eb.data());
    plain_values(work.plain, x, first, count, part.plain_eg.data(), part.plain_eb.data(),
                 part.plain_on.data(), part.plain_y.data(), part.plain_shape.data(),
                 part.plain_g.data());
    // y and the profile values of the peaks that reach the point, then their derivative columns
    // phase by phase (for every column the peaks in the same order as the other path).
    float sum = 0.0f;
    int* list = part.plain_list.data();
    int m = 0;
    unsigned present = 0;
    for (int j = 0; j < count; ++j) {
      if (part.plain_on[static_cast<size_t>(j)] == 0.0f) continue;
      sum += part.plain_y[static_cast<size_t>(j)];
      if (part.point_count < NOV) {
        part.point_reflections[static_cast<size_t>(part.point_count)] = first + j;
        part.point_shapes[static_cast<size_t>(part.point_count++)] =
            part.plain_shape[static_cast<size_t>(j)];
      }
      list[m++] = j;
      present |= 1u << work.plain.phase[static_cast<size_t>(first + j)];
    }
    out.ycalc = sum;
    for (int ph = 1; deriv && present != 0 && ph <= NPHT; ++ph) {
      if (!(present & (1u << ph))) continue;
      const PhaseLayout& layout = work.layouts[static_cast<size_t>(ph)];
      const size_t ncols = layout.columns.size();
      if (ncols == 0) continue;
      phases |= 1u << ph;
      float* sums =
          part.column_sums.data() + static_cast<size_t>(ph) * static_cast<size_t>(work.ring_stride);
      std::fill(sums, sums + ncols, 0.0f);
      // The peaks of this phase (all of them when the point has one phase).
      const int* of_phase = list;
      int mp = m;
      if (present != (1u << ph)) {
        int* sub = part.plain_sub.data();
        mp = 0;
        for (int t = 0; t < m; ++t)
          if (work.plain.phase[static_cast<size_t>(first + list[t])] == ph) sub[mp++] = list[t];
        of_phase = sub;
      }
      plain_columns(layout, part.plain_g.data(), ring_slot(work, first),
                    static_cast<size_t>(work.ring_stride), of_phase, mp, sums);
    }
  } else if (count > 0) {
    std::array<float, CH_COUNT> g{};
    out.ycalc =
        visit_point(work, part.axial, x, first, last,
                    [&](int k, const PeakData& pd, const PeakPoint& pt, float y) {
                      if (deriv) channel_factors(pd, pt, y, g);
                      add_reflection(k, pd.phase, pt.shape, [&g](Channel ch) { return g[ch]; });
                    });
  }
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
