// Column files and listings of the final pattern: .bac, the line-printer plot, the point listing,
// the simulated pattern and the phase contributions.
#include "output/pattern_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "calc/synthetic_job.h"
#include "data/intensity_data.h"
#include "output/counting_noise.h"
#include "output/plot_file.h"

namespace kestovar {
namespace {

using calc_test::Job;

using test::lines_of;

// Three points with Bragg part, background and observation chosen for round numbers.
struct SmallJob : Job {
  // Builds three points on a grid starting at 10 with step 0.25; with constant false the step is
  // declared not constant and the last abscissa is moved from 10.5 to 10.6, so the writers below
  // switch from a start/step/end header with integer columns to one x,y pair per line.
  explicit SmallJob(bool constant = true) {
    Pattern& p = pattern();
    calc_test::set_grid(p, 10.0f, 0.25f, 3);
    if (!constant) {
      p.ConstantStep = 0;
      p.X[3] = 10.6f;
    }
    // Variance equals the observed count, as for counting statistics.
    const float bragg[] = {0.5f, 1200.0f, 30.0f}, back[] = {100.4f, 99.5f, -2.5f},
                obs[] = {98.0f, 1400.0f, 25.5f};
    for (int i = 1; i <= 3; ++i) {
      p.Ycalc[i] = bragg[i - 1];
      p.Backg[i] = back[i - 1];
      p.Yobs[i] = obs[i - 1];
      p.Variance[i] = obs[i - 1];
    }
    // Must follow the filling of the arrays: the expected files below use the finished calculated
    // values, e.g. 1200 + 99.5 = 1299.5 for point 2.
    finish_final_pattern(p, 0);
  }
};

TEST(PatternFiles, BackgroundAndDifferenceFiles) {
  struct Case {
    int ppl;
    bool constant;
    const char* expected;
  };
  // Ycalc = 100.9, 1299.5, 27.5; values rounded half away from zero.
  const Case cases[] = {
      {2, true,
       "     10.0000      0.2500     10.5000  Background of: synthd\n     100     100      -3\n"},
      {3, true,
       "     10.0000      0.2500     10.5000  Difference of: synth\n      -3     101      -2\n"},
      {4, true,
       "     10.0000      0.2500     10.5000  Diff+Back of: synth\n      98     200      -5\n"},
      {2, false,
       "  Background of: synthd\n       10.0000      100.4000\n       10.2500       99.5000\n"
       "       10.6000       -2.5000\n"},
      {4, false,
       "  Difference of: synth\n       10.0000       97.5000\n       10.2500      200.0000\n"
       "       10.6000       -4.5000\n"},
  };
  for (const Case& c : cases) {
    // A fresh job for each case, so no file or setting of an earlier case is carried into the
    // next.
    SmallJob job(c.constant);
    write_background_file(job.store(), c.ppl);
    EXPECT_EQ(job.file("synthd.bac"), c.expected) << c.ppl << " " << c.constant;
  }
}

TEST(PatternFiles, LinePrinterPlot) {
  SmallJob job;
  RunSettings& s = job.settings();
  s.Title = text::pad("Plot", TITLE_LEN);
  // The scale line below shows the result: ten columns between labels at 20 counts each gives
  // steps of 200, and the difference scale steps by 500, i.e. 50 per column.
  s.Iscale = 20;  // 20 counts per column
  s.Idif = 0;     // becomes 50
  write_line_printer_plot(job.store());
  const std::vector<std::string> l = lines_of(job.listing());
  // A title line, a blank line, the two scale lines and one line per point.
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0], "1" + std::string(30, ' ') + text::pad("Plot", 70));
  EXPECT_EQ(l[1], "");
  EXPECT_EQ(l[2],
            "        200       400       600       800      1000      1200      1400      1600"
            "      1800      2000      2200      2400");
  EXPECT_EQ(l[3],
            "      -2500     -2000     -1500     -1000      -500         0       500      1000"
            "      1500      2000      2500      3000");
  // Point 1 (every tenth point carries its abscissa): yobs 98 -> column 6 ("0+0" at 5..7),
  // ycalc 100.9 -> 7, difference -2.9 -> 61.
  std::string p1(121, ' ');
  // The dots at 1, 61 and 120 are the borders and the zero line of the difference scale. The '-'
  // of ycalc at 7 overwrites the right '0' of the yobs marker.
  p1[1] = '.';
  p1[61] = '*';
  p1[120] = '.';
  p1[5] = '0';
  p1[6] = '+';
  p1[7] = '-';
  // The abscissa 10.00 takes the place of the columns before the right border on point 1.
  EXPECT_EQ(l[4], " " + p1.substr(1, 113) + " 10.00" + ".");
  // Point 2: yobs 1400 -> 72, ycalc 1299.5 -> 66, difference 100.5 -> 63.
  std::string p2(121, ' ');
  p2[1] = p2[61] = p2[120] = '.';
  p2[71] = '0';
  p2[72] = '+';
  p2[73] = '0';
  p2[66] = '-';
  // The difference column is 61 plus the difference over 50: 100.5 / 50 rounds to 2, giving 63.
  p2[63] = '*';
  EXPECT_EQ(l[5], " " + p2.substr(1, 120));
  // Point 3: yobs 25.5 -> 3, ycalc 27.5 -> 3 over the "+", difference -2 -> 61.
  EXPECT_EQ(l[6].substr(0, 6), " .0-0 ");
}

