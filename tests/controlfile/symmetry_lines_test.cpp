// The symmetry of a phase read from the control file: operator lines, magnetic matrices, the
// line of time reversals and the symbol.
#include "controlfile/symmetry_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/stop.h"
#include "model/model_store.h"
#include "support/job_harness.h"
#include "support/test_support.h"
#include "symmetry/expansion.h"
#include "symmetry/operator_text.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// A control file positioned at the operator lines of a phase.
struct ControlFile {
  test::ReadJob job;
  explicit ControlFile(const std::string& content) : job(content, "", {.code = "ops"}) {
    job->job->reader.PcrLine = 10;
  }
};

TEST(ReadOperators, TextLinesAreStoredAsRead) {
  ControlFile f(
      "   3   2   3   0\n"
      "! a comment\n"
      "SYMM x,y,z\n"
      "SYMM -x+1/2,-y,z+1/2\n"
      "SYMM x+1/2,y+1/2,z\r\n");
  SymmetryInput in;
  in.symbol = "P m m n";
  in.Isy = -1;
  in.Irf = 1;
  SpaceGroup& g = f.job->job->groups[1];
  read_symmetry_operators(*f.job, in, g);
  EXPECT_EQ(g.Nop, 3);  // the copy by a centring vector is kept
  EXPECT_EQ(g.Cen, 2);
  EXPECT_EQ(g.Laue, 3);
  EXPECT_EQ(g.Multiplicity, 3);
  EXPECT_EQ(g.IntensityFactor, 4);
  EXPECT_EQ(g.op[2].rotation, 2);
  EXPECT_FLOAT_EQ(g.op[2].t[0], 0.5f);
  EXPECT_EQ(f.job->job->reader.PcrLine, 15);
  std::vector<std::string> l = symmetry_listing(g);
  EXPECT_EQ(l[0], " => Symmetry operators read from file");
  EXPECT_EQ(l[1], "  => NUMSPG:  3 NMAGR:  0");
  EXPECT_EQ(l[4], " -> The structure is treated as centrosymmetric    ");
}

TEST(ReadOperators, IntegerLinesWithMagneticMatrices) {
  ControlFile f(
      "   2   1   1   1\n"
      "  1  0  0  0.0  0  1  0  0.0  0  0  1  0.0\n"
      "  1  0  0  0  1  0  0  0  1  0.0\n"
      " -1  0  0  0.5  0 -1  0  0.0  0  0  1  0.5\n"
      " -1  0  0  0  -1  0  0  0  1  0.25\n");
  SymmetryInput in;
  in.symbol = "P 2";
  in.Isy = 1;
  in.Jbt = 1;
  in.Irf = 1;
  SpaceGroup& g = f.job->job->groups[1];
  read_symmetry_operators(*f.job, in, g);
  ASSERT_EQ(g.Nop, 2);
  EXPECT_EQ(g.MagMat, 1);
  EXPECT_EQ(g.op[2].rotation, 2);
  EXPECT_EQ(g.mag[2][1].rotation, 2);
  EXPECT_FLOAT_EQ(g.mag[2][1].phase, 0.25f);
  EXPECT_EQ(g.IntensityFactor, 1);
  std::vector<std::string> l = symmetry_listing(g);
  EXPECT_EQ(l.back(), "      ( 1): (-Mx,-My, Mz) MPhas:       0.2500");
}

TEST(ReadOperators, MagneticTextLinesAndLimits) {
  ControlFile f(
      "   1   1   1   1\n"
      "SYMM -x,-y,z\n"
      "MSYM -u,-v,w,0.5\n");
  SymmetryInput in;
  in.symbol = "P 2";
  in.Isy = -1;
  in.Jbt = -1;
  SpaceGroup& g = f.job->job->groups[1];
  read_symmetry_operators(*f.job, in, g);
  EXPECT_EQ(g.mag[1][1].rotation, 2);
  EXPECT_FLOAT_EQ(g.mag[1][1].phase, 0.5f);

  ControlFile too_many("   1   1   1   9\n");
  in.Jbt = 1;
  try {
    read_symmetry_operators(*too_many.job, in, too_many.job->job->groups[1]);
    FAIL();
  } catch (const StopError& e) {
    EXPECT_EQ(e.text(), " Too many magnetic rotation matrices");
  }
}

TEST(ReadOperators, EightyColumnsAndTheEndOfTheFile) {
  // Columns after the 80th are not part of an operator line.
  ControlFile f("   2   1   1   0\nSYMM x,y,z" + std::string(70, ' ') + "! note\n");
  SymmetryInput in;
  in.Isy = -1;
  SpaceGroup& g = f.job->job->groups[1];
  try {
    read_symmetry_operators(*f.job, in, g);
    FAIL() << "the second operator is missing";
  } catch (const StopError& e) {
    EXPECT_EQ(e.text(), " => Not FATAL End of file !");
    EXPECT_FALSE(e.show_box());
  }
  EXPECT_EQ(g.Nop, 1);
  EXPECT_EQ(f.job.screen().back(), " => Not FATAL End of file !,  logical unit:    1");
}

