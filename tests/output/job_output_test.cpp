// The final output of whole jobs: the reflection listing and the reflection files of a small
// refinement job against golden files and against the integrated intensities of its data, every
// file that the flags ask for, the control file that is never lost, and the CIF of a refined
// structure.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "calc/pattern_calculation.h"
#include "controlfile/control_file_writer.h"
#include "model/model_store.h"
#include "output/final_output.h"
#include "output/structure_cif.h"
#include "run/job_stages.h"
#include "support/job_harness.h"
#include "symmetry/expansion.h"
#include "symmetry/operator_text.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

using test::lines_of;

// The NaCl job: Cu K-alpha 1 alone, Gaussian peaks of width 0.1 (W 0.01), a flat background of
// 50, nothing refined.
std::string nacl_pcr() {
  return test::test_file("output/fixtures/nacl_listing.pcr");
}

constexpr double kLambda = 1.5406, kCell = 5.64, kFwhm = 0.1, kBackground = 50.0;
constexpr double kThmin = 20.0, kStep = 0.02;
constexpr int kPoints = 2001;

struct DataPeak {
  int h, k, l;
  double area;
};
// Areas unlike the intensities of the model, so that Iobs and Icalc differ.
const std::vector<DataPeak> kPeaks = {
    {1, 1, 1, 800.0}, {2, 0, 0, 3000.0}, {2, 2, 0, 2000.0}, {3, 1, 1, 400.0}, {2, 2, 2, 600.0}};

double peak_position(const DataPeak& p) {
  const double d = kCell / std::sqrt(double(p.h * p.h + p.k * p.k + p.l * p.l));
  return 2.0 * std::asin(kLambda / (2.0 * d)) * 180.0 / M_PI;
}

// The Gaussian of unit area and full width hw at t = (x - position) / hw.
double gaussian(double t, double hw) {
  const double c = 4.0 * std::log(2.0);
  return std::sqrt(c / M_PI) / hw * std::exp(-c * t * t);
}

// Counts of the data: background + Gaussian peaks of the given areas, rounded.
std::vector<int> data_counts() {
  std::vector<int> counts(kPoints);
  for (int i = 0; i < kPoints; ++i) {
    const double x = kThmin + kStep * i;
    double y = kBackground;
    for (const DataPeak& p : kPeaks) y += p.area * gaussian((x - peak_position(p)) / kFwhm, kFwhm);
    counts[static_cast<size_t>(i)] = static_cast<int>(std::lround(y));
  }
  return counts;
}

std::string data_text() {
  std::string d = "NaCl generated pattern\n 20.0 0.02 60.0\n";
  const std::vector<int> counts = data_counts();
  for (size_t i = 0; i < counts.size(); ++i)
    d += std::to_string(counts[i]) + ((i + 1) % 10 ? " " : "\n");
  return d + "\n";
}

// The part of the listing from the phase heading to the end of the agreement block.
std::string reflection_section(const std::string& out) {
  const size_t from = out.find("1=> Phase no.:");
  const size_t to = out.find(" => Rf-factor=", from);
  if (from == std::string::npos || to == std::string::npos) return "";
  return out.substr(from, out.find('\n', to) + 1 - from);
}

test::JobRun run_nacl(const std::string& pcr) {
  return test::run_job(pcr, data_text());
}

// The flags line of the fixture with one flag changed.
std::string with_flags(std::string pcr, const std::string& flags) {
  return test::replaced(pcr, "   0   0   1   0   0   0   0   0   0   1   0   2   0   1   1   0   0",
                        flags);
}

