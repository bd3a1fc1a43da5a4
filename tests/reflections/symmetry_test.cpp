// Packed codes, Laue multiplicities, equivalents and absences, and the listing of the
// space-group explorer.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "model/reflection.h"
#include "reflections/equivalents.h"
#include "reflections/sg_listing.h"
#include "symmetry/expansion.h"

namespace kestovar {
namespace {

// k = -h/2 makes k negative, zero and positive along with h across -128..127. Each code must be
// positive and unpack to the same phase, wavelength and indices.
TEST(ReflectionCode, PacksAndUnpacksTheWholeRange) {
  for (int phase : {1, 8})
    for (int wave : {1, 2})
      for (int h : {-128, -127, -1, 0, 5, 127})
        for (int l : {-128, 0, 127}) {
          const int code = pack_reflection_code(phase, wave, h, -h / 2, l);
          EXPECT_GT(code, 0);
          const ReflectionCode c = unpack_reflection_code(code);
          EXPECT_EQ((std::array<int, 5>{c.phase, c.wavelength, c.h, c.k, c.l}),
                    (std::array<int, 5>{phase, wave, h, -h / 2, l}));
        }
  // With all three indices zero, each sits as 128 in its own byte below a top byte of 9 for phase
  // 1 and wavelength 1.
  EXPECT_EQ(pack_reflection_code(1, 1, 0, 0, 0), ((9 * 256 + 128) * 256 + 128) * 256 + 128);
}

TEST(LaueMultiplicity, RulesOfTheClasses) {
  struct Case {
    int laue, h, k, l, mult;
  };
  // Each case is a Laue class, h k l and the multiplicity for unique axis 2. General reflections
  // get the full count, 8 for mmm or 48 for m3m. Special ones get fewer: 1 0 0 in m3m has 6.
  const Case cases[] = {
      {LAUE_MMM, 1, 2, 3, 8},   {LAUE_MMM, 1, 2, 0, 4},  {LAUE_MMM, 3, 0, 0, 2},
      {LAUE_4MMM, 3, 1, 2, 16}, {LAUE_4MMM, 2, 1, 0, 8}, {LAUE_4MMM, 1, 1, 2, 8},
      {LAUE_4MMM, 2, 0, 0, 4},  {LAUE_4MMM, 1, 1, 0, 4}, {LAUE_4MMM, 0, 0, 3, 2},
      {LAUE_M3M, 3, 2, 1, 48},  {LAUE_M3M, 2, 1, 0, 24}, {LAUE_M3M, 2, 1, 1, 24},
      {LAUE_M3M, 1, 1, 0, 12},  {LAUE_M3M, 1, 1, 1, 8},  {LAUE_M3M, 1, 0, 0, 6},
      {LAUE_M3, 2, 1, 0, 12},   {LAUE_M3, 3, 2, 1, 24},  {LAUE_6MMM, 2, 1, 3, 24},
      {LAUE_6MMM, 1, 0, 0, 6},  {LAUE_6M, 2, 1, 0, 6},   {LAUE_3M1, 1, 0, 2, 6},
      {LAUE_3M1, 1, 1, 2, 12},  {LAUE_31M, 1, 1, 2, 6},  {LAUE_31M, 1, 0, 2, 12},
      {LAUE_3, 1, 0, 0, 6},     {LAUE_3, 0, 0, 2, 2},    {LAUE_3R, 1, 1, 1, 2},
      {LAUE_3MR, 1, 1, 0, 6},   {LAUE_3MR, 1, -1, 0, 6}, {LAUE_3MR, 3, 2, 1, 12},
      {LAUE_1, 1, 2, 3, 2},     {LAUE_2M, 1, 2, 3, 4},   {LAUE_2M, 1, 0, 3, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(laue_multiplicity(c.laue, 2, c.h, c.k, c.l), c.mult)
        << c.laue << ": " << c.h << " " << c.k << " " << c.l;
  // The unique axis of 2/m.
  EXPECT_EQ(laue_multiplicity(LAUE_2M, 2, 1, 2, 0), 4);
  // With axis 3, l = 0 makes 1 2 0 special, so it has 2 rather than 4. With axis 1, h = 0 does the
  // same for 0 2 3, as k = 0 does for axis 2 in the cases above.
  EXPECT_EQ(laue_multiplicity(LAUE_2M, 3, 1, 2, 0), 2);
  EXPECT_EQ(laue_multiplicity(LAUE_2M, 1, 0, 2, 3), 2);
  EXPECT_EQ(friedel_factor(LAUE_MMM), 1);
  EXPECT_EQ(friedel_factor(LAUE_M3M), 2);
}

// The rule value equals the orbit size under the group's rotations for any indices, also
// outside the asymmetric region (reflections read from files).
TEST(LaueMultiplicity, EqualsTheOrbitSizeForAnyIndices) {
  // The list covers every Laue class, with the three unique axes of 2/m and both trigonal
  // settings.
  for (const char* symbol : {"P -1", "P 2/m", "P 1 1 2/m", "P 2/m 1 1", "P m m m", "P 4/m",
                             "P 4/m m m", "R -3 R", "R -3 m R", "P -3", "P -3 m 1", "P -3 1 m",
                             "P 6/m", "P 6/m m m", "P m -3", "P m 3", "P m 3 m"}) {
    SpaceGroup g;
    if (!space_group_from_symbol(symbol, g)) continue;  // "P m -3" is refused
    const std::vector<SymmetryOperator> ops = general_positions(g);
    // The -3..3 cube includes zeros and negatives, which reach every special direction and indices
    // outside the asymmetric region.
    for (int h = -3; h <= 3; ++h)
      for (int k = -3; k <= 3; ++k)
        for (int l = -3; l <= 3; ++l) {
          std::set<Hkl> orbit;
          for (const SymmetryOperator& op : ops) {
            Hkl r{};
            // The indices are multiplied by R as a row vector, and the negative is added too, so
            // Friedel pairs count. The set drops duplicates: 1 0 0 in P m m m yields {1 0 0, -1 0
            // 0}, size 2.
            for (int m = 0; m < 3; ++m) r[m] = h * op.R[0][m] + k * op.R[1][m] + l * op.R[2][m];
            orbit.insert(r);
            orbit.insert({-r[0], -r[1], -r[2]});
          }
          ASSERT_EQ(laue_multiplicity(g.Laue, g.UniqueAxis, h, k, l),
                    static_cast<int>(orbit.size()))
              << symbol << ": " << h << " " << k << " " << l;
        }
  }
}

TEST(Equivalents, PhaseShiftsAbsencesAndMultiplicity) {
  SpaceGroup g;
  ASSERT_TRUE(space_group_from_symbol("P 21/c", g));
  // Stored operators x,y,z and -x,y+1/2,-z+1/2 (the inversion implied).
  const ReflectionSymmetry s = reflection_symmetry(g, {1, 2, 3});
  ASSERT_EQ(s.equivalents.size(), 2u);
  EXPECT_EQ(s.equivalents[1].hkl, (Hkl{-1, 2, -3}));
  // The operator's translation (0, 1/2, 1/2) against 1 2 3 gives 2 x 1/2 + 3 x 1/2 = 2.5 turns,
  // that is 2 pi x 2.5.
  EXPECT_NEAR(s.equivalents[1].phase, 6.2831855f * 2.5f, 1e-4f);
  EXPECT_FALSE(s.absent);
  // The multiplicity is 4 from two stored operators because the inversion is implied.
  EXPECT_EQ(s.multiplicity, 4);
  // 0 k 0 with k odd is absent, so 0 1 0 is absent and 0 2 0 is not.
  EXPECT_TRUE(reflection_symmetry(g, {0, 1, 0}).absent);
  EXPECT_FALSE(reflection_symmetry(g, {0, 2, 0}).absent);
  // h 0 l with l odd is absent, as for 1 0 1 and -2 0 3. 2 0 2 and 1 1 1 are not absent.
  EXPECT_TRUE(is_absent(g, {1, 0, 1}));
  EXPECT_TRUE(is_absent(g, {-2, 0, 3}));
  EXPECT_FALSE(is_absent(g, {2, 0, 2}));
  EXPECT_FALSE(is_absent(g, {1, 1, 1}));
}

std::vector<std::string> listing_lines(std::vector<const char*> args, int* status,
                                       std::string* errors = nullptr) {
  // The program name goes first as argv[0]. The pointers are string literals, so args.data()
  // serves as argv while args lives.
  args.insert(args.begin(), "kestovar-sg");
  std::ostringstream out, err;
  *status = reflection_listing_main(static_cast<int>(args.size()), args.data(), out, err);
  if (errors) *errors = err.str();
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(SpaceGroupExplorer, ListsTheReflectionsByDecreasingD) {
  int status = -1;
  std::vector<std::string> lines = listing_lines(
      {"F d 3 m", "--cell", "5.4309", "5.4309", "5.4309", "90", "90", "90", "--dmin", "1.0"},
      &status);
  EXPECT_EQ(status, 0);
  // Each line holds h k l, the multiplicity and d = a / sqrt(h^2+k^2+l^2), so 1 1 1 gives 5.4309 /
  // sqrt(3) = 3.13553. 5 1 1 and 3 3 3 share sqrt(27) and both are listed.
  const std::vector<std::string> expected = {
      "   1   1   1    8   3.13553", "   2   2   0   12   1.92011", "   3   1   1   24   1.63748",
      "   2   2   2    8   1.56777", "   4   0   0    6   1.35773", "   3   3   1   24   1.24593",
      "   4   2   2   24   1.10858", "   5   1   1   24   1.04518", "   3   3   3    8   1.04518"};
  EXPECT_EQ(lines, expected);

  // The symbol may come as separate words; with a wavelength 2theta follows, and what the
  // wavelength cannot reach is left out.
  lines = listing_lines({"P", "m", "3", "m", "--cell", "4", "4", "4", "90", "90", "90", "--dmin",
                         "0.7", "--lambda", "1.5406"},
                        &status);
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(lines.empty());
  // d = 4 gives 2theta = 2 asin(1.5406 / 8) = 22.2062 degrees after d.
  EXPECT_EQ(lines.front(), "   1   0   0    6   4.00000   22.2062");
  // Columns 17 to 26 hold d. The wavelength reaches only d >= lambda/2 = 0.7703, which is above
  // --dmin 0.7.
  for (const std::string& l : lines) EXPECT_GE(std::stod(l.substr(17, 10)), 0.7703);
}

TEST(SpaceGroupExplorer, ArgumentsAndSymbols) {
  int status = 0;
  listing_lines({"P 21/c"}, &status);
  EXPECT_EQ(status, -1);  // not a listing: the caller goes on
  std::string err;
  // --dmin without --cell is a usage error, status 2.
  listing_lines({"P 21/c", "--dmin", "1.0"}, &status, &err);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find("Usage"), std::string::npos);
  // A cell field that is not a number gives status 2.
  listing_lines({"P 21/c", "--cell", "5", "6", "x", "90", "95", "90", "--dmin", "1"}, &status);
  EXPECT_EQ(status, 2);
  listing_lines(
      {"P 21/c", "--cell", "5", "6", "7", "90", "95", "90", "--dmin", "1", "--lamda", "1.54"},
      &status, &err);
  EXPECT_EQ(status, 2);
  EXPECT_NE(err.find(" => Unknown option: --lamda"), std::string::npos);
  listing_lines({"X 2 2 2", "--cell", "5", "6", "7", "90", "90", "90", "--dmin", "1"}, &status,
                &err);
  // An unknown symbol gives status 1.
  EXPECT_EQ(status, 1);
  std::vector<std::string> lines;
  // Cells that do not exist.
  for (std::vector<const char*> cell : {std::vector<const char*>{"5", "6", "-7", "90", "90", "90"},
                                        {"5", "6", "7", "90", "0", "90"},
                                        {"5", "6", "7", "60", "60", "150"}}) {
    // The three cells are a negative length, a zero angle, and angles 60, 60, 150, where one angle
    // exceeds the sum of the other two.
    std::vector<const char*> args = {"P -1", "--cell"};
    args.insert(args.end(), cell.begin(), cell.end());
    args.insert(args.end(), {"--dmin", "1"});
    lines = listing_lines(args, &status, &err);
    EXPECT_EQ(status, 2) << cell[2] << " " << cell[4] << " " << cell[5];
    EXPECT_NE(err.find(" => Bad cell"), std::string::npos);
    EXPECT_TRUE(lines.empty());
  }
  // Cells and limits that cannot be meant: lengths beyond 0.1 to 999 A (whose d would not
  // fit the listing), a d limit below 0.1 A.
  const struct {
    std::vector<const char*> args;
    const char* error;
  } refused[] = {
      {{"P -1", "--cell", "1e20", "6", "7", "90", "90", "90", "--dmin", "1"}, " => Bad cell"},
      {{"P -1", "--cell", "5", "1e39", "7", "90", "90", "90", "--dmin", "1"}, " => Bad cell value"},
      {{"P -1", "--cell", "5", "6", "1000", "90", "90", "90", "--dmin", "1"}, " => Bad cell"},
      {{"P -1", "--cell", "0.05", "6", "7", "90", "90", "90", "--dmin", "1"}, " => Bad cell"},
      {{"P -1", "--cell", "5", "6", "7", "90", "90", "90", "--dmin", "1e-5"}, " => --dmin below"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[2] + std::string(" ") + c.args[3] + " " + c.args[4] + " " + c.args[9]);
    lines = listing_lines(c.args, &status, &err);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find(c.error), std::string::npos) << err;
    EXPECT_TRUE(lines.empty());
  }
  // The largest cell lists its largest d in full.
  lines = listing_lines({"P m m m", "--cell", "999", "6", "7", "90", "90", "90", "--dmin", "3"},
                        &status);
  // a = 999 gives d(1 0 0) = 999.00000, which still fits the d column; 1000 was refused above.
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "   1   0   0    2 999.00000");
  // A listing longer than 100000 reflections is cut with a message and status 3.
  lines = listing_lines({"P 1", "--cell", "30", "30", "30", "90", "90", "90", "--dmin", "0.5"},
                        &status, &err);
  // A 30 A P 1 cell to d 0.5 has more than 100000 reflections, so exactly 100000 lines are kept.
  EXPECT_EQ(status, 3);
  EXPECT_EQ(lines.size(), 100000u);
  EXPECT_NE(err.find(" => Listing cut after 100000 reflections"), std::string::npos) << err;

  // A monoclinic cell keeps its angle; a hexagonal one is constrained as a phase would be.
  lines = listing_lines(
      {"P 63/m m c", "--cell", "3.2", "3.3", "5.2", "90", "90", "90", "--dmin", "2.5"}, &status);
  // The hexagonal constraint makes b = a = 3.2 and gamma 120, which drops the 3.3 and the 90
  // given.
  EXPECT_EQ(status, 0);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "   1   0   0    6   2.77128");  // a sqrt(3)/2 with a = 3.2
}

}  // namespace
}  // namespace kestovar
