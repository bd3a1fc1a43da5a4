// Configurations scored per second by the starting-configuration search: PbSO4 (P n m a, five
// atoms) observed by the integrated intensities of its reflections down to d = 0.8 A (some four
// hundred), with Pb and S free (four coordinates, the three oxygens summed once) or every x and
// z free (ten coordinates), on one and on two threads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "base/messages.h"
#include "base/stop.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "run/control_file.h"
#include "search/search_stage.h"
#include "text/fortran_format.h"
#include "ui/console_ui.h"

namespace {

using namespace kestovar;

constexpr double CELL[3] = {8.48, 5.398, 6.958};

// The reflections of P n m a down to d = 0.8 A, with made-up intensities (the time of a score
// does not depend on them).
std::string hkl_file(int& count) {
  std::string s = "PbSO4 benchmark intensities\n(3I4,2F12.4,I4)\n1.5 0 0\n";
  count = 0;
  for (int h = 0; h <= 10; ++h)
    for (int k = 0; k <= 6; ++k)
      for (int l = 0; l <= 8; ++l) {
        if (h + k + l == 0 || (h == 0 && (k + l) % 2 != 0) || (l == 0 && h % 2 != 0)) continue;
        const double q =
            h * h / (CELL[0] * CELL[0]) + k * k / (CELL[1] * CELL[1]) + l * l / (CELL[2] * CELL[2]);
        if (q > 1.0 / (0.8 * 0.8)) continue;
        const double f2 = 1.0 + (3 * h + 5 * k + 7 * l) % 11;
        s += text::fmt_i(h, 4) + text::fmt_i(k, 4) + text::fmt_i(l, 4) +
             text::fmt_f(static_cast<float>(f2), 12, 4) +
             text::fmt_f(static_cast<float>(0.03 * f2 + 0.1), 12, 4) + text::fmt_i(1, 4) + "\n";
        ++count;
      }
  return s;
}

// The control file with `free` coordinates under limits: 4 (x, z of Pb and S) or 10 (x, z of
// every atom).
std::string control_file(int free) {
  const char* labels[5] = {"Pb   PB  ", "S    S   ", "O1   O   ", "O2   O   ", "O3   O   "};
  const char* coords[5] = {"   0.18790  0.25000  0.16700  1.40000  0.50000",
                           "   0.06540  0.25000  0.68430  0.70000  0.50000",
                           "  -0.09180  0.25000  0.59540  1.60000  0.50000",
                           "   0.19350  0.25000  0.54320  1.40000  0.50000",
                           "   0.08110  0.02720  0.80860  1.30000  1.00000"};
  std::string atoms, limits;
  int par = 0;
  for (int a = 0; a < 5; ++a) {
    const bool moves = 2 * a < free;
    const int px = moves ? ++par : 0, pz = moves ? ++par : 0;
    atoms += std::string(labels[a]) + coords[a] + "   0   0   0\n            " +
             text::fmt_f(static_cast<float>(10 * px), 8, 2) + "    0.00" +
             text::fmt_f(static_cast<float>(10 * pz), 8, 2) + "    0.00    0.00\n";
    if (moves)
      limits += text::fmt_i(px, 4) + "    0.0000    1.0000\n" + text::fmt_i(pz, 4) +
                "    0.0000    1.0000\n";
  }
  return "COMM PbSO4 search benchmark\n"
         "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor\n"
         "   1   5   1   0   0   0   0   0   0   0   0   0   0" +
         text::fmt_i(par, 4) +
         "   2   0   0\n"
         "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana\n"
         "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
         "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0\n"
         "  1  0.01  1.00  1.00  1.00  1.00    10.0000     0.0500    20.0000   0.000   0.000\n" +
         text::fmt_i(par, 8) +
         "    !Number of refined parameters\n"
         "PbSO4\n"
         "   5   0   0 0.0 0.0 1.0   0   4   0   0   0       0.00   0   0   0\n"
         "P n m a\n" +
         atoms +
         "  0.2000E+01 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00\n"
         "  0.00      0.00      0.00      0.00      0.00      0.00\n"
         "    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000\n"
         "      0.00      0.00      0.00      0.00      0.00      0.00      0.00\n"
         "   8.480000   5.398000   6.958000  90.000000  90.000000  90.000000\n"
         "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000\n"
         " 0.00000 0.00000 0.00000 0.00000 0.00000\n"
         "    0.00    0.00    0.00    0.00    0.00\n" +
         limits +
         "! Nconfg   Nsolu  Num_Ref  Nscalef\n"
         "    1000       5       0       1\n";
}

// The search problem of the job, read in a scratch folder that is removed afterwards; the store
// stays, since the problem's phase refers to its scattering species.
struct SearchJob {
  std::istringstream input;
  std::ostream discard{nullptr};
  ui::ConsoleUi window{input, discard};
  std::unique_ptr<ModelStore> store = std::make_unique<ModelStore>(window);
  SearchProblem problem;
  int reflections = 0;
  std::string error;

  explicit SearchJob(int free) {
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("kestovar_bench_search_" + std::to_string(free) + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
    try {
      std::ofstream(dir / "search.pcr") << control_file(free);
      std::ofstream(dir / "search1.hkl") << hkl_file(reflections);
      store->run.PcrCode = "search";
      store->run.DatFile = "search";
      open_run_file(*store, 2);
      open_run_file(*store, 1);
      read_control_file(*store);
      problem = read_phase_search(*store, 1).problem;
    } catch (const StopError& e) {
      error = "the benchmark job stopped: " + e.text();
    }
    store->files.close_all();
    std::error_code ec;
    std::filesystem::current_path(home, ec);
    std::filesystem::remove_all(dir, ec);
  }
};

const SearchJob& job(int free) {
  static const std::unique_ptr<SearchJob> four = std::make_unique<SearchJob>(4);
  static const std::unique_ptr<SearchJob> ten = std::make_unique<SearchJob>(10);
  return free == 4 ? *four : *ten;
}

// Arguments: coordinates free (4 or 10), threads.
void BM_SearchConfigurations(benchmark::State& state) {
  const SearchJob& j = job(static_cast<int>(state.range(0)));
  if (!j.error.empty()) {
    state.SkipWithError(j.error.c_str());
    return;
  }
  SearchOptions options;
  options.Nconfg = 4096;
  options.Nsolu = 5;
  options.compute_scale = true;
  options.threads = static_cast<int>(state.range(1));
  for (auto _ : state) {
    const SearchResult r = search_starting_configuration(j.problem, options);
    benchmark::DoNotOptimize(r.final_RF2);
    ++options.seed;
  }
  state.SetItemsProcessed(state.iterations() * options.Nconfg);
  state.counters["reflections"] = static_cast<double>(j.problem.observations.size());
}
BENCHMARK(BM_SearchConfigurations)
    ->ArgsProduct({{4, 10}, {1, 2}})
    ->ArgNames({"free", "threads"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
