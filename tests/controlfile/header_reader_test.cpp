// The control-file header and pattern section.
#include "controlfile/header_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/messages.h"
#include "data/pattern_data.h"
#include "run/control_file.h"
#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

// A pattern-calculation header (no data file needed), with lines that tests replace.
struct Header {
  // The reader drops the first four characters of the title line and pads the rest, so the first
  // test expects " Test header " and a 66-character Title.
  std::string title = "COMM Test header";
  // Seventeen job-line fields; these tests use field 1 as the job type, 2 as Npr, 3 as Nph, 4 as
  // Nba, 5 as Nex, 6 as Nsc, 8 as Dum, 12 as Cry, 15 for the Montecarlo search and 17 as Cor.
  std::string job = "   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0";
  std::string flags = "   0   0   1   0   1   0   0   0   0   1   0   0   0   0   0   0   0";
  std::string instrument = " 1.540560 1.544390 0.5000 40.000 8.0000 0.7998 0.0000 40.00 0.0000";
  // Fields seven to nine are start, step and end of the calculated pattern: (20 - 10) / 0.05 + 1
  // gives the 201 points the first test expects.
  std::string cycle = "   1 0.20 1.00 1.00 1.00 1.00 10.0000 0.0500 20.0000 0.000 0.000";
  // Inserted verbatim between the cycle line and the parameter count, so each entry must carry its
  // own trailing newline.
  std::string extra;  // background points, excluded regions, scattering entries
  std::string npar = "   0";
  std::string globals = "  0.0 0.0 0.0 0.0 0.0 0.0 0.0 0.0 0";
  // One row of six background values and one row of their codes; the first test finds these values
  // in Global[2] to Global[7].
  std::string background = "  1 2 3 4 5 6\n 0 0 0 0 0 0";
  std::string tail;

  // Lines left empty are omitted entirely rather than written blank, so a test can model a header
  // that has no instrument, global or background line.
  std::string text() const {
    std::string t = title + "\n!Job Npr ...\n" + job + "\n! flags\n" + flags + "\n";
    if (!instrument.empty()) t += instrument + "\n";
    t += cycle + "\n" + extra + npar + "\n";
    if (!globals.empty()) t += globals + "\n";
    if (!background.empty()) t += background + "\n";
    return t + tail;
  }
};

class HeaderTest : public ::testing::Test {
 protected:
  // One harness per fixture; tests that read several headers call renew() between reads so that
  // settings do not carry over.
  test::ReadJob job;

  // Reads the header section of `h`; returns the stop text, "" when it was read.
  std::string read(const Header& h) {
    job.control_file(h.text());
    return job.read(test::ReadStage::Header);
  }
  // Reads a header whose job line asks (Cor = `cor`) for the correction file `name`.
  std::string read_with_corrections(const char* name, const char* content, int cor) {
    // The correction file must exist before the header is read, because the reader opens it while
    // reading the job line.
    job.write(name, content);
    Header h;
    // Only the seventeenth field differs from the default job line.
    h.job =
        "   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   " + std::to_string(cor);
    return read(h);
  }
  std::string listing() { return job.listing(); }
  std::string summary() { return job.summary(); }
  RunSettings& s() { return job.settings(); }
};

TEST_F(HeaderTest, PatternCalculationBuildsItsAbscissas) {
  Header h;
  ASSERT_EQ(read(h), "");
  const Pattern& p = job->pattern();
  EXPECT_EQ(p.NPTS, 201);
  EXPECT_FLOAT_EQ(p.X[1], 10.0f);
  EXPECT_FLOAT_EQ(p.X[201], 20.0f);
  // The abscissa array holds one more step past NPTS, 20 + 0.05.
  EXPECT_NEAR(p.X[202], 20.05f, 1e-4);
  EXPECT_EQ(s().Title.substr(0, 13), " Test header ");
  EXPECT_EQ(s().Title.size(), 66u);
  EXPECT_EQ(s().Npr, 6);  // internal value
  EXPECT_FLOAT_EQ(s().Global[2].value, 1.0f);
  EXPECT_FLOAT_EQ(s().Global[7].value, 6.0f);
  EXPECT_FLOAT_EQ(s().Global[22].value, 1.0f);
  test::expect_golden(listing(), "controlfile/golden/header_calc.out");
  test::expect_golden(summary(), "controlfile/golden/header_calc.sum");
}

