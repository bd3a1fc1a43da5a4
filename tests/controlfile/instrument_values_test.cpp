// The instrument values as the pattern calculation sees them, read from control-file headers
// in which every value has its own number: a value taken from a wrong slot, or forgotten,
// shows.
#include "controlfile/instrument_values.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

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

// The values of a header read up to the phases.
InstrumentValues read_values(const std::string& pcr) {
  std::string bac = "background\n";
  for (int i = 1; i <= 201; ++i) bac += " 100\n";
  test::ReadJob job =
      test::read_job(pcr, "", {.files = {{"job.bac", bac}}, .stage = test::ReadStage::Header});
  EXPECT_EQ(job.stop(), "");
  return instrument_values(job.settings());
}

const std::string kDoublet = " 1.540560 1.544390 -0.5 40.5 8.5 0.7998 0.12 30.5 0.91";
const std::string kCalc = "   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0";
const std::string kNoShifts = " 0 0 0 0 0 0 0 0 0\n";
const std::string kPoly = " 1 2 3 4 5 6\n 0 0 0 0 0 0";

// The values of the struct, in its order: the integers and flags, and the reals.
std::vector<int> integers(const InstrumentValues& v) {
  return {v.Job, v.Uni, v.Iwg, v.Wavelengths, v.SecondWidths, v.AsyMode, v.Ilo, v.Nba};
}
std::vector<float> reals(const InstrumentValues& v) {
  std::vector<float> r = {v.Lambda1, v.Lambda2, v.Ratio,       v.Zero,  v.Sycos,  v.Sysin,
                          v.Dtt1,    v.Dtt2,    v.TwoSinTheta, v.Wdt,   v.AsyLim, v.Cthm,
                          v.muR,     v.Rpolarz, v.PSD,         v.Sent0, v.Bkpos};
  r.insert(r.end(), v.Polynomial.begin(), v.Polynomial.end());
  r.insert(r.end(), v.DebyeAmplitude.begin(), v.DebyeAmplitude.end());
  r.insert(r.end(), v.DebyeDistance.begin(), v.DebyeDistance.end());
  r.insert(r.end(), {v.FileScale, v.FileAdditive, v.FileAbscissaScale, v.FileAbscissaShift, v.P0,
                     v.Cp, v.Tau});
  return r;
}

TEST(InstrumentValues, EveryValueOfATwoThetaHeader) {
  // Nph -1: the multi-term asymmetry; Iwg 1, Ilo 1; twelve background terms, the position
  // terms and the microabsorption line.
  const InstrumentValues v = read_values(
      header("   2   5  -1  -3   0   0   0   0   1   1   0   0   0   0   0   0   0", kDoublet,
             " 0.011 0 0.081 0 0.091 0 0.0 0 1\n 0.27 0 0.28 0 0.29 0\n" + kPoly +
                 "\n 7 8 9 10 11 12\n 0 0 0 0 0 0"));
  // Job, Uni, Iwg, Wavelengths, SecondWidths, AsyMode, Ilo, Nba.
  EXPECT_EQ(integers(v), (std::vector<int>{2, 0, 1, 2, 1, 1, 1, -3}));
  const std::vector<float> expected = {
      1.54056f, 1.54439f, 0.5f,                                           // wavelengths and ratio
      0.011f,   0.081f,   0.091f, 0,    0,    0,                          // position terms
      8.5f,     30.5f,                                                    // Wdt, AsyLim
      0.7998f,  0.12f,    0.91f,  0.3f, 0.4f,                             // intensity-factor terms
      40.5f,    1,        2,      3,    4,    5, 6, 7, 8, 9, 10, 11, 12,  // Bkpos, B0..B11
      0,        0,        0,      0,    0,    0,                          // Debye-like amplitudes
      0,        0,        0,      0,    0,    0,                          // and distances
      1,        0,        0,      0,  // file background transform
      0.27f,    0.28f,    0.29f};     // P0, Cp, Tau
  EXPECT_EQ(reals(v), expected);
}

