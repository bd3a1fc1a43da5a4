// Whole jobs on models and inputs far from sense, most of them found by the fuzzing target
// over whole jobs (fuzz/job_fuzz.cpp) and reduced by it. Each fixture is the fuzzing input
// itself: the control file, the data file and an auxiliary file, separated by lines "=====".
// The sound outcome is either a stop that names the quantity, where and its value, or a normal
// end whose files hold no Infinity, no NaN and no field of asterisks.
#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "support/job_harness.h"

namespace kestovar {
namespace {

// The parts of a fixture.
std::vector<std::string> parts_of(const std::string& input, size_t count) {
  std::vector<std::string> out(count);
  size_t k = 0, pos = 0;
  while (k + 1 < count) {
    const size_t at = input.find("\n=====\n", pos);
    if (at == std::string::npos) break;
    out[k++] = input.substr(pos, at + 1 - pos);
    pos = at + 7;
  }
  out[k] = input.substr(std::min(pos, input.size()));
  return out;
}

// A line with a number that could not be written: Infinity, NaN (as the formatter writes them)
// or two asterisks or more, outside the program's own texts that have them (the banner, A**2).
std::string bad_number_line(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first != std::string::npos &&
        (line.substr(first) == std::string(56, '*') ||
         (line.compare(first, 2, "**") == 0 && line.find("PROGRAM KESTOVAR") != std::string::npos)))
      continue;
    std::string l;
    for (char c : line) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {"**2", "showinfo", "information"})
      for (size_t at = l.find(known); at != std::string::npos; at = l.find(known))
        l.erase(at, std::string(known).size());
    if (l.find("**") != std::string::npos || l.find("nan") != std::string::npos ||
        l.find("inf") != std::string::npos)
      return line;
  }
  return "";
}

struct Case {
  const char* fixture;           // tests/run/fixtures/bad_models/<name>
  const char* stop;              // the stop text, "" for a normal end
  const char* listed = nullptr;  // a line of the listing, the stop text when null
};

TEST(BadModels, StopWithTheQuantityOrEndWithSoundFiles) {
  const std::vector<Case> cases = {
      // An exponential preferred orientation with Pref1 100: exp(100 alpha^2) overflows.
      {"orientation_overflow",
       " => Peak height of reflection (  0  1  1) of phase 1 at 2theta =   20.780 is not a "
       "finite number: Infinity"},
      // Pref1 10 gives factors up to 5e10: large but finite, and the simulated counts of the
      // .sim file get the columns they need.
      {"orientation_large", ""},
      // muR 17: the absorption term of the cylinder formula far above 1.
      {"absorption_overflow",
       " => Absorption factor of reflection (  0  0  2) of phase 1 at 2theta =   25.584 is "
       "above 1: 0.2024E+02"},
      // A scale three times too large, one cycle: the N-sigma of the GoF, 62740.862, is beyond
      // its F8.3 field and is written in the columns it needs.
      {"poor_fit", "", " => N-sigma of the GoF:  62740.862"},
      // A slash among the counts ends their list: the points after it are not read, the fit
      // goes astray and the job stops, after the first cycle, on a negative square of the width.
      {"data_cut_by_slash", " Square of FWHM <0",
       " => Square of FWHM <0 at position   46.134 for phase no.    1"},
      // Counts copied over others, two cycles: the deviation of the phase fraction is beyond its
      // F5.2 field in the agreement lines of the listing and the summary.
      {"counts_copied", ""},
      // A phase of integrated intensities beside the pattern whose chi-square, 1e8 and more, is
      // beyond the F8.2 fields of the analysis of the standard deviations: it is written in the
      // columns it needs.
      {"integrated_chi2_large", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const std::vector<std::string> part =
        parts_of(test::test_file(std::string("run/fixtures/bad_models/") + c.fixture), 3);
    test::JobOptions options;
    for (const char* name : {"job.bac", "job.shp", "job.cor", "job1.hkl", "job.irf"})
      options.files.emplace_back(name, part[2]);
    options.prepare = [](ModelStore& s) { s.run.WriteCif = true; };
    const test::JobRun run = test::run_job(part[0], part[1], options);
    EXPECT_EQ(run.stop, c.stop) << run.screen_text();
    const char* line = c.listed ? c.listed : c.stop;
    if (*line != 0) {
      EXPECT_TRUE(run.listed(line)) << line;
    }
    if (*c.stop != 0) {
      EXPECT_NE(run.status, 0);
      continue;
    }
    for (const auto& [name, text] : run.files) {
      if (name.ends_with(".html")) continue;  // its script names Infinity; its JSON has null
      EXPECT_EQ(bad_number_line(text), "") << name;
      EXPECT_NE(name[0], '.') << "temporary file left";
    }
  }
}

}  // namespace
}  // namespace kestovar
