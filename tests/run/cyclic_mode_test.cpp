// The cyclic mode run in the test process on a short series of patterns that the program
// calculates itself (PbSO4 with counting noise, the cell growing with the file number): the
// order of the files, the prompts, the window and log lines, the answers that stop the mode, a
// job stopped by divergence, and a series interrupted at every point of the bookkeeping of a file
// that resumes to the table, control file and appended records of an uninterrupted one.
#include "run/cyclic_mode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/stop.h"
#include "run/run_driver.h"
#include "run/series_table.h"
#include "support/job_harness.h"
#include "support/test_support.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 4;

// A pattern range shorter than the example's keeps the jobs quick.
std::string shortened(const std::string& pcr) {
  return test::replaced(pcr, "    10.0000     0.0200   120.0000",
                        "    10.0000     0.0200    80.0000");
}

// The cell of file n, as make_series.sh writes it.
std::string cell_line(int n) {
  return "   " + text::fmt_f(8.47 + 0.003 * n, 9, 6) + "  " + text::fmt_f(5.392 + 0.002 * n, 9, 6) +
         "  " + text::fmt_f(6.95 + 0.0025 * n, 9, 6) + "  90.000000  90.000000  90.000000";
}

struct SeriesRun {
  std::string stop;
  std::vector<std::string> lines;
  std::vector<std::string> dialogs;
};

// Runs the mode on a fresh store with the typed lines (and dialog answers).
SeriesRun run_series(const std::vector<std::string>& typed, const SeriesOptions& options = {},
                     const std::vector<int>& dialog_answers = {}) {
  test::TestStore ts;
  ts.window.typed = typed;
  ts.window.dialog_answers = dialog_answers;
  SeriesRun r;
  try {
    run_cyclic_mode(*ts, options);
  } catch (const StopError& stop) {
    r.stop = stop.text();
  }
  r.lines = ts.window.lines;
  r.dialogs = ts.window.dialogs;
  return r;
}

int count_lines(const std::string& text, const std::string& start) {
  int n = 0;
  for (const std::string& l : test::lines_of(text))
    if (l.rfind(start, 0) == 0) ++n;
  return n;
}

// Hidden files left beside the user's files (replacements not renamed).
std::vector<std::string> hidden_files() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(fs::current_path()))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

class CyclicMode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::TempDir scratch;
    const std::string sim = shortened(test::example("series_sim.pcr"));
    for (int n = 1; n <= kFiles; ++n) {
      scratch.write(
          "sim.pcr",
          test::replaced(sim, "   8.480000   5.398000   6.958000  90.000000  90.000000  90.000000",
                         cell_line(n)));
      ui::RecordingUi window;
      ASSERT_EQ(run_program(window, {"sim"}), 0);
      data_.push_back(scratch.read("sim.sim"));
      ASSERT_FALSE(data_.back().empty());
    }
    fit_ = shortened(test::example("series_fit.pcr"));
  }
  static void TearDownTestSuite() { data_.clear(); }

  // A file of the current directory.
  static void write(const std::string& name, const std::string& content) {
    std::ofstream(name, std::ios::binary) << content;
  }
  // Data file `name` holding the pattern of file k (1-based).
  static void data(const std::string& name, int k) {
    write(name, data_[static_cast<size_t>(k - 1)]);
  }
  // The files of the series ser1 ... serN with ser.pcr.
  static void series_files(const std::string& pcr) {
    write("ser.pcr", pcr);
    for (int k = 1; k <= kFiles; ++k) data("ser" + std::to_string(k) + ".dat", k);
  }

  static std::vector<std::string> data_;
  static std::string fit_;
  test::TempDir dir;
};

std::vector<std::string> CyclicMode::data_;
std::string CyclicMode::fit_;

