// The space-group explorer run as a program.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

#ifdef KESTOVAR_SG_BINARY

using ProgramRun = kestovar::test::CommandRun;

// The binary path is wrapped in single quotes, stderr is merged into the captured output, and
// stdin is empty so the program cannot wait on input. The arguments go through unquoted, so each
// caller quotes a symbol that has spaces.
ProgramRun run(const std::string& args) {
  return kestovar::test::run_command(std::string("'") + KESTOVAR_SG_BINARY + "' " + args +
                                     " 2>&1 </dev/null");
}

TEST(KestovarSg, PrintsTheGroupAndItsGeneralPosition) {
  ProgramRun r = run("'P 21/c'");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" => The SPACE GROUP is: P 21/c"), std::string::npos);
  EXPECT_NE(r.output.find("    834    608      0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" -> The multiplicity of the general position is:   4"),
            std::string::npos);
  // The length of " => General position:\n" is 22, so the substring is everything after that
  // header. The EXPECT_EQ then requires the four operators to be the last output, with the
  // inversion third.
  size_t k = r.output.find(" => General position:\n");
  ASSERT_NE(k, std::string::npos) << r.output;
  EXPECT_EQ(r.output.substr(k + 22), "x,y,z\n-x,y+1/2,-z+1/2\n-x,-y,-z\nx,-y+1/2,z+1/2\n");
}

TEST(KestovarSg, CentringCopiesAreListed) {
  ProgramRun r = run("'C 2/c'");
  EXPECT_EQ(r.status, 0);
  size_t k = r.output.find(" => General position:\n");
  ASSERT_NE(k, std::string::npos);
  std::string list = r.output.substr(k + 22);
  // Eight lines, one per point of multiplicity 8. The program prints the centring copies here,
  // while the symmetry listing stores only two operators.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 8);
  // This is the inversion shifted by the C centring vector (1/2, 1/2, 0).
  EXPECT_NE(list.find("-x+1/2,-y+1/2,-z\n"), std::string::npos) << list;
}

TEST(KestovarSg, BadSymbolFails) {
  ProgramRun r = run("'P m -4 m'");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("Errors of some sort were detected !!"), std::string::npos);
  EXPECT_NE(r.output.find("Error in S.G. symbol"), std::string::npos) << r.output;
  // A rejected symbol must stop the program before any general position is printed.
  EXPECT_EQ(r.output.find("General position"), std::string::npos);
}

TEST(KestovarSg, CompactSymbolIsReadAsItsSpacedSymbol) {
  // A symbol with no spaces needs no shell quoting; the program reports the spaced form it read.
  ProgramRun r = run("P63/m");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" => The symbol is read as: P 63/m"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" -> The multiplicity of the general position is:  12"),
            std::string::npos);
}

// In the runs below, status 0 marks success, 2 marks a bad or missing argument or an unknown
// option, and 1 marks a bad symbol.
struct SiteRun {
  const char* args;
  int status;
  std::vector<std::string> lines;  // lines the output must hold
};

TEST(KestovarSg, SiteOfAPosition) {
  const SiteRun runs[] = {
      {"'P 63/m' --site 1/3 2/3 1/4",
       0,
       {" => Space group: P 63/m", " => Position:   0.33333  0.66667  0.25000",
        " => Site symmetry: -6 (order  6), multiplicity   2 of  12",
        " => Coordinates: 1/3, 2/3, 1/4", " => Betas: b11, b11, b33, b11/2, 0, 0",
        " => Moment (axial vector): 0, 0, Mz",
        " => Codewords of x, y, z:            0.00    0.00    0.00",
        " => Codewords of the six betas:     11.00   11.00   21.00   10.50    0.00    0.00",
        " => Operators of the site:", "x,y,z"}},
      {"Fm-3m --site 0.38 0.38 0.38",
       0,
       {" => Space group: F m 3 m", " => Site symmetry: 3m (order  6), multiplicity  32 of 192",
        " => Coordinates: x, x, x", " => Codewords of x, y, z:           11.00   11.00   11.00",
        " => Codewords of the six betas:     21.00   21.00   21.00   31.00   31.00   31.00"}},
      {"'P n m a' --site 0.1879 0.25 0.1676",
       0,
       {" => Site symmetry: m (order  2), multiplicity   4 of   8",
        " => On the site:   0.18790  0.25000  0.16760", " => Coordinates: x, 1/4, z",
        " => Codewords of x, y, z:           11.00    0.00   21.00"}},
      {"'P 63/m' --site 1/3 x 1/4", 2, {" => Bad coordinate: x"}},
      {"'P 63/m' --site 1/3 2/3", 2, {"Usage: kestovar-sg SYMBOL --site X Y Z"}},
      {"'P 63/m' --site 1/3 2/3 1/4 --cell 1 1 1 90 90 90", 2, {" => Unknown option: --cell"}},
      {"'P 2 1/c' --site 0 0 0", 1, {" => Error in S.G. symbol: P 2 1/c"}},
  };
  for (const SiteRun& c : runs) {
    // Tags every failure in the loop with the arguments of that run.
    SCOPED_TRACE(c.args);
    ProgramRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << r.output;
    // The appended newline makes each expected text match up to the end of a line. A longer line
    // that starts with the same text therefore does not count.
    for (const std::string& line : c.lines)
      EXPECT_NE(r.output.find(line + "\n"), std::string::npos) << line << "\n" << r.output;
  }
}

TEST(KestovarSg, Help) {
  ProgramRun r = run("--help");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Usage: kestovar-sg"), std::string::npos);
  // A run with no arguments at all must fail.
  EXPECT_NE(run("").status, 0);
}

#else
// When the build does not define the binary path, the suite is skipped instead of failing.
TEST(KestovarSg, NotBuilt) {
  GTEST_SKIP() << "kestovar-sg is not built";
}
#endif

}  // namespace
