// The listing and the column file of the observed and calculated integrated intensities: peak
// clusters are compared as one group with the sum of their members, groups below RMub sigma are
// marked as left out, and the differences in sigmas are those worked by hand below.
#include "output/integrated_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestovar {
namespace {

// A cluster of three lines (-1, -1, 90) with calculated 30, 25 and 40 (sum 95, difference -5,
// sigma 2: -2.5 sigmas), a single observation 50 +- 4 against 42 (+2 sigmas) and a weak one
// 3 +- 2 against 1 that RMub 3 leaves out (3 < 3 x 2).
const std::vector<IntegratedRow> rows = {{1, 0, 0, 0, 1, -1.0f, 0.0f, 30.0f},
                                         {0, 1, 0, 0, 1, -1.0f, 0.0f, 25.0f},
                                         {0, 0, 1, 0, 1, 90.0f, 2.0f, 40.0f},
                                         {1, 1, 0, 0, 2, 50.0f, 4.0f, 42.0f},
                                         {1, 1, 1, 0, 1, 3.0f, 2.0f, 1.0f}};

TEST(IntegratedListing, GroupsCloseOnTheFirstLineThatIsNotNegative) {
  struct Case {
    float RMub;
    std::vector<size_t> last;
    std::vector<double> Ic;
    std::vector<bool> observed;
  };
  const Case cases[] = {{3.0f, {2, 3, 4}, {95.0, 42.0, 1.0}, {true, true, false}},
                        {0.0f, {2, 3, 4}, {95.0, 42.0, 1.0}, {true, true, true}},
                        {50.0f, {2, 3, 4}, {95.0, 42.0, 1.0}, {false, false, false}}};
  for (const Case& c : cases) {
    const std::vector<IntegratedGroup> g = integrated_groups(rows, c.RMub);
    ASSERT_EQ(g.size(), c.last.size()) << "RMub " << c.RMub;
    for (size_t i = 0; i < g.size(); ++i) {
      EXPECT_EQ(g[i].last, c.last[i]) << "RMub " << c.RMub << " group " << i;
      EXPECT_DOUBLE_EQ(g[i].Ic, c.Ic[i]) << "RMub " << c.RMub << " group " << i;
      EXPECT_EQ(g[i].observed, c.observed[i]) << "RMub " << c.RMub << " group " << i;
    }
  }
}

TEST(IntegratedListing, LinesOfTheListingAndOfTheFile) {
  const std::vector<std::string> l = integrated_listing_lines(rows, 3.0f, false);
  const std::vector<std::string> expected = {
      "  No.   H   K   L Grp       F2obs       SigF2      F2calc   F2obs-F2calc  (Fo-Fc)/Sig",
      "    1   1   0   0   1                              30.000",
      "    2   0   1   0   1                              25.000",
      "    3   0   0   1   1      90.000       2.000      95.000         -5.000        -2.50",
      "    4   1   1   0   2      50.000       4.000      42.000          8.000         2.00",
      "    5   1   1   1   1       3.000       2.000       1.000          2.000         1.00 Excl"};
  EXPECT_EQ(l, expected);
  const std::vector<std::string> f = integrated_file_lines(rows, 3.0f, "PbSO4");
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f[0], "# PbSO4");
  EXPECT_EQ(f[2], "     0   0   1   0      90.0000       2.0000      95.0000       -2.500    0");
  EXPECT_EQ(f[4], "     1   1   1   0       3.0000       2.0000       1.0000        1.000    1");
  // With propagation vectors the listing shows the vector of each reflection.
  EXPECT_EQ(integrated_listing_lines(rows, 3.0f, true)[1],
            "    1   1   0   0   0   1                              30.000");
}

}  // namespace
}  // namespace kestovar
