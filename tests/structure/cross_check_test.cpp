// |F|^2 of the reduced operator sum times the phase's intensity factor against the full-cell
// |F|^2 of an independent calculation (tools/structure_factor_reference.py) for PbSO4 (with
// and without anisotropic atoms), CeO2 and Si, X-rays (Cu K-alpha1, with f' and f'') and
// neutrons, every reflection with d >= 1 A.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <tuple>

#include "model/reflection.h"
#include "reflections/equivalents.h"
#include "structure/structure_model.h"
#include "structure_test_support.h"
#include "symmetry/expansion.h"

namespace kestovar {
namespace {

using Key = std::tuple<int, int, int, int>;  // phase, h, k, l
// Reference |F|^2 of one independent reflection; sum_f scales the |F| error of weak reflections,
// and seen counts the listed reflections that map to this key, which must end at exactly one.
struct Reference {
  double fsq = 0, sum_f = 0;
  int seen = 0;
};

// Reads lines of radiation, phase, h, k, l, |F|^2 and sum_f, skipping blank and '#' lines and
// keeping only the requested radiation; a repeated key overwrites the earlier line.
std::map<Key, Reference> read_reference(const std::string& radiation) {
  std::map<Key, Reference> ref;
  std::istringstream in(structure_test::fixture_text("cells_reference.txt"));
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string rad;
    int n = 0, h = 0, k = 0, l = 0;
    Reference r;
    f >> rad >> n >> h >> k >> l >> r.fsq >> r.sum_f;
    if (rad == radiation) ref[{n, h, k, l}] = r;
  }
  return ref;
}

// The largest of the indices equivalent to h under the group's operators and -1.
Hkl canonical(const SpaceGroup& g, const Hkl& h) {
  // Starting from h itself and taking the greatest under Hkl's ordering sends every member of an
  // equivalence class to the same key, so the listed reflections find the one reference line they
  // share.
  Hkl best = h;
  for (const SymmetryOperator& op : general_positions(g)) {
    Hkl v{};
    for (int j = 0; j < 3; ++j)
      for (int i = 0; i < 3; ++i) v[j] += h[i] * op.R[i][j];
    // Including -v puts each Friedel mate under the same key as its partner.
    const Hkl m = {-v[0], -v[1], -v[2]};
    best = std::max({best, v, m});
  }
  return best;
}

class CrossCheck : public ::testing::TestWithParam<const char*> {};

TEST_P(CrossCheck, ReducedSumTimesIntensityFactorIsTheFullCell) {
  const std::string radiation = GetParam();
  structure_test::Job job(structure_test::fixture_text("cells_" + radiation + ".pcr"));
  ASSERT_EQ(job.stop, "");
  ModelStore& store = job.store();
  std::map<Key, Reference> ref = read_reference(radiation);
  ASSERT_FALSE(ref.empty());
  StructureModels models;
  read_structure_models(store, *store.job, models);

  // The fixture holds four phases, checked one by one.
  for (int n = 1; n <= 4; ++n) {
    const SpaceGroup& g = store.job->groups[n];
    const Phase& ph = store.phase(n);
    // Phase-wide maximum that splits strong from weak reflections below.
    double strongest = 0;
    for (const auto& [key, r] : ref)
      if (std::get<0>(key) == n) strongest = std::max(strongest, r.fsq);
    ASSERT_GT(strongest, 0.0) << n;
    double worst_strong = 0, worst_weak = 0;
    const ReflectionList& list = store.job->reflections;
    // The reflections of phase n occupy the indices first_of(n)+1 through first_of(n)+Nref[n].
    for (int k = list.first_of(n) + 1; k <= list.first_of(n) + list.Nref[n]; ++k) {
      const Reflection& rf = list.refl[k];
      const ReflectionCode c = unpack_reflection_code(rf.Code);
      // Only the first wavelength, up to s2 = 0.25; the 1.00001 factor keeps reflections lying on
      // the bound despite float rounding.
      if (c.wavelength != 1 || reflection_point(ph, rf).s2 > 0.25f * 1.00001f) continue;
      const Hkl key = canonical(g, {c.h, c.k, c.l});
      auto it = ref.find({n, key[0], key[1], key[2]});
      ASSERT_NE(it, ref.end()) << "phase " << n << ": " << c.h << " " << c.k << " " << c.l;
      // Counted for the final check that each reference reflection was met once.
      ++it->second.seen;
      structure_factor(store, models, k, {});
      // FsqRaw holds the reduced operator sum; the group's intensity factor scales it to the full
      // cell.
      const double fsq = static_cast<double>(g.IntensityFactor) * rf.FsqRaw;
      const double expected = it->second.fsq;
      // E.g. with a strongest of 1000, expected 10 takes the 1e-4 relative test, while expected 5
      // falls to the |F| test, since relative errors of near-zero values are meaningless.
      if (expected >= 0.01 * strongest) {
        const double rel = std::fabs(fsq - expected) / expected;
        worst_strong = std::max(worst_strong, rel);
        EXPECT_LE(rel, 1e-4) << "phase " << n << ": " << c.h << " " << c.k << " " << c.l << " "
                             << fsq << " " << expected;
      } else {
        // |F| within the rounding of a single-precision sum over the cell.
        const double dF = std::fabs(std::sqrt(fsq) - std::sqrt(expected)) / it->second.sum_f;
        worst_weak = std::max(worst_weak, dF);
        EXPECT_LE(dF, 4e-6) << "phase " << n << ": " << c.h << " " << c.k << " " << c.l << " "
                            << fsq << " " << expected;
      }
    }
    // Reports the worst errors per phase so the margins below the tolerances stay visible.
    std::printf("%s phase %d: strong reflections %.2e relative, weak %.2e of sum|f|\n",
                radiation.c_str(), n, worst_strong, worst_weak);
  }
  // Each independent reflection once.
  for (const auto& [key, r] : ref)
    EXPECT_EQ(r.seen, 1) << "phase " << std::get<0>(key) << ": " << std::get<1>(key) << " "
                         << std::get<2>(key) << " " << std::get<3>(key);
}

// Each radiation loads its own cells_<radiation>.pcr and reference lines.
INSTANTIATE_TEST_SUITE_P(Radiations, CrossCheck, ::testing::Values("xray", "neutron"));

}  // namespace
}  // namespace kestovar
