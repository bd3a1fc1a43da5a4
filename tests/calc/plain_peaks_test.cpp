// The point stage calculates plain peaks (a pseudo-Voigt, plain or Thompson-Cox-Hastings, with
// or without the asymmetry factor) side by side, with the operations of the peak-by-peak path:
// the calculated intensity and the point derivative vector of every point must be the same to
// the last bit both ways, also where the asymmetry factor is held at 1e-4, where a Gaussian
// underflows to 0 in the tails and where the asymmetry is out of range.
#include <gtest/gtest.h>

#include <string>

#include "calc/pattern_job.h"
#include "support/job_harness.h"

namespace kestovar {
namespace {

struct Case {
  const char* name;
  std::string pcr, data;
};

std::vector<Case> cases() {
  // Thompson-Cox-Hastings with the four asymmetry parameters.
  Case tch{"tch_four_asymmetry_terms", calc_test::fixture("deriv_tch.pcr"),
           calc_test::flat_data(10.0, 0.02, 60.0, 1000.0)};
  // A Gaussian (eta 0) over ten widths on each side, whose tails underflow to 0, and an
  // asymmetry so strong that the factor 1 - S is held at 1e-4 near the low-angle peaks.
  std::string gauss = test::example("pbso4_fit.pcr");
  gauss = test::replaced(gauss, "  0.30000E-03   0.3000", "  0.30000E-03   0.0000");
  gauss = test::replaced(gauss, "  0.00000 0.00000 0.00000 0.00000 0.00000 0.00000",
                         "  0.00000 0.00000 3.00000 1.00000 0.00000 0.00000");
  return {tch, {"gaussian_strong_asymmetry", gauss, test::example("pbso4_fit.dat")}};
}

TEST(PlainPeaks, SideBySideEqualsPeakByPeak) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    test::ReadJob job = test::read_job(c.pcr, c.data, {});
    ASSERT_EQ(job.stop(), "");
    ASSERT_EQ(job.calculate({.cycle = 1}), "");
    PatternWork& w = job.work();
    ASSERT_TRUE(w.plain.all) << "every peak of this job is plain";
    const Pattern& p = job.pattern();
    int compared = 0;
    for (int i = 1; i <= p.NPTS; ++i) {
      if (p.Contrib[static_cast<size_t>(i)] == CONTRIB_EXCLUDED) continue;
      w.plain.all = true;
      const calc_test::PointDerivatives side = calc_test::point_derivatives(job.store(), w, i);
      w.plain.all = false;
      const calc_test::PointDerivatives one = calc_test::point_derivatives(job.store(), w, i);
      ASSERT_EQ(side.y, one.y) << "point " << i;
      ASSERT_EQ(side.D, one.D) << "point " << i;
      compared += side.y != static_cast<double>(p.Backg[static_cast<size_t>(i)]);
    }
    w.plain.all = true;
    EXPECT_GT(compared, p.NPTS / 2);
  }
}

}  // namespace
}  // namespace kestovar
