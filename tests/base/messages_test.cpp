// Message lines, stop boxes and the names of the files of a job.
#include "base/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/stop.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

// The cases show the rules. A blank text gives two spaces, and a text starting with " =>" or "="
// is kept as it is. Any other text loses its trailing spaces and gets " =>" in front, so "
// Reading" becomes " => Reading".
TEST(Messages, PrefixRules) {
  struct Case {
    const char* text;
    const char* line;
  };
  const Case cases[] = {
      {"", "  "},
      {"    ", "  "},
      {" => Reading", " => Reading"},
      {"==> CONDITIONS", "==> CONDITIONS"},
      {"Reading data   ", " =>Reading data"},
      {" Reading", " => Reading"},
      {"   *****", " =>   *****"},
      {"=", "="},
  };
  for (const Case& c : cases) {
    // A new store for each case keeps the window to the single line under test.
    test::TestStore ts;
    show_message(*ts, c.text);
    ASSERT_EQ(ts.window.lines.size(), 1u);
    EXPECT_EQ(ts.window.lines[0], c.line) << "text '" << c.text << "'";
  }
}

TEST(Messages, ValueLines) {
  // The last argument chooses what follows the text: 1 gives the integer in 8 columns, 2 the real,
  // 3 both joined by "and", and 0 only the text.
  EXPECT_EQ(value_line(" Reading parameters for phase:", 12, 0, 1),
            " => Reading parameters for phase:      12");
  // A text that already starts with " =>" gets three spaces in front instead of a second marker.
  EXPECT_EQ(value_line(" => Hole in the matrix!, missing element:", 2, 0, 1),
            "    => Hole in the matrix!, missing element:       2");
  // The real 1234.6 is rounded to four digits in E form, giving 0.1235E+04.
  EXPECT_EQ(value_line("x", 3, 1234.6f, 3), " =>x       3and   0.1235E+04");
  EXPECT_EQ(value_line("x", 3, -0.5f, 2), " =>x -0.5000E+00");
  EXPECT_EQ(value_line("x", 3, 1.0f, 0), " =>x");
}

TEST(Messages, MessageUnitSendsLinesToTheLogFile) {
  test::TempDir dir;
  test::TestStore ts;
  // With MessageUnit set to the log unit, show_message and show_value write to that file and not
  // to the window. The unit is closed before reading so the lines reach the file.
  ASSERT_TRUE(ts->files.open(unit::LOG, "job.log", OpenStatus::Unknown));
  ts->MessageUnit = unit::LOG;
  show_message(*ts, "to the log");
  show_value(*ts, " value", 5, 0, 1);
  ts->files.close(unit::LOG);
  EXPECT_TRUE(ts.window.lines.empty());
  EXPECT_EQ(dir.read("job.log"), " =>to the log\n => value       5\n");
}

