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
  // PbSO4 with Cu K-alpha1/2, the cell, coordinates and B refined (their derivatives go through
  // the structure factor and its dependence on the cell).
  std::string pcr = calc_test::fixture("pbso4_xray.pcr");
  pcr = test::replaced(pcr, "      16    !Number", "      20    !Number");
  pcr = test::replaced(pcr, "   3  12   0", "   3   0   0");  // a flat data file of layout 0
  pcr = test::replaced(pcr,
                       "Pb   PB     0.18820  0.25000  0.16700  0.78957  0.50000   0   0   0\n"
                       "                0.00     0.00     0.00     0.00     0.00",
                       "Pb   PB     0.18820  0.25000  0.16700  0.78957  0.50000   0   0   0\n"
                       "              171.00     0.00   181.00   191.00     0.00");
  pcr = test::replaced(pcr,
                       "O3   O      0.08500  0.02600  0.80600  0.78957  1.00000   0   0   0\n"
                       "                0.00     0.00     0.00     0.00     0.00",
                       "O3   O      0.08500  0.02600  0.80600  0.78957  1.00000   0   0   0\n"
                       "                0.00     0.00     0.00   201.00     0.00");
  test::ReadJob job = test::read_job(pcr, calc_test::flat_data(10.0, 0.025, 160.0, 1000.0), {});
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
