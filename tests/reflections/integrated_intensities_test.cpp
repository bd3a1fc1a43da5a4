// The integrated-intensity files of a phase: F and F^2 data, powder peak clusters with their
// multiplicities and Lorentz-polarisation factors, propagation vectors, the end of the list, the
// storage from the top of the reflection table, the failures with their lines; and a whole job
// on integrated intensities alone.
#include "reflections/integrated_intensities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "model/model_store.h"
#include "support/job_harness.h"
#include "symmetry/space_group.h"

namespace kestovar {
namespace {

// A cubic cell a = 5: Q = (h^2 + k^2 + l^2)/25.
IntensityFileInput cubic(float a = 5.0f) {
  // Builds the input shared by most tests here: the diagonal metric terms are all 1/a^2 and the
  // cross terms are zero, so Q = (h^2 + k^2 + l^2)/a^2; with a = 5, 1 1 1 gives Q = 3/25 = 0.12.
  // Tests change single fields (Jtyp, Iwg, kvec, Irf, phase) on top of it.
  IntensityFileInput in;
  const float r = 1.0f / (a * a);
  in.metric = {r, r, r, 0.0f, 0.0f, 0.0f};
  in.Laue = LAUE_M3M;
  in.Jtyp = 1;
  return in;
}

// Feeds the text to the reader one line per call; the callback returns false once getline fails,
// which is how the reader sees the end of the file. The stream outlives every call because
// read_intensity_file runs inside this scope.
IntensityFileResult read_text(const IntensityFileInput& in, const std::string& text) {
  std::istringstream s(text);
  return read_intensity_file(in, [&](std::string& line) { return !!std::getline(s, line); });
}

// Fortran-style record format, given as the second line of every file below: three 4-wide integers
// (h k l), two 10-wide reals, one 4-wide integer, then three more 10-wide reals that only the Irf
// = -4 test fills.
const char* kFormat = "(3I4,2F10.2,I4,3F10.4)\n";

TEST(IntegratedIntensities, SquaredStructureFactorsWithTheirSums) {
  IntensityFileInput in = cubic();
  in.RMub = 2.0f;
  const IntensityFileResult r = read_text(in, std::string("Title\n") + kFormat +
                                                  "1.5406 0 0\n"
                                                  "   1   0   0    100.00      5.00   0\n"
                                                  "   1   1   0      4.00      5.00   7\n"
                                                  "   1   1   1     49.00      0.00   3\n");
  ASSERT_EQ(r.failure, IntensityFileFailure::None);
  ASSERT_EQ(r.records.size(), 3u);
  // The five-character title comes back padded to 60 characters.
  EXPECT_EQ(r.title.size(), 60u);
  EXPECT_EQ(r.format, "(3I4,2F10.2,I4,3F10.4)");
  // Scale groups 0 and 7 become 1; a sigma of 0 becomes 0.001.
  EXPECT_EQ(r.records[0].ScaleGroup, 1);
  EXPECT_EQ(r.records[1].ScaleGroup, 1);
  EXPECT_EQ(r.records[2].ScaleGroup, 3);
  // Record 3 gives a sigma of 0.00, which is replaced by 0.001 before it enters the weighted sum
  // below.
  EXPECT_FLOAT_EQ(r.records[2].SigF2, 0.001f);
  // sin(theta)/lambda = sqrt(Q)/2 = sqrt(3)/10 for 1 1 1.
  EXPECT_NEAR(r.records[2].SinThL, std::sqrt(3.0) / 10.0, 1e-6);
  const ReflectionCode c = unpack_reflection_code(r.records[1].Code);
  EXPECT_EQ(c.phase, 1);
  EXPECT_EQ(c.wavelength, 1);
  EXPECT_EQ(c.h * 100 + c.k * 10 + c.l, 110);
  // Observations (F2 >= 2 sigma): 100 and 49, not 4.
  const IntegratedPhase& s = r.summary;
  EXPECT_EQ(s.Nobserv, 2);
  EXPECT_FLOAT_EQ(s.SumF2, 149.0f);
  // Each observation adds (F2/SigF2)^2: (100/5)^2 = 400 plus (49/0.001)^2, about 2.4e9; the 1e3
  // tolerance allows for float rounding at that size.
  EXPECT_NEAR(s.SumF2w, 400.0 + (49.0 / 0.001) * (49.0 / 0.001), 1e3);
  // SumF takes square roots of the observed F2: sqrt(100) + sqrt(49) = 10 + 7.
  EXPECT_FLOAT_EQ(s.SumF, 17.0f);
  EXPECT_FLOAT_EQ(s.Chi2Intens, 1.0f);
}

TEST(IntegratedIntensities, AmplitudesBecomeSquares) {
  IntensityFileInput in = cubic();
  // The header's second field is 1 here and 0 in the test above; the summary reports FFlag 1, and
  // the records are read as amplitudes.
  const IntensityFileResult r = read_text(in, std::string("F data\n") + kFormat +
                                                  "0.7107 1 1\n"
                                                  "   2   0   0      3.00      0.50   1\n"
                                                  "   2   2   0     -1.00      0.50   1\n");
  ASSERT_EQ(r.failure, IntensityFileFailure::None);
  EXPECT_FLOAT_EQ(r.records[0].F2obs, 9.0f);
  // The sigma is propagated as 2 F sigma(F): 2 x 3 x 0.5 = 3, while F2 = 3^2 = 9.
  EXPECT_FLOAT_EQ(r.records[0].SigF2, 3.0f);
  // A member of a cluster is neither converted nor summed.
  EXPECT_FLOAT_EQ(r.records[1].F2obs, -1.0f);
  EXPECT_FLOAT_EQ(r.records[1].SigF2, 0.5f);
  const IntegratedPhase& s = r.summary;
  EXPECT_EQ(s.FFlag, 1);
  EXPECT_EQ(s.Nobserv, 1);
  EXPECT_FLOAT_EQ(s.SumF, 3.0f);  // the sum of F
  EXPECT_FLOAT_EQ(s.SumF2, 9.0f);
  EXPECT_FLOAT_EQ(s.SumF2w, 81.0f / 9.0f);  // F2^2 / SigF2^2 (Iwg 0)
  // Maximum-likelihood weights: F2^2 / F2.
  in.Iwg = 1;
  EXPECT_FLOAT_EQ(
      read_text(in, std::string("F\n") + kFormat + "0.7 1 1\n   2   0   0      3.00 0.5")
          .summary.SumF2w,
      9.0f);
}

TEST(IntegratedIntensities, ListEndsAtZeroIndicesOrTheEnd) {
  // The 0 0 0 record ends the list, so the 1 1 0 after it is never read; a file with only its
  // three header lines gives no records and no failure.
  const IntensityFileResult r = read_text(cubic(), std::string("t\n") + kFormat +
                                                       "1.0 0 0\n"
                                                       "   1   0   0     10.00      1.00   1\n"
                                                       "   0   0   0      0.00      0.00   0\n"
                                                       "   1   1   0     10.00      1.00   1\n");
  ASSERT_EQ(r.failure, IntensityFileFailure::None);
  EXPECT_EQ(r.records.size(), 1u);
  EXPECT_EQ(read_text(cubic(), std::string("t\n") + kFormat + "1.0 0 0\n").records.size(), 0u);
}

// Powder peak clusters of an X-ray phase: the Laue multiplicity, the Lorentz factor
// 1/(2 sin^2 cos) at the file's wavelength and the monochromator polarisation
// 1 + c cos^2(2theta) (K not positive) or K cos^2(2theta) + 1 - K.
TEST(IntegratedIntensities, PowderClustersWithLorentzPolarisation) {
  // Runs once with K = 0, taking the 1 + c cos^2 branch with c = 0.8 from the fourth line, and
  // once with K = 0.6, taking K cos^2 + 1 - K.
  for (float K : {0.0f, 0.6f}) {
    IntensityFileInput in = cubic();
    in.Jtyp = 0;
    in.IntensityFactor = 4;
    const std::string k_text = K > 0.0f ? "0.6" : "0.0";
    const IntensityFileResult r =
        read_text(in, std::string("clusters\n") + kFormat + "1.5406 1 2\n0.8 " + k_text + "\n" +
                          "   1   1   0     -1.00      1.00   1\n"
                          "   2   0   0     80.00      4.00   2\n");
    ASSERT_EQ(r.failure, IntensityFileFailure::None) << r.error_line;
    const IntegratedPhase& s = r.summary;
    EXPECT_EQ(s.IntDataType, 2);
    EXPECT_EQ(s.FFlag, 0);  // powder intensities are intensities
    EXPECT_FLOAT_EQ(s.MonoCos2, 0.8f);
    EXPECT_EQ(s.Nobserv, 1);
    EXPECT_FLOAT_EQ(s.SumF2, 80.0f);
    EXPECT_EQ(r.records[0].Mult, 12);  // {110} in m-3m
    EXPECT_EQ(r.records[1].Mult, 6);   // {200}
    EXPECT_EQ(r.records[1].ScaleGroup, 2);
    // 2 0 0: sin^2 = (4/25)/4 * 1.5406^2.
    const double sin2 = 0.04 * 1.5406 * 1.5406, c2 = (1 - 2 * sin2) * (1 - 2 * sin2);
    const double L =
        1.0 / (2.0 * sin2 * std::sqrt(1.0 - sin2)) * (K > 0.0f ? 0.6 * c2 + 0.4 : 1.0 + 0.8 * c2);
    // CorrFactor is IntensityFactor 4 x multiplicity 6 x the Lorentz-polarisation value, checked
    // to a relative 1e-5.
    EXPECT_NEAR(r.records[1].CorrFactor, 4.0 * 6.0 * L, 1e-5 * 24.0 * L) << K;
  }
}

TEST(IntegratedIntensities, PropagationVectors) {
  IntensityFileInput in = cubic();
  in.kvec = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.5f}};
  // The format adds a fourth integer before the intensities: the propagation-vector number of each
  // record.
  const std::string head = std::string("mag\n") + "(4I4,2F10.2,I4)\n" + "1.9 0 2\n";
  // The second vector differs: the phase's vector is used and the number is reported.
  const IntensityFileResult r = read_text(in, head +
                                                  "2\n1 0.5 0.0 0.0\n2 0.0 0.0 0.4\n"
                                                  "   0   0   0   2     30.00      3.00   4\n"
                                                  "   1   0   0   1     20.00      2.00   2\n");
  ASSERT_EQ(r.failure, IntensityFileFailure::None);
  EXPECT_EQ(r.vector_differences, std::vector<int>{2});
  ASSERT_EQ(r.records.size(), 2u);
  // A satellite of 0 0 0 does not end the list; with vectors the code is the multiplicity.
  EXPECT_EQ(r.records[0].Ivk, 2);
  EXPECT_EQ(r.records[0].Mult, 4);
  EXPECT_EQ(r.records[0].ScaleGroup, 1);
  // Record 0 0 0 with vector 2 gives Q = 0.5^2/25 = 0.01, which comes from the phase's vector (0,
  // 0, 0.5); the file's 0.4 would give 0.0064. Record 1 0 0 with vector 1 gives (1 + 0.5)^2/25 =
  // 0.09.
  EXPECT_NEAR(r.records[0].Q, 0.25 / 25.0, 1e-7);
  EXPECT_NEAR(r.records[1].Q, 2.25 / 25.0, 1e-7);

