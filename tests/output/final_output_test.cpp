// The final output of whole jobs on a pattern: the reflection listing and the plot file of a
// small calculation against golden files (and a few of their numbers recomputed here from the
// formulas), the simulated pattern read back as data, the reflection files, the background file
// that a job reads and never overwrites, and output files replaced only when complete.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "support/job_harness.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

using test::lines_of;

std::string fixture(const std::string& name) {
  return test::test_file("output/fixtures/" + name);
}

// The phase's part of the output listing: from its heading to its agreement block.
std::string phase_listing(const std::string& out) {
  const size_t from = out.find("1=> Phase no.:");
  const size_t to = out.find("Brindley:", from);
  if (from == std::string::npos || to == std::string::npos) return "";
  return out.substr(from, out.find('\n', to) + 1 - from);
}

// The numbers of a listing line (the fields between blanks and tabs).
std::vector<double> numbers(const std::string& line) {
  std::vector<double> v;
  std::istringstream in(line);
  for (std::string f; in >> f;) {
    try {
      size_t used = 0;
      const double x = std::stod(f, &used);
      if (used == f.size()) v.push_back(x);
    } catch (const std::exception&) {
    }
  }
  return v;
}

// Si, Cu K-alpha1/2, 25 to 60 degrees in steps of 0.05, pseudo-Voigt (eta 0.5), U V W 0.02 -0.01
// 0.005, Cthm 0.8, scale 0.002, zero 0.01, background 20 + 5 (x/40 - 1).
TEST(FinalOutput, CalculationListingAndPlotFile) {
  const test::JobRun run = test::run_job(fixture("si_calc.pcr"), "", {.code = "si_calc"});
  ASSERT_EQ(run.status, 0) << run.stop;
  const std::string listing = phase_listing(run.out);
  const std::string prf = run.files.at("si_calc.prf");
  test::expect_golden(listing, "output/golden/si_calc_reflections.out");
  test::expect_golden(prf, "output/golden/si_calc_layout3.prf");

  // The first reflections recomputed from the formulas: 2theta from Bragg's law, the width
  // sqrt(U tan^2 + V tan + W), Icalc = scale x Lp x multiplicity x |F|^2 of the cell with the
  // Lorentz-polarisation factor (1 + Cthm cos^2 2theta)/(2 sin^2 theta cos theta).
  const double a = 5.431, lambda = 1.54056, scale = 0.002;
  struct Row {
    int h, k, l, mult;
  };
  const Row rows[] = {{1, 1, 1, 8}, {2, 2, 0, 12}, {3, 1, 1, 24}};
  const std::vector<std::string> lines = lines_of(listing);
  size_t at = 3;  // the heading, a blank line and the column heading come first
  for (const Row& r : rows) {
    const std::vector<double> v = numbers(lines.at(at++));
    ASSERT_EQ(v.size(), 13u);  // No. Code H K L Mult Hw ETA 2theta Icalc Iobs Sigma |F|^2
    EXPECT_EQ(v[2], r.h);
    EXPECT_EQ(v[5], r.mult);
    const double s = lambda * std::sqrt(r.h * r.h + r.k * r.k + r.l * r.l) / (2 * a);
    const double th = std::asin(s), t = std::tan(th);
    EXPECT_NEAR(v[8], 2 * th * 180 / M_PI, 1.5e-3);
    EXPECT_NEAR(v[6], std::sqrt(0.02 * t * t - 0.01 * t + 0.005), 1.5e-3);
    const double c2 = std::pow(std::cos(2 * th), 2);
    const double lp = (1 + 0.8 * c2) / (2 * s * s * std::cos(th));
    EXPECT_NEAR(v[9], scale * lp * r.mult * v[12], 0.06 + 1e-4 * v[9]);
    EXPECT_EQ(v[9], v[10]);  // a calculation observes itself
  }

  // The calculated pattern around (111) from the formulas: both wavelengths (the second at half
  // the intensity, at its own position and width) as pseudo-Voigt peaks of eta 0.5 at 2theta +
  // Zero, with |F|^2 of the listing, plus the background.
  const double F2 = numbers(lines.at(3)).at(12);
  struct Peak {
    double P, H, I;
  };
  auto peak111 = [&](double lam, double ratio) {
    const double s = lam * std::sqrt(3.0) / (2 * a), th = std::asin(s), t = std::tan(th);
    const double lp = (1 + 0.8 * std::pow(std::cos(2 * th), 2)) / (2 * s * s * std::cos(th));
    return Peak{2 * th * 180 / M_PI + 0.01, std::sqrt(0.02 * t * t - 0.01 * t + 0.005),
                ratio * scale * lp * 8 * F2};
  };
  const Peak k1 = peak111(lambda, 1.0), k2 = peak111(1.54439, 0.5);
  auto pv = [](const Peak& pk, double x) {
    const double X = (x - pk.P) * (x - pk.P) / (pk.H * pk.H);
    return pk.I * (0.5 * 0.9394373 / pk.H * std::exp(-2.7725887 * X) +
                   0.5 * 0.6366197 / pk.H / (1 + 4 * X));
  };
  int checked = 0;
  for (const std::string& l : lines_of(prf)) {
    const std::vector<double> v = numbers(l);
    if (v.size() != 5 || l.find('(') != std::string::npos || v[0] < 28.2 || v[0] > 28.8) continue;
    const double x = v[0];
    const double y = pv(k1, x) + pv(k2, x) + 20 + 5 * (x / 40 - 1);
    EXPECT_NEAR(v[2], y - 0.5, 0.5 + 2e-5 * y) << x;  // Ycal written as an integer, truncated
    ++checked;
  }
  EXPECT_EQ(checked, 13);
}

