// Timings of one whole refinement cycle as the cycle driver runs it: the pattern with the
// derivatives and the normal equations, the residual sums, the solution, the damped shifts
// applied with the results of the cycle and the Bragg R-factors.
//
// Two jobs, each refining a pattern that the program itself has calculated with counting noise
// (a calculation job with Dum 1 writes CODE.sim, read back as the data of the refinement job in
// the free layout Ins 0): PbSO4 and the capacity job of cycle_jobs.h.
#include <benchmark/benchmark.h>

#include "cycle_jobs.h"

namespace {

using namespace kestovar::bench;

void BM_RefinementCyclePbSO4(benchmark::State& bench) {
  static CycleJob job(pbso4_job(), "pbso4");
  cycle_benchmark(bench, job);
}
BENCHMARK(BM_RefinementCyclePbSO4)->Apply(kestovar::bench::on_one_and_two_threads);

void BM_RefinementCycleCapacity(benchmark::State& bench) {
  static CycleJob job(capacity_job(), "capacity");
  cycle_benchmark(bench, job);
}
BENCHMARK(BM_RefinementCycleCapacity)
    ->Apply(kestovar::bench::on_one_and_two_threads)
    ->Iterations(3);

}  // namespace
