// With two wavelengths the pass computes the structure factor of a reflection once: the
// reflection of the second wavelength takes that of the first with the same indices. Every
// reflection must still carry its own structure factor, and the derivatives must be those of a
// pass that computes each one.
#include <gtest/gtest.h>

#include <cmath>

#include "calc/pattern_job.h"
#include "model/reflection.h"
#include "structure/structure_model.h"

namespace kestovar {
namespace {

TEST(WavelengthMates, EveryReflectionCarriesItsStructureFactor) {
  // The cell, coordinates and B refined: their derivatives go through the structure factor.
  test::ReadJob job = calc_test::pbso4_structure_job();
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  ASSERT_EQ(job.calculate({.cycle = 1}), "");
  const NormalEquations with_mates = store.job->normal;

  const ReflectionList& list = store.job->reflections;
  int seconds = 0;
  for (int k = 1; k <= list.profile_total(); ++k) {
    const Reflection& r = list.refl[static_cast<size_t>(k)];
    if (unpack_reflection_code(r.Code).wavelength == 2) ++seconds;
    const float kept = r.FsqRaw;
    const StructureFactorResult f = structure_factor(store, k, {});
    EXPECT_FLOAT_EQ(kept, f.Fsq) << k;
  }
  EXPECT_GT(seconds, 300);

  // The same pass with every structure factor computed.
  ASSERT_EQ(job.calculate({.cycle = 1, .wavelength_mates = false}), "");
  const NormalEquations& ne = store.job->normal;
  ASSERT_EQ(ne.NPAR, with_mates.NPAR);
  for (int p = 1; p <= ne.NPAR; ++p) {
    EXPECT_DOUBLE_EQ(ne.vector[static_cast<size_t>(p)], with_mates.vector[static_cast<size_t>(p)])
        << p;
    for (int q = p; q <= ne.NPAR; ++q) EXPECT_DOUBLE_EQ(ne.at(p, q), with_mates.at(p, q)) << p;
  }
}

}  // namespace
}  // namespace kestovar