TEST_F(HeaderTest, JobLineAdjustments) {
  Header h;
  // Nph -2 selects the 1982 asymmetry correction; Npr 10 is taken as 9; Dum 3.
  h.job = "   2  10  -2   0   0   0   0   3   0   0   0   0   0   0   0   0   0";
  // Nph -2 becomes two phases and AsyMode 1; Dum 3 gives a DumFactor of 1.
  ASSERT_EQ(read(h), "");
  EXPECT_EQ(s().Nph, 2);
  EXPECT_EQ(s().AsyMode, 1);
  EXPECT_EQ(s().Npr, 10);
  EXPECT_FLOAT_EQ(s().DumFactor, 1.0f);
  EXPECT_NE(listing().find(" => Asymmetry correction as in J.Appl.Cryst. 15,615(1982)"),
            std::string::npos);
  EXPECT_NE(listing().find(" => T.O.F Profile Function #1 "), std::string::npos);
}

TEST_F(HeaderTest, IntegratedIntensitiesIgnorePatternFlags) {
  Header h;
  h.job = "   2   7   1   5   3   0   0   2   0   0   0   1   3   0   1   0   0";
  // A nonzero Cry (field 12) needs Npr 7, as the Stops case shows; the pattern flags Nba, Nex and
  // Dum given here are then reset to zero, and Npr becomes 1.
  h.instrument.clear();  // no instrument line with Cry not 0
  h.globals.clear();
  h.background.clear();
  ASSERT_EQ(read(h), "");
  EXPECT_EQ(s().Nba, 0);
  EXPECT_EQ(s().Nex, 0);
  EXPECT_EQ(s().Res, 0);
  EXPECT_EQ(s().Ste, 0);
  EXPECT_EQ(s().Dum, 0);
  EXPECT_EQ(s().Npr, 1);
  EXPECT_FLOAT_EQ(s().Ratio, 0.0f);
  EXPECT_FLOAT_EQ(s().Lambda1, 0.0f);
}

TEST_F(HeaderTest, BackgroundPointsExcludedRegionsAndNegativeRatio) {
  Header h;
  // Nba -4 reads four background points as value and intensity pairs, then Nex 2 reads two
  // excluded regions; the "!c" line between them is skipped as a comment.
  h.job = "   2   5   1  -4   2   0   0   0   0   0   0   0   0   0   0   0   0";
  // A negative third field is stored as Ratio 0.5 with RatioNegative set, which also announces
  // separate U,V,W for the second wavelength.
  h.instrument = " 1.540560 1.544390 -0.5 40.000 8.0000 0.7998 0.0000 40.00 0.0000";
  h.extra = " 10.0 100.0\n 12.0 110\n!c\n 15 90\n 20 80\n 0 10.5\n 18.5 19\n";
  // Background points replace the polynomial rows, so no background line follows.
  h.background.clear();
  ASSERT_EQ(read(h), "");
  EXPECT_EQ(s().Nba, 4);
  EXPECT_EQ(s().NbaSign, -1);
  EXPECT_FLOAT_EQ(s().BackInt[2], 110.0f);
  EXPECT_FLOAT_EQ(s().ExclHigh[2], 19.0f);
  EXPECT_FLOAT_EQ(s().Ratio, 0.5f);
  EXPECT_EQ(s().RatioNegative, 1);
  const std::string out = listing();
  EXPECT_NE(out.find(" => Background interpolated by cubic splines between the    4 points given"),
            std::string::npos);
  EXPECT_NE(out.find("       15.00       90.00\n"), std::string::npos);
  EXPECT_NE(out.find("     18.5000     19.0000\n"), std::string::npos);
  EXPECT_NE(out.find(" => Different U,V,W parameters for Lambda(2) will be read"),
            std::string::npos);
}

