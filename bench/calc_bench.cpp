// Timings of the per-cycle work around the point calculation for a pattern of 6000 points with
// 400 reflections: the contribution index, the background of every model with its derivatives,
// and the Fourier filtering of the residual.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "calc/background.h"
#include "calc/contribution_index.h"
#include "calc/fourier_filter.h"
#include "model/pattern.h"

namespace {

using namespace kestovar;

constexpr int NPOINTS = 6000;
constexpr int NREFL = 400;

// 10 to 160 degrees in steps of 0.025 (like a laboratory X-ray pattern).
Pattern& bench_pattern() {
  static Pattern p = [] {
    Pattern q;
    q.NPTS = NPOINTS;
    q.Thmin = 10.0f;
    q.Step = 0.025f;
    for (int i = 1; i <= NPOINTS + 1; ++i) q.X[i] = q.Thmin + q.Step * static_cast<float>(i - 1);
    q.Thmax = q.X[NPOINTS];
    for (int i = 1; i <= NPOINTS + 1; ++i)
      q.BackRead[i] = 200.0f + 50.0f * std::cos(0.002f * static_cast<float>(i));
    return q;
  }();
  return p;
}

// 400 reflections spread over the pattern, full widths growing from 0.08 to 0.4 degrees, peak
// range 8 widths (128 points and more per reflection).
std::vector<PeakInterval> bench_peaks() {
  const InstrumentValues place{.Uni = 0, .Zero = -0.03f, .Sycos = 0.01f, .Sysin = 0.005f};
  std::vector<PeakInterval> peaks;
  for (int k = 0; k < NREFL; ++k) {
    const float tk = 12.0f + 146.0f * static_cast<float>(k) / NREFL;
    const float h = 0.08f + 0.32f * static_cast<float>(k) / NREFL;
    peaks.push_back(peak_interval(place, {}, 8.0f, tk, h, h));
  }
  return peaks;
}

void BM_ContributionIndex(benchmark::State& state) {
  const Pattern& p = bench_pattern();
  const std::vector<PeakInterval> peaks = bench_peaks();
  const std::vector<float> low = {40.0f, 100.0f}, high = {41.0f, 102.0f};
  std::vector<int> contrib(IDSZ + 2);
  for (auto _ : state) {
    IndexOutcome out = build_contribution_index(point_grid(p), peaks, low, high, contrib);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(contrib.data());
  }
  state.SetItemsProcessed(state.iterations() * NPOINTS);
}
BENCHMARK(BM_ContributionIndex);

BackgroundModel bench_model(BackgroundKind kind) {
  BackgroundModel m;
  m.kind = kind;
  m.Bkpos = 60.0f;
  m.B = {210.0f, -40.0f, 30.0f, 12.0f, -8.0f, 5.0f, 3.0f, -2.5f, 1.5f, 0.8f, -0.6f, 0.3f};
  m.A = {40.0f, -25.0f, 12.0f, 8.0f, -5.0f, 3.0f};
  m.R = {2.1f, 2.9f, 3.6f, 4.4f, 5.2f, 6.3f};
  m.Lambda1 = 1.5406f;
  m.FileScale = 0.95f;
  m.FileAdd = 3.0f;
  m.FileXScale = 0.001f;
  m.FileXShift = 0.01f;
  int slots[MAX_BACKGROUND_TERMS] = {};
  int n = 0;
  auto range = [&](int first, int count) {
    for (int k = 0; k < count; ++k) slots[n++] = first + k;
  };
  if (kind == BackgroundKind::File) {
    range(22, 4);
  } else {
    range(2, 6);
    if (kind == BackgroundKind::Polynomial12) range(30, 6);
    if (kind == BackgroundKind::PolynomialDebye) range(10, 12);
  }
  for (int k = 0; k < n; ++k) m.terms[static_cast<size_t>(m.Nterms++)] = {slots[k], k + 1, 1.0f};
  return m;
}

const BackgroundKind kKinds[] = {BackgroundKind::Polynomial, BackgroundKind::Polynomial12,
                                 BackgroundKind::PolynomialDebye, BackgroundKind::File};
const char* const kKindNames[] = {"polynomial6", "polynomial12", "debye", "file"};

// Recomputing the background of every point before a cycle.
void BM_BackgroundValues(benchmark::State& state) {
  const BackgroundModel m = bench_model(kKinds[state.range(0)]);
  Pattern& p = bench_pattern();
  for (auto _ : state) {
    compute_background(m, p);
    benchmark::DoNotOptimize(p.Backg.data());
  }
  state.SetLabel(kKindNames[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * NPOINTS);
}
BENCHMARK(BM_BackgroundValues)->DenseRange(0, 3);

// The background derivatives added to the point derivative vector at every point of a cycle.
void BM_BackgroundDerivatives(benchmark::State& state) {
  const BackgroundModel m = bench_model(kKinds[state.range(0)]);
  const Pattern& p = bench_pattern();
  std::vector<float> D(MSZ + 1, 0.0f);
  for (auto _ : state) {
    for (int i = 1; i <= NPOINTS; ++i) add_background_derivatives(m, p, i, D);
    benchmark::DoNotOptimize(D.data());
  }
  state.SetLabel(kKindNames[state.range(0)]);
  state.SetItemsProcessed(state.iterations() * NPOINTS);
}
BENCHMARK(BM_BackgroundDerivatives)->DenseRange(0, 3);

// Smoothing the residual of the pattern after a cycle (window 40).
void BM_FourierFilter(benchmark::State& state) {
  std::vector<float> r(NPOINTS), smoothed(NPOINTS);
  for (int i = 0; i < NPOINTS; ++i) r[static_cast<size_t>(i)] = std::sin(0.01f * i) * 30.0f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(smooth_residual(r, 40.0f, smoothed));
    benchmark::DoNotOptimize(smoothed.data());
  }
  state.SetItemsProcessed(state.iterations() * NPOINTS);
}
BENCHMARK(BM_FourierFilter);

}  // namespace
