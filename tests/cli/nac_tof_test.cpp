// The public POWGEN time-of-flight pattern of Na2Ca3Al2F14 (NAC) with a CaF2 impurity
// (../shared/data/PG3_22048.gsa, read directly as a GSAS FXYE file), refined in stages over
// 11000-100000 microseconds with two phases and a six-term background, from the instrument
// constants of POWGEN_2665.instprm (Dtt1 fixed throughout). Each stage starts from the result of
// the one before (fixtures/nac_stage<n>.pcr) and frees more parameters: 1 background and the two
// scales (the NAC Gaussian width set to the broadening of its peaks), 2 the two cells, 3 the NAC
// microstrain (Sig-1), 4 the NAC exponentials, 5 the NAC coordinates and B, 6 the CaF2 Sig-1,
// 7 the NAC Sig-2, Sig-0, beta1 and the zero, 8 the CaF2 Sig-2 and Sig-0, 9 Dtt2 and the 1/d
// term DttInv, 10 the NAC Lorentzian Gam-1, 11 the NAC Gam-2, the CaF2 Gam-1 and beta0.
// A regression on the program's own results: every stage must end normally and reach its Rwp
// again (stages 10 and 11 use their 40 cycles with Rwp steady while the last shifts still
// exceed the convergence test). Skipped when ../shared/data is not beside the clone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

double rwp_of(const std::string& sum) {
  for (const std::string& l : test::lines_of(sum)) {
    const size_t w = l.find(" Rwp:");
    if (l.rfind(" => Rp:", 0) == 0 && w != std::string::npos)
      return std::atof(l.substr(w + 5, 9).c_str());
  }
  return -1.0;
}

TEST(NacTimeOfFlight, StagedRefinementOfThePublicPattern) {
  const std::string data = test::public_data("PG3_22048.gsa");
  if (data.empty()) GTEST_SKIP() << "../shared/data/PG3_22048.gsa is not beside the clone";
  // The Rwp (%) each stage reached when this test was written.
  const double expected[] = {26.5, 24.3, 17.3, 16.2, 16.1, 16.1, 8.9, 8.8, 4.5, 4.0, 3.9};
  for (int stage = 1; stage <= 11; ++stage) {
    SCOPED_TRACE("stage " + std::to_string(stage));
    test::TempDir dir;
    dir.write("nac.pcr",
              test::test_file("cli/fixtures/nac_stage" + std::to_string(stage) + ".pcr"));
    dir.write("nac.dat", data);
    const test::CommandRun r =
        test::run_command(std::string(KESTOVAR_BINARY) + " nac < /dev/null 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    const double rwp = rwp_of(dir.read("nac.sum"));
    std::printf("stage %d: Rwp %.1f %%\n", stage, rwp);
    EXPECT_GT(rwp, 0.0);
    EXPECT_LE(rwp, expected[stage - 1] + 0.2);
  }
}

}  // namespace
}  // namespace kestovar