TEST(ReadOperators, FaultsNameTheirLine) {
  // The operator lines start at line 11 of the control file.
  const struct {
    const char* lines;
    int Isy;
    const char* stop;
    int line;
  } cases[] = {
      {"   2   1   1   0\nSYMM x,y,z\n! comment\nSYMM -x,-y,z+q\n", -1,
       " *** ERROR: Invalid character... q in Sym. Op.", 14},
      {"   2   1   1   0\nSYMM x,y,z\nSYMM x-y,x,z\n", -1, "Illegal Symmetry Operator", 13},
      {"   2   1   1   1\nSYMM x,y,z\nMSYM u,v,w,0.0\nSYMM x,y,-z\nMSYM u,v,0.0\n", -1,
       " *** ERROR: Blank operator field", 15},
      {"   2   1   1   0\n 1 0 0 0.0 0 1 0 0.0 0 0 1 0.0\n 1 -1 0 0.0 1 0 0 0.0 0 0 1 0.0\n", 1,
       "Illegal Symmetry Operator", 13}};
  for (const auto& c : cases) {
    ControlFile f(c.lines);
    SymmetryInput in;
    in.Isy = c.Isy;
    in.Jbt = 1;
    try {
      read_symmetry_operators(*f.job, in, f.job->job->groups[1]);
      FAIL() << c.lines;
    } catch (const StopError& e) {
      EXPECT_EQ(e.text(), c.stop) << c.lines;
    }
    EXPECT_TRUE(contains(f.job.screen(), " => Please check your input file at line: " +
                                             text::fmt_i(c.line, 4) + " !"))
        << c.lines;
  }
}

TEST(ReadOperators, NonMagneticJobIgnoresMagneticCount) {
  ControlFile f("   1   1   1   2\nSYMM x,y,z\n");
  SymmetryInput in;
  in.Isy = -1;
  in.Jbt = 0;
  SpaceGroup& g = f.job->job->groups[1];
  read_symmetry_operators(*f.job, in, g);
  EXPECT_EQ(g.MagMat, 0);
  EXPECT_EQ(g.Nop, 1);
}

TEST(SetupPhaseSymmetry, FromTheSymbol) {
  test::TestStore ts;
  SymmetryInput in;
  in.symbol = "P 21/c";
  in.unit = 6;
  setup_phase_symmetry(*ts, 2, in);
  const SpaceGroup& g = ts->job->groups[2];
  EXPECT_EQ(g.Nop, 2);
  EXPECT_EQ(g.Laue, 2);
  EXPECT_EQ(g.UniqueAxis, 2);
  EXPECT_EQ(g.Generator[1], 834);
  EXPECT_TRUE(contains(ts.window.lines, " => The SPACE GROUP is: P 21/c              "));
  EXPECT_TRUE(contains(ts.window.lines, " -> Reduced set of symmetry operators:"));
  // A pattern-matching phase gets its group but no listing.
  test::TestStore quiet;
  in.Jbt = 2;
  setup_phase_symmetry(*quiet, 1, in);
  EXPECT_EQ(quiet->job->groups[1].Nop, 2);
  EXPECT_FALSE(contains(quiet.window.lines, " -> Reduced set of symmetry operators:"));
}

TEST(SetupPhaseSymmetry, TimeReversalOfAMagneticGroup) {
  ControlFile f(" 1 -1 -1\n");
  SymmetryInput in;
  in.symbol = "P 21/c";
  in.Jbt = 10;
  in.MagneticGroup = true;
  in.unit = 6;
  setup_phase_symmetry(*f.job, 1, in);
  const SpaceGroup& g = f.job->job->groups[1];
  EXPECT_EQ(g.MagMat, 1);
  EXPECT_EQ(g.mag[1][1].rotation, 1);
  EXPECT_EQ(g.mag[2][1].rotation, -3);
  EXPECT_EQ(g.MagInversionSign, -1);
  EXPECT_TRUE(contains(f.job.screen(), " => The magnetic structure is non-centrosymmetric"));
}

TEST(SetupPhaseSymmetry, ReadOperatorsWithGeneratedReflections) {
  ControlFile f("   2   1   1   0\nSYMM x,y,z\nSYMM -x,-y,z\n");
  SymmetryInput in;
  in.symbol = "P 2 2 2";
  in.Isy = -1;
  in.Irf = 0;
  in.unit = 6;
  setup_phase_symmetry(*f.job, 1, in);
  const SpaceGroup& g = f.job->job->groups[1];
  EXPECT_EQ(g.Nop, 2);
  EXPECT_EQ(g.Laue, 3);  // from the symbol
  EXPECT_EQ(g.IntensityFactor, 1);
  const auto& l = f.job.screen();
  EXPECT_TRUE(contains(l, " => Sym.Op. read from file but H,K,L generated from: P 2 2 2"));
  EXPECT_TRUE(contains(l, " => Output a file with a reduced hkl-set"));
  EXPECT_TRUE(
      contains(l, " => The SPACE GROUP symbol for HKL generation is: P 2 2 2             "));
}

TEST(SetupPhaseSymmetry, BadSymbolStops) {
  test::TestStore ts;
  SymmetryInput in;
  in.symbol = "P m -3 m";
  EXPECT_THROW(setup_phase_symmetry(*ts, 1, in), StopError);
}

}  // namespace
}  // namespace kestovar