// Checked by hand: for an isolated reflection on the true background the observed intensity is
// the net area of the data under its peak, sum dx (y - 50), and its standard deviation
// dx sqrt(sum y) (the variance of a count is the count); d = lambda / (2 sin theta). The golden
// file holds the listing, the .hkl variants, the .fou variants, the .sav lines and the BRAG line.
TEST(FinalOutput, ListingAndReflectionFilesOfASmallRefinementJob) {
  const test::JobRun run = run_nacl(nacl_pcr());
  ASSERT_EQ(run.stop, "") << run.screen_text();
  const std::string section = reflection_section(run.out);
  ASSERT_FALSE(section.empty()) << run.out;

  // Iobs and Sigma of every reflection from the data.
  const std::vector<int> counts = data_counts();
  int listed = 0;
  for (const std::string& line : lines_of(section)) {
    std::istringstream fields(line);
    int no, code, h, k, l, mult;
    double hw, eta, tt, icalc, iobs, sigma, f2;
    if (!(fields >> no >> code >> h >> k >> l >> mult >> hw >> eta >> tt >> icalc >> iobs >>
          sigma >> f2))
      continue;
    ++listed;
    // The apportioning over the points of the peak: Omega the normalised Gaussian, the Bragg
    // part f Omega (1 where it is not above 1), w = dx Omega; f = Icalc / sum w.
    double sc = 0.0, so = 0.0, sv = 0.0, net = 0.0;
    for (int i = 0; i < kPoints; ++i) {
      const double x = kThmin + kStep * i, t = (x - tt) / hw;
      if (std::fabs(t) > 8.0) continue;
      sc += kStep * gaussian(t, hw);
      net += kStep * (counts[static_cast<size_t>(i)] - kBackground);
    }
    const double f = icalc / sc;
    for (int i = 0; i < kPoints; ++i) {
      const double x = kThmin + kStep * i, t = (x - tt) / hw;
      if (std::fabs(t) > 8.0) continue;
      const double w = kStep * gaussian(t, hw), yb = std::max(f * gaussian(t, hw), 1.0);
      const double y = counts[static_cast<size_t>(i)];
      so += w * (y - kBackground) / yb;
      sv += y * (w / yb) * (w / yb);
    }
    SCOPED_TRACE(line);
    EXPECT_NEAR(hw, kFwhm, 1e-3);
    EXPECT_NEAR(iobs, f * so, 0.1 + 1e-4 * iobs);
    EXPECT_NEAR(sigma, f * std::sqrt(sv), 2e-3);
    // Nearly the whole net area of the peak.
    EXPECT_NEAR(iobs, net, 0.005 * net);
    for (const DataPeak& p : kPeaks)
      if (p.h == h && p.k == k && p.l == l) {
        EXPECT_NEAR(tt, peak_position(p), 1e-3);
        EXPECT_NEAR(iobs, p.area, 0.005 * p.area);
      }
  }
  EXPECT_EQ(listed, 5);

  std::string golden = "==== listing\n" + section;
  for (int hkl : {1, 2, -2, 3, -3, 4, 5}) {
    const test::JobRun r =
        run_nacl(with_flags(nacl_pcr(), "   0   0   1   0   0   0   0   0   0   1   0   0   0" +
                                            text::fmt_i(hkl, 4) + "   0   0   0"));
    ASSERT_EQ(r.stop, "");
    golden += "==== Hkl " + std::to_string(hkl) + "\n" + r.files.at("job.hkl");
  }
  for (int fou : {1, -1, 2, -2, 3, 4}) {
    const test::JobRun r =
        run_nacl(with_flags(nacl_pcr(), "   0   0   1   0   0   0   0   0   0   1   0   0   0   0" +
                                            text::fmt_i(fou, 4) + "   0   0"));
    ASSERT_EQ(r.stop, "");
    golden += "==== Fou " + std::to_string(fou) + "\n" + r.files.at("job.fou");
  }
  golden += "==== sav\n" + run.files.at("job.sav");
  const std::string rpa = run.files.at("job.rpa");
  for (const std::string& line : lines_of(rpa))
    if (line.rfind("BRAG", 0) == 0 || line.rfind("---", 0) == 0) golden += line + "\n";
  test::expect_golden(golden, "output/golden/nacl_final_output.txt");
}

// The flags line of the fixture (Prf 1, Rpa 2, Hkl 1, Fou 1) and the phase's flag line.
const std::string kFlags = "   0   0   1   0   0   0   0   0   0   1   0   2   0   1   1   0   0";
const std::string kPhaseFlags =
    "   2   0   0 0.0 0.0 0.0   0   0   0   0   0      233.76   0   0   0";
// The line of the phase's further options (More 1): Jvi, Jdi, then Brind, RMua, RMub, RMuc.
std::string more_line(int jvi, int jdi) {
  return text::fmt_i(jvi, 4) + text::fmt_i(jdi, 4) +
         "   0   0   0   0  1.0000  0.0000  0.0000  0.0000   0";
}

