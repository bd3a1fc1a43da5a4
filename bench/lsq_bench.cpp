// Timings of the least-squares step of a cycle: the solution of the normal equations for 40
// and 300 parameters, and the application of the shifts to every refined quantity.
#include <benchmark/benchmark.h>

#include <random>

#include "lsq/parameter_map.h"
#include "lsq/shifts.h"
#include "lsq/solution.h"
#include "model/model_store.h"
#include "model/normal_equations.h"
#include "ui/console_ui.h"

namespace {

using kestovar::NormalEquations;

// Normal equations J'J, J'r of a random problem with columns of very different scales.
NormalEquations random_equations(int n) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  NormalEquations ne;
  ne.reset(n);
  std::vector<double> row(static_cast<size_t>(n));
  for (int obs = 0; obs < 3 * n; ++obs) {
    for (int k = 0; k < n; ++k) row[size_t(k)] = u(gen) * (1.0 + (k % 7) * 100.0);
    const double r = u(gen);
    for (int p = 0; p < n; ++p) {
      ne.vector[size_t(p) + 1] += row[size_t(p)] * r;
      for (int q = 0; q < n; ++q) ne.at(p + 1, q + 1) += row[size_t(p)] * row[size_t(q)];
    }
  }
  return ne;
}

void BM_SolveNormalEquations(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const NormalEquations original = random_equations(n);
  kestovar::SolverWorkspace ws;
  NormalEquations ne = original;
  for (auto _ : state) {
    state.PauseTiming();
    ne.matrix = original.matrix;
    ne.vector = original.vector;
    state.ResumeTiming();
    const kestovar::InversionResult r =
        kestovar::invert_normal_matrix(ne.matrix.data(), ne.stride, ne.vector.data(), n, ws);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_SolveNormalEquations)->Arg(40)->Arg(300)->Unit(benchmark::kMicrosecond);

// The shifts of 300 parameters applied through the table of refined quantities of a store with
// 8 phases of 60 atoms (five slots each refined) and 20 profile slots each.
void BM_ApplyShiftsThroughTable(benchmark::State& state) {
  kestovar::ui::RecordingUi window;
  kestovar::ModelStore store(window);
  kestovar::RunSettings& s = store.settings();
  s.Nph = 8;
  s.NPAR = 300;
  int p = 0;
  auto next = [&] { return p = p % 300 + 1; };
  for (int n = 1; n <= 8; ++n) {
    kestovar::Phase& ph = store.phase(n);
    ph.Nat = 60;
    ph.FirstAtom = 1 + (n - 1) * 60;
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
      for (int k = 1; k <= 5; ++k) {
        kestovar::ParamSlot& sl = store.job->atoms[size_t(a)].slot[size_t(k)];
        sl.ParNo = next();
        sl.Mult = 1.0f;
      }
    for (int k = 1; k <= 20; ++k) {
      ph.slot[size_t(k)].ParNo = next();
      ph.slot[size_t(k)].Mult = 1.0f;
    }
  }
  const kestovar::ParameterMap map = kestovar::build_parameter_map(store);
  std::vector<double> d(301, 1e-9);
  for (auto _ : state) {
    kestovar::move_quantities(map, d.data(), 300, kestovar::relaxation_factors(s), nullptr,
                              nullptr);
    benchmark::ClobberMemory();
  }
  state.counters["quantities"] = static_cast<double>(map.quantities.size());
}
BENCHMARK(BM_ApplyShiftsThroughTable);

}  // namespace
