// The refinement cycles on a synthetic PbSO4 neutron pattern (tests/calc/fixtures/cycles_pbso4.pcr,
// 16 parameters: scale, zero, two background terms, U V W, the cell, the overall B and five
// coordinates): the observed pattern is the one the program calculates from the fixture, the
// refinement starts from values moved away from it.
#include "calc/refinement_cycles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calc/apportion.h"
#include "calc/pattern_job.h"
#include "display/plot.h"
#include "lsq/cycle_control.h"
#include "output/counting_noise.h"

namespace kestovar {
namespace {

const std::string kData = calc_test::flat_data(10.0, 0.05, 100.0, 100.0);

std::string fixture() {
  return calc_test::fixture("cycles_pbso4.pcr");
}

// The fixture with its values moved away from those of the pattern.
std::string moved(std::string pcr) {
  const std::pair<const char*, const char*> moves[] = {
      {"  2.00000      0.3000   0.8000", "  1.85000      0.3000   0.5000"},
      {" -0.0400   21.00", "  0.0000   21.00"},
      {"  300.00     -40.000", "  280.00     -30.000"},
      {"   0.20000  -0.40000   0.35000", "   0.25000  -0.45000   0.30000"},
      {"   8.480000   5.398000   6.958000", "   8.474000   5.402000   6.952000"},
      {"Pb   PB     0.18820  0.25000  0.16700", "Pb   PB     0.18500  0.25000  0.17000"},
      {"O3   O      0.08500  0.02600  0.80600", "O3   O      0.08000  0.03000  0.80000"}};
  for (const auto& [from, to] : moves) pcr = test::replaced(pcr, from, to);
  return pcr;
}

// The value of every parameter 1..npar (its first quantity) and the direct cell.
struct Values {
  std::vector<double> p;
  std::array<float, 6> cell{};
};
Values values(ModelStore& store) {
  Values v;
  v.p.push_back(0.0);
  for (int n = 1; n <= store.settings().NPAR; ++n)
    v.p.push_back(*calc_test::parameter_slots(store, n).at(0).value);
  for (size_t j = 0; j < 6; ++j) v.cell[j] = store.phase(1).DirectCell[j];
  return v;
}

// The values of the parameters of the fixture, slot by slot.
std::vector<std::vector<float>> slot_values(ModelStore& store) {
  std::vector<std::vector<float>> v(static_cast<size_t>(store.settings().NPAR) + 1);
  for (int n = 1; n <= store.settings().NPAR; ++n)
    for (const calc_test::ParameterSlot& s : calc_test::parameter_slots(store, n))
      v[static_cast<size_t>(n)].push_back(*s.value);
  return v;
}

// The pattern (background included) calculated with the values of `truth` in a job read from
// `start`: the reflections and their intensity factors are those of the starting cell, as in
// the refinement from `start`.
struct Calculated {
  std::vector<float> y;
  Values values;
};
Calculated calculated(const std::string& truth, const std::string& start,
                      const test::JobOptions& options = {}) {
  std::vector<std::vector<float>> v;
  {
    test::ReadJob job = test::read_job(truth, kData);
    EXPECT_EQ(job.stop(), "");
    v = slot_values(job.store());
  }
  test::ReadJob job = test::read_job(start, kData, options);
  EXPECT_EQ(job.stop(), "");
  for (int n = 1; n <= job.settings().NPAR; ++n) {
    const auto slots = calc_test::parameter_slots(job.store(), n);
    for (size_t j = 0; j < slots.size(); ++j) *slots[j].value = v[static_cast<size_t>(n)][j];
  }
  EXPECT_EQ(job.calculate({.cycle = 1, .normal_equations = false}), "");
  const Pattern& p = job.pattern();
  Calculated c;
  c.y.assign(static_cast<size_t>(p.NPTS) + 1, 0.0f);
  for (int i = 1; i <= p.NPTS; ++i) c.y[static_cast<size_t>(i)] = p.Ycalc[i] + p.Backg[i];
  c.values = values(job.store());
  return c;
}

// A job read from `pcr` whose observed pattern is `y` with counting variances.
test::ReadJob observing(const std::string& pcr, const std::vector<float>& y,
                        const test::JobOptions& options = {}) {
  test::ReadJob job = test::read_job(pcr, kData, options);
  EXPECT_EQ(job.stop(), "");
  Pattern& p = job.pattern();
  for (int i = 1; i <= p.NPTS; ++i) {
    p.Yobs[i] = y[static_cast<size_t>(i)];
    p.Variance[i] = std::max(p.Yobs[i], 1.0f);
  }
  return job;
}

// `y` with Poisson counting noise.
std::vector<float> with_noise(std::vector<float> y) {
  PoissonGenerator noise;
  for (size_t i = 1; i < y.size(); ++i) y[i] = static_cast<float>(noise.draw(y[i]));
  return y;
}

// Runs the cycles of `job`; the stop text, or "" when they returned (how they ended in `end`).
std::string run_cycles(test::ReadJob& job, CyclesEnd* end = nullptr) {
  return job.run([&](ModelStore& s) {
    const CyclesEnd e = run_refinement_cycles(s, job.work());
    if (end) *end = e;
  });
}

TEST(RefinementCycles, RecoverTheValuesOfANoiseFreePattern) {
  const Calculated truth = calculated(fixture(), moved(fixture()));
  test::ReadJob job = observing(moved(fixture()), truth.y);
  const Values start = values(job.store());
  CyclesEnd end_of_cycles;
  ASSERT_EQ(run_cycles(job, &end_of_cycles), "");
  const Values end = values(job.store());
  // Every parameter has come back from where it was moved to.
  for (size_t n = 1; n < truth.values.p.size(); ++n) {
    const double t = truth.values.p[n], moved_by = std::fabs(start.p[n] - t);
    EXPECT_NEAR(end.p[n], t, 2e-4 * moved_by + 1e-6 * std::fabs(t)) << "parameter " << n;
  }
  const float cell[3] = {8.48f, 5.398f, 6.958f};
  for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(end.cell[j], cell[j], 2e-5) << j;
  const ReliabilityFactors& f = job->job->reliability.sets.all;
  EXPECT_LT(f.Rwp, 1e-3);
  // Without noise the shifts never fall below Eps times vanishing standard deviations: all
  // the cycles run, the last one ends the refinement.
  EXPECT_EQ(end_of_cycles.end, AfterCycle::NormalEnd);
  EXPECT_EQ(end_of_cycles.cycle, job.settings().NCY);
  EXPECT_TRUE(job.shown(" => Normal end, final calculations and writing..."));
}

// Index of the first line of `lines` from `from` on that starts with `start`; lines.size() when
// there is none.
size_t find_line(const std::vector<std::string>& lines, const std::string& start, size_t from) {
  for (size_t i = from; i < lines.size(); ++i)
    if (lines[i].rfind(start, 0) == 0) return i;
  return lines.size();
}

std::string cycle_heading(int c) {
  return "    ===================>>> CYCLE:" + text::fmt_i(c, 8);
}

TEST(RefinementCycles, ConvergeOnACountedPatternAndEndWithTheFinalPass) {
  std::string pcr = test::replaced(moved(fixture()), " 10  0.10", " 30  0.10");
  const Calculated truth = calculated(fixture(), pcr);
  test::ReadJob job = observing(pcr, with_noise(truth.y));
  CyclesEnd end;
  ASSERT_EQ(run_cycles(job, &end), "");
  const std::vector<std::string>& screen = job.screen();

  // The text window follows every cycle: its heading, the agreement factors and, until the
  // shifts are small enough, the parameter that holds the refinement back.
  int cycles = 0;
  size_t at = 0;
  while (find_line(screen, cycle_heading(cycles + 1), at) < screen.size()) {
    ++cycles;
    at = find_line(screen, cycle_heading(cycles), at);
    const size_t next = find_line(screen, cycle_heading(cycles + 1), at);
    const size_t factors = find_line(screen, " => R-Factors: ", at);
    EXPECT_LT(factors, next) << "cycle " << cycles;
    const size_t test_line =
        find_line(screen, " => Convergence not reached because Shift-Par(", at);
    if (next < screen.size()) {
      EXPECT_LT(test_line, next) << "cycle " << cycles;
    }
  }
  EXPECT_GT(cycles, 2);
  EXPECT_LT(cycles, 30);
  EXPECT_EQ(find_line(screen, " => Convergence not reached", at), screen.size());

  // The last cycle's results, then the final pass with zero shifts as cycle 30.
  EXPECT_TRUE(job.listed(" => CYCLE No.: " + text::fmt_i(cycles, 4)));
  EXPECT_TRUE(job.listed(" => CYCLE No.:   30"));
  EXPECT_FALSE(job.listed(" => CYCLE No.: " + text::fmt_i(cycles + 1, 4)));
  EXPECT_TRUE(job.summarised(" => Cycle: 30 => MaxCycle: 30"));
  EXPECT_EQ(end.end, AfterCycle::FinalPass);
  EXPECT_EQ(end.cycle, 30);
  const RefinedParameter& refined = job->job->refined;
  for (int n = 1; n <= job.settings().NPAR; ++n) {
    EXPECT_EQ(refined.Shift[static_cast<size_t>(n)], 0.0f) << n;
    // The values are those of the pattern within their standard deviations.
    const double v = *calc_test::parameter_slots(job.store(), n)[0].value;
    EXPECT_NEAR(v, truth.values.p[static_cast<size_t>(n)], 4.0 * refined.Sigma[n]) << n;
  }
  const ReliabilityFactors& f = job->job->reliability.sets.all;
  EXPECT_NEAR(f.Chi2, 1.0, 0.1);
  EXPECT_TRUE(job.shown(" => Normal end, final calculations and writing..."));
}

// Without cycles, and for a calculation, nothing is solved.
TEST(RefinementCycles, JobsWithoutSolution) {
  struct Case {
    std::string from, to;
    bool heading;
  };
  const Case cases[] = {
      {" 10  0.10", "  0  0.10", false},
      {"   1   5   1   0   0   0   0   0", "   3   5   1   0   0   0   0   0", true}};
  for (const Case& c : cases) {
    test::ReadJob job = test::read_job(test::replaced(fixture(), c.from, c.to), kData);
    ASSERT_EQ(job.stop(), "");
    ASSERT_EQ(run_cycles(job), "");
    EXPECT_EQ(job.shown(cycle_heading(1)), c.heading) << c.to;
    EXPECT_FALSE(job.shown(cycle_heading(2))) << c.to;
    EXPECT_FALSE(job.shown(" => Solving L.S. equations...")) << c.to;
    EXPECT_TRUE(job.shown(" => Normal end, final calculations and writing...")) << c.to;
  }
}

// With Ls2 4 the fit is drawn after every cycle and the user is asked whether to go on; without
// an answer the refinement goes on to its end, "No" stops it.
TEST(RefinementCycles, DrawTheFitAfterEveryCycle) {
  std::string pcr = test::replaced(moved(fixture()), " 10  0.10", "  4  0.10");
  pcr = test::replaced(pcr, "   0   0   1   0   0   0   0   0   0   0   0",
                       "   0   0   1   0   0   0   4   0   0   0   0");
  const Calculated truth = calculated(fixture(), pcr);
  {
    test::ReadJob job = observing(pcr, truth.y);
    ASSERT_EQ(run_cycles(job), "");
    const ui::RecordingUi& w = job.window();
    ASSERT_EQ(w.plots.size(), 4u);
    EXPECT_EQ(w.plots[0].name, "job");
    ASSERT_EQ(w.dialogs.size(), 4u);
    EXPECT_EQ(w.dialogs[0].substr(0, 33), "Cycle:  1|Continue refinement ?|R");
    EXPECT_EQ(w.dialogs[3].substr(0, 41), "Kestovar Refinement|Refinement finished!|");
  }
  test::ReadJob job = observing(pcr, truth.y);
  job.window().dialog_answers = {BUTTON_YES, BUTTON_NO};
  EXPECT_EQ(run_cycles(job), "Kestovar stopped!");
  EXPECT_EQ(job.window().plots.size(), 2u);
  EXPECT_FALSE(job.shown(cycle_heading(3)));
}

// The pass forms the apportioning sums of the reflections on its way; they are the sums over its
// points formed after it.
TEST(RefinementCycles, ApportioningOfThePassIsThatOfItsPoints) {
  const std::string pcr = moved(fixture());
  const Calculated truth = calculated(fixture(), pcr);
  test::ReadJob job = observing(pcr, with_noise(truth.y));
  ASSERT_EQ(job.calculate({.cycle = 1}), "");
  std::vector<ApportionSums> in_pass, after;
  apportion_sums(job.store(), job.work(), in_pass);
  job.work().apportion_ready = false;
  apportion_sums(job.store(), job.work(), after);
  ASSERT_EQ(in_pass.size(), after.size());
  ASSERT_GT(after.size(), 50u);
  for (size_t k = 1; k < after.size(); ++k) {
    EXPECT_GT(after[k].Sc, 0.0) << k;
    EXPECT_EQ(in_pass[k].Sc, after[k].Sc) << k;
    EXPECT_EQ(in_pass[k].So, after[k].So) << k;
    EXPECT_EQ(in_pass[k].Sv, after[k].Sv) << k;
  }
}

// The fixture with every codeword of the fixture cleared and `npar` refined parameters.
std::string all_fixed(std::string pcr, int npar) {
  const std::string zeros = "                0.00     0.00     0.00     0.00     0.00";
  const std::pair<std::string, std::string> codes[] = {
      {"      16    !Number", text::fmt_i(npar, 8) + "    !Number"},
      {" -0.0400   21.00", " -0.0400    0.00"},
      {"     31.00       41.00", "      0.00        0.00"},
      {"              121.00     0.00   131.00     0.00     0.00", zeros},
      {"              141.00   151.00   161.00     0.00     0.00", zeros},
      {"     11.00000     0.00   111.00", "      0.00000     0.00     0.00"},
      {"     51.00     61.00     71.00", "      0.00      0.00      0.00"},
      {"   81.00000   91.00000  101.00000", "    0.00000    0.00000    0.00000"}};
  for (const auto& [from, to] : codes) pcr = test::replaced(pcr, from, to);
  return pcr;
}

// The job refines the scale (11.00) and one value of the S atom: the atom line and the
// codeword line of S are given.
std::string scale_and_s(const std::string& s_atom, const std::string& s_codes) {
  std::string pcr = all_fixed(fixture(), 2);
  pcr = test::replaced(pcr, "      0.00000     0.00     0.00", "     11.00000     0.00     0.00");
  return test::replaced(pcr,
                        "S    S      0.06300  0.25000  0.68600  0.00000  0.50000   0   0   0\n" +
                            std::string("                0.00     0.00     0.00     0.00     0.00"),
                        s_atom + "\n" + s_codes);
}

// With Nba -2 the background starts from the background file and takes up the smoothed residual
// after every cycle: a refinement of the zero shift of the model the pattern was calculated with,
// from a background of zero, ends with that model's background.
TEST(RefinementCycles, FourierFilteredBackgroundFollowsTheResidual) {
  std::string pcr = all_fixed(fixture(), 1);
  pcr = test::replaced(pcr, "   1   5   1   0", "   1   5   1  -2");
  pcr = test::replaced(pcr,
                       "!   Background coefficients/codes\n"
                       "  300.00     -40.000       0.000       0.000       0.000       0.000\n"
                       "      0.00        0.00        0.00        0.00        0.00        0.00\n",
                       "     40.00    !Window for Fourier filtering\n");
  pcr = test::replaced(pcr, " -0.0400    0.00", " -0.0400   11.00");
  std::string zero = "Background of the refinement\n";
  for (int i = 1; i <= 1801; ++i) zero += i % 10 ? " 0" : " 0\n";
  const test::JobOptions options{.files = {{"job.bac", zero + "\n"}}};
  const Calculated truth = calculated(fixture(), fixture());
  test::ReadJob job = observing(pcr, truth.y, options);
  EXPECT_EQ(job.pattern().Backg[100], 0.0f);
  ASSERT_EQ(run_cycles(job), "");
  // The background of the fixture: 300 - 40 t, t = 2theta/60 - 1, away from the ends of the
  // pattern.
  const Pattern& p = job.pattern();
  double worst = 0;
  for (int i = 100; i <= p.NPTS - 100; ++i) {
    const double t = p.X[i] / 60.0 - 1.0;
    worst = std::max(worst, std::fabs(p.Backg[i] - (300.0 - 40.0 * t)));
  }
  EXPECT_LT(worst, 1.0);
  EXPECT_NEAR(job.settings().Global[1].value, -0.04f, 5e-4f);
}

struct StopCase {
  const char* name;
  std::string pcr;
  std::vector<std::string> listed, shown;  // lines of the listing and of the text window
  std::string stop;
};

std::ostream& operator<<(std::ostream& os, const StopCase& c) {
  return os << c.name;
}

std::vector<StopCase> stop_cases() {
  std::string pair = all_fixed(fixture(), 2);
  // Two Pb atoms at the same place: their occupancies act on the pattern in the same way.
  pair =
      test::replaced(pair,
                     "Pb   PB     0.18820  0.25000  0.16700  0.00000  0.50000   0   0   0\n" +
                         std::string("                0.00     0.00     0.00     0.00     0.00"),
                     "Pb   PB     0.18820  0.25000  0.16700  0.00000  0.50000   0   0   0\n" +
                         std::string("                0.00     0.00     0.00     0.00    11.00"));
  pair =
      test::replaced(pair,
                     "S    S      0.06300  0.25000  0.68600  0.00000  0.50000   0   0   0\n" +
                         std::string("                0.00     0.00     0.00     0.00     0.00"),
                     "S    PB     0.18820  0.25000  0.16700  0.00000  0.50000   0   0   0\n" +
                         std::string("                0.00     0.00     0.00     0.00    21.00"));
  // The scale alone, from 1.85 instead of 2.0, with shifts 2.5 times too large (Dum 2).
  std::string diverging = all_fixed(fixture(), 1);
  diverging = test::replaced(diverging, "  2.00000      0.3000", "  1.85000      0.3000");
  diverging = test::replaced(diverging, "      0.00000     0.00     0.00",
                             "     11.00000     0.00     0.00");
  diverging = test::replaced(diverging, "   1   5   1   0   0   0   0   0   0   0   1",
                             "   1   5   1   0   0   0   0   2   0   0   1");
  diverging =
      test::replaced(diverging, " 10  0.10  1.00  1.00  1.00", " 10  0.10  1.00  1.00  2.50");
  return {
      {"identical_columns",
       pair,
       {" ==> Singular matrix!!, fix some parameters!"},
       {" => Singular matrix!!, fix some parameters!"},
       " Singular Matrix!!"},
      // The B of an atom without occupancy has no influence on the pattern.
      {"parameter_without_influence",
       scale_and_s("S    S      0.06300  0.25000  0.68600  0.00000  0.00000   0   0   0",
                   "                0.00     0.00     0.00    21.00     0.00"),
       {" ==> Singular matrix!!, problem with parameter no.:    2",
        " => Parameter    2: Biso  S  phase 1"},
       {" ==> Singular matrix!!, problem with parameter no.:    2",
        " => Parameter    2: Biso  S  phase 1"},
       " Singular Matrix!!"},
      // The cycles return with StopFlag set; the job ends with the stop box (below).
      {"divergence", diverging, {}, {" => STOP at cycle   2", " => because of divergence"}, ""}};
}

class RefinementStops : public ::testing::TestWithParam<StopCase> {};

TEST_P(RefinementStops, WithTheirMessages) {
  const StopCase& c = GetParam();
  const Calculated truth = calculated(fixture(), c.pcr);
  test::ReadJob job = observing(c.pcr, with_noise(truth.y));
  EXPECT_EQ(run_cycles(job), c.stop);
  for (const std::string& l : c.listed) EXPECT_TRUE(job.listed(l)) << l;
  for (const std::string& l : c.shown) EXPECT_TRUE(job.shown(l)) << l << "\n" << job.screen_text();
  EXPECT_FALSE(job.shown(" => Normal end, final calculations and writing..."));
  EXPECT_EQ(job->run.StopFlag, std::string(c.name) == "divergence" ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cycles, RefinementStops, ::testing::ValuesIn(stop_cases()),
                         [](const ::testing::TestParamInfo<StopCase>& i) {
                           return std::string(i.param.name);
                         });

// The data file of the pattern `y` on the points of the fixture.
std::string data_file(const std::vector<float>& y) {
  std::string data =
      text::fmt_f(10.0f, 10, 4) + text::fmt_f(0.05f, 10, 4) + text::fmt_f(100.0f, 10, 4) + "\n";
  for (size_t i = 1; i < y.size(); ++i) data += text::fmt_f(y[i], 9, 1) + (i % 10 ? "" : "\n");
  return data + "\n";
}

// A job stopped by divergence skips its final output but still ends its listings with the
// elapsed time and the end date; then the stop box ends the program with a failure status.
TEST(RefinementCycles, DivergedJobReportsItsEndThenStops) {
  const StopCase c = stop_cases().back();
  ASSERT_EQ(std::string(c.name), "divergence");
  const test::JobRun r =
      test::run_job(c.pcr, data_file(with_noise(calculated(fixture(), c.pcr).y)));
  EXPECT_EQ(r.stop, " STOP because of divergence");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(r.shown(" => STOP at cycle   2")) << r.screen_text();
  EXPECT_FALSE(r.shown(" => Normal end, final calculations and writing..."));
  for (const std::string& listing : {r.out, r.sum})
    EXPECT_NE(listing.find(" => Run finished at: "), std::string::npos) << listing;
  EXPECT_NE(r.out.find("    CPU Time:"), std::string::npos);
  EXPECT_NE(r.screen_text().find(" => END   Date:"), std::string::npos) << r.screen_text();
  EXPECT_EQ(r.out.find("1=> Phase no.:"), std::string::npos);  // no final output
}

// The table of the refined parameters in the listing and the summary, by the codewords of the
// fixture: 11 scale, 21 zero, 31 41 background, 51 61 71 U V W, 81 91 101 the cell, 111 Bov,
// 121 131 x z of Pb, 141 151 161 x y z of O3.
TEST(RefinementCycles, JobListsItsParametersByName) {
  // Mat 1: the correlation matrix and, after it, the strongly correlated pairs by name.
  const std::string pcr =
      test::replaced(moved(fixture()), "\n   0   0   1   0   0   0", "\n   0   0   1   1   0   0");
  const test::JobRun r = test::run_job(pcr, data_file(calculated(fixture(), pcr).y));
  ASSERT_EQ(r.stop, "");
  const std::vector<std::string> table = {" => Refined parameters, by number, and what they move:",
                                          "  No.  Moves",
                                          "    1  Scale  phase 1",
                                          "    2  Zero",
                                          "    3  Bck_0",
                                          "    4  Bck_1",
                                          "    5  U  phase 1",
                                          "    6  V  phase 1",
                                          "    7  W  phase 1",
                                          "    8  a  phase 1",
                                          "    9  b  phase 1",
                                          "   10  c  phase 1",
                                          "   11  Bov  phase 1",
                                          "   12  X  Pb  phase 1",
                                          "   13  Z  Pb  phase 1",
                                          "   14  X  O3  phase 1",
                                          "   15  Y  O3  phase 1",
                                          "   16  Z  O3  phase 1"};
  for (const std::string& l : table) {
    EXPECT_TRUE(r.listed(l)) << l;
    EXPECT_TRUE(r.summarised(l)) << l;
  }
  EXPECT_FALSE(r.summarised("   17  Parameter 17"));
  // U and V of a Caglioti width are known to be strongly anticorrelated; Zero moves with the
  // cell.
  EXPECT_TRUE(r.listed(" => Correlations of 50 % or more, by name:"));
  bool uv = false, zero_a = false;
  for (const std::string& l : test::lines_of(r.out)) {
    if (l.size() < 20 || l.find("  /  ") == std::string::npos) continue;
    const int percent = std::stoi(l.substr(10, 6));
    if (l.substr(0, 10) == "    5    6")
      uv = percent <= -90 && l.ends_with("%  U  phase 1  /  V  phase 1");
    if (l.substr(0, 10) == "    2    8")
      zero_a = percent <= -50 && l.ends_with("%  Zero  /  a  phase 1");
  }
  EXPECT_TRUE(uv) << r.out;
  EXPECT_TRUE(zero_a);
}

// How the cycles ended, in one line on the screen and in the summary, with the largest
// shift/sigma of the last solved cycle and the parameter it belongs to.
struct EndCase {
  const char* name;
  std::string pcr;
  bool noise;
  std::string start;  // the end line starts with this
  double below = -1;  // the largest shift/sigma is below this (-1: no bound)
  double above = -1;  // and above this
};

std::ostream& operator<<(std::ostream& os, const EndCase& c) {
  return os << c.name;
}

std::vector<EndCase> end_cases() {
  const std::vector<StopCase> stops = stop_cases();
  return {// Eps 0.10: at convergence every shift is within a tenth of its sigma.
          {"converged", test::replaced(moved(fixture()), " 10  0.10", " 30  0.10"), true,
           " => Converged at cycle ", 0.1},
          // Without noise the sigmas vanish faster than the shifts.
          {"cycle_limit", moved(fixture()), false,
           " => Cycle limit reached (10 of 10) without convergence: largest shift/sigma ", -1, 0.1},
          {"diverged", stops.back().pcr, true,
           " => Stopped by divergence at cycle 2 of 10: largest shift/sigma "},
          {"singular", stops[1].pcr, true, " => Stopped by a singular matrix at cycle 1 of 10"}};
}

class RefinementEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(RefinementEnd, ShownAndSummarisedInOneLine) {
  const EndCase& c = GetParam();
  const std::vector<float> y = calculated(fixture(), c.pcr).y;
  const test::JobRun r = test::run_job(c.pcr, data_file(c.noise ? with_noise(y) : y));
  std::string line;
  for (const std::string& l : r.screen)
    if (l.rfind(" => Converged", 0) == 0 || l.rfind(" => Cycle limit", 0) == 0 ||
        l.rfind(" => Stopped by", 0) == 0)
      line = l;
  ASSERT_EQ(line.rfind(c.start, 0), 0u) << r.screen_text();
  EXPECT_TRUE(r.summarised(line)) << line << "\n" << r.sum;
  const size_t at = line.find("largest shift/sigma ");
  if (at == std::string::npos) return;
  const double ratio = std::stod(line.substr(at + 20));
  if (c.below >= 0) {
    EXPECT_LT(ratio, c.below) << line;
  }
  if (c.above >= 0) {
    EXPECT_GT(ratio, c.above) << line;
  }
  // The parameter is named as in the table of the summary.
  const size_t open = line.rfind('('), close = line.rfind(')');
  ASSERT_NE(open, std::string::npos) << line;
  const std::string name = line.substr(open + 1, close - open - 1);
  EXPECT_NE(r.sum.find("  " + name + "\n"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(Cycles, RefinementEnd, ::testing::ValuesIn(end_cases()),
                         [](const ::testing::TestParamInfo<EndCase>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace kestovar