TEST(PatternFiles, PointListingInPagesOfFourColumns) {
  Job job;
  Pattern& p = job.pattern();
  calc_test::set_grid(p, 5.0f, 0.1f, 250);
  for (int i = 1; i <= 250; ++i) {
    p.Yobs[i] = static_cast<float>(i);
    p.Ycalc[i] = 2.0f * i;
    p.Variance[i] = 3.0f * i;
  }
  write_point_listing(job.store());
  const std::vector<std::string> l = lines_of(job.listing());
  // 60 rows of four points hold 240 points per page, so the 250 points take a full page and a
  // second page of 10 rows, each page with its own header line.
  ASSERT_EQ(l.size(), 1u + 60u + 1u + 10u);
  EXPECT_EQ(l[0],
            "1 2THETA   YOBS    YCALC VARIANCE 2THETA   YOBS    YCALC VARIANCE "
            "2THETA   YOBS    YCALC VARIANCE 2THETA   YOBS    YCALC VARIANCE ");
  // Points run down the columns: row 1 holds points 1, 61, 121 and 181, at 5.0, 11.0, 17.0 and
  // 23.0 degrees.
  EXPECT_EQ(l[1],
            "   5.000      1.      2.      3.  11.000     61.    122.    183."
            "  17.000    121.    242.    363.  23.000    181.    362.    543.");
  EXPECT_EQ(l[61], l[0]);
  // The second page starts at point 241, 5.0 + 240 × 0.1 = 29.0 degrees.
  EXPECT_EQ(l[62], "  29.000    241.    482.    723.");
  EXPECT_EQ(l[71], "  29.900    250.    500.    750.");
}