TEST_F(HeaderTest, FourierWindowAndPolynomialModels) {
  Header h;
  // Nba -2 reads a single Fourier-filter window in place of the polynomial rows.
  h.job = "   2   5   1  -2   0   0   0   0   0   0   0   0   0   0   0   0   0";
  h.background = "  5.5";
  ASSERT_EQ(read(h), "");
  EXPECT_FLOAT_EQ(s().FourierWindow, 5.5f);
  EXPECT_EQ(s().Ppl, 2);
  EXPECT_NE(summary().find(" => Window for Fourier filtering :    5.50"), std::string::npos);

  Header d;
  d.job = "   2   5   1  -1   0   0   0   0   0   0   0   0   0   0   0   0   0";
  // With Nba -1, three value and code pairs follow; the second value row lands in Global[10] to
  // Global[15], and the third starts at Global[16].
  d.background =
      " 1 2 3 4 5 6\n 0 0 0 0 0 0\n 7 8 9 10 11 12\n 0 0 0 0 0 0\n 0 2 0 0 0 0\n 0 0 0 0 0 0";
  // Renew before the second read so the earlier Fourier settings do not leak into this model.
  job.renew();
  ASSERT_EQ(read(d), "");
  EXPECT_FLOAT_EQ(s().Global[15].value, 12.0f);
  EXPECT_FLOAT_EQ(s().Global[16].value, 1.0f);  // distances below 1E-5 become 1
  EXPECT_FLOAT_EQ(s().Global[17].value, 2.0f);
}

TEST_F(HeaderTest, BackgroundFileIsReadForAPatternCalculationToo) {
  std::string bac = "background\n";
  // 201 values, ten per record, to match the 201 points of the calculated pattern.
  for (int i = 1; i <= 201; ++i) bac += " " + std::to_string(i) + (i % 10 == 0 ? "\n" : "");
  job.write("job.bac", bac + "\n");
  Header h;
  h.job = "   2   5   1   1   0   0   0   0   0   0   0   0   0   0   0   0   0";
  // With Nba 1, the first value of this line goes to Global[22], which is 1 in the default header.
  h.background = " 2.0 0.0 0.0 0.0\n 0 0 0 0";
  ASSERT_EQ(read(h), "");
  EXPECT_FLOAT_EQ(s().Global[22].value, 2.0f);
  EXPECT_FLOAT_EQ(job->pattern().BackRead[1], 1.0f);
  EXPECT_FLOAT_EQ(job->pattern().BackRead[201], 201.0f);
}

TEST_F(HeaderTest, RefinedWavelength) {
  Header h;
  // Job 0 expects a data file, which this folder lacks.
  h.job = "   0   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0";
  // The seventh value is the wavelength and the eighth its codeword; a nonzero code gives the
  // "refined" message, and both Lambda1 and Lambda2 take the value.
  h.globals = "  0.0 0.0 0.0 0.0 0.0 0.0 1.5410 11.0 0";
  h.npar = "  1";
  // No data file: the reading stops at the data, after the global lines.
  EXPECT_NE(read(h), "");
  EXPECT_FLOAT_EQ(s().Lambda1, 1.541f);
  EXPECT_FLOAT_EQ(s().Lambda2, 1.541f);
  EXPECT_NE(summary().find(" => Wavelength is refined"), std::string::npos);
}

TEST_F(HeaderTest, ScatteringEntries) {
  Header h;
  // Nsc 2 reads two scattering entries; the labels are padded to four characters.
  h.job = "   3   5   1   0   0   2   0   0   0   0   0   0   0   0   0   0   0";
  h.extra = "Va   -0.0382  0.0  0\nFe 0.954 0 0\n";
  ASSERT_EQ(read(h), "");
  EXPECT_EQ(s().Scatter[1].label, "Va  ");
  EXPECT_FLOAT_EQ(s().Scatter[1].v1, -0.0382f);
  EXPECT_FLOAT_EQ(s().Scatter[2].v1, 0.954f);

  Header x;  // X-ray: a table of points for negative Nsc, kind-0 labels in lower case
  x.job = "   2   5   1   0   0  -1   0   0   0   0   0   0   0   0   0   0   0";
  // Lines are read as points of the table until one begins with -100; the kind in the last field
  // here is 1, so "CU" keeps its case.
  x.extra = "CU  0.1 3.2 1\n 0.0 29.0\n 0.5 12.0\n -100 0\n";
  job.renew();
  ASSERT_EQ(read(x), "");
  EXPECT_EQ(s().Scatter[1].npoints, 2);
  EXPECT_FLOAT_EQ(s().Scatter[1].f[2], 12.0f);
  EXPECT_FLOAT_EQ(s().Scatter[1].v2, 3.2f);

  Header c;  // X-ray coefficients on one line
  c.job = "   2   5   1   0   0   1   0   0   0   0   0   0   0   0   0   0   0";
  // With kind 0, the next line holds nine coefficients, and the label is lowered to "xx".
  c.extra = "XX  0.0 0.0 0\n 1 2 3 4 5 6 7 8 9\n";
  job.renew();
  ASSERT_EQ(read(c), "");
  EXPECT_EQ(s().Scatter[1].label, "xx  ");
  EXPECT_TRUE(s().Scatter[1].has_coefficients);
  EXPECT_FLOAT_EQ(s().Scatter[1].coeff[9], 9.0f);
}

