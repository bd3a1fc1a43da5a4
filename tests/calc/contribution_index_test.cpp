// The reflections contributing to each point: the packed ranges, the excluded regions, the
// capacity of the derivative ring and the checks made with the index.
#include "calc/contribution_index.h"

#include <gtest/gtest.h>

#include <vector>

#include "calc/synthetic_job.h"

namespace kestovar {
namespace {

using calc_test::Job;

// 100 points from 10.0 in steps of 0.1 (X[1..100]).
struct Grid {
  // Index 0 is unused and index 101 lies past the last point. contrib starts at -1, so any write
  // beyond NPTS shows up.
  std::vector<float> x = std::vector<float>(102, 0.0f);
  std::vector<int> contrib = std::vector<int>(102, -1);
  PointGrid grid;
  explicit Grid(bool constant = true) {
    for (int i = 1; i <= 101; ++i) x[static_cast<size_t>(i)] = 10.0f + 0.1f * (i - 1);
    // 100 points, the constant-step flag, Thmin 10 and step 0.1, with a pointer into x. Later
    // edits to x, as in the irregular test, therefore reach the grid.
    grid = {100, constant ? 1 : 0, 10.0f, 0.1f, x.data()};
  }
  IndexOutcome build(const std::vector<PeakInterval>& peaks, std::vector<float> low = {},
                     std::vector<float> high = {}) {
    return build_contribution_index(grid, peaks, low, high, contrib);
  }
  // Decodes a packed entry into its first and last reflection.
  ContribRange at(int i) const { return unpack_contrib(contrib[static_cast<size_t>(i)]); }
};

TEST(ContributionIndex, PointNumbersOfConstantAndIrregularSteps) {
  Grid g;
  // On a constant grid the point number is (x - Thmin)/Step + 1.5, truncated. So 10.14 gives 2.9,
  // which is point 2, and 10.16 gives 3.1, which is point 3.
  EXPECT_EQ(point_number(g.grid, 10.0f), 1);
  EXPECT_EQ(point_number(g.grid, 10.14f), 2);  // nearest point
  EXPECT_EQ(point_number(g.grid, 10.16f), 3);
  EXPECT_EQ(point_number(g.grid, 9.0f), -8);  // INT(-8.5) truncates toward zero
  // The irregular grid has the same abscissas but searches for the last point not above the value.
  // So 10.16 gives 2 where the constant rule gives 3, and values below or beyond the grid give 0
  // or NPTS.
  Grid irregular(false);
  EXPECT_EQ(point_number(irregular.grid, 9.0f), 0);    // below the first point
  EXPECT_EQ(point_number(irregular.grid, 10.16f), 2);  // last abscissa not above the value
  EXPECT_EQ(point_number(irregular.grid, 10.2f), 3);
  EXPECT_EQ(point_number(irregular.grid, 50.0f), 100);  // beyond the last point
}

// Each point stores the first and last reflection whose interval reaches it, and 0 where none
// does.
TEST(ContributionIndex, RangesOfOverlappingPeaksArePackedLastTimes8000PlusFirst) {
  Grid g;
  // Reflection 1 covers points 11..21, reflection 2 points 16..31, reflection 3 points 91..100.
  const IndexOutcome out = g.build({{11.0f, 12.0f}, {11.5f, 13.0f}, {19.0f, 25.0f}});
  // overlap_point 0 means no point went over the ring capacity.
  EXPECT_TRUE(out.has_reflections);
  EXPECT_EQ(out.overlap_point, 0);
  EXPECT_EQ(g.contrib[10], 0);  // no reflection: background only
  EXPECT_EQ(g.contrib[11], 1 * 8000 + 1);
  EXPECT_EQ(g.contrib[16], 2 * 8000 + 1);
  EXPECT_EQ(g.contrib[22], 2 * 8000 + 2);
  EXPECT_EQ(g.contrib[31], 2 * 8000 + 2);
  EXPECT_EQ(g.contrib[32], 0);
  EXPECT_EQ(g.contrib[91], 3 * 8000 + 3);
  EXPECT_EQ(g.contrib[100], 3 * 8000 + 3);  // the range is cut at the last point
  EXPECT_EQ(g.contrib[101], -1);            // nothing written beyond NPTS
}

// Only the first and last reflection are stored, so point 40, reached by 1 and 3, also lists 2 in
// its range even though 2 ends at point 13.
TEST(ContributionIndex, BroadPeakBeforeNarrowOnesWidensTheRange) {
  Grid g;
  // 1 covers points 1..51, 2 points 11..13, 3 points 39..41.
  g.build({{10.0f, 15.0f}, {11.0f, 11.2f}, {13.8f, 14.0f}});
  EXPECT_EQ(g.contrib[12], 2 * 8000 + 1);
  EXPECT_EQ(g.contrib[30], 1 * 8000 + 1);
  EXPECT_EQ(g.contrib[40], 3 * 8000 + 1);  // lists reflection 2, which does not reach it
  EXPECT_EQ(g.contrib[51], 1 * 8000 + 1);
  EXPECT_EQ(g.contrib[52], 0);
}

TEST(ContributionIndex, ExcludedRegions) {
  struct Case {
    const char* name;
    std::vector<float> low, high;
    std::vector<int> excluded, kept;  // points with 8000, points that keep their range
  };
  // A single reflection from 9 to 25 covers all 100 points as 8001, and an excluded point is
  // written as 8000. The region 10.5 to 11.0 gives points 6 and 11 by the nearest-point rule. A
  // region ending at 10.2 covers points 1 to 3.
  const std::vector<Case> cases = {
      {"covered points are excluded", {10.5f}, {11.0f}, {6, 7, 11}, {5, 12}},
      {"a region ending below Thmin changes nothing", {5.0f}, {9.99f}, {}, {1, 2}},
      {"a region ending at Thmin is ignored", {5.0f}, {10.0f}, {}, {1}},
      {"a region starting before the pattern", {5.0f}, {10.2f}, {1, 2, 3}, {4}},
      {"regions after one reaching the last point are not examined",
       {19.5f, 10.5f},
       {30.0f, 11.0f},
       {96, 100},
       {6, 11}},
  };
  for (const Case& c : cases) {
    Grid g;
    // Regions are passed as parallel low and high lists. The last case shows they are examined in
    // order, stopping after one that reaches the last point, so the later 10.5 to 11.0 region
    // never excludes 6 or 11.
    const IndexOutcome out = g.build({{9.0f, 25.0f}}, c.low, c.high);
    EXPECT_TRUE(out.has_reflections) << c.name;
    for (int i : c.excluded)
      EXPECT_EQ(g.contrib[static_cast<size_t>(i)], 8000) << c.name << " " << i;
    for (int i : c.kept) EXPECT_EQ(g.contrib[static_cast<size_t>(i)], 8001) << c.name << " " << i;
  }
}

TEST(ContributionIndex, IrregularAbscissasStartAtPointOneBeforeThePattern) {
  Grid g(false);
  g.x[50] = 14.95f;  // one irregular step
  // The first peak starts at 8, below the pattern, yet its range starts at point 1 rather than 0.
  // Moving point 50 from 14.9 to 14.95 leaves 14.9 to point 49 (14.8).
  g.build({{8.0f, 10.25f}, {14.9f, 14.96f}});
  EXPECT_EQ(g.at(1).first, 1);
  EXPECT_EQ(g.at(3).last, 1);  // 10.2 <= 10.25
  EXPECT_EQ(g.at(4).last, 0);
  // 14.9 falls on point 49, 14.96 after point 50 (14.95): points 49 and 50.
  EXPECT_EQ(g.contrib[48], 0);
  EXPECT_EQ(g.contrib[49], 2 * 8000 + 2);
  EXPECT_EQ(g.contrib[50], 2 * 8000 + 2);
  EXPECT_EQ(g.contrib[51], 0);
}

TEST(ContributionIndex, NoReflectionOrOnlyExcludedPointsHaveNoBraggContribution) {
  Grid g;
  // With no peaks, every point is 0 and has_reflections is false. A peak lying wholly inside an
  // excluded region also leaves it false.
  EXPECT_FALSE(g.build({}).has_reflections);
  EXPECT_EQ(g.contrib[50], 0);
  EXPECT_FALSE(g.build({{12.0f, 13.0f}}, {11.0f}, {14.0f}).has_reflections);
}

TEST(ContributionIndex, RingCapacityOf1536ReflectionsPerPoint) {
  for (int n : {1536, 1537}) {
    Grid g;
    std::vector<PeakInterval> peaks(static_cast<size_t>(n), PeakInterval{13.0f, 14.0f});
    const IndexOutcome out = g.build(peaks);
    // 1536 or 1537 identical peaks cover points 31 to 41, and the range at point 35 counts every
    // peak either way. Only the count above 1536 sets overlap_point, to the first covered point,
    // and overlap_span is capped at 1536.
    EXPECT_EQ(g.at(35).last - g.at(35).first + 1, n);
    if (n == 1536) {
      EXPECT_EQ(out.overlap_point, 0);
    } else {
      EXPECT_EQ(out.overlap_point, 31);  // the first point covered
      EXPECT_EQ(out.overlap_span, 1536);
    }
  }
}

TEST(ContributionIndex, PeakIntervalsOfTheDataKinds) {
  // 2theta: centre Tk + Zero + Sycos cos(theta) + Sysin sin(2 theta), half-range Hfwhm*Wdt.
  const InstrumentValues two_theta{.Uni = 0, .Zero = 0.1f, .Sycos = 0.2f, .Sysin = 0.3f};
  // The arguments after the shape are a multiplier 5, position 60, half-width 0.2 and right-side
  // width 0.4. theta is 30 degrees, half the position, and the half-range here is 0.2 × 5 = 1.
  PeakInterval i = peak_interval(two_theta, {}, 5.0f, 60.0f, 0.2f, 0.4f);
  const float c = 60.0f + 0.1f + 0.2f * std::cos(30.0f * 3.14159265f / 180.0f) +
                  0.3f * std::sin(60.0f * 3.14159265f / 180.0f);
  EXPECT_NEAR(i.low, c - 1.0f, 1e-4);
  EXPECT_NEAR(i.high, c + 1.0f, 1e-4);
  // Split pseudo-Voigt: the right side takes HLk.
  PhasePeakShape split;
  split.split = true;
  // With a split shape the right side grows to 0.4 × 5 = 2, and the left side is unchanged.
  i = peak_interval(two_theta, split, 5.0f, 60.0f, 0.2f, 0.4f);
  EXPECT_NEAR(i.high, c + 2.0f, 1e-4);
  // Time of flight: centre Tk + Zero + Dtt2 d^2 with d = Tk/Dtt1, exponential tails.
  const InstrumentValues tof{.Uni = 1, .Zero = 2.0f, .Dtt1 = 5000.0f, .Dtt2 = -1.5f};
  PhasePeakShape tails{false, 0.2f, 0.1f, 0.05f, 0.02f};
  // d = 10000/5000 = 2, so the centre is 10000 + 2 - 1.5 × 4 = 9996. The low side adds
  // 1.386294/(0.2 + 0.1/2) = 5.545 to the multiplier 4, reaching 9.545 × 3 = 28.6 below. The high
  // side uses 0.05 + 0.02/16 = 0.05125, reaching (4 + 27.05) × 3 = 93.2 above.
  i = peak_interval(tof, tails, 3.0f, 10000.0f, 4.0f, 0.0f);
  const double d = 2.0, centre = 10000.0 + 2.0 - 1.5 * d * d;
  EXPECT_NEAR(i.low, centre - (4.0 + 1.386294 / (0.2 + 0.1 / d)) * 3.0, 5e-3);
  EXPECT_NEAR(i.high, centre + (4.0 + 1.386294 / (0.05 + 0.02 / (d * d * d * d))) * 3.0, 5e-3);
  // Energy: the same centre without tails.
  const InstrumentValues energy{.Uni = 2, .Zero = 0.0f, .Dtt1 = 5000.0f, .Dtt2 = 100.0f};
  // The same tails add nothing for energy data. The centre 10000 + 100 × 2² = 10400, less 4 × 3,
  // gives 10388.
  i = peak_interval(energy, tails, 3.0f, 10000.0f, 4.0f, 0.0f);
  EXPECT_NEAR(i.low, 10000.0 + 400.0 - 12.0, 5e-3);
}

// The store path: messages, listings and stops.
struct IndexJob : Job {
  // One phase with Wdt 2 and AsyLim 40, over 100 points from 10 in steps of 0.1. run returns the
  // stop text of order_contributions, which is empty when it completes.
  IndexJob() {
    RunSettings& s = settings();
    s.Nph = 1;
    s.Wdt = 2.0f;
    s.AsyLim = 40.0f;
    calc_test::set_grid(pattern(), 10.0f, 0.1f, 100);
  }
  std::string run() {
    return stop_text([&] { order_contributions(store()); });
  }
};

TEST(ContributionIndexStore, ExcessiveOverlapStopsWithItsMessages) {
  IndexJob job;
  job.settings().Wdt = 2.5f;  // 14.75..15.25: points 49 to 53
  // 1537 copies go over the 1536-reflection ring at point 49, the first covered point. The message
  // reports the capped count 1536 and the current Wdt.
  for (int k = 0; k < 1537; ++k)
    calc_test::add_reflection(job.reflections(), 1, 1, 0, 0, 15.0f, 0.1f);
  EXPECT_EQ(job.run(), " Excessive peak overlap");
  EXPECT_NE(job.screen().find(" => Excessive peak overlap! (see *.OUT)"), std::string::npos);
  const std::string expected =
      " => Excessive peak overlap\n"
      "    at the    49th step there are  1536 reflections\n"
      " => Solutions: \n"
      "    Decrease the value of *WDT* which is now    2.500\n"
      "    Perhaps the U,V,W parameters give too broad peaks\n"
      "    Change the starting values of U,V,W!\n"
      "    The maximun allowed number of reflections contributing\n"
      "    to a single point is:  1536\n"
      "\n";
  // The block is searched for as a substring, so text around it in the listing does not matter.
  EXPECT_NE(job.listing().find(expected), std::string::npos) << job.listing();
}

TEST(ContributionIndexStore, PatternWithoutReflectionsStops) {
  IndexJob job;
  calc_test::add_reflection(job.reflections(), 1, 1, 0, 0, 50.0f, 0.1f);  // above the pattern
  job.settings().Global[1].value = -35.0f;  // ... until the zero shift brings it in
  EXPECT_EQ(job.run(), "");
  // Global slot 1 acts as a zero shift on positions: 50 - 35 = 15, which is point 51, whose range
  // holds reflection 1 alone.
  EXPECT_EQ(job.pattern().Contrib[51], 8001);
  IndexJob empty;
  EXPECT_EQ(empty.run(), " NO REFLECTIONS FOUND -> Check your input data");
}

TEST(ContributionIndexStore, ModelChecks) {
  struct Case {
    const char* name;
    float first_tk;
    bool asy_refined;
    float pref1, pref2;
    bool pref2_refined;
    const char* stop;
  };
  const Case cases[] = {
      {"asymmetry refined below the limit", 15.0f, true, 0, 0, false, ""},
      {"asymmetry refined, first reflection at the limit", 40.0f, true, 0, 0, false,
       " Asymmetry parameters usage invalid !!"},
      {"asymmetry fixed above the limit", 45.0f, false, 0, 0, false, ""},
      {"Pref2 refined from zero", 15.0f, false, 0, 0, true,
       " Preferred orientation usage invalid !!"},
      {"Pref2 refined with Pref1 set", 15.0f, false, 1.0f, 0, true, ""},
  };
  for (const Case& c : cases) {
    IndexJob job;
    job.settings().AsyLim = 40.0f;
    // 400 points reach 49.9, so a first reflection at 45 still lies inside the pattern.
    calc_test::set_grid(job.pattern(), 10.0f, 0.1f, 400);  // up to 49.9
    calc_test::add_reflection(job.reflections(), 1, 1, 0, 0, c.first_tk, 0.2f);
    Phase& ph = job.store().phase(1);
    // Refined asymmetry (phase slot 14) stops the run when the first reflection is at AsyLim 40,
    // but not below it. Fixed asymmetry passes even above the limit. A refined slot 13 stops the
    // run while slot 12 is 0, and passes once slot 12 is 1.
    ph.slot[14].ParNo = c.asy_refined ? 3 : 0;
    ph.slot[12].value = c.pref1;
    ph.slot[13].value = c.pref2;
    ph.slot[13].ParNo = c.pref2_refined ? 4 : 0;
    EXPECT_EQ(job.run(), c.stop) << c.name;
    // Each stop text also appears, prefixed by " =>", both on screen and in the listing.
    if (*c.stop) {
      const std::string text(c.stop);
      EXPECT_NE(job.screen().find(" =>" + text), std::string::npos) << c.name;
      EXPECT_NE(job.listing().find(" =>" + text), std::string::npos) << c.name;
    }
  }
}

TEST(ContributionIndexStore, PhasesAreMergedByPositionAndListed) {
  IndexJob job;
  RunSettings& s = job.settings();
  s.Nph = 2;
  s.Ls2 = 1;
  s.Ls3 = 1;
  calc_test::set_grid(job.pattern(), 10.0f, 0.5f, 5);
  for (int i = 1; i <= 5; ++i) {
    job.pattern().Yobs[i] = 100.0f + i;
    job.pattern().Backg[i] = 50.0f;
    job.pattern().Variance[i] = 100.0f + i;
  }
  calc_test::add_reflection(job.reflections(), 1, 1, 0, 0, 11.0f, 0.1f);
  calc_test::add_reflection(job.reflections(), 2, 0, 1, 1, 10.4f, 0.1f);
  // Only phase 2 has Nvk 1, and only its reflection has Ivk 1, so only that row of the listing
  // fills the IVK column.
  job.store().phase(2).Nvk = 1;
  job.reflections().refl[2].Ivk = 1;
  EXPECT_EQ(job.run(), "");
  // Merging orders reflections by position, so phase 2's reflection at 10.4 becomes refl[1] and
  // phase 1's at 11.0 becomes refl[2].
  EXPECT_EQ(unpack_reflection_code(job.reflections().refl[1].Code).phase, 2);
  EXPECT_EQ(job.pattern().Contrib[1], 8000 + 1);  // 10.2..10.6: nearest points 1 and 2
  EXPECT_EQ(job.pattern().Contrib[2], 8000 + 1);
  // Point 3 (11.0) is reached by reflection 2 alone, and points 4 and 5 by none.
  EXPECT_EQ(job.pattern().Contrib[3], 2 * 8000 + 2);
  const std::string expected =
      "1No.  Code    H   K   L  IVK   Phase  Hw       2THETA            \n"
      "    1   1      0   1   1   1       2   0.100  10.400\n"
      "    2   1      1   0   0     1   0.100  11.000\n"
      "\n"
      " Pattern from       10.000 to      12.000 in steps of    0.500   2theta  \n"
      "     2theta         Ytotal         Backg         Ynet      Variance  K11  K21\n"
      "       10.000        101.00         50.00         51.00     101.000    1    1\n"
      "       10.500        102.00         50.00         52.00     102.000    1    1\n"
      "       11.000        103.00         50.00         53.00     103.000    2    2\n"
      "       11.500        104.00         50.00         54.00     104.000    0    0\n"
      "       12.000        105.00         50.00         55.00     105.000    0    0\n";
  // Ynet is Yobs - Backg. K11 and K21 show each point's first and last reflection from Contrib, or
  // 0 where there is none.
  EXPECT_EQ(job.listing(), expected);
}

}  // namespace
}  // namespace kestovar
