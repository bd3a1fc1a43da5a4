// The run driver: codes from the command line and the dialogs, the prompts, the settings
// file and the special codes.
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "model/model_store.h"
#include "support/job_harness.h"
#include "support/test_support.h"
#include "ui/console_ui.h"

namespace kestovar {
namespace {

// The first word of the line becomes the control-file code, with a .pcr extension dropped in
// either case and any directory kept ("run/abc.PCR" gives "run/abc"). The second word becomes the
// data code, or stays empty when there is none, and runs of spaces around the words count for
// nothing.
TEST(RunDriver, CodesFromTheCommandLine) {
  struct Case {
    const char* line;
    const char* pcr;
    const char* dat;
  };
  const Case cases[] = {
      {"abc", "abc", ""},     {"abc xyz", "abc", "xyz"},           {"  abc   xyz  ", "abc", "xyz"},
      {"abc.pcr", "abc", ""}, {"run/abc.PCR d1", "run/abc", "d1"},
  };
  for (const Case& c : cases) {
    std::string pcr, dat;
    codes_from_command_line(c.line, pcr, dat);
    EXPECT_EQ(pcr, c.pcr) << c.line;
    EXPECT_EQ(dat, c.dat) << c.line;
  }
}

// The name loses its trailing spaces but keeps every dot, and the directory keeps its final slash.
// A path without a slash gives an empty directory.
TEST(RunDriver, SplitPath) {
  std::string name, dir;
  split_path("/home/me/data/a.b.pcr  ", name, dir);
  EXPECT_EQ(name, "a.b.pcr");
  EXPECT_EQ(dir, "/home/me/data/");
  split_path("plain", name, dir);
  EXPECT_EQ(name, "plain");
  EXPECT_EQ(dir, "");
}

// A yes to "same data" gives 's' after one question. A no leads to "other data", where yes gives
// 'a' and no gives 'k'. When the answers run out, both questions are asked and the result is 'k',
// as for two noes.
TEST(RunDriver, AskContinueAnswers) {
  struct Case {
    std::vector<bool> answers;
    char result;
    size_t questions;
  };
  const Case cases[] = {
      {{true}, 's', 1}, {{false, true}, 'a', 2}, {{false, false}, 'k', 2}, {{}, 'k', 2}};
  // A fresh store per case, so each case sees only its own answers and its own recorded questions.
  for (const Case& c : cases) {
    test::TestStore ts;
    ts.window.answers = c.answers;
    ask_continue(*ts);
    EXPECT_EQ(ts->run.ContinueAnswer, c.result);
    ASSERT_EQ(ts.window.questions.size(), c.questions);
    EXPECT_EQ(ts.window.questions[0], "Kestovar Refinement|Continue with the same data?");
    if (c.questions == 2) {
      EXPECT_EQ(ts.window.questions[1], "Kestovar Refinement|Continue with other data?");
    }
  }
}

TEST(RunDriver, BannerLines) {
  for (const std::string& l : window_banner()) {
    if (!l.empty()) {
      EXPECT_EQ(l.substr(0, 3), "   ");
    }
  }
  EXPECT_EQ(window_banner()[1].size(), 3u + 56u);
  EXPECT_EQ(listing_banner()[3].size(), 8u + 56u);
  EXPECT_NE(window_banner()[1].find("PROGRAM KESTOVAR.99"), std::string::npos);
  EXPECT_NE(window_banner()[1].find("Version 0.3"), std::string::npos);
  EXPECT_NE(window_banner()[1].find("Apr99"), std::string::npos);
}

// A job that reads to its end writes the end date to its listing; a job stopped while
// reading keeps what it wrote before the fault, and ends with a failure status.
TEST(RunJob, ListingsEndWithTheRunOrStopAtTheFault) {
  // The example is a calculation job, so it needs no data file and reads to its end.
  const std::string example = test::example("pbso4_calc.pcr");
  const test::JobRun calc = test::run_job(example);
  EXPECT_EQ(calc.status, 0) << calc.stop;
  EXPECT_TRUE(calc.listed(" => PCR file code: job"));
  EXPECT_TRUE(calc.shown(" => End of preliminary calculations !"));
  EXPECT_NE(calc.out.find(" => Run finished at: "), std::string::npos);
  // Run on a kept store, the job leaves its records.
  test::ReadJob kept(example);
  EXPECT_EQ(kept.run([](ModelStore& s) { run_job(s); }), "");
  EXPECT_EQ(kept.pattern().NPTS, 6001);
  EXPECT_GT(kept.reflections().Nref[1], 400);

  // The same job on data, whose file is missing.
  const test::JobRun data =
      test::run_job(test::replaced(example, "   2   5   1   0", "   0   5   1   0"));
  // Changing the first field from 2 to 0 makes the same control file ask for data named after the
  // job code "job". No such file exists in the job's directory, so the job stops here.
  EXPECT_EQ(data.stop, " ==> Error opening file CODEFIL.DAT(UXD,ACQ) with CODEFIL=job Unit: 4");
  EXPECT_NE(data.status, 0);
  EXPECT_TRUE(data.listed(" => Global Refinement of X-ray powder diffraction data"));
  // The stopped job never writes its end date, although its earlier listing lines stay.
  EXPECT_EQ(data.out.find(" => Run finished at: "), std::string::npos);
}

// Each test runs in its own temporary directory and records its window. last_box gives "" when no
// box was shown, so a failing comparison prints an empty string instead of reading past the end.
class ProgramTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  ui::RecordingUi window;
  std::string last_box() const { return window.boxes.empty() ? "" : window.boxes.back(); }
};

// The code is cut at the first dot of the chosen name (a.b.pcr gives a). The empty second result
// is then used as the data choice, so the stop reports a.pcr. Both dialogs are recorded as boxes
// before the stop box.
TEST_F(ProgramTest, DialogChoosesCodeBeforeTheFirstDot) {
  std::filesystem::create_directory("sub");
  window.dialog_results = {(dir.path() / "sub/a.b.pcr").string(), ""};
  EXPECT_NE(run_program(window, {}), 0);
  EXPECT_EQ(last_box(), "Stop/Warning Box| => Error opening file: a.pcr Unit: 1");
  EXPECT_EQ(window.boxes[0], "dialog|Select input PCR file:");
  EXPECT_EQ(window.boxes[1], "dialog|Select data file:");
}

// A data file with the control file's code already exists, so only one dialog is shown, followed
// by the stop box.
TEST_F(ProgramTest, DataFileOfTheSameCodeSkipsTheSecondDialog) {
  dir.write("a.uxd", "x\n");
  window.dialog_results = {(dir.path() / "a.pcr").string()};
  EXPECT_NE(run_program(window, {}), 0);
  EXPECT_EQ(window.boxes.size(), 2u);  // one dialog and the stop box
}

// The settings file found in the starting directory is rewritten there, with the data directory on
// its first line and the code on its second. The listing goes beside the control file in sub.
TEST_F(ProgramTest, DialogsChangeDirectoryButTheSettingsFileStaysWhereItWasFound) {
  std::filesystem::create_directory("sub");
  std::filesystem::create_directory("data");
  dir.write("sub/pbso4_calc.pcr", test::example("pbso4_calc.pcr"));
  dir.write("kestovar.dir", "old/\n");
  const std::string data_dir = (dir.path() / "data").string() + "/";
  window.dialog_results = {(dir.path() / "sub/pbso4_calc.pcr").string(), data_dir + "d.dat"};
  EXPECT_EQ(run_program(window, {}), 0) << last_box();
  EXPECT_EQ(window.main_title, "Kestovar.99_Single_Pattern");
  EXPECT_EQ(dir.read("kestovar.dir"), data_dir + "\npbso4_calc\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub/kestovar.dir"));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "sub/pbso4_calc.out"));
  // The data file was chosen in another directory: its code keeps that directory.
  EXPECT_NE(std::find(window.lines.begin(), window.lines.end(),
                      " => Files : pbso4_calc" + data_dir + "d"),
            window.lines.end());
}

