// The kestovar program from the command line: exit statuses, stop texts and the listings.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "support/job_harness.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

using RunResult = test::CommandRun;

// Runs a command in the current directory with empty standard input.
RunResult run(const std::string& command) {
  // Standard error is merged into the captured output, so a stop text is found whichever stream
  // carries it, and standard input from /dev/null makes any prompt read end of file at once
  // instead of waiting.
  return test::run_command(command + " < /dev/null 2>&1");
}

const std::string kProgram = KESTOVAR_BINARY;

TEST(Cli, HelpAndVersion) {
  RunResult help = run(kProgram + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("Usage: kestovar"), std::string::npos);
  RunResult version = run(kProgram + " --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.output.find("kestovar 0.3"), std::string::npos);
}

TEST(Cli, MissingControlFileStopsWithNonZeroStatus) {
  test::TempDir dir;
  // The code nosuch gets .pcr appended, as the expected message shows, and a control file that
  // fails to open leaves no nosuch.out behind.
  RunResult r = run(kProgram + " nosuch");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find(" => Error opening file: nosuch.pcr Unit: 1"), std::string::npos)
      << r.output;
  EXPECT_FALSE(std::filesystem::exists("nosuch.out"));
}

TEST(Cli, CancelledDialogLeavesAnEmptyCode) {
  test::TempDir dir;
  // With no code argument the program asks for a file; the empty standard input answers nothing,
  // so the code is empty and the name tried is just .pcr.
  RunResult r = run(kProgram);
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("Select input PCR file:"), std::string::npos);
  EXPECT_NE(r.output.find(" => Error opening file: .pcr Unit: 1"), std::string::npos) << r.output;
}

TEST(Cli, MalformedControlFileNamesTheLine) {
  test::TempDir dir;
  dir.write("bad.pcr", "COMM bad\n! Job\n   0   5   1   x\n");
  RunResult r = run(kProgram + " bad");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find(" => FindFMT: invalid character in a numeric field !"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("  => Please check your input file at line:    3 !"), std::string::npos);
  // The listings were opened and hold the start of the job.
  std::string out = dir.read("bad.out");
  EXPECT_NE(out.find(" => PCR file code: bad"), std::string::npos);
}

TEST(Cli, SettingsFileCreatedInTheKestovarDirectory) {
  test::TempDir dir;
  std::filesystem::create_directory("settings");
  // KESTOVAR names the folder for kestovar.dir, which is written even though this job stops at
  // once.
  RunResult r = run("KESTOVAR=" + (dir.path() / "settings").string() + " " + kProgram + " nosuch");
  EXPECT_NE(r.status, 0);
  EXPECT_TRUE(std::filesystem::exists("settings/kestovar.dir"));
}

TEST(Cli, ExampleJobWritesItsListingsAndEndsNormally) {
  test::TempDir dir;
  dir.write("pbso4_calc.pcr", test::example("pbso4_calc.pcr"));
  std::filesystem::create_directory("settings");
  RunResult r =
      run("KESTOVAR=" + (dir.path() / "settings").string() + " " + kProgram + " pbso4_calc");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find(" => Files : pbso4_calcpbso4_calc"), std::string::npos);
  EXPECT_NE(r.output.find("[Stop/Warning Box]  END"), std::string::npos);
  for (const char* name : {"pbso4_calc.out", "pbso4_calc.sum"}) {
    // Dates, times and CPU times are masked, so the expected texts carry placeholders such as
    // dd/mm/yyyy and t.ttt instead of run-dependent values.
    const std::string text = test::mask_run_details(dir.read(name));
    for (const char* expected :
         {"        ********************************************************\n",
          "           Rietveld, Profile Matching & Integrated Intensity\n",
          "    Date: dd/mm/yyyy  Time: hh:mm:ss.sss", " => PCR file code: pbso4_calc\n",
          "              CPU Time:     t.ttt seconds\n", "t.ttt minutes\n",
          " => Run finished at:     Date: dd/mm/yyyy  Time: hh:mm:ss.sss"}) {
      EXPECT_NE(text.find(expected), std::string::npos) << name << " lacks: " << expected;
    }
  }
  // The settings file holds an empty line, then the code of the last job run.
  EXPECT_EQ(dir.read("settings/kestovar.dir"), "\npbso4_calc\n");
  // The calculated pattern: the reflection listing and the plot file of 6001 points.
  const std::string out = dir.read("pbso4_calc.out");
  EXPECT_NE(out.find("1=> Phase no.:   1     Phase name PbSO4"), std::string::npos);
  EXPECT_NE(out.find("2theta/TOF     Icalc       Iobs      Sigma   Square-StrFactor"),
            std::string::npos);
  const std::string prf = dir.read("pbso4_calc.prf");
  EXPECT_EQ(prf.rfind(" PbSO4 (anglesite), Cu K-alpha X-ray pattern calculation", 0), 0u);
  // The .prf is checked only for its title at offset 0 and for a line beginning with 1 and the
  // 6001 points.
  EXPECT_NE(prf.find("\n  1   6001 "), std::string::npos);
}

