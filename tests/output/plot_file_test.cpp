// The plot files of the final pattern in their layouts.
#include "output/plot_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "calc/synthetic_job.h"
#include "support/printed_number.h"

namespace kestovar {
namespace {

using calc_test::Job;

using test::lines_of;

struct PlotJob : Job {
  PlotExtremes ext;
  explicit PlotJob(int prf) {
    calc_test::make_synthetic_calculation(*this, nullptr);
    settings().Prf = prf;
    ext = finish_final_pattern(pattern(), settings().Job);
  }
  std::string write(const PlotRunInfo& info = {"01/02/2024", "10:20:30.4", 1.23f}) {
    write_plot_file(store(), ext, info);
    return file("synth.prf");
  }
};

TEST(PlotFile, FinalPatternAndExtremes) {
  Job job;
  Pattern& p = job.pattern();
  calc_test::set_grid(p, 10.0f, 1.0f, 3);
  const float bragg[] = {5.0f, 50.0f, 0.0f}, back[] = {20.0f, 10.0f, 30.0f}, obs[] = {1, 2, 90};
  for (int i = 1; i <= 3; ++i) {
    p.Ycalc[i] = bragg[i - 1];
    p.Backg[i] = back[i - 1];
    p.Yobs[i] = obs[i - 1];
  }
  PlotExtremes e = finish_final_pattern(p, 0);
  EXPECT_EQ(p.Ycalc[2], 60.0f);
  EXPECT_EQ(p.Yobs[2], 2.0f);
  EXPECT_EQ(e.Ymax, 90.0f);
  EXPECT_EQ(e.Bmin, 10.0f);
  // A simulation job observes its calculated pattern.
  e = finish_final_pattern(p, 3);
  EXPECT_EQ(p.Yobs[2], 70.0f);
  EXPECT_EQ(e.Ymax, 70.0f);
}

// Checked by hand and against an independent evaluation of the synthetic pattern: Ymax = 270.77
// (Ycal at 25.0) gives D = 67 and T = 16, Bmin = 90 gives E = 22; the points 35.5 and 36.0 inside
// the excluded region show the difference -D; reflection 25.1 of phase 2 is plotted at
// 25.1 + 0.02 + 0.01 cos(12.55 deg) = 25.1298 with the tick -16. The golden file is a regression
// on our own output.
TEST(PlotFile, TabSeparatedLayoutOfATwoPhasePattern) {
  PlotJob job(3);
  const std::string prf = job.write();
  const std::vector<std::string> l = lines_of(prf);
  ASSERT_EQ(l.size(), 5u + 41u + 6u);
  EXPECT_EQ(l[0], text::pad("Synthetic two-phase pattern", TITLE_LEN));
  // Phases, points, the two wavelengths, zero, the two displacement terms, the unit.
  EXPECT_EQ(l[1], "  2     41     1.54060     1.54440     0.02000     0.01000     0.00000    0");
  // Reflections of phase 1 and 2 first, the number of excluded regions last, then the region.
  const std::vector<std::string> counts = test::fields_of(l[2]);
  ASSERT_GE(counts.size(), 3u);
  EXPECT_EQ(counts[0], "4");
  EXPECT_EQ(counts[1], "2");
  EXPECT_EQ(counts.back(), "1");
  EXPECT_EQ(l[3], "      35.20000      36.30000");
  EXPECT_EQ(l[4], " 2Theta\tYobs\tYcal\tYobs-Ycal\tBackg\tPosr\t(hkl)\tK");

  // The synthetic pattern evaluated again here in double precision: Gaussians of the six
  // reflections (scale, 40/Tk, |F|^2), the background 100 - (x - 20)/2 and the ripple
  // 3 sin(1.7 i) of Yobs. The point columns are truncated: Yobs, Ycal (Bragg part plus
  // background), Yobs - Ycal - D (-D in the excluded region) and background - E.
  struct Peak {
    double tk, hw, fsq, scale;
  };
  const Peak peaks[] = {{22.3, 0.8, 120.0, 0.5}, {25.1, 0.6, 300.0, 0.25}, {28.6, 0.9, 45.5, 0.5},
                        {33.0, 1.0, 80.0, 0.5},  {35.8, 0.7, 210.0, 0.25}, {38.4, 1.1, 15.25, 0.5}};
  const double ln2x4 = 4.0 * std::log(2.0);
  std::vector<double> yobs, ycal, back;
  for (int i = 1; i <= 41; ++i) {
    const double x = 20.0 + 0.5 * (i - 1);
    double bragg = 0.0;
    for (const Peak& p : peaks)
      bragg += p.scale * (40.0 / p.tk) * p.fsq * std::sqrt(ln2x4 / M_PI) / p.hw *
               std::exp(-ln2x4 * (x - p.tk) * (x - p.tk) / (p.hw * p.hw));
    back.push_back(100.0 - 0.5 * (x - 20.0));
    ycal.push_back(bragg + back.back());
    yobs.push_back(ycal.back() + 3.0 * std::sin(1.7 * i));
  }
  // The largest of Yobs and Ycal, at 25.0.
  const double ymax = std::max(*std::max_element(yobs.begin(), yobs.end()),
                               *std::max_element(ycal.begin(), ycal.end()));
  EXPECT_NEAR(ymax, 270.77, 0.01);
  EXPECT_EQ(ymax, ycal[10]);
  const long long D = 67, E = 22;
  EXPECT_EQ(static_cast<long long>(0.25 * ymax), D);
  EXPECT_EQ(static_cast<long long>(0.25 * 90.0), E);
  // A truncated column agrees when the value is not within a rounding step of an integer (where
  // single precision may fall on the other side).
  auto truncated_as = [](const std::string& printed, double value) {
    const double t = std::trunc(value);
    if (std::abs(value - std::round(value)) < 1e-3) return std::abs(std::stod(printed) - t) <= 1.0;
    return std::stod(printed) == t;
  };
  for (int i = 1; i <= 41; ++i) {
    const std::vector<std::string> f = test::fields_of(l[static_cast<size_t>(4 + i)]);
    ASSERT_EQ(f.size(), 5u) << l[static_cast<size_t>(4 + i)];
    const size_t k = static_cast<size_t>(i - 1);
    const double x = 20.0 + 0.5 * (i - 1);
    const bool excluded = x >= 35.2 && x <= 36.3;
    EXPECT_TRUE(test::printed_as(f[0], x));
    EXPECT_TRUE(truncated_as(f[1], yobs[k])) << x << " Yobs " << f[1] << " " << yobs[k];
    EXPECT_TRUE(truncated_as(f[2], ycal[k])) << x << " Ycal " << f[2] << " " << ycal[k];
    const double diff = excluded ? -D : yobs[k] - ycal[k] - D;
    EXPECT_TRUE(truncated_as(f[3], diff)) << x << " difference " << f[3] << " " << diff;
    EXPECT_TRUE(truncated_as(f[4], back[k] - E)) << x << " background " << f[4];
  }
  // The reflections in list order: position Tk + zero + Sycos cos(Tk/2), the tick 0 for phase 1
  // and -T = -16 for phase 2, the indices and the propagation vector 0.
  const struct {
    double tk;
    int phase;
    const char* hkl;
  } ticks[] = {{22.3, 1, "(  1  0  0)"}, {25.1, 2, "(  1  1  0)"}, {28.6, 1, "(  1  1  0)"},
               {33.0, 1, "(  1  1  1)"}, {35.8, 2, "(  2  0  0)"}, {38.4, 1, "(  2  0  0)"}};
  for (size_t r = 0; r < 6; ++r) {
    const std::string& line = l[46 + r];
    std::vector<std::string> cells;
    for (size_t at = 0, tab; at <= line.size(); at = tab + 1) {
      tab = line.find('\t', at);
      if (tab == std::string::npos) tab = line.size();
      cells.push_back(line.substr(at, tab - at));
    }
    ASSERT_EQ(cells.size(), 8u) << line;
    const double position = ticks[r].tk + 0.02 + 0.01 * std::cos(ticks[r].tk / 2.0 * M_PI / 180.0);
    EXPECT_TRUE(test::printed_as(test::fields_of(cells[0]).at(0), position)) << line;
    for (size_t c = 1; c <= 4; ++c) EXPECT_EQ(cells[c], "        ") << line;
    EXPECT_EQ(std::stoi(cells[5]), ticks[r].phase == 1 ? 0 : -16) << line;
    EXPECT_EQ(cells[6], ticks[r].hkl) << line;
    EXPECT_EQ(std::stoi(cells[7]), 0) << line;
  }
  EXPECT_NE(prf.find("     25.1298\t"), std::string::npos);
  calc_test::expect_golden(prf, "output/golden/synth_layout3.prf");
}

TEST(PlotFile, MergedLayoutPutsReflectionsBesideThePoints) {
  PlotJob job(-3);
  const std::vector<std::string> l = lines_of(job.write());
  ASSERT_EQ(l.size(), 5u + 41u);
  EXPECT_EQ(l[4], " 2Theta\tYobs\tYcal\tYobs-Ycal\tBackg\tBragg\tPosr\t(hkl)\tK");
  // Lines 1 to 6 carry the six reflections, the others the point columns only.
  EXPECT_EQ(l[5],
            "     20.0000\t     102\t     100\t     -64\t      78\t     22.3298\t       0\t"
            "(  1  0  0)\t  0");
  EXPECT_NE(l[9].find("\t     -16\t(  2  0  0)"), std::string::npos);
  EXPECT_NE(l[10].find("(  2  0  0)"), std::string::npos);
  EXPECT_EQ(l[11].find('('), std::string::npos);
  EXPECT_EQ(std::count(l[11].begin(), l[11].end(), '\t'), 4);
}

// The ticks stand where the peaks are, as in the tab-separated layout: 25.1 + 0.02 +
// 0.01 cos(12.55 deg) = 25.130 and 35.8 + 0.02 + 0.01 cos(17.9 deg) = 35.830.
TEST(PlotFile, GraphingProgramLayout) {
  PlotJob job(2);
  // The largest intensity 3000 with two phases: T = 100, q = 25.
  job.pattern().Yobs[10] = 3000.0f;
  const std::string text = job.write();
  const std::vector<std::string> l = lines_of(text);
  EXPECT_EQ(l[0], "IGOR");
  EXPECT_EQ(l[1], "WAVES     TwoTheta,       Iobs,   Icalc,  Diff");
  EXPECT_EQ(l[3], "      20.000      102.97      100.00        2.97");
  for (const char* expected :
       {"\nWAVES     Phase2, tik2\nBEGIN\n      25.130       -100\n      35.830       -100\nEND\n",
        "\nWAVES Excrg1, excl1\nBEGIN\n       35.20       -225\n       36.30       -225\nEND\n",
        "\nX SetAxis bottom    20.00,    40.00\n",
        "\nX Append tik1 vs Phase1\nX Modify mode(tik1)=1\nX Append tik2 vs Phase2\n"
        "X Modify mode(tik2)=1\nX Modify offset(tik2)={0,  -125}\n",
        "\nX TextBox /F=2/S=3/A=RT \"Files: synth\\rDate of fit: \\Z09 01/02/2024/ 10:20:30.4"
        "\\Z12\\rAlpha phase\\rBeta phase\\rChi2 =    1.23\"\n",
        "\nX Label bottom \"\\Z142-Theta (in degrees)\"\n",
        "\nX | Title of data set: Synthetic two-phase pattern\n"
        "X | Date of run: 01/02/2024 / 10:20:30.4\nX Beep\nX Beep\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // A chi-square beyond the F7.2 of the text box (a diverged fit ends normally too) is written
  // after a blank with the digits it needs, not as asterisks.
  EXPECT_NE(job.write({"01/02/2024", "10:20:30.4", 123456.78f}).find("\\rChi2 =  123456.78\""),
            std::string::npos);
  // The difference offset: -(NINT((T + q) Nph + Dmax)).
  float dmax = -1e30f;
  for (int i = 1; i <= 41; ++i)
    dmax = std::max(dmax, job.pattern().Yobs[i] - job.pattern().Ycalc[i]);
  const long long offset = -std::llround(250.0 + dmax);
  EXPECT_NE(text.find("X Modify offset(Diff)={0," + text::fmt_i(offset, 7) + "}"),
            std::string::npos);
}

TEST(PlotFile, GraphingProgramLayoutOfASimulation) {
  for (int dum : {0, 1}) {
    PlotJob job(2);
    job.settings().Job = -3;  // time-of-flight calculation
    job.settings().Dum = dum;
    const std::string text = job.write();
    EXPECT_NE(text.find("\nWAVES     TOF,       Icalc\nBEGIN\n      20.000      100.00\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nX Display Icalc vs TOF\n"), std::string::npos);
    EXPECT_EQ(text.find("SetAxis"), std::string::npos);
    EXPECT_NE(text.find(dum == 0 ? "\"File:synth   \\rPattern calculation: \\Z09 "
                                 : "\\Z12\\rRandomized with Poisson noise\\rAlpha phase"),
              std::string::npos);
    EXPECT_NE(text.find("X Label bottom \"\\Z14 TOF(in micro-seconds)\""), std::string::npos);
  }
}

TEST(PlotFile, OlderFixedColumnLayout) {
  PlotJob job(1);
  const std::vector<std::string> l = lines_of(job.write());
  EXPECT_EQ(l[1], "3111   1.0000   0.0200");
  EXPECT_EQ(l[2], "  40.000  20.000 0.50000       8       0");
  EXPECT_EQ(l[3], "  2     41   1.54060   1.54440   0.02000   0.01000   0.00000");
  EXPECT_EQ(l[4], "    4    2    0    0");
  ASSERT_EQ(l.size(), 5u + 6u + 6u + 4u);
  EXPECT_EQ(l[5].substr(0, 16), "   103.     99. ");  // yobs, eight to a line
  EXPECT_EQ(l[10], "    92.");
  EXPECT_EQ(l[11].substr(0, 8), "   100. ");  // ycalc
  EXPECT_EQ(l[17].substr(0, 10), text::fmt_i(pack_reflection_code(1, 1, 1, 0, 0), 10));
  EXPECT_EQ(l[18], "  22.300  25.100  28.600  33.000  35.800  38.400");
  EXPECT_EQ(l[19], "       1");
  EXPECT_EQ(l[20], "   35.20   36.30");
}

TEST(PlotFile, PointAndReflectionColumnFiles) {
  PlotJob job5(5);
  job5.write();
  std::vector<std::string> pts = lines_of(job5.file("synth.pl1"));
  ASSERT_EQ(pts.size(), 41u);
  // x, yobs, ycalc, (yobs - ycalc) - D, b - E with D = 67, E = 22; difference 0 when excluded.
  EXPECT_EQ(pts[0], "       20.0000      102      100      -65       78");
  EXPECT_EQ(pts[31], "       35.5000      137      139      -67       70");
  std::vector<std::string> refl = lines_of(job5.file("synth.pl2"));
  ASSERT_EQ(refl.size(), 6u);
  EXPECT_EQ(refl[1], "       25.1298     -16 (  1  1  0)   0");

  PlotJob job4(4);
  job4.settings().ExclLow[1] = 35.5f;
  job4.settings().ExclHigh[1] = 36.0f;
  const float inside = job4.pattern().Yobs[32];
  job4.write();
  pts = lines_of(job4.file("synth.pl1"));
  ASSERT_EQ(pts.size(), 43u);
  EXPECT_EQ(pts[30], "        35.0000        96.5552        94.6063         1.9488");
  // The points of the region (35.5 and 36.0) are drawn at zero; a zero line follows the point
  // one step below the region and the point at its upper limit.
  EXPECT_EQ(pts[31], "        35.0000         0.0000         0.0000         0.0000");
  EXPECT_EQ(pts[32], "        35.5000         0.0000         0.0000         0.0000");
  EXPECT_EQ(pts[33], "        36.0000         0.0000         0.0000         0.0000");
  EXPECT_EQ(pts[34], "        36.5000         0.0000         0.0000         0.0000");
  EXPECT_EQ(pts[35].substr(0, 15), "        36.5000");
  EXPECT_EQ(job4.pattern().Yobs[32], inside);  // the pattern itself is kept
  refl = lines_of(job4.file("synth.pl2"));
  ASSERT_EQ(refl.size(), 5u);  // 35.83 lies inside the region
  EXPECT_EQ(refl[1], "        25.1298    8   0.80");
}

TEST(PlotFile, TimeOfFlightHeadingAndPositions) {
  PlotJob job(3);
  RunSettings& s = job.settings();
  s.Uni = 1;
  s.Global[8].value = 2.0f;   // Dtt1
  s.Global[9].value = -0.5f;  // Dtt2
  const std::vector<std::string> l = lines_of(job.write());
  EXPECT_EQ(l[4].substr(0, 8), " T.O.F.\t");
  // 22.3 + 0.02 - 0.5 (22.3/2)^2
  EXPECT_NEAR(std::stod(l[5 + 41].substr(0, 12)), 22.3 + 0.02 - 0.5 * 11.15 * 11.15, 2e-4);
}

}  // namespace
}  // namespace kestovar
