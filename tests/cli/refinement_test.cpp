// Refinements run from the command line, as a user runs them with standard input at its end:
// the example of the README (a simulated pattern refined from values that are off, drawn after
// every cycle) and the PbSO4 round-robin X-ray and neutron data refined from the published
// coordinates, compared with the published structure and, separately, with our own earlier
// output (skipped when ../shared/data is not beside the clone).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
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

// The cell a, b, c, alpha, beta, gamma of a rewritten control file (zeros when it has none).
std::array<double, 6> refined_cell(const std::string& pcr) {
  std::array<double, 6> cell{};
  const size_t at = pcr.find("!     a          b         c        alpha      beta       gamma\n");
  if (at == std::string::npos) return cell;
  std::istringstream values(pcr.substr(pcr.find('\n', at) + 1));
  for (double& v : cell) values >> v;
  return cell;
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
  const std::array<double, 6> cell = refined_cell(refined);
  ASSERT_GT(cell[0], 0.0) << refined;
  const double a = cell[0], b = cell[1], c = cell[2], alpha = cell[3], gamma = cell[5];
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

// The README's second example, run as the README says: examples/fap_sim.pcr calculates a
// fluorapatite pattern (P 63/m) with counting noise into fap_sim.sim, copied to fap_refine.dat,
// and examples/fap_refine.pcr, written as "Writing your own control file" describes, refines it
// without a warning: a = b, gamma = 120, the coordinates within three standard deviations of
// the values of the calculation.
TEST(Refinement, HexagonalExampleConvergesOnItsOwnPattern) {
  test::TempDir dir;
  for (const char* f : {"fap_sim.pcr", "fap_refine.pcr"}) dir.write(f, test::example(f));
  ASSERT_EQ(run_program("fap_sim").status, 0);
  dir.write("fap_refine.dat", dir.read("fap_sim.sim"));
  const ProgramRun r = run_program("fap_refine");
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(cycles_shown(r.output).converged) << r.output;
  // A control file that follows the sites and the Laue class needs no repair.
  EXPECT_EQ(r.output.find(" => Warning:"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("with the constraints of symmetry"), std::string::npos) << r.output;

  const std::string refined = dir.read("fap_refine.new");
  const std::array<double, 6> cell = refined_cell(refined);
  ASSERT_GT(cell[0], 0.0) << refined;
  const double a = cell[0], b = cell[1], c = cell[2], alpha = cell[3], beta = cell[4],
               gamma = cell[5];
  EXPECT_EQ(a, b);
  EXPECT_EQ(gamma, 120.0);
  EXPECT_EQ(alpha, 90.0);
  EXPECT_EQ(beta, 90.0);
  EXPECT_NEAR(a, 9.3684, 3e-4);
  EXPECT_NEAR(c, 6.8841, 3e-4);

  const std::map<std::string, std::vector<double>> truth = {{"Ca1", {1.0 / 3, 2.0 / 3, 0.0011}},
                                                            {"Ca2", {0.2416, 0.9929, 0.25}},
                                                            {"P", {0.3982, 0.3687, 0.25}},
                                                            {"O1", {0.3263, 0.4849, 0.25}},
                                                            {"O2", {0.5877, 0.4669, 0.25}},
                                                            {"O3", {0.3416, 0.2570, 0.0705}},
                                                            {"F", {0.0, 0.0, 0.25}}};
  const auto atoms = atom_table(dir.read("fap_refine.sum"));
  ASSERT_EQ(atoms.size(), truth.size());
  for (const auto& [label, v] : truth)
    for (size_t k = 0; k < 3; ++k)  // fixed coordinates: sigma 0, printed to 1e-5
      EXPECT_NEAR(atoms.at(label)[k].value, v[k], 3.0 * atoms.at(label)[k].sigma + 1e-5)
          << label << " " << k;
  EXPECT_NEAR(agreement(dir.read("fap_refine.sum")).Chi2, 1.0, 0.15);
}

// Profile matching from scratch (tests/cli/fixtures/pbso4_xray_match.pcr: the PbSO4 X-ray
// round-robin data, no reflection file, the background, zero, cell and profile refined): the
// phase starts from equal intensities and the fit ends below the Rietveld fit of the same data
// (examples/pbso4_xray_refine.pcr), as a decomposition with free intensities must. Without
// intensities to start from, the first cycle stopped with a singular matrix.
TEST(Refinement, ProfileMatchingFromScratchFitsBelowTheRietveldFit) {
  const std::string data = test::public_data("PBSO4.XRA");
  if (data.empty()) GTEST_SKIP() << "../shared/data/PBSO4.XRA is not beside the clone";
  test::TempDir dir;
  dir.write("match.pcr", test::TempDir::read_file(std::string(KESTOVAR_TEST_DIR) +
                                                  "/cli/fixtures/pbso4_xray_match.pcr"));
  dir.write("match.dat", data);
  dir.write("rietveld.pcr", test::example("pbso4_xray_refine.pcr"));
  dir.write("rietveld.dat", data);
  const ProgramRun match = run_program("match");
  ASSERT_EQ(match.status, 0) << match.output;
  EXPECT_NE(
      match.output.find(" => Phase 1: profile matching without intensities starts from equal ones"),
      std::string::npos);
  ASSERT_EQ(run_program("rietveld").status, 0);
  const double rietveld = agreement(dir.read("rietveld.sum")).Rwp;
  const double matched = agreement(dir.read("match.sum")).Rwp;
  ASSERT_GT(rietveld, 0.0);
  ASSERT_GT(matched, 0.0);
  EXPECT_LT(matched, rietveld);
  std::printf("PbSO4 X-ray Rwp: profile matching %.2f, Rietveld %.2f\n", matched, rietveld);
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

// The cell lengths a, b, c of the summary with their standard deviations.
std::vector<Refined> cell_lengths(const std::string& sum) {
  std::vector<Refined> cell;
  const std::vector<std::string> l = lines_of(sum);
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i].rfind(" => Cell parameters      :", 0) != 0) continue;
    for (size_t j = i; j < i + 3 && j < l.size(); ++j) {
      std::istringstream in(l[j].substr(l[j].find_first_of("0123456789")));
      Refined r;
      if (in >> r.value >> r.sigma) cell.push_back(r);
    }
    break;
  }
  return cell;
}

