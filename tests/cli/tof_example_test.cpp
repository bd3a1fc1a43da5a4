// The time-of-flight example: examples/tof_sim.pcr calculates a PbSO4 pattern with counting
// noise, which is the shipped examples/tof_fit.dat, and examples/tof_fit.pcr refines it from
// the published coordinates and from profile, cell and background values that are off.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

test::CommandRun run_program(const std::string& code) {
  return test::run_command(std::string(KESTOVAR_BINARY) + " " + code + " < /dev/null 2>&1");
}

// A regression on the program's own output: the simulation of the example gives the shipped
// data again (the counting noise has a fixed seed).
TEST(TofExample, SimulationGivesTheShippedData) {
  test::TempDir dir;
  dir.write("tof_sim.pcr", test::example("tof_sim.pcr"));
  std::string flat = "11000.0 4.0 45000.0\n";
  for (int i = 0; i < 8501; ++i) flat += "100 ";
  dir.write("tof_sim.dat", flat + "\n");
  const test::CommandRun r = run_program("tof_sim");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(dir.read("tof_sim.sim"), test::example("tof_fit.dat"));
}

// The refinement converges to the coordinates and B the pattern was calculated with, within
// four standard deviations, with a reduced chi-square of 1.
TEST(TofExample, RefinementRecoversTheCalculatedStructure) {
  test::TempDir dir;
  dir.write("tof_fit.pcr", test::example("tof_fit.pcr"));
  dir.write("tof_fit.dat", test::example("tof_fit.dat"));
  const test::CommandRun r = run_program("tof_fit");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find(" => Convergence not reached", r.output.rfind("CYCLE:")),
            std::string::npos);
  const std::map<std::string, std::vector<double>> truth = {
      {"Pb", {0.18790, 0.25, 0.16700, 1.4}},
      {"S", {0.06540, 0.25, 0.68430, 0.7}},
      {"O1", {-0.09180, 0.25, 0.59540, 1.6}},
      {"O2", {0.19350, 0.25, 0.54320, 1.4}},
      {"O3", {0.08110, 0.02720, 0.80860, 1.3}}};
  const std::vector<std::string> sum = test::lines_of(dir.read("tof_fit.sum"));
  int found = 0;
  double chi2 = -1;
  for (const std::string& line : sum) {
    std::string row = line;
    for (char& ch : row)
      if (ch == '(' || ch == ')') ch = ' ';
    std::istringstream in(row);
    std::string label;
    in >> label;
    if (truth.count(label) && line.find('(') != std::string::npos) {
      for (size_t k = 0; k < 4; ++k) {
        double v = 0, s = 0;
        in >> v >> s;
        s *= k < 3 ? 1e-5 : 1e-3;
        EXPECT_NEAR(v, truth.at(label)[k], 4.0 * s + 1e-9) << label << " " << k;
      }
      ++found;
    }
    const size_t c = line.find(" Chi2:");
    if (chi2 < 0 && line.rfind(" => Rp:", 0) == 0 && c != std::string::npos)
      chi2 = std::atof(line.substr(c + 6, 10).c_str());
  }
  EXPECT_EQ(found, 5);
  EXPECT_NEAR(chi2, 1.0, 0.1);
}

}  // namespace
}  // namespace kestovar
