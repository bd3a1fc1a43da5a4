// The squared structure factors of the reflection listing of whole calculation jobs (PbSO4 with
// and without anisotropic atoms, CeO2, Si; X-rays with f' and f'', and neutrons) against the
// full-cell |F|^2 of the independent calculation that the structure-factor tests use
// (tests/structure/fixtures/cells_reference.txt, made by tools/structure_factor_reference.py):
// what the user reads is what the structure-factor work computes, through the reflection stage
// and the listing, for every reflection with d >= 1 A.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/job_harness.h"

namespace kestovar {
namespace {

using Key = std::array<int, 4>;  // phase, h, k, l
struct Reference {
  double fsq = 0, sum_f = 0;
  int seen = 0;
};

std::map<Key, Reference> read_reference(const std::string& radiation) {
  std::map<Key, Reference> ref;
  std::istringstream in(test::test_file("structure/fixtures/cells_reference.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string rad;
    Key key{};
    Reference r;
    f >> rad >> key[0] >> key[1] >> key[2] >> key[3] >> r.fsq >> r.sum_f;
    if (rad == radiation) ref[key] = r;
  }
  return ref;
}

// The fields of a listing line when all of them are numbers; empty otherwise.
std::vector<double> numeric_fields(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  for (std::string f; in >> f;) {
    char* end = nullptr;
    const double x = std::strtod(f.c_str(), &end);
    if (end != f.c_str() + f.size()) return {};
    v.push_back(x);
  }
  return v;
}

class ListingCrossCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(ListingCrossCheck, ListedSquaredStructureFactorsAreThoseOfTheFullCell) {
  const std::string radiation = GetParam();
  const test::JobRun run =
      test::run_job(test::test_file("structure/fixtures/cells_" + radiation + ".pcr"));
  ASSERT_EQ(run.status, 0) << run.stop;
  std::map<Key, Reference> ref = read_reference(radiation);
  ASSERT_FALSE(ref.empty());
  const double lambda = 1.54056;

  std::istringstream out(run.out);
  int phase = 0;
  std::array<double, 5> worst_strong{}, worst_weak{}, strongest{};
  for (const auto& [key, r] : ref)
    strongest[static_cast<size_t>(key[0])] =
        std::max(strongest[static_cast<size_t>(key[0])], r.fsq);
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("1=> Phase no.:", 0) == 0) phase = std::atoi(line.c_str() + 14);
    if (line.rfind(" => Phase:", 0) == 0) phase = 0;
    const std::vector<double> v = numeric_fields(line);
    // No. Code H K L Mult Hw ETA 2theta Icalc Iobs Sigma |F|^2
    if (phase == 0 || v.size() != 13) continue;
    ASSERT_EQ(v[1], 1.0) << line;  // first wavelength only (Ioc 1)
    std::array<int, 3> h = {std::abs(static_cast<int>(v[2])), std::abs(static_cast<int>(v[3])),
                            std::abs(static_cast<int>(v[4]))};
    // The reference holds one reflection of each set of equivalents: the largest indices under
    // the Laue group (mmm for PbSO4, m-3m for CeO2 and Si).
    if (phase >= 3) std::sort(h.begin(), h.end(), std::greater<int>());
    const double d = lambda / (2 * std::sin(v[8] / 2 * M_PI / 180));
    auto it = ref.find({phase, h[0], h[1], h[2]});
    if (it == ref.end()) {
      EXPECT_LT(d, 1.0005) << "phase " << phase << ": not in the reference: " << line;
      continue;
    }
    ++it->second.seen;
    const double listed = v[12], expected = it->second.fsq;
    const size_t p = static_cast<size_t>(phase);
    if (expected >= 0.01 * strongest[p]) {
      // Beyond the printed four decimals (the neutron values are small).
      const double rel = std::max(0.0, std::fabs(listed - expected) - 5e-5) / expected;
      worst_strong[p] = std::max(worst_strong[p], rel);
      EXPECT_LE(rel, 1e-4) << "phase " << phase << ": " << line << " against " << expected;
    } else {
      // |F| within the rounding of a single-precision sum over the cell, |F|^2 printed with four
      // decimals.
      const double dF = 4e-6 * it->second.sum_f;
      const double allowed = 5.1e-5 + 2 * std::sqrt(expected) * dF + dF * dF;
      worst_weak[p] = std::max(worst_weak[p], std::fabs(listed - expected) / allowed);
      EXPECT_LE(std::fabs(listed - expected), allowed)
          << "phase " << phase << ": " << line << " against " << expected;
    }
  }
  for (int n = 1; n <= 4; ++n)
    std::printf(
        "%s phase %d: strong reflections within %.2e relative, weak within %.2f of the "
        "allowance\n",
        radiation.c_str(), n, worst_strong[static_cast<size_t>(n)],
        worst_weak[static_cast<size_t>(n)]);
  // Every reflection of the reference is listed once.
  for (const auto& [key, r] : ref)
    EXPECT_EQ(r.seen, 1) << "phase " << key[0] << ": " << key[1] << " " << key[2] << " " << key[3];
}

INSTANTIATE_TEST_SUITE_P(Radiations, ListingCrossCheck, ::testing::Values("xray", "neutron"));

}  // namespace
}  // namespace kestovar
