// GSAS files of (X, Y, sigma) records as data-reduction programs write them: comment lines
// before the BANK line, logarithmic (SLOG) binning in microseconds, FXYE and FXY records; and
// the public POWGEN time-of-flight pattern read directly.
#include <gtest/gtest.h>

#include <cmath>

#include "data/gsas_data.h"
#include "data_reader_support.h"

namespace kestovar::test {
namespace {

// A short file in the layout of the public time-of-flight pattern: two heading lines, comments,
// a logarithmic binning with a relative step of 0.0004, one point without counts.
std::string slog_file() {
  std::string s =
      "Sample Run: 1 Vanadium Run: 2 Wavelength: 1.066 Angstrom\n"
      "Monitor: 1\n";
  for (int k = 0; k < 10; ++k) s += "# comment line " + std::to_string(k) + "\n";
  s += "BANK 2 5 5 SLOG       6776     6790  0.0004000 0 FXYE\n";
  s += "        6777.081541902         117.138863759           5.252800403            \n";
  s += "        6779.792374519         106.991265861           5.067815256            \n";
  s += "        6782.504291469           0.000000000         182.540000000            \n";
  s += "        6785.217293186         112.968170325           5.198095002            \n";
  s += "        6787.931380103         121.263499350           5.349521467            \n";
  return s;
}

TEST(GsasXye, LogarithmicBinningInMicroseconds) {
  DataReader r(12, -1);
  ASSERT_EQ(r.read(slog_file()), "");
  const Pattern& p = r.p();
  ASSERT_EQ(p.NPTS, 5);
  EXPECT_EQ(p.ConstantStep, 0);
  EXPECT_FLOAT_EQ(p.X[1], 6777.0815f);
  EXPECT_FLOAT_EQ(p.X[5], 6787.9314f);
  EXPECT_FLOAT_EQ(p.Thmin, p.X[1]);
  EXPECT_FLOAT_EQ(p.Thmax, p.X[5]);
  EXPECT_NEAR(p.Step, (6787.931380103 - 6777.081541902) / 4, 1e-3);
  EXPECT_FLOAT_EQ(p.Yobs[1], 117.13886f);
  EXPECT_NEAR(p.Variance[1], 5.252800403 * 5.252800403, 1e-3);
  // A point without counts keeps them and its sigma.
  EXPECT_FLOAT_EQ(p.Yobs[3], 0.0f);
  EXPECT_NEAR(p.Variance[3], 182.54 * 182.54, 1e-1);
  EXPECT_EQ(p.Ncount[4], 1);
  const double cnorm =
      (5.252800403 * 5.252800403 / 117.138863759 + 5.067815256 * 5.067815256 / 106.991265861 +
       182.54 * 182.54 / 0.001 + 5.198095002 * 5.198095002 / 112.968170325 +
       5.349521467 * 5.349521467 / 121.263499350) /
      5;
  EXPECT_NEAR(p.Cnorm, cnorm, 1e-5 * cnorm);
  const std::string out = r.listing();
  EXPECT_NE(out.find("    # comment line 9\n    BANK 2 5 5 SLOG"), std::string::npos);
  EXPECT_NE(out.find(" -> BINTYP          : SLOG    \n"), std::string::npos);
  EXPECT_NE(out.find(" -> DATTYP          : FXYE    \n"
                     " => FXYE records: X, Y, sigma(Y) in free format\n"),
            std::string::npos);
}

// A heading that says the counts were multiplied by the bin widths: they, and their sigmas,
// are divided by them.
TEST(GsasXye, CountsPerBinBecomeCountsPerMicrosecond) {
  std::string file = slog_file();
  file = file.replace(file.find("# comment line 3"), 16, "# with Y multiplied by the bin widths.");
  DataReader r(12, -1);
  ASSERT_EQ(r.read(file), "");
  const Pattern& p = r.p();
  const double w1 = 6779.792374519 - 6777.081541902, w5 = 6787.931380103 - 6785.217293186;
  EXPECT_NEAR(p.Yobs[1], 117.138863759 / w1, 1e-4);
  EXPECT_NEAR(p.Variance[1], (5.252800403 / w1) * (5.252800403 / w1), 1e-4);
  EXPECT_NEAR(p.Yobs[5], 121.263499350 / w5, 1e-4);
  EXPECT_FLOAT_EQ(p.X[5], 6787.9314f);
  EXPECT_NE(r.listing().find(" => Y and sigma are divided by the bin widths"), std::string::npos);
}

TEST(GsasXye, ConstantStepInCentidegreesAndRecordsWithoutSigma) {
  DataReader r(12);
  ASSERT_EQ(r.read("t\nBANK 1 3 3 CONST 1000 5 0 0 FXY\n1000 50\n1005 60\n1010 0\n"), "");
  const Pattern& p = r.p();
  ASSERT_EQ(p.NPTS, 3);
  EXPECT_EQ(p.ConstantStep, 1);
  EXPECT_FLOAT_EQ(p.Thmin, 10.0f);
  EXPECT_FLOAT_EQ(p.Step, 0.05f);
  EXPECT_FLOAT_EQ(p.X[3], 10.1f);
  EXPECT_FLOAT_EQ(p.Variance[2], 60.0f);
  EXPECT_FLOAT_EQ(p.Variance[3], 1.0f);  // no counts: variance 1
}

TEST(GsasXye, StopsOnBadRecords) {
  const struct {
    std::string file;
    const char* stop;
  } cases[] = {
      // Abscissas that do not increase.
      {"t\nBANK 1 3 3 SLOG 100 200 0.01 0 FXYE\n100 1 1\n102 1 1\n101 1 1\n", DATA_READ_ERROR_TEXT},
      {"t\nBANK 1 3 3 SLOG 100 200 0.01 0 FXYE\n100 1 1\n102 x 1\n", DATA_READ_ERROR_TEXT},
      {"t\nBANK 1 3 3 SLOG 100 200 0.01 0 FXYE\n100 1 1\n102 1 1\n", DATA_EOF_TEXT},
      // Seven heading lines that are not comments, then the BANK line: not found.
      {"1\n2\n3\n# c\n4\n5\n6\n7\nBANK 1 1 1 SLOG 100 200 0.01 0 FXYE\n100 1 1\n",
       GSAS_NO_BANK_TEXT},
  };
  for (const auto& c : cases) {
    DataReader r(12, -1);
    EXPECT_EQ(r.read(c.file), trimmed(c.stop)) << c.file;
  }
}

TEST(GsasXye, PublicTimeOfFlightPattern) {
  if (shared_data_dir().empty())
    GTEST_SKIP() << "public data directory " << KESTOVAR_SHARED_DATA << " is absent";
  DataReader r(12, -1);
  ASSERT_EQ(r.read(public_data("PG3_22048.gsa")), "");
  const Pattern& p = r.p();
  ASSERT_EQ(p.NPTS, 6825);
  EXPECT_EQ(p.ConstantStep, 0);
  EXPECT_NEAR(p.X[1], 6777.0815, 1e-3);
  EXPECT_NEAR(p.X[6825], 103815.5135, 1e-2);
  // Logarithmic binning: t(i+1)/t(i) - 1 = 0.0004 except for the last, clipped bin.
  for (int i = 1; i < 6824; ++i) ASSERT_NEAR(p.X[i + 1] / p.X[i] - 1.0, 4e-4, 2e-7) << i;
  // The file holds counts per bin ("with Y multiplied by the bin widths"): counts per
  // microsecond times the bin width give them back.
  int zero = 0, inside = 0;
  double hi = 0.0;
  for (int i = 1; i <= p.NPTS; ++i) {
    ASSERT_GT(p.Variance[i], 0.0f) << i;
    const double w = i < p.NPTS ? p.X[i + 1] - p.X[i] : p.X[i] - p.X[i - 1];
    if (p.Yobs[i] == 0.0f) zero = i;
    hi = std::max(hi, p.Yobs[i] * w);
    inside += p.X[i] >= 11000.0f && p.X[i] <= 100000.0f;
  }
  ASSERT_GT(zero, 1);
  const double wz = p.X[zero + 1] - p.X[zero];
  EXPECT_NEAR(p.X[zero], 102863.47, 1e-2);
  EXPECT_NEAR(std::sqrt(p.Variance[zero]) * wz, 182.54, 0.05);
  EXPECT_NEAR(hi, 17815.65, 5.0);
  EXPECT_EQ(inside, 5519);
  EXPECT_NE(r.listing().find(" => Y and sigma are divided by the bin widths"), std::string::npos);
}

}  // namespace
}  // namespace kestovar::test