// A structure as a CIF gives it: the cell lengths and the fractional coordinates by label.
struct CifStructure {
  std::vector<double> cell;                        // a, b, c
  std::map<std::string, std::vector<double>> xyz;  // label -> x, y, z
};

// Reads the cell lengths and the atom-site loop of a CIF (the plain layout of one data block,
// values without standard deviations, one atom per line).
CifStructure read_cif(const std::string& text) {
  CifStructure c;
  const std::vector<std::string> l = lines_of(text);
  for (const char* name : {"_cell_length_a", "_cell_length_b", "_cell_length_c"})
    for (const std::string& line : l) {
      std::istringstream in(line);
      std::string key;
      double v;
      if (in >> key >> v && key == name) c.cell.push_back(v);
    }
  for (size_t i = 0; i < l.size(); ++i) {
    if (l[i].find("_atom_site_label") == std::string::npos) continue;
    std::vector<std::string> columns;
    size_t j = i;
    for (; j < l.size(); ++j) {
      std::istringstream in(l[j]);
      std::string key;
      if (!(in >> key) || key.rfind("_atom_site_", 0) != 0) break;
      columns.push_back(key);
    }
    auto column = [&](const char* name) {
      return static_cast<size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
    };
    const size_t lx = column("_atom_site_fract_x");
    for (; j < l.size(); ++j) {
      std::istringstream in(l[j]);
      std::vector<std::string> f;
      for (std::string w; in >> w;) f.push_back(w);
      if (f.size() != columns.size()) break;
      c.xyz[f[column("_atom_site_label")]] = {
          std::atof(f[lx].c_str()), std::atof(f[lx + 1].c_str()), std::atof(f[lx + 2].c_str())};
    }
    break;
  }
  return c;
}

