// A refinement job on a pattern the program calculates itself, for the benchmarks: a calculation
// job (Dum 1) writes its pattern with counting noise to CODE.sim, which the refinement job reads
// as its data (layout Ins 0). Everything happens in a scratch folder that is the current
// directory while the benchmarks run and is removed afterwards.
#pragma once

#include <benchmark/benchmark.h>

#include <filesystem>
#include <functional>
#include <string>

#include "calc/pattern_work.h"
#include "model/model_store.h"
#include "run/control_file.h"
#include "scratch/scratch_job.h"

namespace kestovar::bench {

// The settings of a benchmark of the pattern calculation on one and on two threads (its argument,
// for store.run.Threads): "Time" is the wall time, "CPU" the time of every thread of the process.
inline void on_one_and_two_threads(benchmark::internal::Benchmark* b) {
  b->Unit(benchmark::kMillisecond)
      ->ArgName("threads")
      ->Arg(1)
      ->Arg(2)
      ->MeasureProcessCPUTime()
      ->UseRealTime();
}

struct SimulatedJob {
  scratch::ScratchFolder folder;
  // The refinement job (code "fit"), its control file read; the lines of the text window are
  // dropped.
  scratch::ScratchJob fit;
  std::string error;  // why the job could not be set up (empty when it could)

  // `simulation` and `refinement` are the two control files.
  SimulatedJob(const std::string& name, const std::string& simulation,
               const std::string& refinement)
      : folder("kestovar-bench-" + name), fit(folder, {.code = "fit", .keep_lines = false}) {
    {
      scratch::ScratchJob sim(folder, {.code = "sim", .open_listings = false, .keep_lines = false});
      sim.control_file(simulation);
      if (sim.run_whole_job().stopped) {
        error = "the simulation job stopped: " + sim.stop().text;
        return;
      }
    }
    std::filesystem::copy_file(folder.path() / "sim.sim", folder.path() / "fit.dat",
                               std::filesystem::copy_options::overwrite_existing);
    fit.control_file(refinement);
    if (fit.run([](ModelStore& store) { read_control_file(store); }).stopped)
      error = "the benchmark job stopped: " + fit.stop().text;
  }
  // Runs `step` on the refinement job (a first pass, a first cycle) when it could be set up.
  void prepare(const std::function<void(ModelStore&, PatternWork&)>& step) {
    if (!error.empty()) return;
    if (fit.run([&](ModelStore& store) { step(store, fit.work()); }).stopped)
      error = "the benchmark job stopped: " + fit.stop().text;
  }
  ModelStore& store() { return fit.store(); }
  PatternWork& work() { return fit.work(); }
};

}  // namespace kestovar::bench