// A number too large for its field: the columns it needs in a file read in free format, a stop
// naming the file for a file read by columns; asterisks brought by a text are kept.
TEST(Messages, NumbersTooLargeForTheirFields) {
  using text::num;
  using text::str;
  struct Case {
    const char* name;
    bool by_columns;
    const char* format;
    std::vector<text::Item> items;
    const char* written;  // the file's content, when it is written
    const char* stop;     // otherwise the stop text
  };
  // In free format a value too large for I4 or F6.2 takes the columns it needs, so 12345 becomes "
  // 12345". Written by columns it stops instead and leaves the file empty.
  const std::vector<Case> cases = {
      {"fits", true, "(2I4)", {num(12LL), num(7LL)}, "  12   7\n", ""},
      {"free format", false, "(2I4)", {num(12345LL), num(7LL)}, " 12345   7\n", ""},
      {"free format, real", false, "(F6.2)", {num(12345.5)}, " 12345.50\n", ""},
      {"by columns",
       true,
       "(2I4)",
       {num(12345LL), num(7LL)},
       "",
       " => Value too large for the fixed columns of job.prf"},
      {"asterisks of a text", true, "(A,I4)", {str("**"), num(5LL)}, "**   5\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    test::TestStore ts;
    ASSERT_TRUE(ts->files.open(unit::PRF, "job.prf", OpenStatus::Unknown));
    std::string stop;
    try {
      if (c.by_columns)
        write_column_records(*ts, unit::PRF, c.format, c.items);
      else
        write_records(*ts, unit::PRF, c.format, c.items);
    } catch (const StopError& e) {
      stop = e.text();
    }
    ts->files.close(unit::PRF);
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(dir.read("job.prf"), c.written);
    // A non-empty stop text means the overflow case. The window must then show the account line
    // followed by the record.
    if (*c.stop != 0) {
      // The record as it would have been, after the account.
      const std::vector<std::string>& shown = ts.window.lines;
      const auto at = std::find(shown.begin(), shown.end(),
                                " => A value is too large for the columns of job.prf:");
      ASSERT_NE(at, shown.end());
      ASSERT_NE(at + 1, shown.end());
      // The field that overflowed is shown as asterisks of its I4 width, and the field that fits
      // is kept.
      EXPECT_EQ(at[1], " =>****   7");
    }
  }
}

// Both calls drop trailing spaces and keep leading ones. warning_box only records a box, while
// stop_box throws a StopError with a non-zero exit status.
TEST(Messages, StopBoxStopsOrContinues) {
  test::TestStore ts;
  warning_box(*ts, " a warning   ");
  ASSERT_EQ(ts.window.boxes.size(), 1u);
  EXPECT_EQ(ts.window.boxes[0], "Stop/Warning Box| a warning");
  try {
    stop_box(*ts, " Too many data points ");
    FAIL();
  } catch (const StopError& e) {
    EXPECT_EQ(e.text(), " Too many data points");
    EXPECT_NE(e.exit_status(), 0);
  }
}

TEST(FileNames, EveryKind) {
  test::TestStore ts;
  ts->run.PcrCode = "abc";
  ts->run.DatFile = "d1";
  ts->settings().ResolutionFile = "res.irf";
  using V = std::vector<std::string>;
  struct Case {
    int kind, selector, phase;
    V names;
  };
  // Each kind gives its names in the order they are tried; a selector of 0 for kind 17 gives .ins.
  // Kinds 0 and 23 lie outside the table and give no names.
  const Case cases[] = {
      {1, 1, 1, {"abc.pcr"}},
      {2, 1, 1, {"abc.out", "abc.sum"}},
      {3, 1, 1, {"abc.sym"}},
      {4, 1, 1, {"abc.rpa"}},
      {5, 1, 1, {"d1.dat", "d1.uxd", "d1.acq"}},
      {6, 1, 2, {"abc2.hkl", "d1.int", "hkl2.hkl"}},
      {7, 1, 1, {"abc.fou"}},
      {8, 1, 1, {"abc.hkl"}},
      {9, 1, 1, {"abc.sav"}},
      {10, 1, 3, {"abc3.hkl"}},
      {11, 1, 1, {"abc.prf"}},
      {12, 1, 1, {"d1.bac"}},
      {13, 1, 1, {"res.irf"}},
      {14, 1, 1, {"abc.sim"}},
      {15, 1, 4, {"abc4.sch"}},
      {16, 1, 1, {"abc.new"}},
      {17, 1, 1, {"abc.inp"}},
      {17, 0, 1, {"abc.ins"}},
      {18, 1, 5, {"abc5.atm"}},
      {19, 1, 6, {"abc6.sub"}},
      {20, 1, 1, {"abc.shp", "global.shp"}},
      {21, 1, 1, {"abc.cor", "cor.cor"}},
      {22, 1, 8, {"abc8.int"}},
      {0, 1, 1, {}},
      {23, 1, 1, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run_file_names(*ts, c.kind, c.selector, c.phase), c.names) << "kind " << c.kind;
  // With HklSource set to 1, kind 10 takes its name from "hkl" and the phase instead of the code.
  ts->HklSource = 1;
  EXPECT_EQ(run_file_names(*ts, 10, 1, 3), V{"hkl3.hkl"});
}

// Google Test builds the fixture anew for each test, so each test starts with a fresh folder and
// store.
class OpenFileTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::TestStore ts;
  // Returns the stop text, or an empty string when the file opened.
  std::string open_error(int kind, int phase = 1) {
    try {
      open_run_file(*ts, kind, 1, phase);
    } catch (const StopError& e) {
      return e.text();
    }
    return "";
  }
};

TEST_F(OpenFileTest, FailureMessages) {
  ts->run.PcrCode = "nosuch";
  ts->run.DatFile = "d1";
  EXPECT_EQ(open_error(1), " => Error opening file: nosuch.pcr Unit: 1");
  EXPECT_EQ(open_error(5), " ==> Error opening file CODEFIL.DAT(UXD,ACQ) with CODEFIL=d1 Unit: 4");
  EXPECT_EQ(open_error(6, 2),
            " => Error opening a (hkl)-file: nosuch2.hkl,hkl2.hkl,d1.int Unit:15");
  EXPECT_EQ(open_error(20), " => Error opening file: global.shp Unit:24");
  EXPECT_EQ(open_error(21), " => Error opening file: cor.cor Unit:25");
  EXPECT_EQ(open_error(30), " => Illegal option nopf:  30");
}

TEST_F(OpenFileTest, AlternativesAreTriedInOrder) {
  ts->run.PcrCode = "abc";
  ts->run.DatFile = "d1";
  dir.write("d1.acq", "x\n");
  EXPECT_EQ(open_error(5), "");
  EXPECT_EQ(ts->files.name(unit::DAT), "d1.acq");
  // The name is listed as "d1.uxd", yet "d1.UXD" is found and chosen ahead of "d1.acq".
  dir.write("d1.UXD", "x\n");
  EXPECT_EQ(open_error(5), "");
  EXPECT_EQ(ts->files.name(unit::DAT), "d1.UXD");
  // Only "d1.int" exists for phase 2, so it is used and HklSource becomes 1, which also changes
  // the name of kind 10.
  dir.write("d1.int", "x\n");
  EXPECT_EQ(open_error(6, 2), "");
  EXPECT_EQ(ts->HklSource, 1);
  EXPECT_EQ(run_file_names(*ts, 10, 1, 2)[0], "hkl2.hkl");
  // Once the code's own "abc2.hkl" exists it comes first, and HklSource returns to 0.
  dir.write("abc2.hkl", "x\n");
  EXPECT_EQ(open_error(6, 2), "");
  EXPECT_EQ(ts->HklSource, 0);
  dir.write("global.shp", "x\n");
  EXPECT_EQ(open_error(20), "");
  EXPECT_EQ(ts->files.name(unit::SHP), "global.shp");
}

TEST_F(OpenFileTest, AppendKindsKeepOldContentOthersReplaceIt) {
  ts->run.PcrCode = "abc";
  dir.write("abc.rpa", "old\n");
  dir.write("abc.sav", "old\n");
  dir.write("abc.fou", "old\n");
  // open_run_file sets CurrentUnit to the unit it opened. Kinds 4 and 9 append, while kind 7
  // replaces the old text.
  for (int kind : {4, 9, 7}) {
    open_run_file(*ts, kind);
    ts->files.write_line(ts->CurrentUnit, "new");
    ts->files.close(ts->CurrentUnit);
  }
  EXPECT_EQ(dir.read("abc.rpa"), "old\nnew\n");
  EXPECT_EQ(dir.read("abc.sav"), "old\nnew\n");
  EXPECT_EQ(dir.read("abc.fou"), "new\n");
}

// Only the exact code "starting" creates a missing control file; "mystarting" fails as any other
// missing file.
TEST_F(OpenFileTest, StartingCodeCreatesItsControlFile) {
  ts->run.PcrCode = "starting";
  EXPECT_EQ(open_error(1), "");
  EXPECT_TRUE(std::filesystem::exists("starting.pcr"));
  ts->run.PcrCode = "mystarting";
  EXPECT_EQ(open_error(1), " => Error opening file: mystarting.pcr Unit: 1");
}

TEST(Dimensions, ReportLayout) {
  test::TestStore ts;
  print_dimensions(*ts, unit::SCREEN);
  const auto& l = ts.window.lines;
  // The report has six heading lines and then 22 dimension lines.
  ASSERT_EQ(l.size(), 6u + 22u);
  EXPECT_EQ(l[0], "");
  EXPECT_EQ(l[1], " " + std::string(52, '-'));
  EXPECT_EQ(l[2], " => Dimensions of arrays in this release of Kestovar:");
  EXPECT_EQ(l[5], " => Approximate array memory:   4224206 bytes");
  EXPECT_EQ(l[6],
            "    NPATT =        1 Max.num. of powder diffraction patterns                    ");
  // Each dimension line is a 12-column label, the value in 8 columns and a padded description of
  // 60 columns, or 65 for NEQV.
  EXPECT_EQ(l[6].size(), 12u + 8u + 60u);
  EXPECT_EQ(l[6 + 12].substr(0, 20), "    NEQV  =       48");
  EXPECT_EQ(l[6 + 12].size(), 12u + 8u + 65u);
  EXPECT_EQ(l.back().substr(0, 20), "    NSOL  =       10");
}

}  // namespace
}  // namespace kestovar
