// Refinements run from the command line, as a user runs them with standard input at its end:
// the example of the README (a simulated pattern refined from values that are off, drawn after
// every cycle) and the PbSO4 round-robin X-ray and neutron data refined from the published
// coordinates (skipped when ../shared/data is not beside the clone).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

using test::lines_of;

using ProgramRun = test::CommandRun;

// Runs the program on `code` in the current directory with empty standard input.
ProgramRun run_program(const std::string& code) {
  return test::run_command(std::string(KESTOVAR_BINARY) + " " + code + " < /dev/null 2>&1");
}

// The cycles the text window announced; `converged` when the last one showed no line
// " => Convergence not reached ..." (the refinement ended by its final pass).
struct Cycles {
  int count = 0;
  bool converged = false;
};
Cycles cycles_shown(const std::string& output) {
  Cycles c;
  for (const std::string& l : lines_of(output)) {
    if (l.rfind("    ===================>>> CYCLE:", 0) == 0) {
      ++c.count;
      c.converged = true;
    }
    if (l.rfind(" => Convergence not reached because", 0) == 0) c.converged = false;
  }
  return c;
}

// A refined value and its standard deviation from the summary.
struct Refined {
  double value = 0, sigma = 0;
};

// The atom table of the summary: label -> x, y, z, B (sigmas from the digits in parentheses:
// units of 1e-5 for coordinates, 1e-3 for B).
std::map<std::string, std::vector<Refined>> atom_table(const std::string& sum) {
  std::map<std::string, std::vector<Refined>> atoms;
  const std::vector<std::string> l = lines_of(sum);
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i] != " ==> ATOM PARAMETERS:") continue;
    for (size_t j = i + 2; j < l.size() && l[j].size() > 6 && l[j][0] == ' '; ++j) {
      std::string row = l[j];
      for (char& ch : row)
        if (ch == '(' || ch == ')') ch = ' ';
      std::istringstream in(row);
      std::string label;
      in >> label;
      std::vector<Refined> v;
      for (int k = 0; k < 4; ++k) {
        Refined r;
        in >> r.value >> r.sigma;
        r.sigma *= k < 3 ? 1e-5 : 1e-3;
        v.push_back(r);
      }
      if (in) atoms[label] = v;
    }
    break;
  }
  return atoms;
}

// Rwp and Chi2 over all points, from the first line " => Rp:... Rwp:... Rexp:... Chi2:..." of
// the summary.
struct Agreement {
  double Rwp = -1, Chi2 = -1;
};
Agreement agreement(const std::string& sum) {
  Agreement a;
  for (const std::string& l : lines_of(sum)) {
    const size_t w = l.find(" Rwp:"), c = l.find(" Chi2:");
    if (l.rfind(" => Rp:", 0) != 0 || w == std::string::npos || c == std::string::npos) continue;
    a.Rwp = std::atof(l.substr(w + 5, 9).c_str());
    a.Chi2 = std::atof(l.substr(c + 6, 10).c_str());
    break;
  }
  return a;
}

