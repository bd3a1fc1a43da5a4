// Mistakes of a control file written by hand stop at the line where the input goes wrong, with
// the numbers that disagree: a value missing on an atom or phase line, an atom count that does
// not match the atom lines, a codeword beyond the number of refined parameters, a value that
// no crystal can have. Points without counts are repaired; normalised data are not.
#include <gtest/gtest.h>

#include "controlfile/header_reader.h"
#include "support/job_harness.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

std::string check_line(int line) {
  return "  => Please check your input file at line: " + text::fmt_i(line, 4) + " !";
}

struct MistakeCase {
  const char* what;
  std::string from, to;  // the change to the example
  std::string stop;      // the stop text
  std::string message;   // a line shown before it
};

const std::string kFlags = "   5   0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0   5   0";
const std::string kPb = "Pb   PB     0.18790  0.25000  0.16700  1.40000  0.50000   0   0   0";
const std::string kCell = "   8.480000   5.398000   6.958000  90.000000  90.000000  90.000000";

TEST(InputMistakes, StopAtTheLineWhereTheInputGoesWrong) {
  const MistakeCase cases[] = {
      {"an atom line without Occ", kPb, "Pb   PB     0.18790  0.25000  0.16700  1.40000",
       check_line(33), " => Missing value: Occ (the line needs 7 values, it has 6)"},
      {"an atom line without coordinates", kPb, "Pb   PB", check_line(33),
       " => Missing value: X (the line needs 7 values, it has 2)"},
      {"a flag line without More", kFlags,
       "   5   0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0   5", check_line(29),
       " => Missing value: More (the line needs 15 values, it has 14)"},
      {"a cell line without gamma", kCell, "   8.480000   5.398000   6.958000  90.000000  90.0",
       check_line(51), " => Missing value: gamma (the line needs 6 values, it has 5)"},
      // Nat says 6 where 5 atoms follow: the scale line stands where atom 6 should begin.
      {"more atoms declared than given", kFlags,
       "   6   0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0   5   0", check_line(45),
       " => Phase 1 declares 6 atoms (Nat of its flag line), but this line, where atom 6 should "
       "begin, is not an atom line"},
      // Nat says 4 where 5 atoms follow: the last atom line stands where the scale line should.
      {"fewer atoms declared than given", kFlags,
       "   4   0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0   5   0", check_line(41),
       " => Phase 1 declares 4 atoms (Nat of its flag line), but another atom line follows its 4 "
       "atoms"},
      {"a cell length beyond any cell", kCell,
       "   8.480000   5.398000   6958.0  90.000000  90.000000  90.000000", check_line(51),
       " => Cell length (from 0.1 to 999 A) out of range: 0.6958E+04"},
      {"a zero cell length", kCell, "   8.480000   0.0   6.958000  90.000000  90.000000  90.000000",
       check_line(51), " => Cell length (from 0.1 to 999 A) out of range: 0.0000E+00"},
      {"a flat angle", kCell, "   8.480000   5.398000   6.958000  90.000000  90.000000  180.0",
       check_line(51), " => Cell angle (between 0 and 180 degrees) out of range: 0.1800E+03"},
  };
  const std::string pcr = test::example("pbso4_calc.pcr");
  for (const MistakeCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::ReadJob job = test::read_job(test::replaced(pcr, c.from, c.to));
    EXPECT_EQ(job.stop(), c.stop) << job.screen_text();
    EXPECT_NE(job.status(), 0);
    EXPECT_TRUE(job.shown(c.message)) << job.screen_text();
  }
}

// A propagation vector component of a few cells at most (a magnetic phase of the fixtures).
TEST(InputMistakes, PropagationVectorBeyondAFewUnitsStops) {
  const std::string pcr = test::TempDir::read_file(std::string(KESTOVAR_TEST_DIR) +
                                                   "/controlfile/fixtures/mno_magnetic.pcr");
  const std::string text =
      test::replaced(pcr, "   0.5000000   0.5000000   0.5000000          Propagation Vector  1",
                     "   3.4e38   0.5000000   0.5000000          Propagation Vector  1");
  test::ReadJob job = test::read_job(text);
  EXPECT_EQ(job.stop(), check_line(89)) << job.screen_text();
  EXPECT_TRUE(job.shown(" => Propagation vector component (from -5 to 5) out of range: 0.3400E+39"))
      << job.screen_text();
}

// A codeword whose parameter is above the number of refined parameters stops with both.
TEST(InputMistakes, CodewordBeyondTheRefinedParametersStops) {
  const std::string pcr =
      test::replaced(test::example("pbso4_fit.pcr"), "      34    !Number", "      33    !Number");
  test::ReadJob job = test::read_job(pcr, test::example("pbso4_fit.dat"));
  EXPECT_EQ(job.stop(), " Codewords beyond the number of refined parameters");
  EXPECT_TRUE(
      job.shown(" => Codeword 341.00 (atom O3 of phase 1, value 4) uses parameter 34, but "
                "the control file refines 33 parameters"))
      << job.screen_text();
}

// A codeword on a coordinate that a site fixes is taken away; when no other codeword uses its
// parameter, the parameters above move down by one with their limits instead of leaving a hole.
TEST(InputMistakes, ParameterOfAFixedCoordinateIsNotAHole) {
  std::string pcr = test::example("pbso4_fit.pcr");
  pcr = test::replaced(pcr, "   0   5   1   0   0   0   0   0   0   0   1   0   0   0   0   0   0",
                       "   0   5   1   0   0   0   0   0   0   0   1   0   0   1   0   0   0");
  pcr = test::replaced(pcr, "      34    !Number", "      35    !Number");
  // Pb y on the mirror gets parameter 34; the B of O3 becomes parameter 35, limited.
  pcr = test::replaced(pcr, "              191.00     0.00   201.00",
                       "              191.00   341.00   201.00");
  pcr = test::replaced(pcr, "              311.00   321.00   331.00   341.00",
                       "              311.00   321.00   331.00   351.00");
  pcr += "  35   0.5000   2.5000\n";
  test::ReadJob job = test::read_job(pcr, test::example("pbso4_fit.dat"));
  ASSERT_EQ(job.stop(), "") << job.screen_text();
  ModelStore& store = job.store();
  EXPECT_EQ(store.settings().NPAR, 34);
  const Phase& ph = store.phase(1);
  const AtomSite& pb = store.job->atoms[static_cast<size_t>(ph.FirstAtom)];
  const AtomSite& o3 = store.job->atoms[static_cast<size_t>(ph.FirstAtom + 4)];
  EXPECT_EQ(pb.slot[2].ParNo, 0);
  EXPECT_EQ(o3.slot[4].ParNo, 34);
  EXPECT_EQ(store.job->limits.HasLimits[34], 1);
  EXPECT_FLOAT_EQ(store.job->limits.High[34], 2.5f);
  EXPECT_EQ(store.job->limits.HasLimits[35], 0);
  EXPECT_TRUE(
      job.shown(" => Parameter 34 moves no value under the constraints of symmetry: the "
                "parameters above it are numbered one lower"))
      << job.screen_text();
  // A hole of the user's own still stops the job.
  test::ReadJob hole = test::read_job(
      test::replaced(test::example("pbso4_fit.pcr"), "      34    !Number", "      35    !Number"),
      test::example("pbso4_fit.dat"));
  EXPECT_EQ(hole.stop(), " Hole(s) in the Normal Matrix");
}

}  // namespace
}  // namespace kestovar
