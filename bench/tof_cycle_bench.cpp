// Timings of a time-of-flight refinement at the size of the NAC job (Na2Ca3Al2F14 with a CaF2
// impurity on a backscattering time-of-flight instrument): two phases (I 21 3 with six atoms,
// F m 3 m), 11000 to 100000 microseconds in steps of 16 (5564 points, d from 0.49 to 4.4 A), the
// back-to-back exponentials convoluted with a pseudo-Voigt (a small Lorentzian width, so that the
// exponential integrals are evaluated), a six-term background, and 32 refined parameters
// (background, two scales, two cells, zero and Dtt2, widths and exponentials, the coordinates and
// B of the six NAC atoms). The observed pattern is made by the program itself: a calculation job
// (Dum 1) writes it with counting noise, and the refinement job, started from moved values, reads
// it (layout Ins 0).
//
// Timed: one whole refinement cycle after the first (pattern with derivatives and normal
// equations, solution, shifts, results), and the pattern pass alone.
#include <benchmark/benchmark.h>

#include <string>

#include "base/stop.h"
#include "calc/pattern_calculation.h"
#include "calc/refinement_cycles.h"
#include "cycle_jobs.h"
#include "model/model_store.h"

namespace {

using namespace kestovar;

// The calculation job: Dum is 1, the number of refined parameters is 0 and every code is 0, so
// nothing is refined and the values here are the ones the observed pattern is calculated from.
// Against the refinement file below, for example, Zero is -51.925 (there -49.925), the NAC scale
// 1.0 (there 0.9), Sig-1 800 (there 880) and Ca1 x 0.46652 (there 0.46452).
const char* const kSimulation =
    R"PCR(COMM NAC and CaF2, time of flight, benchmark of a refinement cycle
!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor
  -3   9   2   0   0   0   0   1   0   0   1   0   0   0   0   1   0
!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana
   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   1   0
!  Bkpos      Wdt    Iabscor
   55000.000  5.0000     0
!NCY  Eps  R_at  R_an  R_pr  R_gl    TOF-min      <Step>       TOF-max
999  0.10  1.00  1.00  0.30  0.30  11000.0000     16.0000 100000.0000
      0    !Number of refined parameters
!    Zero    Code      Dtt1    Code      Dtt2    Code    2sinTh
    -51.925    0.00 22598.593    0.00  0.6085    0.00 1.4142135
!   Background coefficients/codes
  40.000       -8.000       5.000       2.000      -1.000       0.500
      0.00     0.00     0.00     0.00     0.00     0.00
!-------------------------------------------------------------------------------
NAC
!Nat Dis Mom Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth     ATZ   Nvk Npr More
   6   0   0 0.0 0.0 1.0   0   0   0   0   0        0.00   0   9   0
I 21 3
Ca1  CA     0.46652   0.00000   0.25000  0.67900  0.50000   0   0   0
               0.00     0.00     0.00     0.00     0.00
Al1  AL     0.24866   0.24866   0.24866  0.61600  0.33333   0   0   0
               0.00     0.00     0.00     0.00     0.00
Na1  NA     0.08462   0.08462   0.08462  2.01300  0.33333   0   0   0
               0.00     0.00     0.00     0.00     0.00
F1   F      0.13825   0.30584   0.12061  0.89200  1.00000   0   0   0
               0.00     0.00     0.00     0.00     0.00
F2   F      0.36399   0.36257   0.18698  1.05000  1.00000   0   0   0
               0.00     0.00     0.00     0.00     0.00
F3   F      0.46141   0.46141   0.46141  0.75000  0.33333   0   0   0
               0.00     0.00     0.00     0.00     0.00
!  Scale       Extinc      Bov     Str1     Str2     Str3    Strain-Model
       1.00000   0.0000   0.0000   0.0000   0.0000   0.0000       0
         0.00     0.00     0.00     0.00     0.00     0.00
!    Sig-2     Sig-1     Sig-0       Xt        Yt        Z1        Z0    Size-Model
 84.5341    800.000 359.6285     0.000     0.000     0.000     0.000   0
      0.00      0.00      0.00      0.00      0.00      0.00      0.00
!    Gam-2     Gam-1     Gam-0     LStr       LSiz
     0.000     2.000     0.000     0.000     0.000
      0.00      0.00      0.00      0.00      0.00
!     a          b         c        alpha      beta       gamma
  10.251218  10.251218  10.251218  90.000000  90.000000  90.000000
       0.00       0.00       0.00    0.00000    0.00000    0.00000
!  Pref1  Pref2   alph0    beta0   alph1   beta1
  0.00000 0.00000 0.00000 0.01920 0.11400 0.06958
     0.00    0.00    0.00    0.00    0.00    0.00
!Absorption correction parameters
   0.00000    0.00   0.00000    0.00
!-------------------------------------------------------------------------------
CaF2
!Nat Dis Mom Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth     ATZ   Nvk Npr More
   2   0   0 0.0 0.0 1.0   0   0   0   0   0        0.00   0   9   0
F m 3 m
Ca   CA     0.00000   0.00000   0.00000  0.28400  0.02083   0   0   0
                0.00     0.00     0.00     0.00     0.00
F    F      0.25000   0.25000   0.25000  0.67100  0.04167   0   0   0
                0.00     0.00     0.00     0.00     0.00
!  Scale       Extinc      Bov     Str1     Str2     Str3    Strain-Model
       2.00000   0.0000   0.0000   0.0000   0.0000   0.0000       0
         0.00     0.00     0.00     0.00     0.00     0.00
!    Sig-2     Sig-1     Sig-0       Xt        Yt        Z1        Z0    Size-Model
 84.5341    100.000 359.6285     0.000     0.000     0.000     0.000   0
      0.00      0.00      0.00      0.00      0.00      0.00      0.00
!    Gam-2     Gam-1     Gam-0     LStr       LSiz
     0.000     2.000     0.000     0.000     0.000
      0.00      0.00      0.00      0.00      0.00
!     a          b         c        alpha      beta       gamma
   5.464617   5.464617   5.464617  90.000000  90.000000  90.000000
       0.00       0.00       0.00    0.00000    0.00000    0.00000
!  Pref1  Pref2   alph0    beta0   alph1   beta1
  0.00000 0.00000 0.00000 0.01920 0.11400 0.06958
     0.00    0.00    0.00    0.00    0.00    0.00
!Absorption correction parameters
   0.00000    0.00   0.00000    0.00
)PCR";

