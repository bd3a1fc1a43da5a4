// Series of patterns from the command line, as the README runs them: the shipped example (ten
// patterns that the program calculates with counting noise, the cell growing linearly with the
// file number) refined in the cyclic mode; a series stopped by Ctrl-C and resumed; two series run
// side by side by GNU parallel (skipped when it is not installed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "run/series_table.h"
#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = KESTOVAR_BINARY;
constexpr int kFiles = 10;
const char* const kAnswers = "ser\n\n1\n10\n";

// The true cell of file n (make_series.sh).
double true_cell(int axis, int n) {
  const double start[3] = {8.47, 5.392, 6.95}, growth[3] = {0.003, 0.002, 0.0025};
  return start[axis] + growth[axis] * n;
}

std::string read(const fs::path& p) {
  return test::TempDir::read_file(p);
}

std::vector<std::vector<std::string>> table_of(const fs::path& csv) {
  std::vector<std::vector<std::string>> t;
  std::string error;
  EXPECT_TRUE(parse_csv(read(csv), t, error)) << error;
  return t;
}

std::vector<std::string> result_lines(const std::string& screen) {
  std::vector<std::string> out;
  for (const std::string& l : test::lines_of(screen))
    if (l.rfind(" =>          ##### ", 0) == 0) out.push_back(l.substr(0, l.find(':')));
  return out;
}

std::vector<std::string> expected_results(int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) out.push_back(" =>          ##### ser" + std::to_string(n));
  return out;
}

class SeriesCli : public ::testing::Test {
 protected:
  // The example made once: the data files and control file (made_), and the series run on a
  // copy of them without interruption (whole_).
  static void SetUpTestSuite() {
    root_ = new test::TempDir;
    made_ = root_->path() / "made";
    whole_ = root_->path() / "whole";
    const test::CommandRun make =
        test::run_command("sh " + std::string(KESTOVAR_TEST_DIR) + "/../examples/make_series.sh " +
                          kProgram + " " + made_.string() + " 2>&1");
    ASSERT_EQ(make.status, 0) << make.output;
    fs::copy(made_, whole_, fs::copy_options::recursive);
    whole_screen_ = test::run_command("cd " + whole_.string() + " && printf '" +
                                      std::string(kAnswers) + "' | " + kProgram + " cyc 2>&1");
  }
  static void TearDownTestSuite() {
    delete root_;
    root_ = nullptr;
  }

  static test::TempDir* root_;
  static fs::path made_, whole_;
  static test::CommandRun whole_screen_;
  test::TempDir dir;
};

test::TempDir* SeriesCli::root_ = nullptr;
fs::path SeriesCli::made_, SeriesCli::whole_;
test::CommandRun SeriesCli::whole_screen_;

TEST_F(SeriesCli, ShippedExampleRecoversTheCellOfEveryFile) {
  ASSERT_EQ(whole_screen_.status, 0) << whole_screen_.output;
  EXPECT_EQ(result_lines(whole_screen_.output), expected_results(1, kFiles));
  EXPECT_NE(whole_screen_.output.find(" => Normal end...\n[Stop/Warning Box]  END"),
            std::string::npos);

  const auto t = table_of(whole_ / "ser_series.csv");
  ASSERT_EQ(t.size(), static_cast<size_t>(kFiles) + 1);
  const char* const names[3] = {"a  phase 1", "b  phase 1", "c  phase 1"};
  int columns[3], sigmas[3];
  for (int k = 0; k < 3; ++k) {
    columns[k] = find_column(t[0], names[k]);
    sigmas[k] = find_column(t[0], sigma_column(names[k]));
    ASSERT_GE(columns[k], 0);
    ASSERT_GE(sigmas[k], 0);
  }
  // Every cell within three standard deviations of the cell the pattern was made from, and the
  // deviations, measured in standard deviations, of the size counting noise gives (their mean
  // square near 1).
  double sum_sq = 0.0;
  for (int n = 1; n <= kFiles; ++n) {
    const auto& row = t[static_cast<size_t>(n)];
    EXPECT_EQ(row[0], std::to_string(n));
    EXPECT_EQ(row[3], "yes");
    for (int k = 0; k < 3; ++k) {
      const double v = std::stod(row[static_cast<size_t>(columns[k])]);
      const double s = std::stod(row[static_cast<size_t>(sigmas[k])]);
      const double z = (v - true_cell(k, n)) / s;
      EXPECT_LT(std::fabs(z), 3.0) << names[k] << " of file " << n << ": " << v << " (" << s << ")";
      EXPECT_GT(s, 0.0);
      EXPECT_LT(s, 2e-4);
      sum_sq += z * z;
    }
  }
  const double mean_sq = sum_sq / (3.0 * kFiles);
  std::cout << "mean square of the cell deviations in standard deviations: " << mean_sq << "\n";
  EXPECT_GT(mean_sq, 0.2);
  EXPECT_LT(mean_sq, 3.0);

  // The drawing: Chi2 and the three cell lengths by default.
  const std::string svg = read(whole_ / "ser_series.svg");
  for (const char* label : {">Chi2<", ">a  phase 1<", ">b  phase 1<", ">c  phase 1<"})
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  if (test::run_command("command -v rsvg-convert > /dev/null").status == 0) {
    EXPECT_EQ(
        test::run_command("rsvg-convert -o series.png " + (whole_ / "ser_series.svg").string())
            .status,
        0);
  }
  // The log: every job's messages, a line of dashes after each.
  const std::string log = read(whole_ / "ser.log");
  size_t dashes = 0;
  for (const std::string& l : test::lines_of(log)) dashes += l == std::string(80, '-');
  EXPECT_EQ(dashes, static_cast<size_t>(kFiles));
}