TEST_F(HeaderTest, RpaHeaderAndSymFile) {
  Header h;
  // Setting flags 12 and 13 opens the RPA and SYM files while the header is read.
  h.flags = "   0   0   1   0   1   0   0   0   0   1   0   1   1   0   0   0   0";
  ASSERT_EQ(read(h), "");
  // Closing the units flushes them so the file contents can be read back below.
  job->files.close(unit::RPA);
  job->files.close(unit::SYM);
  std::string rpa = job.file("job.rpa");
  EXPECT_EQ(rpa.substr(0, 5), "TITL ");
  EXPECT_NE(rpa.find("\nFILES => PCR-file : job\n"), std::string::npos);
  EXPECT_NE(rpa.find("\nGLB1     1       0       0       0       0   \n"), std::string::npos);
  EXPECT_NE(rpa.find("\nGLB1     2       5       0       0       0       0   \n"),
            std::string::npos);
  EXPECT_NE(rpa.find("\nOUT2    0     1     1     0     0     0     0  \n"), std::string::npos);
  std::string sym = job.file("job.sym");
  // The title, padded to 71 characters, is followed by one line of values.
  EXPECT_EQ(sym, "  Test header" + std::string(58, ' ') + "\n    0  3.5000\n");
}

TEST_F(HeaderTest, CyclicModeOverridesOutputFlags) {
  Header h;
  h.flags = "   1   1   1   1   0   1   1   1   1   1   0   0   1   1   1   0   1";
  // Set before reading so that the reader overrides whatever the flags line asks for.
  job->run.CyclicMode = 1;
  ASSERT_EQ(read(h), "");
  EXPECT_EQ(s().Pcr, 1);
  EXPECT_EQ(s().Sho, 1);
  EXPECT_EQ(s().Rpa, 1);
  EXPECT_EQ(s().Ipr + s().Ppl + s().Ioc + s().Mat + s().Ls1 + s().Ls2 + s().Ls3 + s().Syo +
                s().Prf + s().Sym + s().Hkl + s().Fou + s().Ana,
            0);
}

TEST_F(HeaderTest, Stops) {
  struct Case {
    const char* job;
    const char* stop;
  };
  const Case cases[] = {
      {"   4   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0", " Invalid JOBTYP"},
      {"   2   5   1 101   0   0   0   0   0   0   0   0   0   0   0   0   0",
       " Too many background points"},
      {"   2   5   1   0  31   0   0   0   0   0   0   0   0   0   0   0   0",
       " Too many excluded regions"},
      {"   2   5   1   0   0   0   0   0   0   0   0   1   0   0   0   0   0",
       "        NPROF must be equal to 7!"},
      {"   2   5   1   0   0   0   0   0   0   0   0   0   0   0   2   0   0",
       "Montecarlo search for 0 parameters???"},
      {"   2   5   1   0   0  17   0   0   0   0   0   0   0   0   0   0   0",
       " Too many chemical species"},
      {"   2   5  -9   0   0   0   0   0   0   0   0   0   0   0   0   0   0", " Too many phases"},
  };
  // Every case starts from a fresh job, because a stopped read leaves partial state.
  for (const Case& c : cases) {
    job.renew();
    Header h;
    h.job = c.job;
    EXPECT_EQ(read(h), c.stop) << c.job;
  }
  Header big;
  // 0 to 40 in steps of 0.001 is 40001 points, above the 32000 limit.
  big.cycle = "   1 0.20 1.00 1.00 1.00 1.00 0.0000 0.0010 40.0000 0.000 0.000";
  job.renew();
  EXPECT_EQ(read(big), " Too many data points");
  EXPECT_NE(listing().find(" => Program can handle only 32000 points"), std::string::npos);
  // A zero step, and an end below the start, both leave the range without a point.
  for (const char* cycle : {"   1 0.20 1.00 1.00 1.00 1.00 10.0 0.0 20.0 0.000 0.000",
                            "   1 0.20 1.00 1.00 1.00 1.00 10.0 0.05 9.97 0.000 0.000"}) {
    Header empty;  // a range without a point
    empty.cycle = cycle;
    job.renew();
    EXPECT_EQ(read(empty), " => Invalid range or step of the calculated pattern") << cycle;
  }
  Header full;  // exactly 32000 points are accepted
  // 0 to 31999 in steps of 1 is exactly 32000 points, the IDSZ limit.
  full.cycle = "   1 0.20 1.00 1.00 1.00 1.00 0.0000 1.0000 31999.0 0.000 0.000";
  job.renew();
  EXPECT_EQ(read(full), "");
  EXPECT_EQ(job->pattern().NPTS, IDSZ);
}

