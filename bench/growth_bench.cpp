// How the cost of one refinement cycle grows with the size of the job: the PbSO4 job of
// cycle_jobs.h at one, two and four times its points, its reflections or its refined parameters,
// the other two kept.
//   - points: the step halved and quartered (0.025, 0.0125, 0.00625 degrees) over the same range
//     10 to 160 degrees: the same cell, atoms and refined values, so the same reflections and
//     parameters, with two and four times as many points under each peak;
//   - reflections: the cell doubled along a, then along a and b, with the same atoms at the same
//     fractional coordinates, the same range and step and the same refined values. The symmetry
//     and its reflection conditions stay, so the reflections in the range grow with the volume of
//     the cell while the points and the parameters stay as they are; the peaks keep their widths,
//     so each point lies under two and four times as many of them. A wider range at a fixed
//     number of points would change the step and with it the points under a peak, and PbSO4
//     already covers 10 to 160 degrees;
//   - parameters: 10 and 30 oxygen atoms added in general positions, each with refined
//     coordinates and B (4 parameters), from 40 to 80 and 160, in the cell of the four-fold
//     reflections (a and b doubled): the cell of PbSO4 itself has no room for 30 more atoms
//     with their eight images each. The same cell and range give exactly the same reflections
//     and points, and the first size is the same job as the four-fold reflections. The
//     structure factors then sum over 15 and 35 atoms instead of 5, which is part of what
//     refining more atoms costs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cycle_jobs.h"

namespace {

using namespace kestovar::bench;

std::string cell_text(double a, double b, double c) {
  return fixed(a, 11, 6) + fixed(b, 11, 6) + fixed(c, 11, 6);
}

JobText more_points(int factor) {
  JobText t = pbso4_job();
  t.range = fixed(10.0, 10, 4) + fixed(0.025 / factor, 11, 5) + fixed(160.0, 11, 4);
  return t;
}

JobText more_reflections(int factor) {
  JobText t = pbso4_job();
  t.cell = cell_text(factor >= 2 ? 2 * 8.48 : 8.48, factor >= 4 ? 2 * 5.398 : 5.398, 6.958);
  return t;
}

using Fractional = std::array<double, 3>;

// The general positions of P n m a, axis by axis: x' = sign x + shift (International Tables for
// Crystallography, Vol. A, space group 62).
struct Position {
  Fractional sign, shift;
};
constexpr Position kPnma[8] = {{{1, 1, 1}, {0, 0, 0}},     {{-1, -1, 1}, {0.5, 0, 0.5}},
                               {{-1, 1, -1}, {0, 0.5, 0}}, {{1, -1, -1}, {0.5, 0.5, 0.5}},
                               {{-1, -1, -1}, {0, 0, 0}},  {{1, 1, -1}, {0.5, 0, 0.5}},
                               {{1, -1, 1}, {0, 0.5, 0}},  {{-1, 1, 1}, {0.5, 0.5, 0.5}}};

// The shortest distance in A from `a` to the images of `b` in the orthorhombic cell `edges`; the
// identity is skipped when `b` is `a` itself.
double shortest(const Fractional& a, const Fractional& b, const Fractional& edges, bool self) {
  double best = 1.0e30;
  for (int k = self ? 1 : 0; k < 8; ++k) {
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
      double d = a[i] - (kPnma[k].sign[i] * b[i] + kPnma[k].shift[i]);
      d = (d - std::round(d)) * edges[i];
      sum += d * d;
    }
    best = std::min(best, std::sqrt(sum));
  }
  return best;
}

JobText more_parameters(int factor) {
  JobText t = more_reflections(4);
  const Fractional edges = {2 * 8.48, 2 * 5.398, 6.958};
  // Oxygen atoms placed one after the other at pseudo-random points at least 1.4 A from every
  // site already there and from the images of all of them: atoms much closer make their
  // parameters nearly the same and the refinement diverges (30 atoms placed at random in the
  // cell of PbSO4 itself came within 0.2 A of one another).
  const double apart = 1.4;
  unsigned seed = 2024u;
  auto uniform = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 16777216.0;
  };
  std::vector<Fractional> sites;
  for (const AtomLine& a : t.atoms) sites.push_back({a.x, a.y, a.z});
  const int added = 10 * (factor - 1);
  for (int a = 1, tries = 0; a <= added && tries < 1000000; ++tries) {
    const Fractional p = {uniform(), uniform(), uniform()};
    bool clear = shortest(p, p, edges, true) >= apart;
    for (size_t k = 0; clear && k < sites.size(); ++k)
      clear = shortest(p, sites[k], edges, false) >= apart;
    if (!clear) continue;
    sites.push_back(p);
    t.atoms.push_back({"Q" + std::to_string(a), "O", p[0], p[1], p[2], 1.0, 1.0, true, true, true});
    ++a;
  }
  return t;
}

struct Series {
  const char* name;
  JobText (*make)(int factor);
};

// One benchmark per series and factor, each on its own job, set up when the benchmark first runs.
const bool registered = [] {
  for (const Series& series :
       {Series{"points", more_points}, Series{"reflections", more_reflections},
        Series{"parameters", more_parameters}}) {
    for (const int factor : {1, 2, 4}) {
      const std::string size = std::to_string(factor) + "x";
      const std::string folder = std::string("growth-") + series.name + "-" + size;
      auto job = std::make_shared<std::unique_ptr<CycleJob>>();
      benchmark::RegisterBenchmark(
          (std::string("BM_CycleGrowth/") + series.name + "/" + size).c_str(),
          [series, factor, folder, job](benchmark::State& bench) {
            if (!*job) *job = std::make_unique<CycleJob>(series.make(factor), folder);
            cycle_benchmark(bench, **job);
          })
          ->Apply(kestovar::bench::on_one_and_two_threads)
          ->MinTime(1.0);
    }
  }
  return true;
}();

}  // namespace