struct DataCase {
  const char* name;
  const char* control;
  const char* data;
  double max_rwp;
  // The refined coordinates of this refinement (x, y, z per atom), a regression on our own
  // output: every later result must stay within three of its standard deviations.
  std::map<std::string, std::vector<double>> xyz;
  // The data set measures the cell lengths on the scale of a known wavelength at the
  // temperature of the published cell (else only the axial ratios are compared).
  bool cell_on_scale;
};

std::ostream& operator<<(std::ostream& os, const DataCase& c) {
  return os << c.name;
}

// A refinement of the public data as a user runs it, with what its summary says.
struct RoundRobinRun {
  std::string skipped;  // why it was not run ("" when it was)
  ProgramRun program;
  Cycles cycles;
  Agreement agreement;
  std::map<std::string, std::vector<Refined>> atoms;
  std::vector<Refined> cell;
};

RoundRobinRun refine(const DataCase& c) {
  RoundRobinRun r;
  const std::string data = test::public_data(c.data);
  if (data.empty()) {
    r.skipped = "../shared/data/" + std::string(c.data) + " is not beside the clone";
    return r;
  }
  test::TempDir dir;
  dir.write(std::string(c.control) + ".pcr", test::example(std::string(c.control) + ".pcr"));
  dir.write(std::string(c.control) + ".dat", data);
  r.program = run_program(c.control);
  r.cycles = cycles_shown(r.program.output);
  const std::string sum = dir.read(std::string(c.control) + ".sum");
  r.agreement = agreement(sum);
  r.atoms = atom_table(sum);
  r.cell = cell_lengths(sum);
  return r;
}

class PbSO4Refinement : public ::testing::TestWithParam<DataCase> {};

// Convergence, agreement, and the regression of the coordinates on our own earlier output.
TEST_P(PbSO4Refinement, ConvergesFromThePublishedCoordinates) {
  const DataCase& c = GetParam();
  const RoundRobinRun r = refine(c);
  if (!r.skipped.empty()) GTEST_SKIP() << r.skipped;
  ASSERT_EQ(r.program.status, 0) << r.program.output;
  EXPECT_TRUE(r.cycles.converged) << r.program.output;
  EXPECT_GT(r.agreement.Rwp, 0.0);
  EXPECT_LT(r.agreement.Rwp, c.max_rwp);
  std::printf("%s: converged in %d cycles, Rwp %.2f %%, Chi2 %.2f\n", c.name, r.cycles.count,
              r.agreement.Rwp, r.agreement.Chi2);
  ASSERT_EQ(r.atoms.size(), c.xyz.size());
  for (const auto& [label, xyz] : c.xyz) {
    const std::vector<Refined>& v = r.atoms.at(label);
    std::printf("  %-3s x %.5f(%.0f) y %.5f(%.0f) z %.5f(%.0f) B %.3f(%.0f)\n", label.c_str(),
                v[0].value, v[0].sigma * 1e5, v[1].value, v[1].sigma * 1e5, v[2].value,
                v[2].sigma * 1e5, v[3].value, v[3].sigma * 1e3);
    for (size_t k = 0; k < 3; ++k)
      EXPECT_NEAR(v[k].value, xyz[k], 3.0 * v[k].sigma + 2e-5) << label << " " << k;
    EXPECT_GT(v[3].value, 0.0) << label;
  }
}

