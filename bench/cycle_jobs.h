// Refinement jobs for the benchmarks of a whole refinement cycle, built from a short description
// (`JobText`): the control file of the calculation that makes their data and of the refinement,
// the job after its first cycle (`CycleJob`) and the timing of one more cycle (`cycle_benchmark`).
//
// Two jobs serve as a base:
//   - PbSO4: Cu K-alpha1/2, 10 to 160 degrees in steps of 0.025 (6001 points, about 1500
//     reflections of both wavelengths), pseudo-Voigt with asymmetry, 40 parameters (scale, eta
//     and its slope, zero, a 12-term background, cell, U V W, two asymmetry terms, eleven
//     coordinates and five B);
//   - capacity: the largest job the store holds, 300 parameters (the five values of each of 57
//     atoms, scale, eta, zero, six background terms, cell and U V W), close to 8000 reflections
//     (neutrons, a P 21 21 21 cell of 5900 A^3) and as many points as the store then keeps
//     beside them (points and reflections share its 32000 places): 23881 points, 5 to 165
//     degrees in steps of 0.0067.
#pragma once

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "base/stop.h"
#include "calc/refinement_cycles.h"
#include "model/model_store.h"
#include "simulated_job.h"

namespace kestovar::bench {

inline std::string fixed(double v, int width, int decimals) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(decimals);
  s.width(width);
  s << v;
  return s.str();
}

// A codeword for parameter n (0: fixed).
inline std::string code(int n, int width) {
  return fixed(n > 0 ? 10.0 * n + 1.0 : 0.0, width, 2);
}

struct AtomLine {
  std::string label, type;
  double x, y, z, b, occ;
  bool fx, fy, fz;  // free coordinates
};

struct JobText {
  std::string title, instrument, range, symbol;
  int job = 0;  // 0 X-rays, 1 neutrons
  std::string cell;
  double scale = 1.0;
  std::string widths;
  std::vector<AtomLine> atoms;
  int background_terms = 6;
  // Refined besides the coordinates and B of every atom and the values every job refines: the
  // occupancies, and the X width term with the first two asymmetry terms.
  bool refine_occupancies = false;
  bool refine_asymmetry = true;
};

// The control file of `t`: a calculation (Job 2 or 3 with Dum 1, nothing refined) or the
// refinement of every value the job refines, from values moved by `move`.
inline std::string control_file(const JobText& t, bool refine, double move) {
  int n = 0;
  auto next = [&](bool on) { return refine && on ? ++n : 0; };
  std::ostringstream s;
  s << "COMM " << t.title << "\n"
    << "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor\n"
    << "   " << (refine ? t.job : t.job + 2) << "   5   1"
    << (t.background_terms == 12 ? "  -3" : "   0") << "   0   0   0" << (refine ? "   0" : "   1")
    << "   0   0   1   0   0   0   0   0   0\n"
    << "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana\n"
    << "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   1   0\n"
    << "! lambda1 Lambda2    Ratio   Bkpos    Wdt    Cthm     muR   AsyLim   Rpolarz\n"
    << t.instrument << "\n"
    << "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0\n"
    << "999  0.10  1.00  1.00  1.00  1.00 " << t.range << "   0.000   0.000\n";
  std::ostringstream body;
  body << "!  Zero    Code    Sycos    Code   Sysin    Code  Lambda     Code MORE\n"
       << fixed(-0.03 + move * 0.02, 8, 4) << code(next(true), 8)
       << "  0.0000    0.00  0.0000    0.00 0.000000    0.00   0\n"
       << "!   Background coefficients/codes\n";
  const double bkg[12] = {150.0, -40.0, 25.0, 6.0, -3.0, 1.0, 0.5, -0.2, 0.1, 0.05, -0.02, 0.01};
  for (int line = 0; line < t.background_terms / 6; ++line) {
    for (int k = 0; k < 6; ++k) body << fixed(bkg[6 * line + k] * (1.0 + 0.1 * move), 12, 3);
    body << "\n";
    for (int k = 0; k < 6; ++k) body << code(next(true), 12);
    body << "\n";
  }
  body << t.title.substr(0, 20) << "\n"
       << "!Nat Dis Mom Pr1 Pr2 Pr3 Jbt Irf Isy Str Furth     ATZ   Nvk Npr More\n"
       << fixed(static_cast<double>(t.atoms.size()), 4, 0)
       << "   0   0 0.0 0.0 1.0   0   0   0   0   0        0.00   0   5   0\n"
       << t.symbol << "\n"
       << "!Atom Typ       X        Y        Z     Biso       Occ     In Fin N_t  /Codes\n";
  for (size_t a = 0; a < t.atoms.size(); ++a) {
    const AtomLine& at = t.atoms[a];
    const double d = move * (a % 2 ? 0.003 : -0.003);
    body << at.label << std::string(5 - at.label.size(), ' ') << at.type
         << std::string(5 - at.type.size(), ' ') << fixed(at.x + (at.fx ? d : 0.0), 10, 5)
         << fixed(at.y + (at.fy ? d : 0.0), 9, 5) << fixed(at.z + (at.fz ? d : 0.0), 9, 5)
         << fixed(at.b + move * 0.3, 9, 5) << fixed(at.occ, 9, 5) << "   0   0   0\n"
         << "           " << code(next(at.fx), 9) << code(next(at.fy), 9) << code(next(at.fz), 9)
         << code(next(true), 9) << code(next(t.refine_occupancies), 9) << "\n";
  }
  body << "!  Scale       Shape1      Bov     Str1     Str2     Str3    Strain-Model\n"
       << fixed(t.scale * (1.0 - 0.1 * move), 14, 8)
       << "   0.5000   0.0000   0.0000   0.0000   0.0000       0\n"
       << code(next(true), 13) << code(next(true), 9) << "     0.00     0.00     0.00     0.00\n"
       << "!      U        V         W          X         Y       GauSiz   LorSiz Size-Model\n"
       << t.widths << "   0.00000   0.00000   0\n"
       << code(next(true), 10) << code(next(true), 10) << code(next(true), 10)
       << code(next(t.refine_asymmetry), 10) << "      0.00      0.00      0.00\n"
       << "!     a          b         c        alpha      beta       gamma\n"
       << t.cell << "  90.000000  90.000000  90.000000\n"
       << code(next(true), 11) << code(next(true), 11) << code(next(true), 11)
       << "    0.00000    0.00000    0.00000\n"
       << "!  Pref1  Pref2   Asy1    Asy2    Asy3     Asy4\n"
       << "  0.00000 0.00000 0.10000 0.03000 0.00000 0.00000\n"
       << "     0.00    0.00" << code(next(t.refine_asymmetry), 8)
       << code(next(t.refine_asymmetry), 8) << "    0.00    0.00\n";
  s << fixed(n, 8, 0) << "    !Number of refined parameters\n" << body.str();
  return s.str();
}