TEST(PatternFiles, SimulatedPatternReadsBackAsObservedData) {
  Job job;
  Pattern& p = job.pattern();
  calc_test::set_grid(p, 10.0f, 0.05f, 1001);
  job.settings().Title = text::pad("Simulated pattern", TITLE_LEN);
  // Index 0 is unused so that mean[i] matches the 1-based pattern arrays.
  std::vector<float> mean(1002);
  for (int i = 1; i <= 1001; ++i) {
    mean[static_cast<size_t>(i)] =
        50.0f + 4000.0f * std::exp(-0.5f * std::pow((p.X[i] - 30.0f) / 0.1f, 2.0f)) + 0.2f * i;
    p.Yobs[i] = mean[static_cast<size_t>(i)];
  }
  // Replaces Yobs by Poisson counts drawn around the means; the header end 60.0 is 10 + 1000 ×
  // 0.05.
  write_simulated_pattern(job.store(), PoissonGenerator::DEFAULT_SEED);
  const std::string sim = job.file("synth.sim");
  EXPECT_EQ(lines_of(sim)[0],
            "       10.0000        0.0500       60.0000  Simulated pattern                       ");
  // Counting noise: every count is an integer near its mean, (count - mean)^2/mean averages 1.
  double chi2 = 0.0;
  for (int i = 1; i <= 1001; ++i) {
    const double m = mean[static_cast<size_t>(i)];
    EXPECT_EQ(p.Yobs[i], std::floor(p.Yobs[i]));
    chi2 += (p.Yobs[i] - m) * (p.Yobs[i] - m) / m;
  }
  // For Poisson counts each term has expectation 1; 0.15 allows for the spread of the mean of 1001
  // terms.
  EXPECT_NEAR(chi2 / 1001.0, 1.0, 0.15);

  // The same input gives the same file.
  Job again;
  calc_test::set_grid(again.pattern(), 10.0f, 0.05f, 1001);
  again.settings().Title = job.settings().Title;
  for (int i = 1; i <= 1001; ++i) again.pattern().Yobs[i] = mean[static_cast<size_t>(i)];
  // Same seed and same means must give a byte-identical file.
  write_simulated_pattern(again.store(), PoissonGenerator::DEFAULT_SEED);
  EXPECT_EQ(again.file("synth.sim"), sim);

  // Read back as free-format data (Ins 0).
  Job reader;
  reader.write("simdata.dat", sim);
  reader.store().run.DatFile = "simdata";
  reader.settings().Ins = 0;
  ASSERT_EQ(reader.stop_text([&] { read_intensity_data(reader.store()); }), "");
  const Pattern& r = reader.pattern();
  ASSERT_EQ(r.NPTS, 1001);
  EXPECT_FLOAT_EQ(r.Thmin, 10.0f);
  EXPECT_NEAR(r.X[1001], 60.0f, 1e-4);
  for (int i = 1; i <= 1001; ++i) {
    ASSERT_EQ(r.Yobs[i], p.Yobs[i]) << i;
    // Read back as free format, the variance of each point is its count.
    ASSERT_EQ(r.Variance[i], p.Yobs[i]) << i;
  }
}

// Counts of ten digits and more filled the I10 fields and ran into each other; they keep a
// blank between them and read back as the same counts. Beyond 1e15 a count has lost its units
// and the job stops naming the file.
TEST(PatternFiles, LargeSimulatedCountsReadBackOrStop) {
  struct Case {
    float mean;
    const char* stop;
  };
  const Case cases[] = {
      {5.0e9f, ""},
      {3.0e11f, ""},
      {2.0e15f, " => Intensity too large for the integer columns of synth.sim"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mean);
    Job job;
    Pattern& p = job.pattern();
    calc_test::set_grid(p, 10.0f, 0.05f, 20);
    // Point 1 already has 2.0e15 × 1.01 = 2.02e15, so in the last case the stop names point 1 with
    // 0.2020E+16.
    for (int i = 1; i <= 20; ++i) p.Yobs[i] = c.mean * (1.0f + 0.01f * i);
    ASSERT_EQ(job.stop_text(
                  [&] { write_simulated_pattern(job.store(), PoissonGenerator::DEFAULT_SEED); }),
              c.stop);
    // A nonempty stop text marks the failing case; it has no file to read back.
    if (*c.stop != 0) {
      EXPECT_NE(job.screen().find(" => The calculated intensity of point     1 is 0.2020E+16: "
                                  "beyond the integer columns of synth.sim"),
                std::string::npos)
          << job.screen();
      continue;
    }
    Job reader;
    reader.write("simdata.dat", job.file("synth.sim"));
    reader.store().run.DatFile = "simdata";
    reader.settings().Ins = 0;
    ASSERT_EQ(reader.stop_text([&] { read_intensity_data(reader.store()); }), "");
    ASSERT_EQ(reader.pattern().NPTS, 20);
    for (int i = 1; i <= 20; ++i) EXPECT_EQ(reader.pattern().Yobs[i], p.Yobs[i]) << i;
  }
}

