// The starting template and the --cif option from the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace kestovar {
namespace {

namespace fs = std::filesystem;

using Result = test::CommandRun;

// Runs the program in the current directory with `input` on its standard input.
Result kestovar(const std::string& arguments, const std::string& input = "") {
  {
    FILE* f = std::fopen("stdin.txt", "wb");
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
  }
  return test::run_command(std::string(KESTOVAR_BINARY) + " " + arguments + " < stdin.txt 2>&1");
}

// Each answer gives its template, which the program itself reads through every reading stage.
TEST(StartingTemplate, EachOptionWritesAControlFileThatRuns) {
  struct Case {
    const char* name;
    std::string answers;
    std::string title;
  };
  const std::vector<Case> cases = {
      {"standard, X-ray", "s\n1\n",
       "COMM  Template File 'STARTING.PCR': CALCULATION PATTERN OF CEO2"},
      {"return, neutrons", "\n2\n",
       "COMM  Template File 'STARTING.PCR': HO2BANIO5-LOW TEMPERATURE"},
      {"end of input", "", "COMM  Template File 'STARTING.PCR': HO2BANIO5-LOW TEMPERATURE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const Result made = kestovar("starting", c.answers);
    EXPECT_EQ(made.status, 0) << made.output;
    for (const char* shown :
         {" => Create standard template (s=<cr>) or detailed *.pcr (d): ",
          "              (1) Simple X-ray powder diffraction ", " => Enter option: ",
          "[Stop/Warning Box]  Template File: 'starting.pcr' has been created"})
      EXPECT_NE(made.output.find(shown), std::string::npos) << shown << "\n" << made.output;
    EXPECT_FALSE(fs::exists("starting.out"));
    const std::string pcr = dir.read("starting.pcr");
    EXPECT_EQ(pcr.rfind(c.title + "\n", 0), 0u) << pcr;

    fs::copy_file("starting.pcr", "tmpl.pcr");
    const Result job = kestovar("tmpl");
    EXPECT_EQ(job.status, 0) << job.output;
    EXPECT_NE(job.output.find(" => End of preliminary calculations !"), std::string::npos)
        << job.output;
    EXPECT_NE(job.output.find("[Stop/Warning Box]  END"), std::string::npos);
    // The final output rewrote the control file (Pcr 1) and wrote the plot file; the rewritten
    // file runs again and is rewritten unchanged.
    EXPECT_TRUE(fs::exists("tmpl.prf"));
    const std::string rewritten = dir.read("tmpl.pcr");
    EXPECT_EQ(rewritten.rfind(c.title + "\n", 0), 0u) << rewritten;
    const Result again = kestovar("tmpl");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(dir.read("tmpl.pcr"), rewritten);
  }
}

TEST(StartingTemplate, DetailedTemplateIsNotAvailable) {
  test::TempDir dir;
  const Result r = kestovar("starting", "d\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("[Stop/Warning Box]  Sorry!, option not available yet."),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find(" => Enter option: "), std::string::npos);
}

// Only a template job writes a control file, and only a complete one: a code that merely
// begins with "starting" reads an existing file, and a cancelled template leaves nothing.
TEST(StartingTemplate, NoEmptyControlFileIsLeft) {
  const struct {
    const char* code;
    const char* answers;
    const char* box;
  } cases[] = {
      {"startingnew", "", "[Stop/Warning Box]  => Error opening file: startingnew.pcr Unit: 1"},
      {"starting", "d\n", "[Stop/Warning Box]  Sorry!, option not available yet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    test::TempDir dir;
    const Result r = kestovar(c.code, c.answers);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(c.box), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(std::string(c.code) + ".pcr"));
  }
}

// --cif before or after the codes writes the refined structure of the job.
TEST(CifOption, WritesTheStructureOfTheJob) {
  for (const char* arguments : {"--cif pbso4_calc", "pbso4_calc --cif"}) {
    SCOPED_TRACE(arguments);
    test::TempDir dir;
    fs::copy_file(fs::path(KESTOVAR_TEST_DIR) / "../examples/pbso4_calc.pcr", "pbso4_calc.pcr");
    const Result r = kestovar(arguments);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(" => Refined structures written to pbso4_calc.cif"), std::string::npos);
    const std::string cif = dir.read("pbso4_calc.cif");
    EXPECT_NE(cif.find("data_pbso4_calc_phase1\n"), std::string::npos) << cif;
    EXPECT_NE(cif.find("_space_group_name_H-M_alt        'P n m a'\n"), std::string::npos);
  }
  test::TempDir dir;
  fs::copy_file(fs::path(KESTOVAR_TEST_DIR) / "../examples/pbso4_calc.pcr", "pbso4_calc.pcr");
  EXPECT_EQ(kestovar("pbso4_calc").status, 0);
  EXPECT_FALSE(fs::exists("pbso4_calc.cif"));
}

}  // namespace
}  // namespace kestovar