// A control file cut after any of its lines ends in a stop with a failure status, never in
// a crash or in a normal end.
TEST(Cli, ControlFileCutAfterAnyLineStopsWithFailureStatus) {
  const std::string example = test::example("pbso4_calc.pcr");
  ASSERT_FALSE(example.empty());
  test::TempDir dir;
  size_t cut = 0;
  int lines = 0;
  // Each pass cuts just after one newline, and the condition cut + 1 < size skips the final one,
  // so the complete file is never run: for "a\nb\n" (size 4) only "a\n" is written, since the
  // second newline at 3 gives 4 < 4, false.
  while ((cut = example.find('\n', cut)) != std::string::npos && cut + 1 < example.size()) {
    ++cut;
    ++lines;
    dir.write("cut.pcr", example.substr(0, cut));
    RunResult r = run(kProgram + " cut");
    // Exactly 1 is required, so a crash or a normal end both fail this check.
    EXPECT_EQ(r.status, 1) << "cut after line " << lines << "\n" << r.output;
  }
}

// Scattering types of every phase resolve for X-rays, neutrons and magnetic phases; a type
// found nowhere stops the job.
TEST(Cli, ScatteringTypesResolveOrStop) {
  const std::string example = test::example("pbso4_calc.pcr");
  using test::replaced;
  // The two job lines differ only in the first field; the neutron cases swap the example's job
  // line for the one beginning with 3.
  const std::string xray_job = "   2   5   1   0   0   0   0";
  const std::string neutron_job = "   3   5   1   0   0   0   0";
  struct Case {
    std::string name, pcr;
    int status;
    std::vector<std::string> expected;
  };
  // The missing cases rename the sulphur type to XX or Xx, which no table holds, and expect the
  // matching NOT FOUND text.
  const std::vector<Case> cases = {
      {"xray", example, 0, {" => X-ray scattering coeff. (A1,B1,A2,...C,Dfp,Dfpp)\n PB  "}},
      {"neutron",
       replaced(example, xray_job, neutron_job),
       0,
       {" => Scattering lengths:\n PB     0.9405\n S      0.2847\n O      0.5803\n"}},
      {"magnetic",
       test::test_file("controlfile/fixtures/mno_magnetic.pcr"),
       0,
       {" => Scattering lengths:", " => Magnetic form-factor coeff. (A,a,B,b,C,c,D)\n MMN2"}},
      {"missing",
       replaced(example, "S    S   ", "S    XX  "),
       1,
       {" => Scattering coefficients NOT FOUND for *XX  *"}},
      {"missing_neutron",
       replaced(replaced(example, xray_job, neutron_job), "S    S   ", "S    Xx  "),
       1,
       {" => scattering length NOT FOUND for *Xx  *"}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    dir.write(c.name + ".pcr", c.pcr);
    RunResult r = run(kProgram + " " + c.name);
    // Only success against failure is compared, not the exact status.
    EXPECT_EQ(r.status != 0, c.status != 0) << c.name << "\n" << r.output;
    // The listing and the console output are searched as one text, so each expected line may
    // appear in either.
    const std::string out = dir.read(c.name + ".out") + r.output;
    for (const std::string& e : c.expected)
      EXPECT_NE(out.find(e), std::string::npos) << c.name << " lacks: " << e;
  }
}

}  // namespace
}  // namespace kestovar
