// Timings of the pattern calculation of a refinement cycle on a PbSO4-sized job: Cu K-alpha1/2,
// 10 to 160 degrees in steps of 0.025 (6001 points), the Thompson-Cox-Hastings profile with
// asymmetry below 40 degrees, and 40 refined parameters (scale, zero, displacements, six
// background terms, cell, five widths, two asymmetry terms, thirteen coordinates, five B and four
// occupancies). The observed pattern is made by the program itself: a simulation job of the
// model writes its pattern with counting noise (.sim), which the refinement job, started from
// shifted values, reads as its data (layout Ins 0).
//
// Timed: the reflection stage of every reflection (positions, widths, structure factors and the
// derivatives in the ring), the point stage of every point (profiles, point derivative vectors and
// the normal equations), and the whole pass as a cycle runs it.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

#include "calc/contribution_index.h"
#include "calc/pattern_calculation.h"
#include "calc/point_stage.h"
#include "calc/reflection_stage.h"
#include "model/model_store.h"
#include "simulated_job.h"

namespace {

using namespace kestovar;

// The control file; `refine` makes it the refinement job (codewords, shifted starting values).
std::string pbso4_control_file(bool refine) {
  auto c = [refine](const char* code) { return refine ? std::string(code) : std::string("0.00"); };
  std::ostringstream s;
  s << "COMM PbSO4, Cu K-alpha1/2, benchmark of the pattern calculation\n"
    << "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor\n"
    << (refine ? "   0" : "   2") << "   7   1   0   0   0   0" << (refine ? "   0" : "   1")
    << "   0   0   0   0   0   0   0   0   0\n"
    << "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana\n"
    << "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
    << "! lambda1 Lambda2    Ratio   Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz\n"
    << " 1.540560 1.544390  0.5000 70.0000 12.0000  0.8000  0.0000   40.00    0.0000\n"
    << "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0\n"
    << "  5  0.10  1.00  1.00  1.00  1.00    10.0000     0.0250   160.0000   0.000   0.000\n"
    << (refine ? "      40" : "       0") << "    !Number of refined parameters\n"
    << "!  Zero    Code    Sycos    Code   Sysin    Code  Lambda     Code MORE\n"
    << (refine ? " -0.0400" : " -0.0500") << "    " << c("21.00") << "  0.0000    " << c("331.0")
    << "  0.0000    " << c("341.0") << " 0.000000    0.00   0\n"
    << "!   Background coefficients/codes\n"
    << "  109.55     -29.580     -20.510     135.380      64.240     -87.130\n"
    << "    " << c("31.00") << "       " << c("41.00") << "       " << c("51.00") << "       "
    << c("61.00") << "       " << c("71.00") << "       " << c("81.00") << "\n"
    << "PbSO4\n"
    << "!Nat Dis Mom Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth     ATZ   Nvk Npr More\n"
    << "   5   0   0 0.0 0.0 1.0   0   0   0   0   0     1213.04   0   7   0\n"
    << "P n m a                  <--Space group symbol\n"
    << "!Atom Typ       X        Y        Z     Biso       Occ     In Fin N_t  /Codes\n"
    << "Pb   PB     0.18750  0.25000  0.16720  1.20000  0.50000   0   0   0\n"
    << "               " << c("171.00") << "     0.00   " << c("181.00") << "   " << c("191.00")
    << "     0.00\n"
    << "S    S      0.06450  0.25000  0.68400  0.50000  0.50000   0   0   0\n"
    << "               " << c("201.00") << "     0.00   " << c("211.00") << "   " << c("221.00")
    << "   " << c("371.00") << "\n"
    << "O1   O     -0.09600  0.25000  0.59700  1.60000  0.50000   0   0   0\n"
    << "               " << c("231.00") << "     0.00   " << c("241.00") << "   " << c("251.00")
    << "   " << c("381.00") << "\n"
    << "O2   O      0.18100  0.25000  0.54300  1.20000  0.50000   0   0   0\n"
    << "               " << c("261.00") << "     0.00   " << c("271.00") << "   " << c("281.00")
    << "   " << c("391.00") << "\n"
    << "O3   O      0.08100  0.02700  0.80900  1.30000  1.00000   0   0   0\n"
    << "               " << c("291.00") << "   " << c("301.00") << "   " << c("311.00") << "   "
    << c("321.00") << "   " << c("401.00") << "\n"
    << "!  Scale       Shape1      Bov     Str1     Str2     Str3    Strain-Model\n"
    << (refine ? "  0.42000E-03" : "  0.44000E-03")
    << "   0.0000   0.0000   0.0000   0.0000   0.0000       0\n"
    << "    " << c("11.00000") << "     0.00     0.00     0.00     0.00     0.00\n"
    << "!      U        V         W          X         Y       GauSiz   LorSiz Size-Model\n"
    << "   0.00100   0.00500   0.00400   0.11000   0.02500   0.00000   0.00000   0\n"
    << "   " << c("121.00") << "    " << c("131.00") << "    " << c("141.00") << "    "
    << c("151.00") << "    " << c("161.00") << "      0.00      0.00\n"
    << "!     a          b         c        alpha      beta       gamma\n"
    << (refine ? "   8.479000   5.397000   6.957500" : "   8.480000   5.398000   6.958000")
    << "  90.000000  90.000000  90.000000\n"
    << "   " << c("91.00000") << "  " << c("101.00000") << "  " << c("111.00000")
    << "    0.00000    0.00000    0.00000\n"
    << "!  Pref1  Pref2   Asy1    Asy2    Asy3     Asy4\n"
    << "  0.00000 0.00000 0.05000 0.01000 0.00000 0.00000\n"
    << "     0.00    0.00  " << c("351.00") << "  " << c("361.00") << "    0.00    0.00\n";
  return s.str();
}

// The refinement job read and calculated once (cycle 1).
struct BenchJob : kestovar::bench::SimulatedJob {
  BenchJob() : SimulatedJob("point", pbso4_control_file(false), pbso4_control_file(true)) {
    prepare([](ModelStore& job, PatternWork& w) { calculate_pattern(job, w, {.cycle = 1}); });
  }
};

BenchJob& bench_job() {
  static BenchJob job;
  return job;
}

bool ready(benchmark::State& state, BenchJob& job) {
  if (!job.error.empty()) {
    state.SkipWithError(job.error.c_str());
    return false;
  }
  return true;
}

void counters(benchmark::State& state, ModelStore& store) {
  state.counters["points"] = store.pattern().NPTS;
  state.counters["reflections"] = store.job->reflections.profile_total();
  state.counters["parameters"] = store.settings().NPAR;
}

// The reflection stage of every reflection of the pattern, with the derivatives in the ring.
void BM_ReflectionStage(benchmark::State& state) {
  BenchJob& job = bench_job();
  if (!ready(state, job)) return;
  ModelStore& store = job.store();
  PatternWork& w = job.work();
  const int nref = store.job->reflections.profile_total();
  for (auto _ : state) {
    for (int k = 1; k <= nref; ++k) prepare_reflection(store, w, k);
    benchmark::DoNotOptimize(w.ring.data());
  }
  counters(state, store);
  state.SetItemsProcessed(state.iterations() * nref);
}
BENCHMARK(BM_ReflectionStage)->Unit(benchmark::kMillisecond);

// The point stage of every point (the reflections prepared once before): calculated
// intensities, point derivative vectors and the normal equations.
void BM_PointStage(benchmark::State& state) {
  BenchJob& job = bench_job();
  if (!ready(state, job)) return;
  ModelStore& store = job.store();
  PatternWork& w = job.work();
  const Pattern& p = store.pattern();
  const int nref = store.job->reflections.profile_total();
  for (int k = 1; k <= nref; ++k) prepare_reflection(store, w, k);
  // The points on the calling thread alone, as one part adding into the job's normal equations.
  PointScratch& part = w.parts.front();
  part.normal = &store.job->normal;
  for (auto _ : state) {
    store.job->normal.reset(w.NPAR);
    for (int i = 1; i <= p.NPTS; ++i) {
      const int code = p.Contrib[static_cast<size_t>(i)];
      if (code == CONTRIB_EXCLUDED) continue;
      const ContribRange r = unpack_contrib(code);
      calculate_point(store, w, part, i, r.first, r.last, true);
    }
    flush_normal_block(part.block, store.job->normal);
    benchmark::DoNotOptimize(store.job->normal);
  }
  counters(state, store);
  state.SetItemsProcessed(state.iterations() * p.NPTS);
}
BENCHMARK(BM_PointStage)->Unit(benchmark::kMillisecond);

// One whole pass as a refinement cycle after the first runs it: background, reflection and point
// stages interleaved, normal equations.
void BM_CyclePass(benchmark::State& state) {
  BenchJob& job = bench_job();
  if (!ready(state, job)) return;
  ModelStore& store = job.store();
  store.run.Threads = static_cast<int>(state.range(0));
  for (auto _ : state) {
    calculate_pattern(store, job.work(), {.cycle = 2});
    benchmark::DoNotOptimize(store.job->normal);
  }
  counters(state, store);
  state.SetItemsProcessed(state.iterations() * store.pattern().NPTS);
}
BENCHMARK(BM_CyclePass)->Apply(bench::on_one_and_two_threads);

}  // namespace