TEST_F(CyclicMode, FilesInTheOrderOfTheNumbersWithTheirLines) {
  struct Case {
    std::string code;  // typed data code
    int first, last;
    std::vector<std::string> files;  // data files present
    std::vector<std::string> jobs;   // data codes refined, in order
  };
  const std::string twenty = "abcdefghijklmnopqrst";
  const Case cases[] = {
      {"yy", 12, 10, {"yy10.dat", "yy11.dat", "yy12.dat"}, {"yy12", "yy11", "yy10"}},
      // yy9 is missing and yy10 has another extension; never yy08.dat.
      {"yy", 8, 11, {"yy8.dat", "yy10.uxd", "yy11.dat", "yy09.dat"}, {"yy8", "yy11"}},
      {"yy", 3, 3, {"yy3.dat", "yy4.dat"}, {"yy3"}},
      // An empty answer names the data files after the control file.
      {"", 1, 2, {"xx1.dat", "xx2.dat"}, {"xx1", "xx2"}},
      // A data code of 20 characters is cut to its first 16.
      {twenty, 1, 1, {twenty.substr(0, 16) + "1.dat"}, {twenty.substr(0, 16) + "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobs.front());
    for (const auto& e : fs::directory_iterator(fs::current_path())) fs::remove_all(e.path());
    write("xx.pcr", fit_);
    int k = 0;
    for (const std::string& f : c.files) data(f, k++ % kFiles + 1);
    const SeriesRun r = run_series({"xx", c.code, std::to_string(c.first), std::to_string(c.last)});
    ASSERT_EQ(r.stop, "");

    // The table: one row per job, in order.
    std::vector<std::vector<std::string>> table;
    std::string error;
    ASSERT_TRUE(parse_csv(dir.read("xx_series.csv"), table, error)) << error;
    ASSERT_EQ(table.size(), c.jobs.size() + 1);
    // The window: the prompts, two empty lines, one line per job with the chi-square of the
    // table, the end.
    std::vector<std::string> expected = {
        " =>  ==> Code of the starting *.pcr file (xx for xx.pcr):",
        " =>  ==> Give the code of data files (yy for yynnn.dat,uxd,acq)",
        " =>" + std::string(31, ' ') + "(<cr> =xx" + std::string(15, ' ') + "):",
        " =>  ==> Number of the starting *.dat file:",
        " =>  ==> Number of the     last *.dat file:",
        "  ",
        "  "};
    for (size_t j = 0; j < c.jobs.size(); ++j) {
      EXPECT_EQ(table[j + 1][1], c.jobs[j] + ".dat");
      expected.push_back(" =>" + series_result_line(c.jobs[j], std::stod(table[j + 1][6])));
    }
    expected.push_back(" => Normal end...");
    EXPECT_EQ(r.lines, expected);

    // The log: the heading, every job's messages, a line of dashes after each job.
    const std::string log = dir.read("xx.log");
    const std::vector<std::string> heading =
        series_log_heading(c.code.empty() ? "xx" : c.code.substr(0, 16), c.first, c.last, "xx");
    const std::vector<std::string> log_lines = test::lines_of(log);
    ASSERT_GE(log_lines.size(), heading.size());
    EXPECT_EQ(std::vector<std::string>(log_lines.begin(), log_lines.begin() + 15), heading);
    const int jobs = static_cast<int>(c.jobs.size());
    EXPECT_EQ(count_lines(log, std::string(80, '-')), jobs);
    EXPECT_EQ(count_lines(log, " => START Date:"), jobs);
    EXPECT_EQ(count_lines(log, " => END   Date:"), jobs);
    EXPECT_EQ(log_lines.back(), std::string(80, '-'));
    // The keyword file collects every job, the listing holds the last one.
    EXPECT_EQ(count_lines(dir.read("xx.rpa"), "TITL"), jobs);
    EXPECT_EQ(count_lines(dir.read("xx.out"), " => PCR file code: xx"), 1);
    // The report of the last job shows the series table.
    EXPECT_NE(dir.read("xx.html").find("\"series\":{\"columns\":[\"number\",\"Chi2\",\"cycles\""),
              std::string::npos);
    EXPECT_NE(dir.read("xx_series.svg").find("<svg"), std::string::npos);
    EXPECT_TRUE(hidden_files().empty());
  }
}

TEST_F(CyclicMode, AnswersThatStopTheMode) {
  write("xx.pcr", fit_);
  struct Case {
    std::vector<std::string> typed;
    const char* stop;
  };
  const Case cases[] = {
      {{}, " => Cyclic mode: no control-file code was given"},
      {{"xx", ""}, " => No number of a data file was given (end of input)"},
      {{"xx", "", "one"}, " => The number of a data file is not an integer: one"},
      {{"xx", "", "1.5"}, " => The number of a data file is not an integer: 1.5"},
      {{"xx", "", "1", "10000"}, " => The numbers of the data files go from 0 to 9999, not 10000"},
      {{"nosuch", "", "1", "2"}, " => Error opening file: nosuch.pcr Unit: 1"},
  };
  for (const Case& c : cases) {
    const SeriesRun r = run_series(c.typed);
    EXPECT_EQ(r.stop, c.stop);
    EXPECT_FALSE(fs::exists("xx.log"));
  }
}

// A job that its cycles stop (divergence, Dum 2) skips its final output: the control file is not
// rewritten, and the series goes on with the next file and shows the stopped job's line.
TEST_F(CyclicMode, DivergedJobLeavesTheControlFileAndTheSeriesGoesOn) {
  std::string pcr = test::replaced(fit_, "   0   5   1   0   0   0   0   0   0   0   1",
                                   "   0   5   1   0   0   0   0   2   0   0   1");
  pcr = test::replaced(pcr, " 20  0.10", " 30  0.0001");
  series_files(pcr);
  const SeriesRun r = run_series({"ser", "", "1", "2"});
  ASSERT_EQ(r.stop, "");
  std::vector<std::vector<std::string>> table;
  std::string error;
  ASSERT_TRUE(parse_csv(dir.read("ser_series.csv"), table, error)) << error;
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1][3], "no");
  EXPECT_EQ(table[2][3], "no");
  EXPECT_EQ(count_lines(dir.read("ser.log"), " => because of divergence"), 2);
  EXPECT_EQ(dir.read("ser.pcr"), pcr);
  EXPECT_EQ(r.lines.back(), " => Normal end...");
  EXPECT_EQ(r.lines[r.lines.size() - 3].substr(0, 25), " =>          ##### ser1: ");
}