inline JobText pbso4_job() {
  JobText t;
  t.title = "PbSO4 X-ray, benchmark of a refinement cycle";
  t.instrument = " 1.540560 1.544390  0.5000 85.0000 10.0000  0.8000  0.0000  160.00    0.0000";
  t.range = "   10.0000     0.0250   160.0000";
  t.symbol = "P n m a";
  t.job = 0;
  t.cell = "   8.480000   5.398000   6.958000";
  t.scale = 0.0004;
  t.widths = "   0.02000  -0.01200   0.01000   0.00300   0.00000";
  t.background_terms = 12;
  t.atoms = {{"Pb", "PB", 0.1879, 0.25, 0.1670, 1.4, 0.5, true, false, true},
             {"S", "S", 0.0654, 0.25, 0.6843, 0.7, 0.5, true, false, true},
             {"O1", "O", -0.0918, 0.25, 0.5954, 1.6, 0.5, true, false, true},
             {"O2", "O", 0.1935, 0.25, 0.5432, 1.4, 0.5, true, false, true},
             {"O3", "O", 0.0811, 0.0272, 0.8086, 1.3, 1.0, true, true, true}};
  return t;
}

inline JobText capacity_job() {
  JobText t;
  t.title = "Capacity job, benchmark of a refinement cycle";
  t.instrument = " 1.500000 1.500000  0.0000 85.0000  8.0000  0.0000  0.0000    0.00    0.0000";
  t.range = "    5.0000     0.0067   164.9960";
  t.symbol = "P 21 21 21";
  t.job = 1;
  t.cell = "  19.000000  17.600000  17.600000";
  t.scale = 0.01;
  t.widths = "   0.00400  -0.00500   0.00400   0.00000   0.00000";
  t.refine_occupancies = true;
  t.refine_asymmetry = false;
  const char* types[] = {"C", "N", "O", "FE"};
  unsigned seed = 12345u;
  auto uniform = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return 0.05 + 0.9 * static_cast<double>(seed >> 8) / 16777216.0;
  };
  for (int a = 1; a <= 57; ++a) {
    const std::string type = types[a % 4];
    const double x = uniform(), y = uniform(), z = uniform();
    t.atoms.push_back(
        {type.substr(0, 1) + std::to_string(a), type, x, y, z, 1.0, 1.0, true, true, true});
  }
  return t;
}

// A refinement job after its first cycle.
struct CycleJob : SimulatedJob {
  CycleState state;
  CycleJob(const std::string& name, const std::string& simulation, const std::string& refinement)
      : SimulatedJob(name, simulation, refinement) {
    prepare([this](ModelStore& job, PatternWork& w) {
      state = start_cycles(job);
      run_cycle(job, w, state, 1);
    });
  }
  CycleJob(const JobText& t, const std::string& name)
      : CycleJob(name, control_file(t, false, 0.0), control_file(t, true, 1.0)) {}
};

// The size of the job beside the timings.
inline void job_counters(benchmark::State& bench, ModelStore& store) {
  bench.counters["points"] = store.pattern().NPTS;
  bench.counters["reflections"] = store.job->reflections.profile_total();
  bench.counters["parameters"] = store.settings().NPAR;
}

inline void cycle_benchmark(benchmark::State& bench, CycleJob& job) {
  if (!job.error.empty()) {
    bench.SkipWithError(job.error.c_str());
    return;
  }
  ModelStore& store = job.store();
  store.run.Threads = static_cast<int>(bench.range(0));
  int cycle = 2;
  for (auto _ : bench) {
    try {
      run_cycle(store, job.work(), job.state, cycle);
    } catch (const StopError& e) {
      bench.SkipWithError(e.text().c_str());
      return;
    }
    if (++cycle > 900) cycle = 2;
  }
  job_counters(bench, store);
}

}  // namespace kestovar::bench
