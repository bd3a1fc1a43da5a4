// Cost of one evaluation of a peak function with its derivatives, as the point calculation
// makes it for every (point, reflection) pair: the pseudo-Voigt, the TCH pseudo-Voigt with
// its width combination, and the axial-divergence convolution (its quadrature prepared once
// per reflection, then the sum at each point).
#include <benchmark/benchmark.h>

#include <array>

#include "profile/axial_divergence.h"
#include "profile/profile_functions.h"
#include "profile/tof_profile.h"

namespace {

using namespace kestovar;

// Points across a peak of width 0.1 degrees, from the centre to 8 widths away.
std::array<float, 64> deltas() {
  std::array<float, 64> d{};
  for (size_t i = 0; i < d.size(); ++i) d[i] = -0.8f + 1.6f * static_cast<float>(i) / 63.0f;
  return d;
}

void BM_PseudoVoigtPoint(benchmark::State& state) {
  const auto d = deltas();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(pseudo_voigt_profile(d[i++ & 63], 0.1f, 0.4f));
  }
}
BENCHMARK(BM_PseudoVoigtPoint);

// TCH: the width combination is made once per reflection; per point the pseudo-Voigt.
void BM_TchReflection(benchmark::State& state) {
  float hl = 0.05f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(tch_mix(0.08f, hl));
    hl += 1e-7f;
  }
}
BENCHMARK(BM_TchReflection);

void BM_TchPoint(benchmark::State& state) {
  const auto d = deltas();
  const TchMix m = tch_mix(0.08f, 0.05f);
  PeakArgs a;
  a.H = m.H;
  a.eta = m.eta;
  size_t i = 0;
  for (auto _ : state) {
    a.delta = d[i++ & 63];
    benchmark::DoNotOptimize(profile_value(PROFILE_TCH, a, {}, {}));
  }
}
BENCHMARK(BM_TchPoint);

// Axial divergence at 2theta = state.range(0) degrees, S_L = 0.03, D_L = 0.02.
void BM_AxialWeightsReflection(benchmark::State& state) {
  AxialWeights w;
  const float T = static_cast<float>(state.range(0));
  for (auto _ : state) {
    axial_weights(T, 0.03f, 0.02f, true, w);
    benchmark::DoNotOptimize(w.N);
  }
  state.counters["order"] = w.order;
}
BENCHMARK(BM_AxialWeightsReflection)->Arg(5)->Arg(15)->Arg(40)->Arg(120);

void BM_AxialPoint(benchmark::State& state) {
  const auto d = deltas();
  AxialWeights w;
  axial_weights(static_cast<float>(state.range(0)), 0.03f, 0.02f, true, w);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(axial_pv_sum(w, d[i++ & 63], 0.1f, 0.4f));
  state.counters["order"] = w.order;
}
BENCHMARK(BM_AxialPoint)->Arg(5)->Arg(15)->Arg(40)->Arg(120);

void BM_TimeOfFlightPoint(benchmark::State& state) {
  TofArgs a;
  a.alpha = 0.3f;
  a.beta = 0.05f;
  a.s2 = 40.0f;
  a.gamma = 3.0f;
  a.eta = 0.3f;
  size_t i = 0;
  for (auto _ : state) {
    a.delta = -30.0f + static_cast<float>(i++ & 63);
    benchmark::DoNotOptimize(tof_profile(a, true));
  }
}
BENCHMARK(BM_TimeOfFlightPoint);

}  // namespace
