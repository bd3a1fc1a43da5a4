// The plot files of the final pattern in their layouts.
#include "output/plot_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "calc/synthetic_job.h"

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
// (Yobs at 25.0) gives D = 67 and T = 16, Bmin = 90 gives E = 22; the points 35.5 and 36.0 inside
// the excluded region show the difference -D; reflection 25.1 of phase 2 is plotted at
// 25.1 + 0.02 + 0.01 cos(12.55 deg) = 25.1298 with the tick -16.
TEST(PlotFile, TabSeparatedLayoutOfATwoPhasePattern) {
  PlotJob job(3);
  calc_test::expect_golden(job.write(), "output/golden/synth_layout3.prf");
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
