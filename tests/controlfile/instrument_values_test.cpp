// The instrument values as the pattern calculation sees them, read from control-file headers
// in which every value has its own number: a value taken from a wrong slot shows.
#include "controlfile/instrument_values.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/job_harness.h"

namespace kestovar {
namespace {

// A pattern-calculation header (10 to 20 degrees, or 1000 to 3000 microseconds, in 201
// points) with the given job line, instrument line, global lines and cycle-line range.
std::string header(const std::string& job, const std::string& instrument,
                   const std::string& globals,
                   const std::string& range = "10.0 0.05 20.0 0.3 0.4") {
  return "COMM instrument values\n" + job + "\n" +
         "   0   0   1   0   1   0   0   0   0   1   0   0   0   0   0   0   0\n" + instrument +
         "\n   1 0.20 1.00 1.00 1.00 1.00 " + range + "\n   0\n" + globals + "\n";
}

const std::string kTwoTheta = " 1.540560 1.544390 -0.5 40.5 8.5 0.7998 0.12 30.5 0.91";

TEST(InstrumentValues, TwoThetaPositionAndInstrumentTerms) {
  // Nph -1 selects the multi-term asymmetry; Iwg 1, Ilo 1; twelve background terms and the
  // microabsorption line.
  test::ReadJob job = test::read_job(
      header("   2   5  -1  -3   0   0   0   0   1   1   0   0   0   0   0   0   0", kTwoTheta,
             " 0.011 0 0.081 0 0.091 0 0.0 0 1\n 0.27 0 0.28 0 0.29 0\n"
             " 1 2 3 4 5 6\n 0 0 0 0 0 0\n 7 8 9 10 11 12\n 0 0 0 0 0 0"),
      "", {.stage = test::ReadStage::Header});
  ASSERT_EQ(job.stop(), "");
  const InstrumentValues v = instrument_values(job.settings());
  EXPECT_EQ(v.Job, 2);
  EXPECT_EQ(v.Uni, 0);
  EXPECT_EQ(v.Iwg, 1);
  EXPECT_FLOAT_EQ(v.Lambda1, 1.54056f);
  EXPECT_FLOAT_EQ(v.Lambda2, 1.54439f);
  EXPECT_FLOAT_EQ(v.Ratio, 0.5f);
  EXPECT_EQ(v.Wavelengths, 2);
  EXPECT_TRUE(v.SecondWidths);
  EXPECT_FLOAT_EQ(v.Zero, 0.011f);
  EXPECT_FLOAT_EQ(v.Sycos, 0.081f);
  EXPECT_FLOAT_EQ(v.Sysin, 0.091f);
  EXPECT_FLOAT_EQ(v.Dtt1, 0.0f);
  EXPECT_FLOAT_EQ(v.Wdt, 8.5f);
  EXPECT_FLOAT_EQ(v.AsyLim, 30.5f);
  EXPECT_EQ(v.AsyMode, 1);
  EXPECT_EQ(v.Ilo, 1);
  EXPECT_FLOAT_EQ(v.Cthm, 0.7998f);
  EXPECT_FLOAT_EQ(v.muR, 0.12f);
  EXPECT_FLOAT_EQ(v.Rpolarz, 0.91f);
  EXPECT_FLOAT_EQ(v.PSD, 0.3f);
  EXPECT_FLOAT_EQ(v.Sent0, 0.4f);
  EXPECT_EQ(v.Nba, -3);
  EXPECT_FLOAT_EQ(v.Bkpos, 40.5f);
  for (size_t k = 0; k < 12; ++k) EXPECT_FLOAT_EQ(v.Polynomial[k], k + 1.0f) << "B" << k;
  EXPECT_FLOAT_EQ(v.P0, 0.27f);
  EXPECT_FLOAT_EQ(v.Cp, 0.28f);
  EXPECT_FLOAT_EQ(v.Tau, 0.29f);
  // A background that is not read from a file keeps the identity transform.
  EXPECT_FLOAT_EQ(v.FileScale, 1.0f);
  EXPECT_FLOAT_EQ(v.FileAdditive, 0.0f);
}

TEST(InstrumentValues, BackgroundModels) {
  struct Case {
    const char* what;
    std::string job, background;
    int nba;
    std::array<float, 6> amplitude, distance;
    std::array<float, 4> file;  // scale, additive, abscissa scale, abscissa shift
  };
  const Case cases[] = {
      {"Debye-like terms; a zero distance becomes 1",
       "   2   5   1  -1   0   0   0   0   0   0   0   0   0   0   0   0   0",
       " 1 2 3 4 5 6\n 0 0 0 0 0 0\n 21 22 23 24 25 26\n 0 0 0 0 0 0\n"
       " 3.1 3.2 0 3.4 3.5 3.6\n 0 0 0 0 0 0",
       -1,
       {21, 22, 23, 24, 25, 26},
       {3.1f, 3.2f, 1.0f, 3.4f, 3.5f, 3.6f},
       {1, 0, 0, 0}},
      {"background file with its transform",
       "   2   5   1   1   0   0   0   0   0   0   0   0   0   0   0   0   0",
       " 2.5 7.5 0.001 -0.02\n 0 0 0 0",
       1,
       {},
       {},
       {2.5f, 7.5f, 0.001f, -0.02f}},
  };
  std::string bac = "background\n";
  for (int i = 1; i <= 201; ++i) bac += " 100\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ReadJob job =
        test::read_job(header(c.job, kTwoTheta, " 0 0 0 0 0 0 0 0 0\n" + c.background), "",
                       {.files = {{"job.bac", bac}}, .stage = test::ReadStage::Header});
    ASSERT_EQ(job.stop(), "");
    const InstrumentValues v = instrument_values(job.settings());
    EXPECT_EQ(v.Nba, c.nba);
    for (size_t k = 0; k < 6; ++k) {
      EXPECT_FLOAT_EQ(v.DebyeAmplitude[k], c.amplitude[k]) << k;
      EXPECT_FLOAT_EQ(v.DebyeDistance[k], c.distance[k]) << k;
    }
    EXPECT_FLOAT_EQ(v.FileScale, c.file[0]);
    EXPECT_FLOAT_EQ(v.FileAdditive, c.file[1]);
    EXPECT_FLOAT_EQ(v.FileAbscissaScale, c.file[2]);
    EXPECT_FLOAT_EQ(v.FileAbscissaShift, c.file[3]);
  }
}

TEST(InstrumentValues, TimeOfFlightAndSingleWavelength) {
  // Time of flight: the slots of Sycos, Sysin and the wavelength hold Dtt1, Dtt2 and the
  // detector value, and the wavelengths are 1.
  test::ReadJob tof = test::read_job(
      header("   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   1   0",
             " 1500.0 6.5 1", " 1.5 0 5000.0 0 2.5 0 0.95 0 0\n 1 0 0 0 0 0\n 0 0 0 0 0 0",
             "1000.0 10.0 3000.0 0 0"),
      "", {.stage = test::ReadStage::Header});
  ASSERT_EQ(tof.stop(), "");
  const InstrumentValues t = instrument_values(tof.settings());
  EXPECT_EQ(t.Uni, 1);
  EXPECT_FLOAT_EQ(t.Zero, 1.5f);
  EXPECT_FLOAT_EQ(t.Dtt1, 5000.0f);
  EXPECT_FLOAT_EQ(t.Dtt2, 2.5f);
  EXPECT_FLOAT_EQ(t.TwoSinTheta, 0.95f);
  EXPECT_FLOAT_EQ(t.Sycos, 0.0f);
  EXPECT_FLOAT_EQ(t.Sysin, 0.0f);
  EXPECT_FLOAT_EQ(t.Lambda1, 1.0f);
  EXPECT_EQ(t.Wavelengths, 1);
  EXPECT_FLOAT_EQ(t.Bkpos, 1500.0f);
  EXPECT_FLOAT_EQ(t.Wdt, 6.5f);

  // 2theta data with equal wavelengths, or a negligible ratio, have one wavelength.
  for (const char* instrument :
       {" 1.5406 1.5406 0.5 40 8 0 0 30 0", " 1.5406 1.5444 0.0 40 8 0 0 30 0"}) {
    test::ReadJob one = test::read_job(
        header("   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0", instrument,
               " 0 0 0 0 0 0 0 0 0\n 1 0 0 0 0 0\n 0 0 0 0 0 0"),
        "", {.stage = test::ReadStage::Header});
    ASSERT_EQ(one.stop(), "") << instrument;
    const InstrumentValues v = instrument_values(one.settings());
    EXPECT_EQ(v.Wavelengths, 1) << instrument;
    EXPECT_FALSE(v.SecondWidths) << instrument;
    EXPECT_EQ(v.AsyMode, 0) << instrument;
  }
}

}  // namespace
}  // namespace kestovar
