// The working records of the pattern calculation of a job: the values read once per pass (phase
// profiles, derivative layouts, structure models, instrument values, background model), the
// prepared peak of every reflection, the derivative ring and the point derivative vector. They
// are sized when the first pass of a job needs them and reused by every later pass; nothing is
// allocated per reflection or per point.
#pragma once

#include <array>
#include <vector>

#include "base/capacities.h"
#include "calc/apportion.h"
#include "calc/background.h"
#include "calc/derivative_layout.h"
#include "calc/reflection_stage.h"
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
struct NormalBlock {
  int n = 0;              // parameters of the set
  std::vector<int> set;   // their numbers, in the order of the point derivative vector
  std::vector<double> a;  // n x n, row j holding columns j..n-1 (the upper triangle)
  std::vector<double> b;  // n
  std::vector<double> d;  // the derivatives of the current point over the set
  bool empty = true;      // nothing accumulated since the last flush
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

  // Derivative ring: reflection k in slot k % NOV, `ring_stride` floats per slot (the largest
  // number of columns of a phase).
  int ring_stride = 0;
  std::vector<float> ring;
  std::vector<int> ring_owner;  // reflection whose derivatives a slot holds (0: none)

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

  // Point derivative vector (1..NPAR) and the parameters it touches at the current point.
  std::vector<float> D;
  std::vector<int> touched;
  std::vector<int> mark;
  int stamp = 0;
  // The apportioning sums of every reflection (1..profile total) formed by the last pass (valid
  // when `apportion_ready`), and the reflections of the current point with their profile
  // values.
  std::vector<ApportionSums> apportion;
  bool apportion_ready = false;
  std::vector<int> point_reflections;
  std::vector<float> point_shapes;
  int point_count = 0;
  // Per phase, the sums over the reflections of the point of every derivative column
  // (ring_stride floats per phase).
  std::vector<float> column_sums;
  NormalBlock block;

  AxialCache axial;

  // Counters of the last pass: points visited (not excluded), points with Bragg contributions.
  int used_points = 0, bragg_points = 0;
};

}  // namespace kestovar