// Ctrl-C while the sixth file is being read (it is a pipe that nobody writes, so the job waits
// there), then the same command again: the series goes on from the sixth file and ends with the
// files of the series that was never interrupted.
TEST_F(SeriesCli, StoppedByCtrlCAndResumed) {
  fs::copy(made_, "work", fs::copy_options::recursive);
  fs::current_path("work");
  fs::remove("ser6.dat");
  ASSERT_EQ(::mkfifo("ser6.dat", 0600), 0);
  { std::ofstream("answers") << kAnswers; }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int in = ::open("answers", O_RDONLY);
    const int out = ::open("screen1", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execl(kProgram.c_str(), "kestovar", "cyc", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Waits until the fifth file is done (the series cannot pass the sixth).
  bool done5 = false;
  for (int i = 0; i < 6000 && !done5; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
    done5 = read("ser_series.ckp").find("\ndone 5 5\n") != std::string::npos;
    if (!done5) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(done5) << read("screen1");
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // Ctrl-C ends the program with the status of an interruption. A signal that comes just
  // before the open of the pipe leaves the program waiting there, as a user would see it; the
  // second Ctrl-C then ends it at once.
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  }
  EXPECT_TRUE((WIFEXITED(status) && WEXITSTATUS(status) == 130) ||
              (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT))
      << status;
  EXPECT_EQ(result_lines(read("screen1")), expected_results(1, 5));

  fs::remove("ser6.dat");
  fs::copy_file(made_ / "ser6.dat", "ser6.dat");
  const test::CommandRun again = test::run_command(kProgram + " cyc < answers 2>&1");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_NE(again.output.find(
                "[Kestovar Series] The series of the data files ser1 to ser10 with ser.pcr was "
                "interrupted: the data file ser5 was the last of 5 data files done."),
            std::string::npos)
      << again.output;
  EXPECT_NE(again.output.find(
                " => The series resumes: the data file ser5 was the last of 5 data files done"),
            std::string::npos);
  EXPECT_EQ(result_lines(again.output), expected_results(6, kFiles));
  EXPECT_EQ(read("ser_series.csv"), read(whole_ / "ser_series.csv"));
  EXPECT_EQ(read("ser.pcr"), read(whole_ / "ser.pcr"));
  EXPECT_EQ(test::mask_run_details(read("ser.rpa")),
            test::mask_run_details(read(whole_ / "ser.rpa")));
  fs::current_path(dir.path());
}

// Two series, each in its own folder, run one after the other and then side by side by GNU
// parallel: the same tables, control files and screens.
TEST_F(SeriesCli, ParallelSeriesGiveTheSerialResults) {
  if (test::run_command("command -v parallel > /dev/null").status != 0)
    GTEST_SKIP() << "GNU parallel is not installed (Debian package parallel)";
  const std::pair<const char*, const char*> series[] = {{"a", "ser\n\n1\n3\n"},
                                                        {"b", "ser\n\n7\n4\n"}};
  for (const char* top : {"serial", "side"}) {
    for (const auto& [name, answers] : series) {
      const fs::path d = fs::path(top) / name;
      fs::create_directories(d);
      fs::copy(made_, d, fs::copy_options::recursive);
      std::ofstream(d / "answers") << answers;
    }
  }
  const std::string job = kProgram + " cyc < answers > screen 2>&1";
  for (const auto& [name, answers] : series) {
    (void)answers;
    ASSERT_EQ(test::run_command("cd serial/" + std::string(name) + " && " + job).status, 0);
  }
  const test::CommandRun side =
      test::run_command("parallel --will-cite -j2 'cd {} && " + job + "' ::: side/a side/b 2>&1");
  ASSERT_EQ(side.status, 0) << side.output;
  for (const auto& [name, answers] : series) {
    (void)answers;
    SCOPED_TRACE(name);
    const fs::path s = fs::path("serial") / name, p = fs::path("side") / name;
    for (const char* file : {"ser_series.csv", "ser.pcr", "ser_series.svg", "screen"})
      EXPECT_EQ(read(p / file), read(s / file)) << file;
    EXPECT_EQ(table_of(p / "ser_series.csv").size(), name[0] == 'a' ? 4u : 5u);
  }
}

}  // namespace
}  // namespace kestovar