  const IntensityFileResult wrong = read_text(in, head + "1\n1 0.5 0.0 0.0\n");
  EXPECT_EQ(wrong.failure, IntensityFileFailure::VectorCount);
  EXPECT_EQ(wrong.error_line, 4);
}

TEST(IntegratedIntensities, FailuresNameTheirLine) {
  const std::string ok3 = "1.0 0 0\n";
  const struct {
    std::string text;
    IntensityFileFailure failure;
    int line;
  } cases[] = {
      {"t\n", IntensityFileFailure::Read, 2},
      {"t\n(3I4,2F10.2\n" + ok3, IntensityFileFailure::Read, 2},
      {std::string("t\n") + kFormat + "1.0 zero 0\n", IntensityFileFailure::Read, 3},
      {std::string("t\n") + kFormat + "1.0 0\n", IntensityFileFailure::Read, 3},
      {std::string("t\n") + kFormat + ok3 + "   1   0   0     10.00      1.00   1\n   1   x",
       IntensityFileFailure::Read, 5},
      {std::string("t\n") + kFormat + ok3 + " 200   0   0     10.00      1.00   1\n",
       IntensityFileFailure::Read, 4},
      // A powder cluster that cannot be observed at the file's wavelength.
      {std::string("t\n") + kFormat + "4.0 0 2\n   9   9   9     10.00      1.00   1\n",
       IntensityFileFailure::BeyondLimit, 4},
  };
  for (const auto& c : cases) {
    const IntensityFileResult r = read_text(cubic(), c.text);
    EXPECT_EQ(r.failure, c.failure) << c.text;
    EXPECT_EQ(r.error_line, c.line) << c.text;
  }
}