TEST(PatternFiles, PhaseContributionFiles) {
  struct Case {
    int ipr;
    bool constant;
    std::string expected;
  };
  // The header names phase 2 with its name padded to 30 characters.
  const std::string head = " Phase No:   2 " + text::pad("Beta phase", 30) + "\n";
  const Case cases[] = {
      {2, true, "    9.9800    0.2500   10.4800" + head + "       1     -12     300\n"},
      {3, true, "    9.9800    0.2500   10.4800" + head + "     101      87     298\n"},
      {2, false,
       head + "        10.000         0.500\n        10.250       -12.345\n"
              "        10.600       300.000\n"},
      {4, false,
       head + "       10.0000      100.9000\n       10.2500       87.1550\n"
              "       10.6000      297.5000\n"},
  };
  for (const Case& c : cases) {
    SmallJob job(c.constant);
    job.settings().Ipr = c.ipr;
    // With this value 0.02 the constant-step header starts at 9.98 and ends at 10.48, the grid
    // less 0.02, while the x,y pairs keep the grid abscissae.
    job.settings().Global[1].value = 0.02f;
    job.store().phase(2).PhaseName = text::pad("Beta phase", PHASE_NAME_LEN);
    // Index 0 is unused; points 1 to 3 take 0.5, -12.345 and 300.
    const std::vector<float> contribution = {0.0f, 0.5f, -12.345f, 300.0f};
    write_phase_contribution(job.store(), 2, contribution);
    // Ipr 2 writes the contribution alone (0.5 rounds to 1); Ipr 3 and 4 add the background:
    // -12.345 + 99.5 = 87.155, written as 87 or 87.1550.
    EXPECT_EQ(job.file("synth2.sub"), c.expected) << c.ipr << " " << c.constant;
    EXPECT_EQ(job.screen(), " => Contribution to Yi for phase:       2\n");
  }
}

TEST(CountingNoise, PoissonCountsHaveTheirMeanAndVariance) {
  PoissonGenerator g(2024);
  for (double mean : {0.3, 4.0, 9.99, 10.0, 55.0, 3000.0}) {
    const int n = 40000;
    double sum = 0.0, sum2 = 0.0;
    for (int k = 0; k < n; ++k) {
      const double c = static_cast<double>(g.draw(mean));
      ASSERT_GE(c, 0.0);
      sum += c;
      sum2 += c * c;
    }
    const double m = sum / n, var = sum2 / n - m * m;
    // Five standard errors of the mean: for 3000 and n = 40000, 5 × sqrt(0.075) ≈ 1.37.
    EXPECT_NEAR(m, mean, 5.0 * std::sqrt(mean / n)) << mean;
    EXPECT_NEAR(var / mean, 1.0, 0.05) << mean;
  }
  // Small counts have the Poisson probabilities: P(0) = exp(-2), P(1) = 2 exp(-2).
  int zeros = 0, ones = 0;
  for (int k = 0; k < 50000; ++k) {
    const long long c = g.draw(2.0);
    zeros += c == 0;
    ones += c == 1;
  }
  // exp(-2) ≈ 0.135 and 2 exp(-2) ≈ 0.271; the tolerances are a few binomial standard deviations
  // of 50000 draws.
  EXPECT_NEAR(zeros / 50000.0, std::exp(-2.0), 0.006);
  EXPECT_NEAR(ones / 50000.0, 2.0 * std::exp(-2.0), 0.008);
  // A zero or negative mean yields no counts rather than failing.
  EXPECT_EQ(g.draw(0.0), 0);
  EXPECT_EQ(g.draw(-5.0), 0);
}

}  // namespace
}  // namespace kestovar
