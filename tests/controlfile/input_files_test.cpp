// What reading a job leaves in the folder, and what it tells when nothing can be calculated:
// a file that is read is opened for reading only (a missing one is reported as missing and is
// not created), and a job without a single reflection in its range does not go on as if it
// had some.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "support/job_harness.h"

namespace kestovar {
namespace {

const std::string kJobLine = "   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0";
const std::string kFileBackground =
    "   2   5   1   1   0   0   0   0   0   0   0   0   0   0   0   0   0";
const std::string kCycleLine =
    "  1  0.10  1.00  1.00  1.00  1.00    10.0000     0.0250   160.0000   0.000   0.000";

std::set<std::string> files_of(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.insert(e.path().filename().string());
  return names;
}

TEST(InputFiles, MissingBackgroundFileIsReportedAndNotCreated) {
  test::ReadJob job =
      test::read_job(test::replaced(test::example("pbso4_calc.pcr"), kJobLine, kFileBackground));
  EXPECT_EQ(job.stop(), " => Error opening file: job.bac Unit:12");
  EXPECT_TRUE(job.shown(" => Missing file: job.bac")) << job.screen_text();
  EXPECT_EQ(files_of(job.folder()), (std::set<std::string>{"job.pcr", "job.out", "job.sum"}));
}

TEST(InputFiles, BackgroundFileIsReadAndLeftAsItWas) {
  // 6001 points of the calculated pattern, ten values a record.
  std::string bac = "background title\n";
  for (int i = 0; i < 6001; ++i) bac += (i % 10 == 9) ? "5.0\n" : "5.0 ";
  bac += "\n";
  test::ReadJob job(test::replaced(test::example("pbso4_calc.pcr"), kJobLine, kFileBackground));
  job.write("job.bac", bac);
  EXPECT_EQ(job.read(), "");
  EXPECT_FLOAT_EQ(job.pattern().BackRead[6001], 5.0f);
  EXPECT_EQ(job.file("job.bac"), bac);
}

TEST(InputFiles, NoReflectionInTheRangeStopsTheJob) {
  // Below 12 degrees (d above 7.4 A) PbSO4 with Cu K-alpha has no reflection.
  test::ReadJob job = test::read_job(test::replaced(
      test::example("pbso4_calc.pcr"), kCycleLine,
      "  1  0.10  1.00  1.00  1.00  1.00    10.0000     0.0250    12.0000   0.000   0.000"));
  EXPECT_EQ(job.stop(), " No reflection inside the pattern range: nothing to calculate");
  EXPECT_NE(job.status(), 0);
  const std::string warning = " => Warning: no reflection of phase 1 inside the pattern range";
  EXPECT_TRUE(job.shown(warning)) << job.screen_text();
  EXPECT_TRUE(job.listed(warning));
  EXPECT_TRUE(job.summarised(warning));
}

}  // namespace
}  // namespace kestovar