TEST(IntegratedIntensities, StoredFromTheTopOfTheTable) {
  ReflectionList list;
  // Record i has h = i % 10, so the tenth record is 0 1 1 and does not end the list; these lines
  // stop after sigma.
  auto lines = [](int n) {
    std::string s = std::string("t\n") + kFormat + "1.0 0 0\n";
    for (int i = 1; i <= n; ++i) s += "   " + std::to_string(i % 10) + "   1   1     10.00  1.00\n";
    return s;
  };
  IntensityFileInput first = cubic();
  const IntensityFileResult a = read_text(first, lines(10));
  store_integrated(list, 1, a);
  IntensityFileInput second = cubic();
  second.phase = 3;
  // stored_before = 10 moves phase 3's first record below the ten records of phase 1.
  second.stored_before = 10;
  const IntensityFileResult b = read_text(second, lines(5));
  store_integrated(list, 3, b);
  EXPECT_EQ(list.first_integrated(1), 8000);
  EXPECT_EQ(list.first_integrated(3), 7990);
  EXPECT_EQ(list.NrefInt[1], 10);
  EXPECT_EQ(list.NrefInt[3], 5);
  EXPECT_EQ(list.total(), 15);
  // Reading order by decreasing record: 8000..7991, then 7990..7986.
  EXPECT_EQ(unpack_reflection_code(list.refl[8000].Code).h, 1);
  EXPECT_EQ(unpack_reflection_code(list.refl[7991].Code).h, 0);
  EXPECT_EQ(unpack_reflection_code(list.refl[7990].Code).phase, 3);
  EXPECT_EQ(unpack_reflection_code(list.refl[7986].Code).h, 5);
  // The slot below the last stored record stays empty.
  EXPECT_EQ(list.refl[7985].Code, 0);

  // Records may not reach those of the profile phases before.
  IntensityFileInput full = cubic();
  full.profile_before = IRS - 2;
  const IntensityFileResult over = read_text(full, lines(3));
  EXPECT_EQ(over.failure, IntensityFileFailure::TooMany);
  EXPECT_EQ(over.error_line, 6);
  EXPECT_EQ(over.records.size(), 2u);
}