// A simulation with counting noise (.sim) is a data file of layout Ins 0 with the calculated
// pattern as its mean: read back as observed data, it gives the abscissas of the calculation and
// the counts of the file, which scatter around the calculation (the Ycal of the simulation's own
// plot file) as counting statistics do. A step that four decimals would round keeps its value.
TEST(FinalOutput, SimulatedPatternReadsBackAsData) {
  struct Case {
    const char *step, *thmax;
    float Step;
    int npts;
  };
  const Case cases[] = {{"0.0500", "60.0000", 0.05f, 701}, {"0.00125", "30.0000", 0.00125f, 4001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    std::string pcr = test::replaced(fixture("si_calc.pcr"), "   2   5   1   0   0   0   0   0",
                                     "   2   5   1   0   0   0   0   1");
    pcr = test::replaced(pcr, "    25.0000     0.0500    60.0000",
                         "    25.0000 " + std::string(c.step) + "    " + c.thmax);
    const test::JobRun sim = test::run_job(pcr, "", {.code = "si_calc"});
    ASSERT_EQ(sim.status, 0) << sim.stop;
    const std::string counts = sim.files.at("si_calc.sim");
    std::vector<double> written, mean;  // the counts of the .sim; the calculation (truncated)
    const std::vector<std::string> sim_lines = lines_of(counts);
    for (size_t n = 1; n < sim_lines.size(); ++n)
      for (double v : numbers(sim_lines[n])) written.push_back(v);
    for (const std::string& l : lines_of(sim.files.at("si_calc.prf"))) {
      const std::vector<double> v = numbers(l);
      if (v.size() == 5 && l.find('(') == std::string::npos) mean.push_back(v[2]);
    }
    ASSERT_EQ(written.size(), static_cast<size_t>(c.npts));
    ASSERT_EQ(mean.size(), static_cast<size_t>(c.npts));

    // The same control file as a refinement job on the simulated data.
    const std::string refine = test::replaced(pcr, "   2   5   1   0", "   0   5   1   0");
    test::ReadJob job = test::read_job(refine, counts);
    ASSERT_EQ(job.stop(), "");
    const Pattern& p = job.pattern();
    ASSERT_EQ(p.NPTS, c.npts);
    EXPECT_FLOAT_EQ(p.Thmin, 25.0f);
    EXPECT_FLOAT_EQ(p.Step, c.Step);
    EXPECT_NEAR(p.X[p.NPTS], std::stod(c.thmax), 1e-4);
    double chi2 = 0;
    for (int i = 1; i <= p.NPTS; ++i) {
      const size_t j = static_cast<size_t>(i - 1);
      ASSERT_EQ(p.Yobs[i], written[j]) << i;
      EXPECT_EQ(p.Variance[i], p.Yobs[i]);
      const double m = mean[j] + 0.5;  // Ycal was truncated
      chi2 += (p.Yobs[i] - m) * (p.Yobs[i] - m) / m;
    }
    EXPECT_NEAR(chi2 / p.NPTS, 1.0, 5 * std::sqrt(2.0 / p.NPTS));
  }
}

// Every variant of the .hkl file of a calculation (Hkl 1, 2, -2, 3, -3, 4, 5) is written with its
// heading and one line per first-wavelength reflection.
TEST(FinalOutput, ReflectionFileVariants) {
  for (int hkl : {1, 2, -2, 3, -3, 4, 5}) {
    const std::string flags = "   0   0   1   0   0   0   0   0   0   3   0   0   0" +
                              text::fmt_i(hkl, 4) + "   0   0   0";
    const std::string pcr = test::replaced(
        fixture("si_calc.pcr"),
        "   0   0   1   0   0   0   0   0   0   3   0   0   0   0   0   0   0", flags);
    const test::JobRun run = test::run_job(pcr, "", {.code = "si_calc"});
    ASSERT_EQ(run.status, 0) << hkl << run.stop;
    const std::vector<std::string> l = lines_of(run.files.at("si_calc.hkl"));
    ASSERT_GE(l.size(), 6u) << hkl;
    EXPECT_NE(l[0].find(" Phase no.:   1"), std::string::npos) << hkl;
    int reflections = 0;
    for (const std::string& line : l)
      if (line.find("   1   1   1") != std::string::npos) ++reflections;
    EXPECT_EQ(reflections, 1) << hkl;  // (111) once: the second wavelength is not listed
  }
}

// A job that reads its background from DATACODE.bac (Nba 1) and writes the background file of
// the final output (Ppl 2) keeps the one it read and writes DATACODE_out.bac beside it.
TEST(FinalOutput, BackgroundFileReadIsNeverOverwritten) {
  std::string pcr = fixture("si_calc.pcr");
  pcr = test::replaced(pcr, "   2   5   1   0   0", "   2   5   1   1   0");
  pcr = test::replaced(pcr, "   0   0   1   0   0   0   0   0   0   3",
                       "   0   2   1   0   0   0   0   0   0   3");
  pcr = test::replaced(pcr,
                       "   20.00       5.000       0.000       0.000       0.000       0.000\n"
                       "      0.00        0.00        0.00        0.00        0.00        0.00\n",
                       "  1.0000      0.0000      0.0000      0.0000\n"
                       "    0.00        0.00        0.00        0.00\n");
  std::string bac = "The user's background\n";
  for (int i = 0; i < 701; ++i) bac += " 33.0";
  bac += "\n";
  const test::JobRun run =
      test::run_job(pcr, "", {.code = "si_calc", .files = {{"si_calc.bac", bac}}});
  ASSERT_EQ(run.status, 0) << run.stop;
  EXPECT_EQ(run.files.at("si_calc.bac"), bac);
  const std::vector<std::string> out = lines_of(run.files.at("si_calc_out.bac"));
  ASSERT_GE(out.size(), 2u);
  EXPECT_NE(out[0].find("Background of: si_calc"), std::string::npos);
  EXPECT_EQ(numbers(out[1]).at(0), 33.0);
  const std::string note =
      " => The background file si_calc.bac read by this job is kept: the output background goes "
      "to si_calc_out.bac";
  EXPECT_TRUE(run.listed(note));
}

// An output file that cannot be written completely leaves the previous one as it was, and the
// job stops naming it.
TEST(FinalOutput, IncompletePlotFileLeavesThePreviousOne) {
  const std::string previous = "the plot file of an earlier run\n";
  test::JobOptions options{.code = "si_calc", .files = {{"si_calc.prf", previous}}};
  options.prepare = [](ModelStore& s) { s.files.write_faults.fail_after_bytes = 200; };
  const test::JobRun run = test::run_job(fixture("si_calc.pcr"), "", options);
  EXPECT_EQ(run.stop, " => Error writing file: si_calc.prf (No space left on device)");
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.files.at("si_calc.prf"), previous);
}

}  // namespace
}  // namespace kestovar