// The refined structure against the published one: PbSO4 (anglesite) as compiled by
// R. W. G. Wyckoff, Crystal Structures, 2nd ed., vol. 3 (Interscience, New York, 1965), in the
// file PbSO4-Wyckoff.cif of the public data (Pnma, a = 8.48, b = 5.398, c = 6.958 A). The data
// are those of the Rietveld refinement round robin on PbSO4 (R. J. Hill, J. Appl. Cryst. 25
// (1992) 589-610).
//
// The compilation quotes no standard deviations. We assume 0.0005 for the coordinates of Pb,
// 0.002 for S and 0.005 for O (a determination in which the lead atom dominates the scattering
// places the light atoms far less well) and 1 part in 2000 for the cell lengths. A refined value
// must lie within three combined standard deviations, sqrt(ours^2 + published^2), of the
// published one. The neutron data were taken at a lower temperature with a nominal wavelength,
// so for them only the axial ratios b/a and c/a are compared (their deviations propagated from
// those of the lengths, correlations neglected).
TEST_P(PbSO4Refinement, AgreesWithThePublishedStructure) {
  const DataCase& c = GetParam();
  const std::string cif_text = test::public_data("PbSO4-Wyckoff.cif");
  if (cif_text.empty()) GTEST_SKIP() << "../shared/data/PbSO4-Wyckoff.cif is not beside the clone";
  const RoundRobinRun r = refine(c);
  if (!r.skipped.empty()) GTEST_SKIP() << r.skipped;
  ASSERT_EQ(r.program.status, 0) << r.program.output;
  const CifStructure published = read_cif(cif_text);
  ASSERT_EQ(published.cell.size(), 3u);
  ASSERT_EQ(published.xyz.size(), 5u);
  constexpr double kSigmas = 3.0;
  double largest = 0.0;
  std::string largest_what;
  auto expect_agrees = [&](const std::string& what, double ours, double sigma, double theirs,
                           double their_sigma) {
    const double combined = std::sqrt(sigma * sigma + their_sigma * their_sigma);
    if (std::abs(ours - theirs) / combined > largest) {
      largest = std::abs(ours - theirs) / combined;
      largest_what = what;
    }
    EXPECT_LE(std::abs(ours - theirs), kSigmas * combined)
        << what << ": refined " << ours << "(" << sigma << "), published " << theirs << "("
        << their_sigma << "), " << std::abs(ours - theirs) / combined << " sigma";
  };

  ASSERT_EQ(r.atoms.size(), published.xyz.size());
  for (const auto& [label, xyz] : published.xyz) {
    ASSERT_EQ(r.atoms.count(label), 1u) << label;
    const double their_sigma = label == "Pb" ? 0.0005 : label == "S" ? 0.002 : 0.005;
    for (size_t k = 0; k < 3; ++k) {
      const Refined& v = r.atoms.at(label)[k];
      expect_agrees(label + " " + "xyz"[k], v.value, v.sigma, xyz[k], their_sigma);
    }
  }

  ASSERT_EQ(r.cell.size(), 3u);
  const double rel = 1.0 / 2000.0;
  if (c.cell_on_scale) {
    for (size_t k = 0; k < 3; ++k)
      expect_agrees(std::string("cell ") + "abc"[k], r.cell[k].value, r.cell[k].sigma,
                    published.cell[k], rel * published.cell[k]);
  } else {
    for (size_t k = 1; k < 3; ++k) {
      const Refined& a = r.cell[0];
      const Refined& x = r.cell[k];
      const double ratio = x.value / a.value;
      const double sigma = ratio * std::hypot(x.sigma / x.value, a.sigma / a.value);
      const double theirs = published.cell[k] / published.cell[0];
      expect_agrees(std::string("cell ") + "bc"[k - 1] + "/a", ratio, sigma, theirs,
                    theirs * std::sqrt(2.0) * rel);
    }
  }
  std::printf("%s: largest difference from the published structure %.2f combined sigma (%s)\n",
              c.name, largest, largest_what.c_str());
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
                                                     {"O3", {0.07838, 0.02590, 0.81354}}},
                                                    true},
                                           DataCase{"neutron",
                                                    "pbso4_neutron_refine",
                                                    "PBSO4.CWN",
                                                    4.0,
                                                    {{"Pb", {0.18757, 0.25, 0.16718}},
                                                     {"S", {0.06530, 0.25, 0.68376}},
                                                     {"O1", {-0.09149, 0.25, 0.59536}},
                                                     {"O2", {0.19357, 0.25, 0.54319}},
                                                     {"O3", {0.08081, 0.02723, 0.80841}}},
                                                    false}),
                         [](const ::testing::TestParamInfo<DataCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace kestovar