TEST(IntegratedIntensities, FixedPartialStructureFactorAndFileValues) {
  IntensityFileInput in = cubic();
  // With Irf = -4 the three trailing reals of the record are kept: the first two as the fixed
  // partial structure factor, the third in FileValue.
  in.Irf = -4;
  const IntensityFileResult r =
      read_text(in, std::string("t\n") + kFormat +
                        "1.0 0 1\n   1   0   0     10.00      1.00   1    0.5000   -0.2500    "
                        "1.2000\n");
  ASSERT_EQ(r.failure, IntensityFileFailure::None);
  EXPECT_FLOAT_EQ(r.records[0].Apart, 0.5f);
  EXPECT_FLOAT_EQ(r.records[0].Bpart, -0.25f);
  EXPECT_FLOAT_EQ(r.records[0].FileValue[2], 1.2f);
}

// A job on integrated intensities alone reads its file into the table, with the listing of
// the header and the sums.
TEST(IntegratedIntensitiesJob, ReadIntoTheStore) {
  // A one-phase job file with the rock-salt cell; it names no pattern data, only the intensity
  // file that options supplies as job1.hkl.
  const std::string pcr =
      "COMM Integrated intensities\n"
      "!Job Npr Nph Nba Nex Nsc Nor Dum Iwg Ilo Ias Res Ste Nre Cry Uni Cor\n"
      "   1   5   1   0   0   0   0   0   0   0   0   0   0   0   1   0   0\n"
      "!Ipr Ppl Ioc Mat Pcr Ls1 Ls2 Ls3 Syo Prf Ins Rpa Sym Hkl Fou Sho Ana\n"
      "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      "!NCY  Eps  R_at  R_an  R_pr  R_gl     Thmin       Step       Thmax    PSD    Sent0\n"
      "  1  0.10  1.00  1.00  1.00  1.00    10.0000     0.0500    20.0000   0.000   0.000\n"
      "       0    !Number of refined parameters\n"
      "Rock salt\n"
      "   2   0   0 0.0 0.0 1.0   0   4   0   0   0       0.00   0   0   0\n"
      "F m 3 m\n"
      "Na   NA     0.00000  0.00000  0.00000  1.00000  1.00000   0   0   0\n"
      "               0.00     0.00     0.00     0.00     0.00\n"
      "Cl   CL     0.50000  0.50000  0.50000  1.00000  1.00000   0   0   0\n"
      "               0.00     0.00     0.00     0.00     0.00\n"
      "  0.1000E+01 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00 0.0000E+00\n"
      "      0.00      0.00      0.00      0.00      0.00      0.00\n"
      "    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000    0.0000\n"
      "      0.00      0.00      0.00      0.00      0.00      0.00      0.00\n"
      "   5.640000   5.640000   5.640000  90.000000  90.000000  90.000000\n"
      "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000\n"
      " 0.00000 0.00000 0.00000 0.00000 0.00000\n"
      "    0.00    0.00    0.00    0.00    0.00\n";
  // Neutron F2 data at 1.5 A for 1 1 1 and 2 0 0, read through the same format as the unit tests.
  const std::string hkl = std::string("NaCl neutron F2\n") + kFormat +
                          "1.5 0 0\n"
                          "   1   1   1     10.00      1.00   1\n"
                          "   2   0   0    400.00     10.00   1\n";
  test::JobOptions options;
  options.files = {{"job1.hkl", hkl}};
  // No pattern data file: a job on integrated intensities alone has no pattern.
  test::ReadJob job = test::read_job(pcr, "", options);
  ASSERT_EQ(job.stop(), "") << job.listing();
  const ReflectionList& list = job.reflections();
  EXPECT_EQ(list.NrefInt[1], 2);
  EXPECT_EQ(list.Nref[1], 0);
  // Records fill the table downward from the top, so 2 0 0, the second record, is at IRS - 1.
  EXPECT_FLOAT_EQ(list.refl[IRS - 1].F2obs, 400.0f);
  EXPECT_TRUE(job.listed(" => Header of the Integrated Intensity file:"));
  EXPECT_TRUE(job.listed(" -> Wavelength :   1.5000"));
  EXPECT_TRUE(job.listed(" -> Type of data:  F2 and Sig(F2) have been input"));
  // The listed factor is 0.0, so both records count as observed, unlike the 2-sigma cut of the
  // first test.
  EXPECT_TRUE(job.listed(" -> Reflections included only when F2> 0.0* sF2"));
  EXPECT_TRUE(job.listed(" -> Nobserv (I>n*sigma):      2"));
  // SumF = sqrt(10) + sqrt(400), about 23.2; SumF2 = 10 + 400; SumF2w = (10/1)^2 + (400/10)^2 =
  // 100 + 1600.
  EXPECT_TRUE(job.listed(" -> SumF:        23.2 SumF2:       410.0 SumF2w:      1700.0"));
}

}  // namespace
}  // namespace kestovar
