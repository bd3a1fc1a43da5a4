// Cell codewords that contradict the Laue class of the phase are made to follow it, with one
// warning naming their line.
#include "controlfile/cell_codewords.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "phase_test_support.h"

namespace kestovar::phase_test {
namespace {

// One phase read: the space-group symbol, the cell line with its codeword line, the six codewords
// expected after reading, and the warning text.
struct CellCase {
  const char* symbol;
  const char* cell;            // the cell line and its codeword line
  std::array<float, 6> codes;  // the codewords after reading
  const char* warning;         // "" when they followed the class
};

TEST_F(PhaseTest, CellCodewordsFollowTheLaueClass) {
  // A group that must move together takes the codeword that one member carries. With P63/m and 21
  // 0 31 0 0 0, b and gamma both become 21. With F m 3 m and 0 21 0, a, b and c all become 21. In
  // P 4/m m m, b's 20.5 (parameter 2, factor 0.5) becomes 21, so a differing factor also counts as
  // a contradiction. "P 63/m" and "P63/m" reach the same class.
  const CellCase cases[] = {
      {"P 63/m",
       "9.37 9.37 6.88 90 90 120\n 21 21 31 0 0 0",
       {21, 21, 31, 0, 0, 21},
       " => Warning: the cell codewords (line 9) do not follow the Laue class 6/m: a, b and "
       "gamma move together; alpha and beta are fixed"},
      {"P63/m",
       "9.37 9.37 6.88 90 90 120\n 21 0 31 0 0 0",
       {21, 21, 31, 0, 0, 21},
       " => Warning: the cell codewords (line 9) do not follow the Laue class 6/m: a, b and "
       "gamma move together; alpha and beta are fixed"},
      {"P 63/m", "9.37 9.37 6.88 90 90 120\n 21 21 31 0 0 21", {21, 21, 31, 0, 0, 21}, ""},
      {"P n m a",
       "8.48 5.40 6.96 90 90 90\n 21 31 41 51 0 0",
       {21, 31, 41, 0, 0, 0},
       " => Warning: the cell codewords (line 9) do not follow the Laue class mmm: alpha, beta "
       "and gamma are fixed"},
      {"P 4/m m m", "4.0 4.0 7.0 90 90 90\n 21 21 31 0 0 0", {21, 21, 31, 0, 0, 0}, ""},
      {"P 4/m m m",
       "4.0 4.0 7.0 90 90 90\n 21 20.5 31 0 0 0",
       {21, 21, 31, 0, 0, 0},
       " => Warning: the cell codewords (line 9) do not follow the Laue class 4/mmm: a and b "
       "move together; alpha, beta and gamma are fixed"},
      {"P 21/c", "5 6 7 90 95 90\n 21 31 41 0 51 0", {21, 31, 41, 0, 51, 0}, ""},
      {"P 21/c",
       "5 6 7 90 95 90\n 21 31 41 61 51 0",
       {21, 31, 41, 0, 51, 0},
       " => Warning: the cell codewords (line 9) do not follow the Laue class 2/m: alpha and "
       "gamma are fixed"},
      {"F m 3 m",
       "5.64 5.64 5.64 90 90 90\n 0 21 0 0 0 0",
       {21, 21, 21, 0, 0, 0},
       " => Warning: the cell codewords (line 9) do not follow the Laue class m3m: a, b and c "
       "move together; alpha, beta and gamma are fixed"},
      {"R -3 m R",
       "5 5 5 80 80 80\n 21 0 0 31 0 0",
       {21, 21, 21, 31, 31, 31},
       " => Warning: the cell codewords (line 9) do not follow the Laue class -3m R: a, b and c "
       "move together; alpha, beta and gamma move together"},
      {"P 1", "5 6 7 80 85 95\n 21 31 41 51 61 71", {21, 31, 41, 51, 61, 71}, ""},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + ": " + c.cell);
    reset();
    PhaseLines p;
    p.symmetry = c.symbol;
    p.cell = c.cell;
    // Contradicting codewords never stop the reading; only the stored codewords and the warning
    // differ.
    ASSERT_EQ(read_phase(p), "");
    for (size_t k = 0; k < 6; ++k) {
      // The six cell parameters sit in slots 6 to 11, a through gamma. Re-encoding each slot gives
      // a codeword that can be compared with the expected one.
      const ParamSlot& s = ph().slot[6 + k];
      EXPECT_FLOAT_EQ(encode_codeword(s.ParNo, s.Mult), c.codes[k]) << k;
    }
    const auto& screen = job.screen();
    // Any screen line with this phrase counts, so a warning must appear exactly when the case
    // expects one. Its full wording, line number included, must also be in the listing.
    const bool warned = std::any_of(screen.begin(), screen.end(), [](const std::string& l) {
      return l.find("Warning: the cell codewords") != std::string::npos;
    });
    EXPECT_EQ(warned, std::string(c.warning) != "");
    if (warned) {
      EXPECT_TRUE(listed(c.warning)) << listing();
    }
  }
}

}  // namespace
}  // namespace kestovar::phase_test
