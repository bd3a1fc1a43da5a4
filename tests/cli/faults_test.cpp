// The program under faults of its surroundings: a write that fails (a file-size limit, a full
// disk), a file that cannot be opened, an interruption by SIGINT or SIGTERM during a
// refinement, and the temporary files an interrupted job left behind. The user's control file
// always stays the old complete one, and no temporary file is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/job_harness.h"
#include "support/test_support.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = KESTOVAR_BINARY;
const std::string kFlags = "   0   0   1   0   2   0   4   0   0   1   0   0   0   0   0   0   0";

// The example refinement as job.pcr, with Pcr 1 (the job replaces its own control file at its
// end), the given Ls2 and NCY, and its data as job.dat.
std::string example_job(const test::TempDir& dir, int ls2, int ncy) {
  std::string pcr = test::example("pbso4_fit.pcr");
  pcr = test::replaced(
      pcr, kFlags,
      "   0   0   1   0   1   0" + std::string(ls2 == 4 ? "   4" : "   0") + kFlags.substr(28));
  pcr = test::replaced(pcr, "\n 20  0.10", "\n" + text::fmt_i(ncy, 3) + "  0.10");
  dir.write("job.pcr", pcr);
  dir.write("job.dat", test::example("pbso4_fit.dat"));
  return pcr;
}

// The hidden temporary files of replacements in the folder.
std::vector<std::string> hidden_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n[0] == '.' || n.ends_with(".tmp")) names.push_back(n);
  }
  return names;
}

test::CommandRun run(const std::string& command) {
  return test::run_command(command + " < /dev/null 2>&1");
}

TEST(WriteFaults, FileSizeLimitStopsTheJobWithTheReason) {
  test::TempDir dir;
  const std::string pcr = example_job(dir, 0, 2);
  // 8 KiB: the listing reaches it while the control file is read.
  const test::CommandRun r = run("bash -c 'ulimit -f 8 && exec " + kProgram + " job'");
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" => Cannot write job.out: File too large"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("[Stop/Warning Box]  => Error writing file: job.out (File too large)"),
            std::string::npos);
  EXPECT_EQ(r.output.find(" END"), std::string::npos);
  EXPECT_EQ(fs::file_size("job.out"), 8192u);
  EXPECT_EQ(dir.read("job.pcr"), pcr);
  EXPECT_TRUE(hidden_files(dir.path()).empty());
}

TEST(WriteFaults, FullDiskAndUnopenableFilesNameTheFileAndTheReason) {
  struct Case {
    const char* name;
    void (*prepare)();
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"summary on a full disk",
       [] { fs::create_symlink("/dev/full", "job.sum"); },
       {" => Cannot write job.sum: No space left on device",
        "[Stop/Warning Box]  => Error writing file: job.sum (No space left on device)"}},
      {"listing that is a folder",
       [] { fs::create_directory("job.out"); },
       {" => Cannot open job.out: Is a directory",
        "[Stop/Warning Box]  => Error opening file: job.out Unit: 7"}},
      {"data file that is a folder",
       [] {
         fs::remove("job.dat");
         fs::create_directory("job.dat");
       },
       {" => Cannot open job.dat: Is a directory",
        "[Stop/Warning Box]  ==> Error opening file CODEFIL.DAT(UXD,ACQ) with CODEFIL=job Unit: "
        "4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string pcr = example_job(dir, 0, 1);
    c.prepare();
    const test::CommandRun r = run(kProgram + " job");
    EXPECT_NE(r.status, 0);
    for (const std::string& line : c.shown)
      EXPECT_TRUE(test::has_line(r.output, line)) << line << "\n" << r.output;
    EXPECT_EQ(dir.read("job.pcr"), pcr);
    EXPECT_TRUE(hidden_files(dir.path()).empty());
  }
}

// What the program printed and its exit status after a signal.
struct Interrupted {
  int status = -1;
  std::string output;
};

// Runs the program on `code` with standard input on a pipe, reads its standard output until
// `mark` appears, sends `signal`, closes standard input and collects the rest. A signal that
// comes before the program waits for input finds the flag checked at the next step all the same.
Interrupted interrupt_at(const std::string& code, const std::string& mark, int signal) {
  Interrupted r;
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execl(kProgram.c_str(), kProgram.c_str(), code.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  bool sent = false;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    r.output.append(buf, static_cast<size_t>(n));
    if (!sent && r.output.find(mark) != std::string::npos) {
      kill(pid, signal);
      close(in[1]);
      sent = true;
    }
  }
  if (!sent) close(in[1]);
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(Interruption, SignalDuringARefinementStopsCleanly) {
  struct Case {
    const char* name;
    int ls2;
    const char* mark;  // the signal is sent when this has been shown
    int signal;
    int status;
    const char* box;
  };
  const std::vector<Case> cases = {
      {"Ctrl-C at the question after cycle 1", 4, "Continue refinement ?", SIGINT, 130,
       "[Stop/Warning Box]  => Job interrupted by SIGINT"},
      {"SIGTERM while cycle 2 runs", 0, "CYCLE:       2", SIGTERM, 143,
       "[Stop/Warning Box]  => Job interrupted by SIGTERM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string pcr = example_job(dir, c.ls2, 20);
    const Interrupted r = interrupt_at("job", c.mark, c.signal);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(test::has_line(r.output, c.box)) << r.output;
    EXPECT_NE(r.output.find(" the job stops; the files written completely are kept"),
              std::string::npos);
    // The job stopped before its final output: the control file is the user's, no temporary
    // file is left, and the drawing and the report of the last cycle are complete.
    EXPECT_EQ(dir.read("job.pcr"), pcr);
    EXPECT_FALSE(fs::exists("job.new"));
    EXPECT_TRUE(hidden_files(dir.path()).empty());
    if (c.ls2 == 4) {
      EXPECT_TRUE(dir.read("job.svg").ends_with("</svg>\n"));
      EXPECT_TRUE(dir.read("job.html").ends_with("</html>\n"));
    }
  }
}

TEST(Interruption, JobRemovesTheTemporaryFilesOfItsCodes) {
  test::TempDir dir;
  example_job(dir, 0, 1);
  dir.write("job.dat", test::example("pbso4_fit.dat"));
  const std::vector<std::string> stale = {".job.prf.Ab12Cd", ".job1.hkl.000aZz", ".job.pcr.q1w2e3",
                                          ".job_out.bac.Q1W2E3", "job.svg.tmp"};
  const std::vector<std::string> kept = {".jobx.prf.Ab12Cd", ".job.prf.keep",
                                         ".job.prf.Ab12C",   ".job.prf.Ab12Cd.x",
                                         "job.prf.Ab12Cd",   ".job12.hkl.Ab12Cd"};
  for (const std::string& n : stale) dir.write(n, "half a file");
  for (const std::string& n : kept) dir.write(n, "not ours");
  const test::CommandRun r = run(kProgram + " job");
  EXPECT_EQ(r.status, 0) << r.output;
  for (const std::string& n : stale) {
    EXPECT_FALSE(fs::exists(n)) << n;
    EXPECT_NE(r.output.find(" => Removed " + n + ", a temporary file left by an interrupted job"),
              std::string::npos)
        << n;
  }
  for (const std::string& n : kept) EXPECT_TRUE(fs::exists(n)) << n;
}

}  // namespace
}  // namespace kestovar