// An interruption (a stop, a crash, a full disk) anywhere in the bookkeeping of a file, then the
// same answers: the series resumes after the last complete file and ends with the files of a
// series that was never interrupted.
TEST_F(CyclicMode, InterruptedSeriesResumesToTheSameFiles) {
  const std::vector<std::string> answers = {"ser", "", "1", std::to_string(kFiles)};
  fs::create_directory("whole");
  fs::current_path("whole");
  series_files(fit_);
  ASSERT_EQ(run_series(answers).stop, "");
  const fs::path whole = fs::current_path();
  fs::current_path(dir.path());
  auto read = [](const fs::path& p) { return test::TempDir::read_file(p); };

  struct Case {
    const char* name;
    SeriesPoint point;
    bool full_disk;  // the replacements fail from this point on
    std::string stop;
    bool control_kept;  // the control file of the job cut short is kept aside
  };
  const Case cases[] = {
      {"after-job", SeriesPoint::JobDone, false, "interrupted", true},
      {"after-row", SeriesPoint::RowWritten, false, "interrupted", true},
      {"after-checkpoint", SeriesPoint::Committed, false, "interrupted", false},
      {"full-disk", SeriesPoint::JobDone, true,
       " => Error writing file: ser_series.ckp (No space left on device)", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directory(c.name);
    fs::current_path(c.name);
    series_files(fit_);
    test::TestStore ts;
    ts.window.typed = answers;
    SeriesOptions options;
    options.at_point = [&](SeriesPoint p, int n) {
      if (n != 2 || p != c.point) return;
      if (c.full_disk)
        ts->files.write_faults.fail_after_bytes = 0;
      else
        throw StopError("interrupted");
    };
    std::string stop;
    try {
      run_cyclic_mode(*ts, options);
    } catch (const StopError& e) {
      stop = e.text();
    }
    EXPECT_EQ(stop, c.stop);
    const int done = c.point == SeriesPoint::Committed ? 2 : 1;
    EXPECT_NE(
        read("ser_series.ckp").find("done " + std::to_string(done) + " " + std::to_string(done)),
        std::string::npos);

    // A replacement that a kill would leave half-written.
    write(".ser_series.svg.Ab12Cd", "<svg");
    const SeriesRun again = run_series(answers);
    ASSERT_EQ(again.stop, "");
    ASSERT_EQ(again.dialogs.size(), 1u);
    EXPECT_EQ(again.dialogs[0],
              "Kestovar Series|The series of the data files ser1 to ser4 with ser.pcr was "
              "interrupted: " +
                  std::string(done == 1 ? "the data file ser1 was the last of 1 data file done."
                                        : "the data file ser2 was the last of 2 data files done.") +
                  "|Resume it, or start again from the first data file?");
    EXPECT_NE(std::find(again.lines.begin(), again.lines.end(),
                        " => The series resumes: the data file ser" + std::to_string(done) +
                            " was the last of " + std::to_string(done) +
                            (done == 1 ? " data file done" : " data files done")),
              again.lines.end());
    // The files from the first data file after the interruption on, and nothing twice.
    std::vector<std::string> shown;
    for (const std::string& l : again.lines)
      if (l.rfind(" =>          ##### ", 0) == 0) shown.push_back(l.substr(19, 4));
    std::vector<std::string> rest;
    for (int n = done + 1; n <= kFiles; ++n) rest.push_back("ser" + std::to_string(n));
    EXPECT_EQ(shown, rest);
    EXPECT_EQ(read("ser_series.csv"), read(whole / "ser_series.csv"));
    EXPECT_EQ(read("ser.pcr"), read(whole / "ser.pcr"));
    EXPECT_EQ(read("ser_series.ckp"), read(whole / "ser_series.ckp"));
    EXPECT_EQ(test::mask_run_details(read("ser.rpa")),
              test::mask_run_details(read(whole / "ser.rpa")));
    EXPECT_EQ(read("ser_series.svg"), read(whole / "ser_series.svg"));
    EXPECT_EQ(fs::exists("ser_interrupted.pcr"), c.control_kept);
    // The log keeps the messages of both runs.
    EXPECT_EQ(count_lines(read("ser.log"), "                     L O G   F I L E"), 2);
    EXPECT_TRUE(hidden_files().empty());
    fs::current_path(dir.path());
  }
}

TEST_F(CyclicMode, StartingAgainRunsEveryFileFromTheControlFileAsItStands) {
  series_files(fit_);
  const std::vector<std::string> answers = {"ser", "", "1", "2"};
  test::TestStore ts;
  ts.window.typed = answers;
  SeriesOptions options;
  options.at_point = [](SeriesPoint p, int n) {
    if (p == SeriesPoint::Committed && n == 1) throw StopError("interrupted");
  };
  EXPECT_THROW(run_cyclic_mode(*ts, options), StopError);
  const std::string after_first = dir.read("ser.pcr");
  const SeriesRun again = run_series(answers, {}, {2});
  ASSERT_EQ(again.stop, "");
  EXPECT_EQ(again.dialogs.size(), 1u);
  std::vector<std::vector<std::string>> table;
  std::string error;
  ASSERT_TRUE(parse_csv(dir.read("ser_series.csv"), table, error)) << error;
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1][0], "1");
  EXPECT_EQ(count_lines(dir.read("ser.log"), "                     L O G   F I L E"), 1);
  EXPECT_FALSE(fs::exists("ser_interrupted.pcr"));
  // A finished series is not offered again: the same answers start it once more.
  const SeriesRun third = run_series(answers);
  EXPECT_TRUE(third.dialogs.empty());
  EXPECT_NE(after_first, fit_);
}

