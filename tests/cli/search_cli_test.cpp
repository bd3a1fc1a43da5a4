// The starting-configuration search of examples/pbso4_search.pcr run from the command line: the
// seed and the number of threads, from the options or the environment, and what a wrong value of
// them does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

// The example with fewer configurations, run with `options` in the current directory.
test::CommandRun run_search(const test::TempDir& dir, const std::string& options,
                            const std::string& environment = "") {
  dir.write("pbso4_search.pcr", test::replaced(test::example("pbso4_search.pcr"),
                                               "   50000       5", "    5000       5"));
  dir.write("pbso4_search1.hkl", test::example("pbso4_search1.hkl"));
  return test::run_command(environment + " " + KESTOVAR_BINARY + " " + options +
                           " pbso4_search < /dev/null 2>&1");
}

// The listing's ranking and the five solution files of a run.
struct Outcome {
  std::vector<std::string> ranking;
  std::vector<std::string> solutions;
};
Outcome outcome(const test::TempDir& dir) {
  Outcome o;
  // The heading, the reflections line and five solutions of three lines each.
  const std::vector<std::string> out = test::lines_of(dir.read("pbso4_search.out"));
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i].starts_with("     => BEST STARTING CONFIGURATIONS FOR PHASE:")) {
      o.ranking.assign(out.begin() + static_cast<std::ptrdiff_t>(i),
                       out.begin() + static_cast<std::ptrdiff_t>(std::min(out.size(), i + 17)));
      break;
    }
  for (int k = 1; k <= 5; ++k)
    o.solutions.push_back(dir.read("pbso4_search.so" + std::to_string(k)));
  return o;
}

// The same seed gives the same ranking and solution files on one thread and on two, whether the
// count comes from the option or the environment (a wrong one there is ignored, with a line that
// says so); another seed gives another ranking.
TEST(SearchCli, SeedDecidesTheRankingWhateverTheThreads) {
  test::TempDir dir;
  struct Case {
    const char* options;
    const char* environment;
    const char* shown;  // a line of the text window
  };
  const Case cases[] = {
      {"--seed 5 --threads 1", "", " => Configurations scored by 1 thread"},
      {"--seed=5 --threads=2", "", " => Configurations scored by 2 threads"},
      {"--seed 5", "KESTOVAR_THREADS=2", " => Configurations scored by 2 threads"},
      {"--threads 1 --seed 5", "KESTOVAR_THREADS=2", " => Configurations scored by 1 thread"},
      {"--seed 5 --threads 2", "KESTOVAR_THREADS=many",
       " => KESTOVAR_THREADS ignored (threads 1 to 1024): many"}};
  Outcome first;
  for (const Case& c : cases) {
    const test::CommandRun r = run_search(dir, c.options, c.environment);
    ASSERT_EQ(r.status, 0) << c.options << "\n" << r.output;
    EXPECT_TRUE(test::has_line(r.output, c.shown)) << c.options << "\n" << r.output;
    EXPECT_TRUE(
        test::has_line(dir.read("pbso4_search.out"), " => Seed of the random configurations: 5"))
        << c.options;
    const Outcome o = outcome(dir);
    ASSERT_EQ(o.ranking.size(), 17u) << c.options;
    if (first.ranking.empty()) {
      first = o;
      continue;
    }
    EXPECT_EQ(o.ranking, first.ranking) << c.options;
    EXPECT_EQ(o.solutions, first.solutions) << c.options;
  }
  ASSERT_EQ(run_search(dir, "--seed 6").status, 0);
  EXPECT_NE(outcome(dir).ranking, first.ranking);
}

// A seed or a thread count that is not a whole number in range stops before any job, naming the
// value (an option without its value takes the next word); no listing is written.
TEST(SearchCli, WrongValuesStop) {
  const char* cases[][2] = {
      {"--seed x", " => Invalid value of --seed: x"},
      {"--seed -1", " => Invalid value of --seed: -1"},
      {"--seed 18446744073709551616", " => Invalid value of --seed: 18446744073709551616"},
      {"--threads 0", " => Invalid value of --threads: 0 (1 to 1024 threads)"},
      {"--threads=2000", " => Invalid value of --threads: 2000 (1 to 1024 threads)"},
      {"--threads", " => Invalid value of --threads: pbso4_search (1 to 1024 threads)"}};
  for (const auto& c : cases) {
    test::TempDir dir;
    const test::CommandRun r = run_search(dir, c[0]);
    EXPECT_NE(r.status, 0) << c[0];
    EXPECT_NE(r.output.find(c[1]), std::string::npos) << c[0] << "\n" << r.output;
    EXPECT_EQ(dir.read("pbso4_search.out"), "") << c[0];
  }
}

}  // namespace
}  // namespace kestovar