// The refinement job: the same two phases and range, Dum 0, and every refined value moved away
// from the simulated one, e.g. each NAC coordinate by 0.002, each NAC B by 0.2 and the CaF2 scale
// from 2.0 to 1.8. The codes name 32 distinct parameters, 11 to 321, matching the count on the
// parameter line; one code written on several values, such as 111.00 on x, y and z of Al1 or
// 261.00 on a, b and c, refines them as one parameter, so Al1 stays on its x, x, x position and
// the cell stays cubic. The CaF2 atoms are not refined.
const char* const kRefinement =
    R"PCR(COMM NAC and CaF2, time of flight, benchmark of a refinement cycle
!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor
  -1   9   2   0   0   0   0   0   0   0   1   0   0   0   0   1   0
!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana
   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   1   0
!  Bkpos      Wdt    Iabscor
   55000.000  5.0000     0
!NCY  Eps  R_at  R_an  R_pr  R_gl    TOF-min      <Step>       TOF-max
999  0.10  1.00  1.00  0.30  0.30  11000.0000     16.0000 100000.0000
      32    !Number of refined parameters
!    Zero    Code      Dtt1    Code      Dtt2    Code    2sinTh
    -49.925   71.00 22598.593    0.00  0.6085   81.00 1.4142135
!   Background coefficients/codes
  40.000       -8.000       5.000       2.000      -1.000       0.500
     11.00    21.00    31.00    41.00    51.00    61.00
!-------------------------------------------------------------------------------
NAC
!Nat Dis Mom Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth     ATZ   Nvk Npr More
   6   0   0 0.0 0.0 1.0   0   0   0   0   0        0.00   0   9   0
I 21 3
Ca1  CA     0.46452   0.00000   0.25000  0.87900  0.50000   0   0   0
              91.00     0.00     0.00   101.00     0.00
Al1  AL     0.25066   0.25066   0.25066  0.81600  0.33333   0   0   0
             111.00   111.00   111.00   121.00     0.00
Na1  NA     0.08262   0.08262   0.08262  2.21300  0.33333   0   0   0
             131.00   131.00   131.00   141.00     0.00
F1   F      0.14025   0.30384   0.12261  1.09200  1.00000   0   0   0
             151.00   161.00   171.00   181.00     0.00
F2   F      0.36199   0.36457   0.18498  1.25000  1.00000   0   0   0
             191.00   201.00   211.00   221.00     0.00
F3   F      0.46341   0.46341   0.46341  0.95000  0.33333   0   0   0
             231.00   231.00   231.00   241.00     0.00
!  Scale       Extinc      Bov     Str1     Str2     Str3    Strain-Model
       0.90000   0.0000   0.0000   0.0000   0.0000   0.0000       0
       251.00     0.00     0.00     0.00     0.00     0.00
