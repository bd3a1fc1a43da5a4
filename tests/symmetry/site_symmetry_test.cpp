// Site symmetry of special positions and the relations they impose, against hand-worked
// constraints of the positions (coordinates, anisotropic temperature factors, moments).
#include "symmetry/site_symmetry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "support/test_support.h"
#include "symmetry/expansion.h"

namespace kestovar {
namespace {

struct SiteCase {
  const char* symbol;
  std::array<double, 3> x;  // as a user types it
  const char* point_group;
  int multiplicity;
  const char* xyz;
  const char* beta;
  const char* moment;  // an axial vector without time reversal
};

// The relations, worked by hand from the operators that fix each position: a 3-fold along c
// gives beta22 = beta11 = 2 beta12 and beta13 = beta23 = 0 and keeps a moment along c; a
// mirror normal to c keeps only the moment's component along c (a moment is an axial vector);
// the 2-fold along a of hexagonal axes (x-y, -y, -z) gives beta22 = 2 beta12, beta23 = 2 beta13
// and keeps Mx; the 2-fold along [110], (y, x, -z), gives beta22 = beta11, beta23 = -beta13
// and keeps moments along [110]; a mirror keeps the moment normal to it; mm2, mmm, 4mm, m-3m,
// -43m, 3m and 32 keep no moment.
const SiteCase kSites[] = {
    // P 63/m: 2a -6.., 2b -3.., 2c and 2d -6.., 4e and 4f 3.., 6g -1, 6h m..
    {"P 63/m", {0, 0, 0.25}, "-6", 2, "0, 0, 1/4", "b11, b11, b33, b11/2, 0, 0", "0, 0, Mz"},
    {"P 63/m", {0, 0, 0}, "-3", 2, "0, 0, 0", "b11, b11, b33, b11/2, 0, 0", "0, 0, Mz"},
    {"P 63/m",
     {0.3333, 0.6667, 0.25},
     "-6",
     2,
     "1/3, 2/3, 1/4",
     "b11, b11, b33, b11/2, 0, 0",
     "0, 0, Mz"},
    {"P 63/m",
     {0.66667, 0.33333, 0.25},
     "-6",
     2,
     "2/3, 1/3, 1/4",
     "b11, b11, b33, b11/2, 0, 0",
     "0, 0, Mz"},
    {"P 63/m", {0, 0, 0.1}, "3", 4, "0, 0, z", "b11, b11, b33, b11/2, 0, 0", "0, 0, Mz"},
    {"P 63/m",
     {0.333, 0.667, 0.0011},
     "3",
     4,
     "1/3, 2/3, z",
     "b11, b11, b33, b11/2, 0, 0",
     "0, 0, Mz"},
    {"P 63/m", {0.5, 0, 0}, "-1", 6, "1/2, 0, 0", "b11, b22, b33, b12, b13, b23", "Mx, My, Mz"},
    {"P 63/m", {0.33, 0.6667, 0.25}, "m", 6, "x, y, 1/4", "b11, b22, b33, b12, 0, 0", "0, 0, Mz"},
    {"P 63/m",
     {0.12, 0.34, 0.56},
     "1",
     12,
     "x, y, z",
     "b11, b22, b33, b12, b13, b23",
     "Mx, My, Mz"},
    // F m 3 m: 4a m-3m, 8c -43m, 24e 4m.m, 32f .3m, 48g 2.mm
    {"F m 3 m", {0, 0, 0}, "m-3m", 4, "0, 0, 0", "b11, b11, b11, 0, 0, 0", "0, 0, 0"},
    {"F m 3 m",
     {0.25, 0.25, 0.25},
     "-43m",
     8,
     "1/4, 1/4, 1/4",
     "b11, b11, b11, 0, 0, 0",
     "0, 0, 0"},
    {"F m 3 m", {0.23, 0, 0}, "4mm", 24, "x, 0, 0", "b11, b22, b22, 0, 0, 0", "0, 0, 0"},
    {"F m 3 m", {0.38, 0.38, 0.38}, "3m", 32, "x, x, x", "b11, b11, b11, b12, b12, b12", "0, 0, 0"},
    {"F m 3 m", {0.1, 0.25, 0.25}, "mm2", 48, "x, 1/4, 1/4", "b11, b22, b22, 0, 0, b23", "0, 0, 0"},
    // P n m a: 4a -1, 4c .m.
    {"P n m a", {0, 0, 0}, "-1", 4, "0, 0, 0", "b11, b22, b33, b12, b13, b23", "Mx, My, Mz"},
    {"P n m a",
     {0.1879, 0.25, 0.1676},
     "m",
     4,
     "x, 1/4, z",
     "b11, b22, b33, 0, b13, 0",
     "0, My, 0"},
    // R -3 c on hexagonal axes: 6a 32, 6b -3, 12c 3., 18e .2
    {"R -3 c", {0, 0, 0.25}, "32", 6, "0, 0, 1/4", "b11, b11, b33, b11/2, 0, 0", "0, 0, 0"},
    {"R -3 c", {0, 0, 0}, "-3", 6, "0, 0, 0", "b11, b11, b33, b11/2, 0, 0", "0, 0, Mz"},
    {"R -3 c", {0, 0, 0.3523}, "3", 12, "0, 0, z", "b11, b11, b33, b11/2, 0, 0", "0, 0, Mz"},
    {"R -3 c",
     {0.3064, 0, 0.25},
     "2",
     18,
     "x, 0, 1/4",
     "b11, b22, b33, b22/2, b13, 2b13",
     "Mx, 0, 0"},
    // I 41/a m d (centre at the origin): 4a -4m2, 8e 2mm., 16f .2., 16g ..2
    {"I 41/a m d", {0, 0.75, 0.125}, "-42m", 4, "0, 3/4, 1/8", "b11, b11, b33, 0, 0, 0", "0, 0, 0"},
    {"I 41/a m d", {0, 0.25, 0.0817}, "mm2", 8, "0, 1/4, z", "b11, b22, b33, 0, 0, 0", "0, 0, 0"},
    {"I 41/a m d", {0.2, 0, 0}, "2", 16, "x, 0, 0", "b11, b22, b33, 0, 0, b23", "Mx, 0, 0"},
    {"I 41/a m d",
     {0.2, 0.45, 0.875},
     "2",
     16,
     "x, x+1/4, 7/8",
     "b11, b11, b33, b12, b13, -b13",
     "Mx, Mx, 0"},
    // P 42/m n m (rutile): 2a m.mm, 4f m.2m, 4g m.2m, 8j ..m
    {"P 42/m n m", {0, 0, 0}, "mmm", 2, "0, 0, 0", "b11, b11, b33, b12, 0, 0", "0, 0, 0"},
    {"P 42/m n m", {0.3049, 0.3049, 0}, "mm2", 4, "x, x, 0", "b11, b11, b33, b12, 0, 0", "0, 0, 0"},
    {"P 42/m n m", {0.3, -0.3, 0}, "mm2", 4, "x, -x, 0", "b11, b11, b33, b12, 0, 0", "0, 0, 0"},
    {"P 42/m n m",
     {0.1, 0.1, 0.3},
     "m",
     8,
     "x, x, z",
     "b11, b11, b33, b12, b13, b13",
     "Mx, -Mx, 0"},
};

TEST(SiteSymmetry, SpecialPositionsAcrossCrystalSystems) {
  for (const SiteCase& c : kSites) {
    SCOPED_TRACE(std::string(c.symbol) + " at " + std::to_string(c.x[0]) + " " +
                 std::to_string(c.x[1]) + " " + std::to_string(c.x[2]));
    SpaceGroup g;
    ASSERT_TRUE(space_group_from_symbol(c.symbol, g));
    const SiteSymmetry s = site_symmetry(g, c.x);
    EXPECT_EQ(s.point_group, c.point_group);
    EXPECT_EQ(s.multiplicity, c.multiplicity);
    EXPECT_EQ(s.order * s.multiplicity, s.general);
    EXPECT_EQ(coordinate_rules_text(s.xyz), c.xyz);
    EXPECT_EQ(beta_rules_text(s.beta), c.beta);
    EXPECT_EQ(moment_rules_text(s.moment), c.moment);
    EXPECT_TRUE(s.xyz.expressible && s.beta.expressible && s.moment.expressible);
    // Every operator of the site maps the position put on the site onto itself exactly.
    for (const SymmetryOperator& op : s.operators)
      for (int i = 0; i < 3; ++i) {
        double y = op.t[static_cast<size_t>(i)];
        for (int j = 0; j < 3; ++j) y += op.R[i][j] * s.site[static_cast<size_t>(j)];
        EXPECT_NEAR(y, s.site[static_cast<size_t>(i)], 1e-6);
      }
  }
}

// A position typed with four decimals is put exactly on its site; the integer part the user
// gave is kept.
TEST(SiteSymmetry, PositionIsPutOnTheSite) {
  SpaceGroup g;
  ASSERT_TRUE(space_group_from_symbol("P 63/m", g));
  SiteSymmetry s = site_symmetry(g, {0.3333, 0.6667, 0.25});
  EXPECT_DOUBLE_EQ(s.site[0], 1.0 / 3.0);
  EXPECT_DOUBLE_EQ(s.site[1], 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(s.site[2], 0.25);
  s = site_symmetry(g, {1.3333, -0.3333, 0.75});  // the same site in other cells
  EXPECT_DOUBLE_EQ(s.site[0], 4.0 / 3.0);
  EXPECT_DOUBLE_EQ(s.site[1], -1.0 / 3.0);
  EXPECT_DOUBLE_EQ(s.site[2], 0.75);
  ASSERT_TRUE(space_group_from_symbol("I 41/a m d", g));
  s = site_symmetry(g, {0.8, 0.0501, 0.875});  // y = x + 1/4 - 1
  EXPECT_EQ(coordinate_rules_text(s.xyz), "x, x+1/4, 7/8");
  EXPECT_NEAR(s.site[1], 0.05, 1e-12);
}

// A magnetic group with time reversal: a moment on a 2-fold that carries the reversal lies
// normal to the axis.
TEST(SiteSymmetry, TimeReversalTurnsTheMoment) {
  std::vector<SymmetryOperator> ops(2);
  ops[0].R = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  ops[1].R = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};  // 2-fold along c through the origin
  const IntMatrix3 reversed = {{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  const SiteSymmetry plain = site_symmetry(ops, {0, 0, 0.3});
  EXPECT_EQ(moment_rules_text(plain.moment), "0, 0, Mz");
  const SiteSymmetry primed = site_symmetry(ops, {0, 0, 0.3}, {}, {ops[0].R, reversed});
  EXPECT_EQ(moment_rules_text(primed.moment), "Mx, My, 0");
}

// Values no crystal has, and operators typed with translations that no group has, leave the
// site general or its relations unexpressed; nothing overflows.
TEST(SiteSymmetry, UnusualInputStaysHarmless) {
  SpaceGroup g;
  ASSERT_TRUE(space_group_from_symbol("P 63/m", g));
  for (double v : {1.0e30, -3.0e38, 1.0e5}) {
    const SiteSymmetry s = site_symmetry(g, {v, 0.0, 0.25});
    EXPECT_EQ(s.order, 1);
    EXPECT_TRUE(s.xyz.unconstrained());
  }
  std::vector<SymmetryOperator> ops(2);
  ops[0].R = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  ops[1].R = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  ops[1].t = {0.1234567f, 0.7654321f, 0.0f};  // an inversion centre at t/2
  const SiteSymmetry s = site_symmetry(ops, {0.0617284, 0.382716, 0.0});
  EXPECT_EQ(s.order, 2);
  EXPECT_EQ(fraction_text(1.0e30).substr(0, 2), "10");
}

TEST(SiteSymmetry, PointGroupNames) {
  auto m = [](int a, int b, int c, int d, int e, int f, int g, int h, int i) {
    return IntMatrix3{{{a, b, c}, {d, e, f}, {g, h, i}}};
  };
  const IntMatrix3 one = m(1, 0, 0, 0, 1, 0, 0, 0, 1), inv = m(-1, 0, 0, 0, -1, 0, 0, 0, -1);
  EXPECT_EQ(point_group_name({one}), "1");
  EXPECT_EQ(point_group_name({one, inv}), "-1");
  EXPECT_EQ(point_group_name({one, one}), "?");
  EXPECT_EQ(point_group_name({one, m(0, -1, 0, 1, 0, 0, 0, 0, 1)}), "?");  // not closed
}

// The orders of the sites against the operators of an independent table (gemmi), when it is
// installed: the number of operators of the general position that map the position onto
// itself modulo the lattice.
TEST(SiteSymmetry, OrdersAgreeWithGemmi) {
  if (std::system("/usr/bin/python3 -c 'import gemmi' > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3-gemmi is not installed";
  std::string script =
      "import gemmi\n"
      "def order(hm, x):\n"
      "    n = 0\n"
      "    for op in gemmi.SpaceGroup(hm).operations():\n"
      "        y = op.apply_to_xyz(x)\n"
      "        if all(abs((a - b) - round(a - b)) <= 0.0012 for a, b in zip(y, x)):\n"
      "            n += 1\n"
      "    return n\n";
  for (const SiteCase& c : kSites) {
    std::string hm = c.symbol;
    if (hm == "F m 3 m") hm = "F m -3 m";
    if (hm == "R -3 c") hm = "R -3 c:H";
    if (hm == "I 41/a m d") hm = "I 41/a m d:2";
    script += "print(order('" + hm + "', [" + std::to_string(c.x[0]) + "," +
              std::to_string(c.x[1]) + "," + std::to_string(c.x[2]) + "]))\n";
  }
  test::TempDir dir;
  dir.write("site.py", script);
  const test::CommandRun run = test::run_command("/usr/bin/python3 site.py 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::vector<std::string> orders = test::lines_of(run.output);
  ASSERT_EQ(orders.size(), std::size(kSites));
  for (size_t k = 0; k < orders.size(); ++k) {
    SpaceGroup g;
    ASSERT_TRUE(space_group_from_symbol(kSites[k].symbol, g));
    EXPECT_EQ(site_symmetry(g, kSites[k].x).order, std::stoi(orders[k])) << kSites[k].symbol;
  }
}

}  // namespace
}  // namespace kestovar
