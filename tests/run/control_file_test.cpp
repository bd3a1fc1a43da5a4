// Reflections prepared by the control-file reader for a whole control file.
#include "run/control_file.h"

#include <gtest/gtest.h>

#include "model/reflection.h"
#include "run/reading_steps.h"
#include "support/job_harness.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

TEST(ControlFileReflections, PbSO4GeneratedSortedAndEchoed) {
  // An empty stop text means the control file was read and the reflections were prepared.
  test::ReadJob job = test::read_job(test::example("pbso4_calc.pcr"), "", {.code = "pbso4"});
  ASSERT_EQ(job.stop(), "");

  const ReflectionList& list = job.reflections();
  const int n = list.Nref[1];
  // The total over all phases equals phase 1's count. The list is indexed from 1 to n.
  EXPECT_EQ(total_reflection_count(*job), n);
  ASSERT_GT(n, 400);
  // Positions rise along the list, and every one lies within 10 to 160 degrees.
  for (int i = 2; i <= n; ++i) EXPECT_LE(list.refl[i - 1].Tk, list.refl[i].Tk) << i;
  for (int i = 1; i <= n; ++i) {
    EXPECT_GE(list.refl[i].Tk, 10.0f);
    EXPECT_LE(list.refl[i].Tk, 160.0f);
  }
  // P n m a with a = 8.48, b = 5.398, c = 6.958: 1 0 1 comes first (d = 5.38), for both
  // wavelengths; 1 0 0, 0 0 1 and 1 1 0 are absent.
  const ReflectionCode first = unpack_reflection_code(list.refl[1].Code);
  EXPECT_EQ((std::array<int, 4>{first.h, first.k, first.l, first.wavelength}),
            (std::array<int, 4>{1, 0, 1, 1}));
  EXPECT_EQ(list.refl[1].Mult, 4);
  const ReflectionCode second = unpack_reflection_code(list.refl[2].Code);
  // The second record is 1 0 1 again for wavelength 2, so a reflection's two wavelengths are
  // adjacent after sorting.
  EXPECT_EQ((std::array<int, 4>{second.h, second.k, second.l, second.wavelength}),
            (std::array<int, 4>{1, 0, 1, 2}));

  const std::string out = job.listing();
  EXPECT_NE(out.find(" => Laue symmetry  mmm  will be used to gnerate HKL"), std::string::npos);
  EXPECT_NE(
      out.find(
          " => Reflections generated between S(1/d)min:  0.0564 A-1 and S(1/d)max:  0.6491 A-1"),
      std::string::npos);
  // fmt_i(n, 7) right-aligns the count in 7 columns, as the listing writes it.
  EXPECT_NE(out.find(" => Number of reflections generated for phase 1:" + text::fmt_i(n, 7)),
            std::string::npos);
}

}  // namespace
}  // namespace kestovar
