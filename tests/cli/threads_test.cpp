// The points of a pattern pass are calculated on as many threads as the machine has, or as
// --threads or KESTOVAR_THREADS say: the files a refinement writes must be the same byte for byte
// whatever the number (but for the dates, the times and the seconds taken).
#include <gtest/gtest.h>

#include <string>

#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

TEST(Threads, RefinementFilesDoNotDependOnTheThreadCount) {
  struct Case {
    const char* options;
    const char* environment;
  };
  const Case cases[] = {{"--threads 1", ""},
                        {"--threads 2", ""},
                        {"", "KESTOVAR_THREADS=3"},
                        {"--threads=4", "KESTOVAR_THREADS=1"}};
  const char* files[] = {"pbso4_fit.out", "pbso4_fit.sum", "pbso4_fit.prf", "pbso4_fit.new",
                         "pbso4_fit.html"};
  std::vector<std::string> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options + std::string(" ") + c.environment);
    test::TempDir dir;
    dir.write("pbso4_fit.pcr", test::example("pbso4_fit.pcr"));
    dir.write("pbso4_fit.dat", test::example("pbso4_fit.dat"));
    const test::CommandRun r =
        test::run_command(std::string("cd ") + dir.path().string() + " && " + c.environment + " " +
                          KESTOVAR_BINARY + " " + c.options + " pbso4_fit < /dev/null 2>&1");
    ASSERT_EQ(r.status, 0) << r.output;
    std::vector<std::string> texts;
    for (const char* f : files) texts.push_back(test::mask_run_details(dir.read(f)));
    // The refinement ran its cycles (the new control file holds other values than the example).
    ASSERT_NE(dir.read("pbso4_fit.new"), test::example("pbso4_fit.pcr"));
    if (first.empty()) {
      first = texts;
      continue;
    }
    for (size_t j = 0; j < texts.size(); ++j) EXPECT_TRUE(texts[j] == first[j]) << files[j];
  }
}

}  // namespace
}  // namespace kestovar
