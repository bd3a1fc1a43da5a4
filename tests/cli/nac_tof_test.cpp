// The public POWGEN time-of-flight pattern of Na2Ca3Al2F14 (NAC) with a CaF2 impurity
// (../shared/data/PG3_22048.gsa, read directly as a GSAS FXYE file), refined in stages over
// 11000-100000 microseconds with two phases and a six-term background. Each stage starts from
// the result of the one before (fixtures/nac_stage<n>.pcr) and frees more parameters:
//   1 background and the two scales (the NAC Gaussian width set to the broadening of its peaks),
//   2 the two cells, 3 the zero and Dtt2 (the model has no 1/d term of the position), 4 the NAC
//   microstrain (Sig-1), 5 the NAC exponentials, 6 the NAC coordinates and B, 7 the CaF2 width.
// A regression on the program's own results: each stage must converge and reach its Rwp again.
// Skipped when ../shared/data is not beside the clone.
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
  const double expected[] = {37.0, 30.1, 23.3, 13.9, 12.2, 11.6, 11.5};
  for (int stage = 1; stage <= 7; ++stage) {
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
