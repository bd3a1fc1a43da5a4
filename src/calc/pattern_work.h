// The working records of the pattern calculation of a job: the values read once per pass (phase
// profiles, derivative layouts, structure models, instrument values, background model), the
// prepared peak of every reflection, the derivative ring and the point derivative vector. They
// are sized when the first pass of a job needs them and reused by every later pass; nothing is
// allocated per reflection or per point.
//
// The points of a pass are split into parts fixed by the pattern alone (never by the number of
// threads): each part has its own scratch and its own sums, and the sums are added part after
// part in one order, so that one thread and several give the same numbers to the last bit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/capacities.h"
#include "calc/apportion.h"
#include "calc/background.h"
#include "calc/derivative_layout.h"
#include "calc/reflection_stage.h"
#include "model/normal_equations.h"
#include "profile/axial_divergence.h"
#include "profile/corrections.h"
#include "profile/phase_profile.h"
#include "profile/profile_functions.h"
#include "structure/structure_model.h"

namespace kestovar {

// Quadrature weights of the axial-divergence profile for the reflections in use: the points are
// visited in increasing abscissa, so a few recent reflections cover every point.
struct AxialCache {
  static constexpr int SLOTS = 32;
  std::vector<AxialWeights> weights;  // SLOTS entries, allocated on first use
  std::array<int, SLOTS> owner{};     // reflection held by each entry (0: none)
  void clear() { owner.fill(0); }
};

// The normal equations of a run of consecutive points whose derivative vectors touch the same
// parameters, accumulated densely over that set and added to the normal matrix when the set
// changes and at the end of the pass: the updates of a point then run over contiguous arrays.
// The points are added kPoints at a time (each element of the matrix read and written once for
// all of them, in the order of the points).
struct NormalBlock {
  static constexpr int kPoints = 16;
  int n = 0;              // parameters of the set
  std::vector<int> set;   // their numbers, in the order of the point derivative vector
  std::vector<double> a;  // n x n, row j holding columns j..n-1 (the upper triangle)
  std::vector<double> b;  // n
  // The points not yet added: their derivatives over the set (n each), weights and residuals.
  std::vector<double> d, w, r;
  int pending = 0;
  bool empty = true;  // nothing accumulated since the last flush
};

// The prepared peaks of a pass as arrays over the reflections (1..profile total), when every
// active peak is plain: a pseudo-Voigt, plain or Thompson-Cox-Hastings, the same on both sides,
// with or without the asymmetry factor. The point stage then calculates the peaks of a point side
// by side, with the operations of peak_point and channel_factors.
struct PlainPeaks {
  bool all = false;       // every active peak of the pass is plain (the arrays are filled)
  std::vector<float> on;  // 1: active, 0: not
  std::vector<float> P, H, invH, eta, JLp, Lp;
  std::vector<float> tch, berar;  // 1 or 0
  std::vector<float> itt, it2t, csc2_t, csc2_2t, asy0, asy1, asy2, asy3;
  std::vector<float> half_inv_H2, q, deta_dq, dH_dHG, dH_dHL, half_inv_HG;
  std::vector<float> dP_dth, dHG2_dth, dHL_dth, deta_dth;
  std::vector<std::uint8_t> phase;
};

// The places of the plain peaks of a point: NOV and eight more, which the side-by-side
// calculation fills eight at a time.
inline constexpr size_t kPlainStride = static_cast<size_t>(NOV) + 8;

// The working records of the points of one part of the pattern: the point derivative vector and
// the parameters it touches, the sums of the derivative columns, the reflections of the current
// point, the dense block of the normal equations, and the share of the part in the normal
// equations and in the apportioning sums (the first part adds into the job's own).
struct PointScratch {
  // Point derivative vector (1..NPAR) and the parameters it touches at the current point.
  std::vector<float> D;
  std::vector<int> touched;
  std::vector<int> mark;
  int stamp = 0;
  // The reflections of the current point with their profile values.
  std::vector<int> point_reflections;
  std::vector<float> point_shapes;
  int point_count = 0;
  // Per phase, the sums over the reflections of the point of every derivative column
  // (ring_stride floats per phase).
  std::vector<float> column_sums;
  NormalBlock block;
  AxialCache axial;
  // The plain peaks of the current point side by side (kPlainStride each): the Gaussian and
  // asymmetry exponentials, y and the profile value, whether the peak reaches the point, and
  // d y / d channel quantity (channel c from c * kPlainStride; the channels a plain peak has not
  // stay 0).
  std::vector<float> plain_x, plain_z2, plain_eg, plain_eb, plain_y, plain_shape;
  std::vector<float> plain_on;  // 1: the peak reaches the point
  std::vector<float> plain_g;
  std::vector<int> plain_list, plain_sub;  // the peaks that reach the point, of one phase
  // Where the points of the part add their normal equations and apportioning sums.
  NormalEquations* normal = nullptr;
  std::vector<ApportionSums>* apportion = nullptr;
  // Those of a part after the first.
  NormalEquations own_normal;
  std::vector<ApportionSums> own_apportion;
};

struct PatternWork {
  // Values of the current pass.
  int passes = 0;            // passes run in this job
  bool derivatives = false;  // the pass forms derivatives and normal equations
  int NPAR = 0;
  std::array<PhaseProfile, NPHT + 1> profiles{};
  std::array<PhaseLayout, NPHT + 1> layouts{};
  StructureModels structure;
  StageInstrument instrument;
  CorrectionSettings corrections;
  NumericalProfile numerical;
  BackgroundModel background;
  bool polynomial_background = false;  // points without reflections are calculated too
  float Wdt2 = 0;                      // peak range: (Delta/H)^2 <= Wdt^2

  // The prepared peak of every reflection (1..IRS).
  std::vector<PeakData> peaks;
  PlainPeaks plain;

  // The derivative slots of the reflections: reflection k from k * ring_stride, `ring_stride`
  // floats (the largest number of columns of a phase).
  int ring_stride = 0;
  std::vector<float> ring;

  // d FsqRaw / d parameter of the reflection being prepared (1..NPAR).
  std::vector<float> dfsq;

  // A reflection of the second wavelength has the structure factor of the reflection of the
  // first wavelength with the same indices (prepared before it, at a lower angle):
  // mate[k] is that reflection (0: none); a first-wavelength reflection with a mate keeps its
  // structure-factor derivatives in kept_dfsq (NPAR + 1 floats from kept_at[k]) and
  // d FsqRaw / dQ in kept_dQ[k] for it; kept_ready[k] once it has been prepared in the pass.
  std::vector<int> mate, kept_at;
  std::vector<float> kept_dfsq, kept_dQ;
  std::vector<char> kept_ready;

  // The apportioning sums of every reflection (1..profile total) formed by the last pass (valid
  // when `apportion_ready`).
  std::vector<ApportionSums> apportion;
  bool apportion_ready = false;

  // The parts of the points of the pass (at least one) and the threads that calculate them
  // (1: the calling thread alone).
  std::vector<PointScratch> parts;
  int threads = 1;

  // Counters of the last pass: points visited (not excluded), points with Bragg contributions.
  int used_points = 0, bragg_points = 0;
};

// The derivative slot of reflection k.
inline float* ring_slot(PatternWork& w, int k) {
  return w.ring.data() + static_cast<size_t>(k) * static_cast<size_t>(w.ring_stride);
}
inline const float* ring_slot(const PatternWork& w, int k) {
  return w.ring.data() + static_cast<size_t>(k) * static_cast<size_t>(w.ring_stride);
}

}  // namespace kestovar