!    Sig-2     Sig-1     Sig-0       Xt        Yt        Z1        Z0    Size-Model
 84.5341    880.000 359.6285     0.000     0.000     0.000     0.000   0
      0.00    271.00      0.00      0.00      0.00      0.00      0.00
!    Gam-2     Gam-1     Gam-0     LStr       LSiz
     0.000     2.000     0.000     0.000     0.000
      0.00      0.00      0.00      0.00      0.00
!     a          b         c        alpha      beta       gamma
  10.256344  10.256344  10.256344  90.000000  90.000000  90.000000
     261.00     261.00     261.00    0.00000    0.00000    0.00000
!  Pref1  Pref2   alph0    beta0   alph1   beta1
  0.00000 0.00000 0.00000 0.02112 0.10260 0.06958
     0.00    0.00    0.00  291.00  281.00    0.00
!Absorption correction parameters
   0.00000    0.00   0.00000    0.00
!-------------------------------------------------------------------------------
CaF2
!Nat Dis Mom Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth     ATZ   Nvk Npr More
   2   0   0 0.0 0.0 1.0   0   0   0   0   0        0.00   0   9   0
F m 3 m
Ca   CA     0.00000   0.00000   0.00000  0.28400  0.02083   0   0   0
                0.00     0.00     0.00     0.00     0.00
F    F      0.25000   0.25000   0.25000  0.67100  0.04167   0   0   0
                0.00     0.00     0.00     0.00     0.00
!  Scale       Extinc      Bov     Str1     Str2     Str3    Strain-Model
       1.80000   0.0000   0.0000   0.0000   0.0000   0.0000       0
       301.00     0.00     0.00     0.00     0.00     0.00
!    Sig-2     Sig-1     Sig-0       Xt        Yt        Z1        Z0    Size-Model
 84.5341    110.000 359.6285     0.000     0.000     0.000     0.000   0
      0.00    321.00      0.00      0.00      0.00      0.00      0.00
!    Gam-2     Gam-1     Gam-0     LStr       LSiz
     0.000     2.000     0.000     0.000     0.000
      0.00      0.00      0.00      0.00      0.00
!     a          b         c        alpha      beta       gamma
   5.467349   5.467349   5.467349  90.000000  90.000000  90.000000
     311.00     311.00     311.00    0.00000    0.00000    0.00000
!  Pref1  Pref2   alph0    beta0   alph1   beta1
  0.00000 0.00000 0.00000 0.02112 0.10260 0.06958
     0.00    0.00    0.00    0.00    0.00    0.00
!Absorption correction parameters
   0.00000    0.00   0.00000    0.00
)PCR";

// A function-local static, so the simulation and refinement jobs are set up once, on the first
// call, and both benchmarks below share the one store: whatever one leaves in it is what the other
// starts from.
kestovar::bench::CycleJob& tof_job() {
  static kestovar::bench::CycleJob job("tof", kSimulation, kRefinement);
  return job;
}

// The timed loop is the one in cycle_benchmark, given the shared job.
void BM_TofRefinementCycleNac(benchmark::State& bench) {
  kestovar::bench::cycle_benchmark(bench, tof_job());
}
// Through on_one_and_two_threads this runs with 1 and 2 threads, in milliseconds, on wall time,
// with the CPU time of every thread of the process reported beside it.
BENCHMARK(BM_TofRefinementCycleNac)->Apply(bench::on_one_and_two_threads);

void BM_TofPatternPassNac(benchmark::State& bench) {
  kestovar::bench::CycleJob& job = tof_job();
  // If either job stopped while being set up, the benchmark reports why and does not enter the
  // timed loop.
  if (!job.error.empty()) {
    bench.SkipWithError(job.error.c_str());
    return;
  }
  ModelStore& store = job.store();
  // The thread count comes from the benchmark argument and is set again on each run, since the
  // store is shared with the cycle benchmark.
  store.run.Threads = static_cast<int>(bench.range(0));
  for (auto _ : bench) {
    // Cycle 2 asks for a pass as in a cycle after the first, so the timing matches the pattern
    // pass inside BM_TofRefinementCycleNac.
    calculate_pattern(store, job.work(), {.cycle = 2});
    // The normal equations are the pass's result; passing them to DoNotOptimize keeps the pass
    // from being optimised away.
    benchmark::DoNotOptimize(store.job->normal);
  }
  // The counters are taken from the store after the last pass.
  kestovar::bench::job_counters(bench, store);
}
// The same settings as the cycle benchmark, so the two timings can be set side by side for 1 and 2
// threads.
BENCHMARK(BM_TofPatternPassNac)->Apply(bench::on_one_and_two_threads);

}  // namespace