TEST_F(HeaderTest, MalformedLineNamesItsPhysicalLine) {
  Header h;
  h.cycle = "\n! comment\n   1 0.20 1.0x 1.00";
  EXPECT_EQ(read(h), "  => Please check your input file at line:    9 !");
}

TEST_F(HeaderTest, ZeroVariancesAreRepaired) {
  Header h;
  ASSERT_EQ(read(h), "");
  // Arrays are 1-based, so step 3 lies at 10 + 2 × 0.05 = 10.1.
  job->pattern().Variance[3] = 0.0f;
  // The repair reports to the listing, so the OUT unit must be open while it runs.
  ASSERT_TRUE(job->files.open(unit::OUT, "job.out", OpenStatus::Unknown));
  repair_zero_counts(*job);
  job->files.close(unit::OUT);
  // A zero-count point gets one count and a variance of 1e6.
  EXPECT_FLOAT_EQ(job->pattern().Yobs[3], 1.0f);
  EXPECT_FLOAT_EQ(job->pattern().Variance[3], 1.0e6f);
  EXPECT_EQ(listing(), " => Zero counts at step no.      3 at 2theta/TOF/E(KeV):  10.1000\n");
}

}  // namespace
}  // namespace kestovar

namespace kestovar {
namespace {

TEST_F(HeaderTest, CorrectionFileAndPointCorrections) {
  // Header "2 1 2" gives CorKind 2, CorFunc 1 and NCor 2; the next line supplies the CorA and CorB
  // values.
  ASSERT_EQ(read_with_corrections("cor.cor", "corrections\n 2 1 2\n 2.0 0.5 0.0 0.0\n", 2), "");
  EXPECT_EQ(s().CorKind, 2);
  EXPECT_EQ(s().CorFunc, 1);
  EXPECT_EQ(s().NCor, 2);
  EXPECT_FLOAT_EQ(s().CorA[1], 2.0f);
  EXPECT_FLOAT_EQ(s().CorB[1], 0.5f);
  EXPECT_NE(listing().find(" => Intensities corrections in file *.cor"), std::string::npos);
  Pattern& p = job->pattern();
  p.Yobs[1] = 100.0f;
  p.Variance[1] = 100.0f;
  // Restricting the pattern to one point limits the correction to the point set up here.
  p.NPTS = 1;
  apply_intensity_corrections(*job);
  // c = 2, s = 0.25: y = 100/2, v = 0.25/100 + 100/4.
  EXPECT_FLOAT_EQ(p.Yobs[1], 50.0f);
  EXPECT_FLOAT_EQ(p.Variance[1], 25.0025f);
}

TEST_F(HeaderTest, CorrectionPairsOfTheFirstKind) {
  // For Cor 1 the file holds pairs, first column into CorB and second into CorA; the blank line is
  // skipped, so three pairs are counted.
  ASSERT_EQ(read_with_corrections("job.cor", "title\n 0.1 1.0\n 0.2 2.0\n\n 0.3 3.0\n", 1), "");
  EXPECT_EQ(s().NCor, 3);
  EXPECT_FLOAT_EQ(s().CorB[3], 0.3f);
  EXPECT_FLOAT_EQ(s().CorA[3], 3.0f);
}

TEST_F(HeaderTest, CorrectionKindWithoutValues) {
  // Kind 3 reads only the header line and no value lines, yet still records NCor.
  ASSERT_EQ(read_with_corrections("job.cor", "title\n 3 1 2\n", 2), "");
  EXPECT_EQ(s().CorKind, 3);
  EXPECT_EQ(s().NCor, 2);
}

TEST_F(HeaderTest, FaultsOfTheAuxiliaryFilesNameTheirLine) {
  struct Case {
    const char* file;
    const char* content;
    const char* job;
    const char* background;
    const char* stop;
    const char* message;
  };
  // The default polynomial background rows, used by the cases that do not read a background file.
  const char* poly = "  1 2 3 4 5 6\n 0 0 0 0 0 0";
  const Case cases[] = {
      {"job.cor", "title\n 0.1 1.0\n 0.2 x\n",
       "   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   1", poly,
       " => Error reading the intensity-correction file job.cor",
       " => File job.cor: read error at line 3"},
      {"job.cor", "title\n 2 1 3\n 1.0 0.5\n",
       "   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   2", poly,
       " => Error reading the intensity-correction file job.cor",
       " => File job.cor: end of file after line 3"},
      {"global.shp", "shapes\n 3 2\n 20.0 60.0\n -0.1 1 2 3 4\n 0.0 5 x\n",
       "   2   8   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0", poly,
       " => Error reading the numerical profile file global.shp",
       " => File global.shp: read error at line 5"},
      {"job.bac", "background\n 1 2 3\n 4 abc\n",
       "   2   5   1   1   0   0   0   0   0   0   0   0   0   0   0   0   0",
       " 1.0 0.0 0.0 0.0\n 0 0 0 0", " End of file *.BAC",
       " => Background file job.bac: read error at line 3"},
      {"job.bac", "background\n 1 2 3\n",
       "   2   5   1   1   0   0   0   0   0   0   0   0   0   0   0   0   0",
       " 1.0 0.0 0.0 0.0\n 0 0 0 0", " End of file *.BAC",
       " => Background file job.bac: end of file after line 2"},
  };
  for (const Case& c : cases) {
    // A leftover file of an earlier case would change what is read.
    std::filesystem::remove_all(c.file);
    job.write(c.file, c.content);
    job.renew();
    Header h;
    h.job = c.job;
    h.background = c.background;
    EXPECT_EQ(read(h), c.stop) << c.content;
    const std::string screen = job.screen_text();
    EXPECT_NE(screen.find(c.message), std::string::npos) << screen;
    // Removed after each case so the next one starts from its own content only.
    std::filesystem::remove(c.file);
  }
}

TEST_F(HeaderTest, NumericalProfileFile) {
  // Three rows of x followed by a pair of values for each of the two angles given on the third
  // line.
  job.write("global.shp",
            "shapes\n 3 2\n 20.0 60.0\n -0.1 1 2 3 4\n 0.0 5 6 7 8\n 0.1 9 10 11 12\n");
  Header h;
  h.job = "   2   8   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0";
  ASSERT_EQ(read(h), "");
  EXPECT_EQ(s().NpNum, 3);
  EXPECT_EQ(s().NtNum, 2);
  EXPECT_FLOAT_EQ(s().NumT[2], 60.0f);
  EXPECT_FLOAT_EQ(s().NumX[3], 0.1f);
  // NumG and NumD are stored with a row stride of INPR+1, so row 3, angle 2 gives the 11 and 12 of
  // the last line.
  EXPECT_FLOAT_EQ(s().NumG[3 * (INPR + 1) + 2], 11.0f);
  EXPECT_FLOAT_EQ(s().NumD[3 * (INPR + 1) + 2], 12.0f);
  EXPECT_NE(listing().find(" => Numerical profile provided by user in file GLOBAL.SHP"),
            std::string::npos);

  // 151 profile points exceed the limit, and the read stops before the angles are used.
  job.write("global.shp", "shapes\n 151 1\n 20.0\n");
  job.renew();
  EXPECT_EQ(read(h), " => Too many points in numerical profile!");
  std::filesystem::remove("global.shp");
  // Without the file, the read stops with an opening error on unit 24.
  job.renew();
  EXPECT_EQ(read(h), " => Error opening file: global.shp Unit:24");
}

}  // namespace
}  // namespace kestovar
