// Operator ranges, magnetic-matrix sets and propagation vectors of atoms that their phase
// cannot supply stop the reading with the atom and its line.
#include <gtest/gtest.h>

#include "controlfile/phase_reader.h"
#include "phase_test_support.h"

namespace kestovar::phase_test {
namespace {

// One header read: the phase's flags, its symmetry lines and the atom's lines, with the stop text,
// screen message and reported line expected from reading them.
struct NumberCase {
  const char* what;
  Flags flags;
  std::string symmetry;
  std::string atom;     // the atom's lines
  std::string stop;     // "" when the atom is accepted
  std::string message;  // the line naming the atom
  int line;             // the line the report names
};

// Four operators (P 2 2 2); one operator with two magnetic matrices (P 1 read with MSYM).
const std::string kCrystal = "A1   O    0.1 0.2 0.3 0.5 1.0 ";
// The code line that closes each crystal atom; kCrystal stops just before the In, Fin and third
// field that each case appends.
const std::string kCodes = "\n 0 0 0 0 0\n";
const std::string kTwoMatrices = "P 1\n 1 1 1 2\nSYMM x,y,z\nMSYM u,v,w,0.0\nMSYM -u,-v,-w,0.0";
// A magnetic atom whose third and fourth fields are Mag and Vek, followed by three code lines.
std::string magnetic_atom(int mag, int vek) {
  return "M1   MFE3 " + std::to_string(mag) + " " + std::to_string(vek) +
         " 0 0 0 0.5 1.0 1 0 0\n 0 0 0 0 0 0 0 0\n 0 0 0 0 0 0 0\n 0 0 0 0 0 0 0\n";
}

TEST_F(PhaseTest, AtomNumbersOutsideThePhaseStop) {
  const Flags crystal{.Nat = 1};
  const Flags magnetic{.Nat = 1, .Jbt = 1, .Isy = -1, .Nvk = 1};
  // This differs from `magnetic` only in Nvk -1. Under it, Vek 2 and -1 are accepted, while with
  // Nvk 1 the same Vek 2 stops, and so does -2.
  const Flags augmented{.Nat = 1, .Jbt = 1, .Isy = -1, .Nvk = -1};
  const std::string bad_op = " Illegal symmetry operator of an atom";
  const std::string bad_mag = " Illegal magnetic matrix of an atom";
  const std::string bad_vek = " Illegal propagation vector of an atom";
  // The ranges come from the phase. P 2 2 2 gives operators 1 to 4, so In 5 stops while 3 to 4
  // passes. kTwoMatrices gives matrices 1 to 2, so Mag 0 and Mag 3 stop. The reported line is 4
  // with the one-line symbol and 8 with kTwoMatrices, which is four lines longer.
  const NumberCase cases[] = {
      {"all operators", crystal, "P 2 2 2", kCrystal + "0 0 0" + kCodes, "", "", 0},
      {"the last operator", crystal, "P 2 2 2", kCrystal + "3 4 0" + kCodes, "", "", 0},
      {"In beyond the operators", crystal, "P 2 2 2", kCrystal + "5 5 0" + kCodes, bad_op,
       " => Atom A1: In =  5, Fin =  5: the phase has operators 1 to  4 (0: all)", 4},
      {"negative Fin", crystal, "P 2 2 2", kCrystal + "1 -1 0" + kCodes, bad_op,
       " => Atom A1: In =  1, Fin = -1: the phase has operators 1 to  4 (0: all)", 4},
      {"second magnetic matrix", magnetic, kTwoMatrices, magnetic_atom(2, 1), "", "", 0},
      {"Mag beyond the matrices", magnetic, kTwoMatrices, magnetic_atom(3, 1), bad_mag,
       " => Atom M1: Mag =  3: the phase has magnetic matrices 1 to  2", 8},
      {"Mag 0", magnetic, kTwoMatrices, magnetic_atom(0, 1), bad_mag,
       " => Atom M1: Mag =  0: the phase has magnetic matrices 1 to  2", 8},
      {"Vek beyond the vectors", magnetic, kTwoMatrices, magnetic_atom(1, 2), bad_vek,
       " => Atom M1: Vek =  2: the phase has propagation vectors 1 to  1 (0: none)", 8},
      {"-k of an augmented list", augmented, kTwoMatrices, magnetic_atom(1, 2), "", "", 0},
      {"negative Vek of an augmented list", augmented, kTwoMatrices, magnetic_atom(1, -1), "", "",
       0},
      {"negative Vek beyond the vectors", magnetic, kTwoMatrices, magnetic_atom(1, -2), bad_vek,
       " => Atom M1: Vek = -2: the phase has propagation vectors 1 to  1 (0: none)", 8},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    PhaseLines p;
    p.flags = c.flags;
    p.symmetry = c.symmetry;
    p.atoms = c.atom;
    // read_header returns the stop text, or "" when the atom is accepted; accepted cases check
    // nothing further.
    EXPECT_EQ(read_header(p), c.stop);
    if (c.stop.empty()) continue;
    const auto& lines = job.screen();
    // The line naming the atom must be followed at once by the line-number notice. The second
    // ASSERT keeps *(at + 1) from reading past the end.
    auto at = std::find(lines.begin(), lines.end(), c.message);
    ASSERT_NE(at, lines.end());
    ASSERT_NE(at + 1, lines.end());
    EXPECT_EQ(*(at + 1),
              " => Please check your input file at line: " + text::fmt_i(c.line, 4) + " !");
  }
}

}  // namespace
}  // namespace kestovar::phase_test