// A table that lost rows since the checkpoint cannot be resumed: the series stops before it
// changes any file, and starting again remains possible.
TEST_F(CyclicMode, TableShorterThanItsCheckpointIsNotResumed) {
  series_files(fit_);
  const std::vector<std::string> answers = {"ser", "", "1", "2"};
  test::TestStore ts;
  ts.window.typed = answers;
  SeriesOptions options;
  options.at_point = [](SeriesPoint p, int n) {
    if (p == SeriesPoint::JobDone && n == 2) throw StopError("interrupted");
  };
  EXPECT_THROW(run_cyclic_mode(*ts, options), StopError);
  const std::string table = dir.read("ser_series.csv"), pcr = dir.read("ser.pcr"),
                    rpa = dir.read("ser.rpa");
  write("ser_series.csv", table.substr(0, table.size() - 1));
  EXPECT_EQ(run_series(answers).stop,
            " => The series table ser_series.csv is shorter than its checkpoint: the series "
            "cannot be resumed");
  EXPECT_EQ(dir.read("ser.pcr"), pcr);
  EXPECT_EQ(dir.read("ser.rpa"), rpa);
  EXPECT_FALSE(fs::exists("ser_interrupted.pcr"));
  EXPECT_EQ(run_series(answers, {}, {2}).stop, "");
}

// The program with the code cyc: the columns drawn from the command line, the settings file
// keeping the code typed, the end box.
TEST_F(CyclicMode, ProgramRunsTheSeriesWithTheColumnsAsked) {
  series_files(fit_);
  write("kestovar.dir", "old/\n");
  ui::RecordingUi window;
  window.typed = {"ser", "", "2", "1"};
  EXPECT_EQ(run_program(window, {"--series-plot", "Rwp", "--series-plot=nosuch", "cyc"}), 0);
  ASSERT_FALSE(window.boxes.empty());
  EXPECT_EQ(window.boxes.back(), "Stop/Warning Box| END");
  EXPECT_EQ(dir.read("kestovar.dir"), "old/\nser\n");
  EXPECT_NE(std::find(window.lines.begin(), window.lines.end(),
                      " => The series table has no column nosuch to draw"),
            window.lines.end());
  const std::string svg = dir.read("ser_series.svg");
  EXPECT_NE(svg.find(">Rwp<"), std::string::npos);
  EXPECT_EQ(svg.find(">Chi2<"), std::string::npos);
  EXPECT_NE(dir.read("ser_series.ckp").find("\ndrawn Rwp\ndrawn nosuch\n"), std::string::npos);
}

}  // namespace
}  // namespace kestovar