// The README's main job: the simulated pattern of examples/pbso4_sim.pcr refined with
// examples/pbso4_fit.pcr.
TEST(Refinement, ExampleConvergesDrawingEveryCycle) {
  test::TempDir dir;
  dir.write("pbso4_fit.pcr", test::example("pbso4_fit.pcr"));
  dir.write("pbso4_fit.dat", test::example("pbso4_fit.dat"));
  const ProgramRun r = run_program("pbso4_fit");
  ASSERT_EQ(r.status, 0) << r.output;
  const Cycles c = cycles_shown(r.output);
  EXPECT_TRUE(c.converged) << r.output;
  EXPECT_GT(c.count, 3);
  EXPECT_NE(r.output.find("[Cycle:  1] Continue refinement ? Rp: "), std::string::npos);
  EXPECT_NE(r.output.find(" => Normal end, final calculations and writing..."), std::string::npos);
  for (const char* f : {"pbso4_fit.out", "pbso4_fit.sum", "pbso4_fit.prf", "pbso4_fit.svg"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;

  // The values the pattern was calculated with, within four standard deviations.
  const std::map<std::string, std::vector<double>> truth = {
      {"Pb", {0.18790, 0.25, 0.16700, 1.4}},
      {"S", {0.06540, 0.25, 0.68430, 0.7}},
      {"O1", {-0.09180, 0.25, 0.59540, 1.6}},
      {"O2", {0.19350, 0.25, 0.54320, 1.4}},
      {"O3", {0.08110, 0.02720, 0.80860, 1.3}}};
  const auto atoms = atom_table(dir.read("pbso4_fit.sum"));
  ASSERT_EQ(atoms.size(), truth.size());
  for (const auto& [label, values] : truth)
    for (size_t k = 0; k < 4; ++k) {
      const Refined& v = atoms.at(label)[k];
      EXPECT_NEAR(v.value, values[k], 4.0 * v.sigma + 1e-9) << label << " " << k;
    }
  const Agreement a = agreement(dir.read("pbso4_fit.sum"));
  EXPECT_NEAR(a.Chi2, 1.0, 0.1);

  // The drawing of the last cycle is a complete SVG file that a renderer reads.
  const std::string svg = dir.read("pbso4_fit.svg");
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
  if (std::system("command -v rsvg-convert > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "rsvg-convert is not installed";
  EXPECT_EQ(std::system("rsvg-convert -o fit.png pbso4_fit.svg"), 0);
  EXPECT_GT(std::filesystem::file_size("fit.png"), 10000u);
}

// A hexagonal structure with atoms on special positions, refined from a control file written
// the careless way (tests/cli/fixtures/fap_careless.pcr): the cell keeps gamma = 120 and a = b,
// the coordinates that the sites fix stay where the sites put them, and the refinement
// converges to the values the pattern was calculated with (fap_sim.pcr).
TEST(Refinement, CarelessHexagonalRefinementKeepsItsSymmetry) {
  test::TempDir dir;
  const std::string fixtures = std::string(KESTOVAR_TEST_DIR) + "/cli/fixtures/";
  dir.write("fap_sim.pcr", test::TempDir::read_file(fixtures + "fap_sim.pcr"));
  dir.write("fap_careless.pcr", test::TempDir::read_file(fixtures + "fap_careless.pcr"));
  ASSERT_EQ(run_program("fap_sim").status, 0);
  dir.write("fap_careless.dat", dir.read("fap_sim.sim"));
  const ProgramRun r = run_program("fap_careless");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(cycles_shown(r.output).converged) << r.output;
  for (const char* line :
       {" => Warning: atom Ca1 (line 34) is on a site of symmetry 3 (1/3, 2/3, z)",
        " => Warning: atom F (line 46) is on a site of symmetry -6 (0, 0, 1/4)",
        " => Warning: the cell codewords (line 57) do not follow the Laue class 6/m: a, b and "
        "gamma move together; alpha and beta are fixed",
        " => Number of Least-Squares parameters varied, with the constraints of symmetry:    28"})
    EXPECT_NE(r.output.find(line), std::string::npos) << line << "\n" << r.output;

  // The refined control file: a = b, gamma exactly 120, the fixed coordinates on their sites.
  const std::string refined = dir.read("fap_careless.new");
  const size_t cell =
      refined.find("!     a          b         c        alpha      beta       gamma\n");
  ASSERT_NE(cell, std::string::npos) << refined;
  std::istringstream values(refined.substr(refined.find('\n', cell) + 1));
  double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0;
  values >> a >> b >> c >> alpha >> beta >> gamma;
  EXPECT_EQ(a, b);
  EXPECT_EQ(gamma, 120.0);
  EXPECT_EQ(alpha, 90.0);
  EXPECT_NEAR(a, 9.3684, 3e-4);
  EXPECT_NEAR(c, 6.8841, 3e-4);
  EXPECT_NE(refined.find("\nCa1  CA      0.33333  0.66667 "), std::string::npos) << refined;
  EXPECT_NE(refined.find("\nF    F       0.00000  0.00000  0.25000 "), std::string::npos);

  const std::map<std::string, std::vector<double>> truth = {
      {"Ca1", {1.0 / 3, 2.0 / 3, 0.0011, 0.9}},
      {"Ca2", {0.2416, 0.9929, 0.25, 0.8}},
      {"P", {0.3982, 0.3687, 0.25, 0.5}},
      {"O1", {0.3263, 0.4849, 0.25, 1.0}},
      {"O2", {0.5877, 0.4669, 0.25, 1.0}},
      {"O3", {0.3416, 0.2570, 0.0705, 1.2}},
      {"F", {0.0, 0.0, 0.25, 1.8}}};
  const auto atoms = atom_table(dir.read("fap_careless.sum"));
  ASSERT_EQ(atoms.size(), truth.size());
  for (const auto& [label, v] : truth)
    for (size_t k = 0; k < 3; ++k)  // the oxygens share one B: only the coordinates
      EXPECT_NEAR(atoms.at(label)[k].value, v[k], 4.0 * atoms.at(label)[k].sigma + 1e-5)
          << label << " " << k;
  EXPECT_NEAR(agreement(dir.read("fap_careless.sum")).Chi2, 1.0, 0.15);
}

// The example's pattern as X, Y, sigma columns (Ins 10) times `factor`; the control file with
// the layout, without drawings, and with the scale and background times the same factor.
std::pair<std::string, std::string> scaled_example(double factor) {
  std::istringstream in(test::example("pbso4_fit.dat"));
  double t0 = 0, step = 0, t1 = 0;
  in >> t0 >> step >> t1;
  std::string title;
  std::getline(in, title);
  const int n = static_cast<int>(std::lround((t1 - t0) / step)) + 1;
  std::string data = "XYDATA\n1\n2\n3\n4\n5\n";
  for (int i = 0; i < n; ++i) {
    double counts = 0;
    in >> counts;
    char line[80];
    std::snprintf(line, sizeof line, "%10.4f %14.6e %14.6e\n", t0 + i * step, counts * factor,
                  std::sqrt(std::max(counts, 1.0)) * factor);
    data += line;
  }
  std::string pcr =
      test::replaced(test::example("pbso4_fit.pcr"),
                     "   0   0   1   0   2   0   4   0   0   1   0   0   0   0   0   0   0",
                     "   0   0   1   0   2   0   0   0   0   1  10   0   0   0   0   0   0");
  char scale[32], background[32];
  std::snprintf(scale, sizeof scale, "%13.5E", 3.0e-4 * factor);
  std::snprintf(background, sizeof background, "%12.5E", 100.0 * factor);
  pcr = test::replaced(pcr, "  0.30000E-03   0.3000", std::string(scale) + "   0.3000");
  pcr = test::replaced(pcr, "  100.00       0.000", std::string(background) + "       0.000");
  return {pcr, data};
}

// Normalised counts (times 1e-5: small positive values and sigmas) refine to the structure of
// the counts themselves: no point of them counts as a point without counts.
TEST(Refinement, ScaledPatternRefinesToTheSameStructure) {
  std::map<std::string, std::vector<Refined>> atoms[2];
  const double factors[2] = {1.0, 1.0e-5};
  for (int k = 0; k < 2; ++k) {
    test::TempDir dir;
    const auto [pcr, data] = scaled_example(factors[k]);
    dir.write("scaled.pcr", pcr);
    dir.write("scaled.dat", data);
    const ProgramRun r = run_program("scaled");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Zero counts"), std::string::npos);
    EXPECT_TRUE(cycles_shown(r.output).converged) << r.output;
    atoms[k] = atom_table(dir.read("scaled.sum"));
  }
  ASSERT_EQ(atoms[0].size(), 5u);
  for (const auto& [label, v] : atoms[0])
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(atoms[1].at(label)[k].value, v[k].value, 0.05 * v[k].sigma + 1e-6) << label;
      EXPECT_NEAR(atoms[1].at(label)[k].sigma, v[k].sigma, 0.01 * v[k].sigma + 1e-6) << label;
    }
}

struct DataCase {
  const char* name;
  const char* control;
  const char* data;
  double max_rwp;
  // The refined coordinates of this refinement (x, y, z per atom), a regression against which
  // every result must stay within three standard deviations.
  std::map<std::string, std::vector<double>> xyz;
};

std::ostream& operator<<(std::ostream& os, const DataCase& c) {
  return os << c.name;
}

class PbSO4Refinement : public ::testing::TestWithParam<DataCase> {};

TEST_P(PbSO4Refinement, ConvergesFromThePublishedCoordinates) {
  const DataCase& c = GetParam();
  const std::string data = test::public_data(c.data);
  if (data.empty()) GTEST_SKIP() << "../shared/data/" << c.data << " is not beside the clone";
  test::TempDir dir;
  dir.write(std::string(c.control) + ".pcr", test::example(std::string(c.control) + ".pcr"));
  dir.write(std::string(c.control) + ".dat", data);
  const ProgramRun r = run_program(c.control);
  ASSERT_EQ(r.status, 0) << r.output;
  const Cycles cycles = cycles_shown(r.output);
  EXPECT_TRUE(cycles.converged) << r.output;
  const std::string sum = dir.read(std::string(c.control) + ".sum");
  const Agreement a = agreement(sum);
  EXPECT_GT(a.Rwp, 0.0);
  EXPECT_LT(a.Rwp, c.max_rwp);
  std::printf("%s: converged in %d cycles, Rwp %.2f %%, Chi2 %.2f\n", c.name, cycles.count, a.Rwp,
              a.Chi2);
  const auto atoms = atom_table(sum);
  ASSERT_EQ(atoms.size(), c.xyz.size());
  for (const auto& [label, xyz] : c.xyz) {
    const std::vector<Refined>& v = atoms.at(label);
    std::printf("  %-3s x %.5f(%.0f) y %.5f(%.0f) z %.5f(%.0f) B %.3f(%.0f)\n", label.c_str(),
                v[0].value, v[0].sigma * 1e5, v[1].value, v[1].sigma * 1e5, v[2].value,
                v[2].sigma * 1e5, v[3].value, v[3].sigma * 1e3);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(v[k].value, xyz[k], 3.0 * v[k].sigma + 2e-5) << label << " " << k;
    EXPECT_GT(v[3].value, 0.0) << label;
  }
}

INSTANTIATE_TEST_SUITE_P(RoundRobin, PbSO4Refinement,
                         ::testing::Values(DataCase{"xray",
                                                    "pbso4_xray_refine",
                                                    "PBSO4.XRA",
                                                    9.5,
                                                    {{"Pb", {0.18783, 0.25, 0.16743}},
                                                     {"S", {0.06372, 0.25, 0.68385}},
                                                     {"O1", {-0.09130, 0.25, 0.59520}},
                                                     {"O2", {0.18673, 0.25, 0.53924}},
                                                     {"O3", {0.07838, 0.02590, 0.81354}}}},
                                           DataCase{"neutron",
                                                    "pbso4_neutron_refine",
                                                    "PBSO4.CWN",
                                                    4.0,
                                                    {{"Pb", {0.18757, 0.25, 0.16718}},
                                                     {"S", {0.06530, 0.25, 0.68376}},
                                                     {"O1", {-0.09149, 0.25, 0.59536}},
                                                     {"O2", {0.19357, 0.25, 0.54319}},
                                                     {"O3", {0.08081, 0.02723, 0.80841}}}}),
                         [](const ::testing::TestParamInfo<DataCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace kestovar