// All three spellings enter cyclic mode; with nothing typed, the mode stops at its first prompt.
// "cycle" is taken as an ordinary control-file code.
TEST_F(ProgramTest, CyclicCodeIsCaseSensitiveInItsThreeForms) {
  // The cyclic mode asks for the control file; at the end of input it has none.
  for (const char* code : {"cyc", "CYC", "Cyc"}) {
    ui::RecordingUi w;
    EXPECT_NE(run_program(w, {code}), 0);
    EXPECT_EQ(w.boxes.back(), "Stop/Warning Box| => Cyclic mode: no control-file code was given")
        << code;
  }
  ui::RecordingUi w;
  EXPECT_NE(run_program(w, {"cycle"}), 0);
  EXPECT_EQ(w.boxes.back(), "Stop/Warning Box| => Error opening file: cycle.pcr Unit: 1");
}

// An exception other than a stop, thrown from the window, still reaches the program. The program
// turns it into a run-time error box and a non-zero status.
TEST_F(ProgramTest, RunTimeFailureEndsWithABoxAndAFailureStatus) {
  struct FailingDialog : ui::RecordingUi {
    std::optional<std::string> open_file(const std::string&, const std::string&, const std::string&,
                                         const std::string&) override {
      throw std::runtime_error("no display");
    }
  } failing;
  EXPECT_NE(run_program(failing, {}), 0);
  ASSERT_FALSE(failing.boxes.empty());
  EXPECT_EQ(failing.boxes.back(), "Stop/Warning Box| => Run-time error: no display");
}

// The variable is removed straight after the run so later tests do not see it. The status is
// ignored, since "nosuch" has no control file; only the settings file created in the named
// directory is checked.
TEST_F(ProgramTest, SettingsFileCreatedFromTheEnvironment) {
  std::filesystem::create_directory("settings");
  const std::string env = (dir.path() / "settings").string();
  setenv("KESTOVAR", env.c_str(), 1);
  run_program(window, {"nosuch"});
  unsetenv("KESTOVAR");
  EXPECT_TRUE(std::filesystem::exists("settings/kestovar.dir"));
}

}  // namespace
}  // namespace kestovar
