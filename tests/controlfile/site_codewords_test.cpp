// The codewords and values of atoms on special positions made to follow their sites.
#include "controlfile/site_codewords.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "controlfile/control_file_writer.h"
#include "controlfile/starting_template.h"
#include "phase_test_support.h"

namespace kestovar::phase_test {
namespace {

using Kind = ComponentRule::Kind;

// x free, y = 2x, z fixed at 1/4 (a hexagonal mirror site); or y = -x with z free.
ComponentRules<3> rules(double y_factor, bool z_fixed) {
  ComponentRules<3> r;
  r.rule[1] = {Kind::Follows, 0.0, 0, y_factor};
  if (z_fixed) r.rule[2] = {Kind::Fixed, 0.25, -1, 0.0};
  return r;
}

struct RuleCase {
  const char* what;
  ComponentRules<3> rules;
  std::array<float, 3> codes;
  std::array<float, 3> want;  // codewords after
  std::vector<int> changed;   // components whose codeword changed
};

TEST(SiteCodewords, CodewordsFollowTheRules) {
  const RuleCase cases[] = {
      {"already following", rules(2, true), {21, 22, 0}, {21, 22, 0}, {}},
      {"nothing refined", rules(2, true), {0, 0, 0}, {0, 0, 0}, {}},
      {"the same factor on a related pair", rules(2, true), {21, 21, 0}, {21, 22, 0}, {1}},
      {"the coded component leads", rules(2, true), {0, 21, 0}, {20.5f, 21, 0}, {0}},
      {"a fixed coordinate loses its codeword", rules(2, true), {21, 22, 31}, {21, 22, 0}, {2}},
      {"opposite signs", rules(-1, false), {21, 21, 31}, {21, -21, 31}, {1}},
      {"two parameters on one relation", rules(-1, false), {21, -31, 41}, {21, -21, 41}, {1}},
      {"the factor of the leader carries over",
       rules(2, true),
       {-20.5f, 0, 0},
       {-20.5f, -21, 0},
       {1}},
      // y = x/10 refined through y alone: x would need the factor 10; the factors are scaled
      // so that the largest is the factor the user gave.
      {"a factor of ten cannot be written", rules(0.1, false), {0, 21, 0}, {21, 20.1f, 0}, {0, 1}},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<float, 3> values = {0.3f, 0.6f, 0.25f};
    std::array<float, 3> codes = c.codes;
    const RuleChanges changes = follow_site_rules(c.rules, values, codes, 1e-4f);
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(codes[k], c.want[k], 1e-4f) << k;
    EXPECT_EQ(changes.codes, c.changed);
  }
}

TEST(SiteCodewords, ValuesFollowTheLeadingComponent) {
  std::array<float, 3> values = {0.3f, 0.61f, 0.26f};
  std::array<float, 3> codes = {0, 21, 0};  // y is refined: x follows it
  const RuleChanges changes = follow_site_rules(rules(2, true), values, codes, 1e-3f);
  EXPECT_FLOAT_EQ(values[0], 0.305f);
  EXPECT_FLOAT_EQ(values[1], 0.61f);
  EXPECT_FLOAT_EQ(values[2], 0.25f);
  EXPECT_EQ(changes.values, (std::vector<int>{0, 2}));
  // A relation that needs two free components cannot be written with codewords.
  ComponentRules<3> two;
  two.rule[2] = {Kind::Follows, 0.0, 0, 1.0};
  two.expressible = false;
  codes = {11, 21, 0};
  EXPECT_TRUE(follow_site_rules(two, values, codes, 1e-3f).codes.empty());
  EXPECT_EQ(codes, (std::array<float, 3>{11, 21, 0}));
}

TEST(SiteCodewords, CodewordsForAnEmptyTemplate) {
  int next = 3;
  ComponentRules<3> r = rules(-1, false);
  EXPECT_EQ(site_codewords(r, next), (std::array<float, 3>{31, -31, 41}));
  EXPECT_EQ(next, 5);
}

struct AtomCase {
  const char* what;
  std::string symbol;
  std::string atom;                  // the atom's lines
  std::vector<float> values, codes;  // x y z after reading, their codewords after decoding
  std::string warning;               // the first line of the warning, "" for none
};

TEST_F(PhaseTest, AtomsOnSpecialPositionsFollowTheirSites) {
  const AtomCase cases[] = {
      {"codewords on the fixed coordinates of 1/3, 2/3, z",
       "P 63/m",
       "Ca1  CA   0.3333 0.6667 0.0010 0.5 0.3333 0 0 0\n 11 21 31 0 0",
       {1.0f / 3, 2.0f / 3, 0.001f},
       {0, 0, 31},
       " => Warning: atom Ca1 (line 4) is on a site of symmetry 3 (1/3, 2/3, z)"},
      {"a codeword on x of an atom at 0, 0, 1/4",
       "P63/m",
       "O1   O    0 0 0.25 0.5 0.16667 0 0 0\n 11 0 0 0 0",
       {0, 0, 0.25f},
       {0, 0, 0},
       " => Warning: atom O1 (line 4) is on a site of symmetry -6 (0, 0, 1/4)"},
      {"x and y tied with the wrong sign on x, -x, z",
       "P -3 m 1",
       "O2   O    0.17 -0.17 0.22 0.5 0.5 0 0 0\n 11 11 21 0 0",
       {0.17f, -0.17f, 0.22f},
       {11, -11, 21},
       " => Warning: atom O2 (line 4) is on a site of symmetry m (x, -x, z)"},
      {"codewords that follow the site",
       "P -3 m 1",
       "O2   O    0.17 -0.17 0.22 0.5 0.5 0 0 0\n 11 -11 21 0 0",
       {0.17f, -0.17f, 0.22f},
       {11, -11, 21},
       ""},
      {"an atom summed over part of the operators is the user's own",
       "P 63/m",
       "Ca1  CA   0.3333 0.6667 0.0010 0.5 0.3333 1 3 0\n 11 21 31 0 0",
       {0.3333f, 0.6667f, 0.001f},
       {11, 21, 31},
       ""},
  };
  for (const AtomCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    job.settings().Job = 0;
    PhaseLines p;
    p.flags = Flags{.Nat = 1};
    p.symmetry = c.symbol;
    p.atoms = c.atom;
    ASSERT_EQ(read_header(p), "");
    decode_atom_codewords(*job, 1);
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(atom(1).slot[k + 1].value, c.values[k]) << k;
      const ParamSlot& s = atom(1).slot[k + 1];
      EXPECT_FLOAT_EQ(encode_codeword(s.ParNo, s.Mult), c.codes[k]) << k;
    }
    const auto& screen = job.screen();
    const bool warned =
        std::find(screen.begin(), screen.end(), c.warning) != screen.end() && !c.warning.empty();
    EXPECT_EQ(warned, !c.warning.empty());
    if (!c.warning.empty()) {
      EXPECT_TRUE(listed(c.warning));
    }
  }
}

// The betas of an anisotropic atom on a 3-fold axis: beta22 = beta11 = 2 beta12 and
// beta13 = beta23 = 0, the codewords with them.
TEST_F(PhaseTest, BetasFollowTheSite) {
  job.settings().Job = 0;
  PhaseLines p;
  p.flags = Flags{.Nat = 1};
  p.symmetry = "P 63/m";
  p.atoms =
      "Ca1  CA   0.33333 0.66667 0.0010 0.5 0.33333 0 0 2\n 0 0 0 0 0\n"
      " 0.004 0.005 0.006 0.002 0.001 0.001\n 21 31 41 0 51 0";
  ASSERT_EQ(read_header(p), "");
  const std::array<float, 6> values = {0.004f, 0.004f, 0.006f, 0.002f, 0.0f, 0.0f};
  const std::array<float, 6> codes = {21, 21, 41, 20.5f, 0, 0};
  for (size_t k = 0; k < 6; ++k) {
    EXPECT_FLOAT_EQ(atom(1).slot[13 + k].value, values[k]) << k;
    EXPECT_FLOAT_EQ(atom(1).slot[13 + k].code, codes[k]) << k;
  }
  EXPECT_TRUE(listed("    its codewords now follow the site: b22   21.00 b12   20.50 b13    0.00"))
      << listing();
  EXPECT_TRUE(
      listed("    its values now follow the site: b22   0.00400 b13   0.00000 b23   0.00000"))
      << listing();
}

// In a magnetic group with time reversal, a moment on a centre of symmetry that carries the
// reversal must vanish; without the reversal it is free.
TEST_F(PhaseTest, MomentsFollowTheSiteOfAMagneticGroup) {
  for (const char* reversal : {"1 1 -1", "1 1 1"}) {
    SCOPED_TRACE(reversal);
    reset();
    job.settings().Job = 1;
    PhaseLines p;
    p.flags = Flags{.Nat = 1, .Jbt = 10};
    p.symmetry = std::string("P 21/c              Mag\n") + reversal;
    p.atoms =
        "Fe1  MFE3 1 0 0 0 0 0.3 1.0 1\n 0 0 0 0 0\n"
        " 1.0 2.0 3.0 0 0 0 0\n 11 21 31 0 0 0 0";
    ASSERT_EQ(read_header(p), "");
    const bool reversed = std::string(reversal) == "1 1 -1";
    for (size_t k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(atom(1).slot[6 + k].value, reversed ? 0.0f : 1.0f + k) << k;
      EXPECT_FLOAT_EQ(atom(1).slot[6 + k].code, reversed ? 0.0f : 11.0f + 10 * k) << k;
    }
  }
}

// The starting templates put their atoms on their sites with codewords that follow them: read
// back, nothing is changed and nothing is reported.
TEST(SiteCodewords, TemplatesFollowTheirSites) {
  for (TemplateKind kind : {TemplateKind::Xray, TemplateKind::NeutronMagnetic}) {
    test::TempDir dir;
    test::TestStore made;
    made->run.PcrCode = "job";
    fill_template(*made, kind);
    write_control_file(*made, 100, 100, 0.0f, 0.0f);
    test::TestStore ts;
    ASSERT_EQ(test::read_pcr(*ts, "job"), "");
    for (const std::string& line : ts.window.lines)
      EXPECT_EQ(line.find("Warning: atom"), std::string::npos) << line;
    const Phase& ph = ts->phase(1);
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
      for (size_t k = 1; k <= 18; ++k) {
        EXPECT_EQ(ts->job->atoms[static_cast<size_t>(a)].slot[k].value,
                  made->job->atoms[static_cast<size_t>(a)].slot[k].value);
        EXPECT_EQ(ts->job->atoms[static_cast<size_t>(a)].slot[k].code, 0.0f);
      }
  }
}

}  // namespace
}  // namespace kestovar::phase_test
