// Whole search jobs on PbSO4 observed by gemmi intensities (fixtures/pbso4_noisy.py): the
// ranking in the listings and the solution files, a least-squares job from the best solution
// back to the true structure, parameters tied by opposite multipliers, a single configuration,
// and a search without a limited parameter.
#include "search/search_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "run/run_driver.h"
#include "search/search_job.h"

namespace kestovar {
namespace {

using search_test::SearchJob;

// The line of `text` that starts with `head`; "" when none.
std::string line_starting(const std::string& text, const std::string& head) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(head)) return line;
  return "";
}

// The RF2 of the " Sol#:" lines of the listing, in their order.
std::vector<double> ranked_rf2(const std::string& out) {
  std::vector<double> rf2;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(" Sol#:")) rf2.push_back(std::stod(line.substr(line.find("RF2=") + 4)));
  return rf2;
}

// The words of a line.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The search over generous limits comes near the truth; its listing ranks three solutions, whose
// files carry their RF2 and values, the best in CODE.so1; a least-squares job started from
// CODE.so1 ends at the optimum that fixtures/pbso4_optimum.py finds independently.
TEST(SearchStage, SolutionLeadsTheLeastSquaresToTheOptimum) {
  SearchJob j;
  const test::JobRun run = test::run_job(search_test::control_file(j), "", search_test::options());
  ASSERT_EQ(run.status, 0) << run.stop;
  EXPECT_TRUE(run.listed(" **** MONTECARLO SEARCH FOR STARTING CONFIGURATION ****"));
  EXPECT_TRUE(run.listed("     => BEST STARTING CONFIGURATIONS FOR PHASE:  1"));
  EXPECT_TRUE(run.listed(" -> Configuration parameters (   141 reflections):"));
  const std::vector<double> rf2 = ranked_rf2(run.out);
  ASSERT_EQ(rf2.size(), 3u);
  EXPECT_LE(rf2[0], rf2[1]);
  EXPECT_LE(rf2[1], rf2[2]);
  // 20000 configurations of four coordinates: within a small factor of the truth's RF2.
  EXPECT_LT(rf2[0], 5.0 * search_test::truth_rf2());
  EXPECT_TRUE(run.listed(" => RF2-Factor for the best solution (all reflections): " +
                         text::fmt_f(static_cast<float>(rf2[0]), 10, 4)));

  for (int k = 1; k <= 3; ++k) {
    const auto f = run.files.find("job.so" + std::to_string(k));
    ASSERT_NE(f, run.files.end()) << k;
    EXPECT_EQ(line_starting(f->second, "!  Data for PHASE number:"),
              "!  Data for PHASE number:   1  ==> Current R_Bragg: " +
                  text::fmt_f(static_cast<float>(rf2[static_cast<size_t>(k - 1)]), 8, 2))
        << k;
    // Only the phase block: no header, profile or limit lines.
    EXPECT_EQ(line_starting(f->second, "COMM"), "") << k;
    EXPECT_EQ(line_starting(f->second, "! Nconfg"), "") << k;
  }
  EXPECT_EQ(run.files.count("job.so4"), 0u);

  const std::string so1 = run.files.at("job.so1");
  const std::vector<std::string> pb = words(line_starting(so1, "Pb ")),
                                 s = words(line_starting(so1, "S  "));
  ASSERT_EQ(pb.size(), 10u);
  ASSERT_EQ(s.size(), 10u);
  const double found[4] = {std::stod(pb[2]), std::stod(pb[4]), std::stod(s[2]), std::stod(s[4])};
  for (size_t p = 0; p < 4; ++p) EXPECT_NEAR(found[p], search_test::TRUTH[p], 0.03) << p;

  // Least squares from the best solution, with the scale free.
  SearchJob lsq;
  lsq.cry = 1;
  lsq.limits.clear();
  lsq.search_line = false;
  lsq.pb_line = line_starting(so1, "Pb ");
  lsq.s_line = line_starting(so1, "S  ");
  lsq.ncy = 10;
  lsq.npar = 5;
  lsq.scale_code = "51.00";
  test::ReadJob refined(search_test::control_file(lsq), "", search_test::options());
  ASSERT_EQ(refined.run([](ModelStore& store) { run_job(store); }), "");
  const float refined_values[4] = {refined.atom(1).slot[1].value, refined.atom(1).slot[3].value,
                                   refined.atom(2).slot[1].value, refined.atom(2).slot[3].value};
  for (size_t p = 0; p < 4; ++p) EXPECT_NEAR(refined_values[p], search_test::OPTIMUM[p], 2e-5) << p;
  EXPECT_NEAR(refined.phase(1).RBragg, search_test::OPTIMUM_RF2, 2e-3);
}

// Parameter 1 moves x of Pb and, with multiplier -1, x of S: S moves by the opposite of the
// change of Pb. A single configuration is itself the best solution and shows its RF2 at once.
TEST(SearchStage, ParametersSharedWithOppositeMultipliers) {
  SearchJob j;
  j.limits = {"   1    0.1000    0.3000"};
  j.pb_codes = "   11.00    0.00    0.00    0.00    0.00";
  j.s_codes = "  -11.00    0.00    0.00    0.00    0.00";
  j.npar = 1;
  j.Nconfg = 1;
  j.Nsolu = 1;
  test::ReadJob job = test::read_job(search_test::control_file(j), "", search_test::options());
  ASSERT_EQ(job.stop(), "");
  ASSERT_EQ(job.run(run_starting_search), "");
  const float pb_x = job.atom(1).slot[1].value, s_x = job.atom(2).slot[1].value;
  EXPECT_NE(pb_x, 0.25f);
  EXPECT_GE(pb_x, 0.1f);
  EXPECT_LT(pb_x, 0.3f);
  EXPECT_NEAR(s_x - 0.1f, -(pb_x - 0.25f), 1e-6f);
  EXPECT_NE(job.screen_text().find(" => RF2-Factor for the best solution (all reflections): "),
            std::string::npos);
  EXPECT_EQ(job.screen_text().find(" => RF2-Factor for the best  1th solution: "),
            std::string::npos);
}

// Both headings name the same search; without a parameter under hard limits there is nothing to
// search.
TEST(SearchStage, HeadingsAndASearchOfNothing) {
  struct Case {
    int cry;
    const char* heading;
  };
  const Case cases[] = {{2, " **** MONTECARLO SEARCH FOR STARTING CONFIGURATION ****"},
                        {-2, " **** GRID SEARCH FOR STARTING CONFIGURATION ****"}};
  for (const Case& c : cases) {
    SearchJob j;
    j.cry = c.cry;
    j.Nconfg = 100;
    const test::JobRun run =
        test::run_job(search_test::control_file(j), "", search_test::options());
    EXPECT_EQ(run.status, 0) << c.cry << run.stop;
    EXPECT_TRUE(run.listed(c.heading)) << c.cry;
    EXPECT_EQ(run.files.count("job.so3"), 1u) << c.cry;

    j.limits.clear();
    const test::JobRun none =
        test::run_job(search_test::control_file(j), "", search_test::options());
    EXPECT_NE(none.status, 0) << c.cry;
    EXPECT_EQ(none.stop, "Montecarlo search for 0 parameters???") << c.cry;
    EXPECT_EQ(none.files.count("job.so1"), 0u) << c.cry;
  }
}

}  // namespace
}  // namespace kestovar