TEST(InstrumentValues, BackgroundModels) {
  using Six = std::array<float, 6>;
  struct Case {
    const char* what;
    std::string job, globals;
    int nba;
    Six polynomial, amplitude, distance;
    std::array<float, 4> file;  // scale, additive, abscissa scale, abscissa shift
  };
  const Case cases[] = {
      {"Debye-like terms; a zero distance becomes 1",
       "   2   5   1  -1   0   0   0   0   0   0   0   0   0   0   0   0   0",
       kPoly + "\n 21 22 23 24 25 26\n 0 0 0 0 0 0\n 3.1 3.2 0 3.4 3.5 3.6\n 0 0 0 0 0 0",
       -1,
       {1, 2, 3, 4, 5, 6},
       {21, 22, 23, 24, 25, 26},
       {3.1f, 3.2f, 1, 3.4f, 3.5f, 3.6f},
       {1, 0, 0, 0}},
      {"a background file and its transform",
       "   2   5   1   1   0   0   0   0   0   0   0   0   0   0   0   0   0",
       " 2.5 7.5 0.001 -0.02\n 0 0 0 0",
       1,
       {},
       {},
       {},
       {2.5f, 7.5f, 0.001f, -0.02f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const InstrumentValues v = read_values(header(c.job, kDoublet, kNoShifts + c.globals));
    EXPECT_EQ(v.Nba, c.nba);
    EXPECT_EQ((Six{v.Polynomial[0], v.Polynomial[1], v.Polynomial[2], v.Polynomial[3],
                   v.Polynomial[4], v.Polynomial[5]}),
              c.polynomial);
    EXPECT_EQ(v.DebyeAmplitude, c.amplitude);
    EXPECT_EQ(v.DebyeDistance, c.distance);
    EXPECT_EQ((std::array<float, 4>{v.FileScale, v.FileAdditive, v.FileAbscissaScale,
                                    v.FileAbscissaShift}),
              c.file);
  }
}

TEST(InstrumentValues, TimeOfFlightAndWavelengths) {
  // Time of flight: the slots of Sycos, Sysin and the wavelength hold Dtt1, Dtt2 and the
  // detector value, and the three wavelength values are 1.
  const InstrumentValues t = read_values(header(
      "   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   1   0", " 1500.0 6.5 1",
      " 1.5 0 5000.0 0 2.5 0 0.95 0 0\n" + kPoly, "1000.0 10.0 3000.0 0 0"));
  EXPECT_EQ((std::array<float, 6>{t.Zero, t.Dtt1, t.Dtt2, t.TwoSinTheta, t.Sycos, t.Sysin}),
            (std::array<float, 6>{1.5f, 5000.0f, 2.5f, 0.95f, 0, 0}));
  EXPECT_EQ((std::array<float, 5>{t.Lambda1, t.Lambda2, t.Ratio, t.Bkpos, t.Wdt}),
            (std::array<float, 5>{1, 1, 1, 1500.0f, 6.5f}));
  EXPECT_EQ(t.Uni, 1);
  EXPECT_EQ(t.Wavelengths, 1);

  // 2theta: equal wavelengths, or a ratio that does not count, make one wavelength; a
  // negative ratio gives the second wavelength its own widths.
  struct Case {
    std::string instrument;
    int wavelengths;
    bool second_widths;
  };
  const Case cases[] = {
      {kDoublet, 2, true},
      {" 1.540560 1.540560 -0.5 40.5 8.5 0.7998 0.12 30.5 0.91", 1, true},
      {" 1.540560 1.544390 0.0 40.5 8.5 0.7998 0.12 30.5 0.91", 1, false},
      {" 1.540560 1.544390 0.5 40.5 8.5 0.7998 0.12 30.5 0.91", 2, false},
  };
  for (const Case& c : cases) {
    const InstrumentValues v = read_values(header(kCalc, c.instrument, kNoShifts + kPoly));
    EXPECT_EQ(v.Wavelengths, c.wavelengths) << c.instrument;
    EXPECT_EQ(v.SecondWidths, c.second_widths) << c.instrument;
  }
}

}  // namespace
}  // namespace kestovar
