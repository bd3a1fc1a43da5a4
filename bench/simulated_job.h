// A refinement job on a pattern the program calculates itself, for the benchmarks: a calculation
// job (Dum 1) writes its pattern with counting noise to CODE.sim, which the refinement job reads
// as its data (layout Ins 0). Everything happens in a scratch folder that is the current
// directory while the benchmarks run and is removed afterwards.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "base/messages.h"
#include "base/stop.h"
#include "calc/pattern_work.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "run/control_file.h"
#include "run/run_driver.h"
#include "ui/console_ui.h"

namespace kestovar::bench {

struct SimulatedJob {
  std::filesystem::path dir;
  std::istringstream input;  // no answers: dialogs are cancelled, questions answer no
  std::ostream discard{nullptr};
  ui::ConsoleUi window{input, discard};
  std::unique_ptr<ModelStore> store;  // the refinement job, its control file read
  std::unique_ptr<PatternWork> work = std::make_unique<PatternWork>();  // its pattern passes
  std::string error;  // why the job could not be set up (empty when it could)

  // `simulation` and `refinement` are the two control files.
  SimulatedJob(const std::string& name, const std::string& simulation,
               const std::string& refinement) {
    dir = std::filesystem::temp_directory_path() /
          ("kestovar_bench_" + name + "_" + std::to_string(static_cast<long>(getpid())));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    try {
      write_file(dir / "sim.pcr", simulation);
      {
        ModelStore sim(window);
        sim.run.PcrCode = "sim";
        sim.run.DatFile = "sim";
        run_job(sim);
        sim.files.close_all();
      }
      std::filesystem::copy_file(dir / "sim.sim", dir / "fit.dat",
                                 std::filesystem::copy_options::overwrite_existing);
      write_file(dir / "fit.pcr", refinement);
      store = std::make_unique<ModelStore>(window);
      store->run.PcrCode = "fit";
      store->run.DatFile = "fit";
      open_run_file(*store, 2);
      open_run_file(*store, 1);
      read_control_file(*store);
    } catch (const StopError& e) {
      error = "the benchmark job stopped: " + e.text();
    }
  }
  // Runs `step` on the refinement job (a first pass, a first cycle) when it could be set up.
  void prepare(const std::function<void(ModelStore&, PatternWork&)>& step) {
    if (!error.empty()) return;
    try {
      step(*store, *work);
    } catch (const StopError& e) {
      error = "the benchmark job stopped: " + e.text();
    }
  }
  SimulatedJob(const SimulatedJob&) = delete;
  SimulatedJob& operator=(const SimulatedJob&) = delete;
  ~SimulatedJob() {
    if (store) store->files.close_all();
    std::error_code ec;
    std::filesystem::current_path(dir.parent_path(), ec);
    std::filesystem::remove_all(dir, ec);
  }

  static void write_file(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
  }
};

}  // namespace kestovar::bench