// Every output file that a flag asks for, and none that no flag asks for.
TEST(FinalOutput, EveryFileTheFlagsAskFor) {
  struct Case {
    const char* name;
    std::string flags;                  // the output-flag line
    std::string phase_flags;            // the phase's flag line ("": as in the fixture)
    std::string more;                   // further-options line
    bool cif = false;                   // --cif
    std::vector<std::string> expected;  // beside job.pcr, job.dat, job.out, job.sum
  };
  const std::vector<Case> cases = {
      {"nothing",
       "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0",
       "",
       "",
       false,
       {}},
      {"Pcr 1 rewrites the control file",
       "   0   0   1   0   1   0   0   0   0   0   0   0   0   0   0   0   0",
       "",
       "",
       false,
       {}},
      {"Pcr 2",
       "   0   0   1   0   2   0   0   0   0   0   0   0   0   0   0   0   0",
       "",
       "",
       false,
       {"job.new"}},
      {"Prf, Rpa 2, Hkl, Fou",
       kFlags,
       "",
       "",
       false,
       {"job.fou", "job.hkl", "job.prf", "job.rpa", "job.sav"}},
      {"Rpa 1",
       "   0   0   1   0   0   0   0   0   0   0   0   1   0   0   0   0   0",
       "",
       "",
       false,
       {"job.rpa"}},
      {"Ppl 3: the difference",
       "   0   3   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0",
       "",
       "",
       false,
       {"job.bac"}},
      {"Ipr 2: the phase contributions",
       "   2   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0",
       "",
       "",
       false,
       {"job1.sub"}},
      {"profile matching, Jvi 11",
       "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0",
       "   2   0   0 0.0 0.0 0.0   2   0   0   0   0      233.76   0   0   1",
       more_line(11, 0),
       false,
       {"job1.hkl", "job1.int"}},
      {"Jdi 1 with the control file",
       "   0   0   1   0   2   0   0   0   0   0   0   0   0   0   0   0   0",
       "   2   0   0 0.0 0.0 0.0   0   0   0   0   0      233.76   0   0   1",
       more_line(0, 1),
       false,
       {"job.new", "job1.atm"}},
      {"--cif",
       "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0",
       "",
       "",
       true,
       {"job.cif"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pcr = test::replaced(nacl_pcr(), kFlags, c.flags);
    if (!c.phase_flags.empty())
      pcr = test::replaced(pcr, kPhaseFlags, c.phase_flags + (c.more.empty() ? "" : "\n" + c.more));
    if (c.phase_flags.find("   2   0   0   0   0      233.76") != std::string::npos)
      pcr.erase(pcr.find("!Atom Typ"), pcr.find("!-------> Profile") - pcr.find("!Atom Typ"));
    test::JobOptions options;
    if (c.cif) options.prepare = [](ModelStore& store) { store.run.WriteCif = true; };
    const test::JobRun r = test::run_job(pcr, data_text(), options);
    ASSERT_EQ(r.stop, "") << r.screen_text();
    // Every job with a pattern writes its report, whatever the flags.
    EXPECT_EQ(r.files.count("job.html"), 1u);
    std::vector<std::string> made;
    for (const auto& [name, content] : r.files)
      if (name != "job.pcr" && name != "job.dat" && name != "job.out" && name != "job.sum" &&
          name != "job.html")
        made.push_back(name);
    EXPECT_EQ(made, c.expected);
    const bool rewritten = c.flags.substr(16, 4) == "   1";
    EXPECT_EQ(r.files.at("job.pcr") != pcr, rewritten);
    if (rewritten) {
      EXPECT_EQ(r.files.at("job.pcr").rfind("COMM NaCl, Gaussian peaks", 0), 0u);
    }
  }
}

// The merged squared structure factors of a phase given by operators, and the simulated pattern
// of a calculation.
TEST(FinalOutput, MergedFactorsAndSimulatedPattern) {
  std::string pcr = test::test_file("controlfile/fixtures/pbso4_symm.pcr");
  pcr = test::replaced(pcr, "   2   5   1   0   0   0   0   0", "   2   5   1   0   0   0   0   1");
  const test::JobRun r = test::run_job(pcr);
  ASSERT_EQ(r.stop, "") << r.screen_text();
  ASSERT_EQ(r.files.count("job.sim"), 1u);
  const std::vector<std::string> merged = lines_of(r.files.at("job1.hkl"));
  ASSERT_GE(merged.size(), 3u);
  EXPECT_EQ(merged[0], " Phase No:   1PbSO4 (operators read from the");
  // Every merged line holds h, k, l, the multiplicity and two squared structure factors; in a
  // simulation the observed ones are the calculated ones (RF2 = 0).
  EXPECT_NE(merged[1].find(" RF2 = Sum{|F2obs-F2cal|}/Sum{F2obs} =   0.00"), std::string::npos)
      << merged[1];
  for (size_t i = 2; i < merged.size(); ++i) {
    std::istringstream f(merged[i]);
    int h, k, l, mult;
    double calc, obs;
    ASSERT_TRUE(f >> h >> k >> l >> mult >> calc >> obs) << merged[i];
    EXPECT_GT(calc, 0.001);
    EXPECT_NEAR(obs, calc, 1e-3 * calc + 2e-3) << merged[i];
  }
}

// A control file is never lost: a rewrite that fails (full disk, refused rename) leaves the
// control file and an older .new byte for byte, and the job stops naming the file.
TEST(FinalOutput, FailedRewriteLeavesTheControlFile) {
  struct Case {
    const char* name;
    int pcr;
    WriteFaults faults;
    const char* stop;
  };
  const std::vector<Case> cases = {
      {"Pcr 1, full disk",
       1,
       {300, false},
       " => Error writing file: job.pcr (No space left on device)"},
      {"Pcr 1, rename refused",
       1,
       {-1, true},
       " => Error writing file: job.pcr (Input/output error)"},
      {"Pcr 2, full disk",
       2,
       {0, false},
       " => Error writing file: job.new (No space left on device)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string pcr = test::replaced(nacl_pcr(), kFlags,
                                           "   0   0   1   0" + text::fmt_i(c.pcr, 4) +
                                               "   0   0   0   0   1   0   0   0   0   0   0   0");
    test::JobOptions options;
    options.files = {{"job.new", "an older .new\n"}};
    const WriteFaults faults = c.faults;
    options.prepare = [faults](ModelStore& store) { store.files.write_faults = faults; };
    const test::JobRun r = test::run_job(pcr, data_text(), options);
    EXPECT_EQ(r.stop, c.stop);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(r.files.at("job.pcr"), pcr);
    EXPECT_EQ(r.files.at("job.new"), "an older .new\n");
    // The stop came before any later file of the final output.
    EXPECT_EQ(r.files.count("job.prf"), 0u);
  }
}

// The plot scales (Ppl 1) and the angular window (Rpa 2) on the last lines of the control file
// are read after the cycles: a value that no int or angle can hold stops the job at its line
// before anything is converted or rewritten.
TEST(FinalOutput, LastLinesOutOfRangeStopAtTheirLine) {
  const std::string flags =
      "   0   1   1   0   1   0   0   0   0   1   0   2   0   1   1   0   0";  // Ppl 1, Pcr 1
  // The fixture's last line is the plot scales; the angular window follows it.
  const std::string base = with_flags(nacl_pcr(), flags);
  const std::string scales = "   30.00   50.00\n";
  ASSERT_EQ(base.substr(base.size() - scales.size()), scales);
  const std::string head = base.substr(0, base.size() - scales.size());
  for (const std::string& tail : {std::string("  1.0E300  50\n"), scales + "  2.0E10  160.0\n"}) {
    SCOPED_TRACE(tail);
    const std::string pcr = head + tail;
    const test::JobRun r = test::run_job(pcr, data_text(), {});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.stop.find("Please check your input file at line:"), std::string::npos) << r.stop;
    EXPECT_EQ(r.files.at("job.pcr"), pcr);
  }
}

// Weight fractions against the propagation of the scale and volume deviations by central
// differences of Fract_p = 100 W_p / sum W, W = S V ATZ / Brindley; a magnetic phase and phases
// without ATZ weigh nothing, and a sum of zero gives fractions of zero.
TEST(WeightFractions, ValuesAndDeviations) {
  std::vector<FractionInput> in(4);
  in[0] = {0.02f, 0.0004f, 300.0f, 0.3f, 600.0f, 1.0f, false};
  in[1] = {0.05f, 0.002f, 150.0f, 0.05f, 200.0f, 0.0f, false};  // Brindley 0 counts as 1
  in[2] = {0.01f, 0.0001f, 500.0f, 1.0f, 900.0f, 0.9f, false};
  in[3] = {0.5f, 0.01f, 500.0f, 1.0f, 900.0f, 1.0f, true};  // magnetic: ATZ taken as 0
  const std::vector<PhaseFraction> f = weight_fractions(in);
  auto fractions = [&](const std::vector<double>& S, const std::vector<double>& V) {
    std::vector<double> w(3);
    double t = 0.0;
    for (size_t p = 0; p < 3; ++p) {
      w[p] = S[p] * V[p] * in[p].ATZ / (in[p].Brindley < 1e-4f ? 1.0 : in[p].Brindley);
      t += w[p];
    }
    for (double& x : w) x = 100.0 * x / t;
    return w;
  };
  std::vector<double> S, V;
  for (size_t p = 0; p < 3; ++p) {
    S.push_back(in[p].Scale);
    V.push_back(in[p].Volume);
  }
  const std::vector<double> f0 = fractions(S, V);
  std::vector<double> var(3, 0.0);
  for (size_t q = 0; q < 3; ++q)
    for (int which = 0; which < 2; ++which) {
      std::vector<double> up = which ? V : S, down = up;
      const double h = 1e-4 * up[q];
      up[q] += h;
      down[q] -= h;
      const std::vector<double> a = which ? fractions(S, up) : fractions(up, V);
      const std::vector<double> b = which ? fractions(S, down) : fractions(down, V);
      const double sigma = which ? in[q].sVolume : in[q].sScale;
      for (size_t p = 0; p < 3; ++p) var[p] += std::pow((a[p] - b[p]) / (2 * h) * sigma, 2);
    }
  for (size_t p = 0; p < 3; ++p) {
    EXPECT_NEAR(f[p].Fract, f0[p], 1e-4) << p;
    EXPECT_NEAR(f[p].sFract, std::sqrt(var[p]), 1e-4 * std::sqrt(var[p]) + 1e-6) << p;
  }
  EXPECT_EQ(f[3].Fract, 0.0f);
  EXPECT_EQ(f[3].sFract, 0.0f);

  // A phase alone: 100 % without deviation.
  const std::vector<PhaseFraction> alone = weight_fractions({in[0]});
  EXPECT_FLOAT_EQ(alone[0].Fract, 100.0f);
  EXPECT_NEAR(alone[0].sFract, 0.0f, 1e-4f);
  // No phase with ATZ: fractions of zero, no division failure.
  in[0].ATZ = in[1].ATZ = in[2].ATZ = 0.0f;
  for (const PhaseFraction& x : weight_fractions(in)) {
    EXPECT_EQ(x.Fract, 0.0f);
    EXPECT_TRUE(std::isfinite(x.sFract));
  }
}

// The numbers of a text in order (tokens that do not read as numbers are skipped; a run of
// fixed-width exponent fields such as 0.773E+020.875E+02 is split).
std::vector<double> numbers_of(const std::string& text) {
  std::vector<double> v;
  std::istringstream in(text);
  for (std::string t; in >> t;) {
    size_t at = 0;
    while (at < t.size()) {
      size_t e = t.find('E', at);
      const size_t end = e != std::string::npos && e + 4 <= t.size() ? e + 4 : t.size();
      try {
        size_t used = 0;
        v.push_back(std::stod(t.substr(at, end - at), &used));
      } catch (const std::exception&) {
        break;
      }
      at = end;
    }
  }
  return v;
}

// The lines of the listing that give the agreement factors of the last cycle.
std::string last_factors(const std::string& out) {
  std::string r;
  for (const char* head : {" => R-Factors:", " => Conventional Rietveld"}) {
    const size_t at = out.rfind(head);
    if (at != std::string::npos) r += out.substr(at, out.find('\n', at) - at) + "\n";
  }
  return r;
}

void expect_close(const std::vector<double>& a, const std::vector<double>& b, double relative,
                  double absolute, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_NEAR(a[i], b[i], absolute + relative * std::fabs(a[i])) << what << " number " << i;
}

// A refinement's rewritten control file, run again with one cycle and nothing refined, gives the
// calculated pattern, the reflection listing and the agreement factors of the end of the first
// job: the second job continues where the first ended.
TEST(FinalOutput, SecondJobFromTheRewrittenControlFileContinues) {
  std::string pcr = test::replaced(nacl_pcr(), kFlags,
                                   "   0   0   1   0   1   0   0   0   0   1   0   0   0   0   0   "
                                   "0   0");
  pcr = test::replaced(pcr, "  1  0.10  1.00", "  8  0.10  1.00");
  pcr = test::replaced(pcr, "       0    !Number", "       4    !Number");
  pcr = test::replaced(pcr, "                0.00     0.00     0.00     0.00     0.00",
                       "                0.00     0.00     0.00    11.00     0.00");
  pcr = test::replaced(pcr, "                0.00     0.00     0.00     0.00     0.00",
                       "                0.00     0.00     0.00    21.00     0.00");
  pcr = test::replaced(pcr, "      0.00000     0.00     0.00", "     31.00000     0.00     0.00");
  pcr = test::replaced(pcr, "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000",
                       "   41.00000   41.00000   41.00000    0.00000    0.00000    0.00000");
  // Data the model fits at a scale 4 % higher and with other displacement parameters, so that
  // the refinement converges.
  std::string data = "NaCl calculated pattern\n 20.0 0.02 60.0\n";
  {
    std::string model = test::replaced(pcr, "0.50000E-01", "0.52000E-01");
    model = test::replaced(model, "  1.00000  0.02083", "  1.30000  0.02083");
    test::ReadJob job = test::read_job(model, data_text());
    ASSERT_EQ(job.stop(), "");
    ASSERT_EQ(job.calculate({.cycle = 1, .normal_equations = false}), "");
    const Pattern& p = job.pattern();
    for (int i = 1; i <= p.NPTS; ++i)
      data += std::to_string(
                  std::lround(p.Ycalc[static_cast<size_t>(i)] + p.Backg[static_cast<size_t>(i)])) +
              (i % 10 ? " " : "\n");
    data += "\n";
  }
  const test::JobRun first = test::run_job(pcr, data);
  ASSERT_EQ(first.stop, "") << first.screen_text();
  const std::string rewritten = first.files.at("job.pcr");
  ASSERT_NE(rewritten, pcr);

  // The rewritten file with one cycle and every codeword cleared.
  std::string second_pcr;
  {
    test::ReadJob job = test::read_job(rewritten, data_text());
    ASSERT_EQ(job.stop(), "");
    RunSettings& s = job.settings();
    s.NCY = 1;
    s.NPAR = 0;
    auto clear = [](ParamSlot& p) {
      p.ParNo = 0;
      p.Mult = 0.0f;
    };
    for (ParamSlot& p : s.Global) clear(p);
    for (ParamSlot& p : job.phase(1).slot) clear(p);
    for (int i = 1; i <= job.phase(1).Nat; ++i)
      for (ParamSlot& p : job.atom(job.phase(1).FirstAtom + i - 1).slot) clear(p);
    prepare_control_file(job.store());
    for (const std::string& line : control_file_lines(job.store(), ControlFileTail{}))
      second_pcr += line + "\n";
  }
  ASSERT_NE(second_pcr.find("  1  0.10  1.00"), std::string::npos) << second_pcr;
  const test::JobRun second = test::run_job(second_pcr, data);
  ASSERT_EQ(second.stop, "") << second.screen_text();

  expect_close(numbers_of(reflection_section(first.out)),
               numbers_of(reflection_section(second.out)), 2e-4, 0.15, "reflection listing");
  // Rp, Rwp, DW-Stat., conventional Rp and Rwp (Rexp and Chi2 count the refined parameters).
  auto profile_factors = [](const std::string& out) {
    const std::vector<double> v = numbers_of(last_factors(out));
    return v.size() == 8 ? std::vector<double>{v[0], v[1], v[3], v[4], v[5]} : v;
  };
  expect_close(profile_factors(first.out), profile_factors(second.out), 2e-3, 1e-3,
               "agreement factors");
  const std::string prf1 = first.files.at("job.prf"), prf2 = second.files.at("job.prf");
  expect_close(numbers_of(prf1.substr(prf1.find('\n'))), numbers_of(prf2.substr(prf2.find('\n'))),
               2e-4, 1.0, "plot file");
}

// Runs a python script in the job's folder; its output, or "" with the failure in `error`.
std::string python(test::ReadJob& job, const std::string& script) {
  job.write("read.py", script);
  const std::string command = "cd '" + job.folder().string() + "' && /usr/bin/python3 read.py 2>&1";
  const test::CommandRun r = test::run_command(command);
  return r.status == 0 ? r.output : "failed: " + r.output;
}

// After the cycles of a refinement (their standard deviations and cell put in the store as the
// cycles leave them), the final output fills the phase's Bragg R-factor, which the rewritten
// control file carries, and its cell sigmas, which the CIF and the agreement block give. The CIF
// opens in an independent reader.
TEST(FinalOutput, RefinedValuesReachTheControlFileAndTheCif) {
  std::string pcr = test::replaced(nacl_pcr(), kFlags,
                                   "   0   0   1   0   1   0   0   0   0   0   0   0   0   0   0   "
                                   "0   0");
  pcr = test::replaced(pcr, "       0    !Number", "       3    !Number");
  pcr = test::replaced(pcr, "                0.00     0.00     0.00     0.00     0.00",
                       "                0.00     0.00     0.00    11.00     0.00");
  pcr = test::replaced(pcr, "                0.00     0.00     0.00     0.00     0.00",
                       "                0.00     0.00     0.00    21.00     0.00");
  pcr = test::replaced(pcr, "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000",
                       "   31.00000   31.00000   31.00000    0.00000    0.00000    0.00000");
  test::ReadJob job = test::read_job(pcr, data_text());
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  store.run.WriteCif = true;
  RefinedParameter& refined = store.job->refined;
  refined.Sigma[1] = 0.05f;
  refined.Sigma[2] = 0.04f;
  refined.Sigma[3] = 2.0e-6f;  // of the metric coefficient A
  CellResult& cell = store.job->results.cell[1];
  cell.sigma = {0.0002f, 0.0002f, 0.0002f, 0.0f, 0.0f, 0.0f};
  cell.VolumeSigma = 0.0191f;
  ASSERT_EQ(job.run([&](ModelStore& s) { final_output(s, job.work()); }), "");

  const Phase& ph = store.phase(1);
  EXPECT_FLOAT_EQ(ph.DirectCellSigma[0], 0.0002f);
  EXPECT_NEAR(ph.RBragg, 366.43f, 0.01f);
  const std::string rewritten = job.file("job.pcr");
  EXPECT_NE(rewritten.find("!  Data for PHASE number:   1  ==> Current R_Bragg:  366.43\n"),
            std::string::npos)
      << rewritten;
  EXPECT_TRUE(
      job.listed(" => Phase:  1 => Bragg R-factor: 0.366E+03   Vol:  179.406( 0.019)  "
                 "Fract(%):  100.00( 0.00)"))
      << job.listing();

  const std::string cif = job.file("job.cif");
  for (const char* item : {"_cell_length_a                   5.6400(2)\n",
                           "_cell_angle_alpha                90.0000\n",
                           "Na Na1+ 0.00000 0.00000 0.00000 1.00(5) Biso 0.99984 4\n",
                           "Cl Cl1- 0.50000 0.50000 0.50000 0.80(4) Biso 0.99984 4\n",
                           // The symbol in the notation that readers know.
                           "_symmetry_space_group_name_H-M   'F m -3 m'\n"})
    EXPECT_NE(cif.find(item), std::string::npos) << item << "\n" << cif;
  // The symbol written reads back as the group of the phase.
  SpaceGroup back;
  ASSERT_TRUE(space_group_from_symbol("F m -3 m", back));
  auto texts = [](const SpaceGroup& g) {
    std::set<std::string> t;
    for (const SymmetryOperator& op : general_positions(g)) t.insert(operator_to_text(op));
    return t;
  };
  EXPECT_EQ(texts(back), texts(store.job->groups[1]));

  if (std::system("/usr/bin/python3 -c 'import gemmi' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-gemmi is not installed";
  const std::string out =
      python(job,
             "import gemmi\n"
             "s = gemmi.read_small_structure('job.cif')\n"
             "c = s.cell\n"
             "print('cell %.4f %.4f %.4f %.1f %.1f %.1f' % (c.a, c.b, c.c, c.alpha, c.beta, "
             "c.gamma))\n"
             "print('group', s.find_spacegroup().hm)\n"
             "for t in s.sites:\n"
             "    print(t.label, t.element.name, '%.4f %.4f %.4f %.3f' % (t.fract.x, t.fract.y, "
             "t.fract.z, t.occ))\n"
             "b = gemmi.cif.read('job.cif').sole_block()\n"
             "print(b.find_value('_cell_length_a'), b.find_value('_refine_ls_R_I_factor'))\n");
  EXPECT_EQ(out,
            "cell 5.6400 5.6400 5.6400 90.0 90.0 90.0\n"
            "group F m -3 m\n"
            "Na Na 0.0000 0.0000 0.0000 1.000\n"
            "Cl Cl 0.5000 0.5000 0.5000 1.000\n"
            "5.6400(2) 3.6643\n");
}

}  // namespace
}  // namespace kestovar
