// Fuzzing target: a whole job. The input holds the control file job.pcr, the data file job.dat
// and one auxiliary file (written under every name a control file may ask for), separated by
// lines "=====", as for the control-file target. The job runs as the program runs it, with at
// most two refinement cycles, the final output and the structures in job.cif.
//
// Besides the sanitizers, a job that ends normally is a finding when one of its output files
// holds a number that could not be written: Infinity, NaN or a field of asterisks. Inputs that
// hold such words themselves are skipped, so that an echo of the input is never mistaken for
// a number (the program's own texts with asterisks or these letters are known below).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "base/messages.h"
#include "calc/pattern_work.h"
#include "fuzz_support.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "run/control_file.h"
#include "run/job_stages.h"

namespace {

namespace fs = std::filesystem;

// The most points and reflections of a job worth its time here: larger jobs run the same code
// on more values.
constexpr int kMaxPoints = 8000;
constexpr int kMaxReflections = 3000;

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Texts of the program that hold the marks searched for.
void erase_known(std::string& line) {
  for (const char* known : {"**2", "showinfo", "information"}) {
    for (size_t at = line.find(known); at != std::string::npos; at = line.find(known))
      line.erase(at, std::string_view(known).size());
  }
}

bool banner_line(const std::string& line) {
  const size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const std::string_view t = std::string_view(line).substr(first);
  return t == std::string(56, '*') ||
         (t.starts_with("**") && t.find("PROGRAM KESTOVAR") != std::string_view::npos);
}

// The first line of the text with a mark of a number that could not be written, "" when none.
std::string bad_number_line(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::string line;
  while (std::getline(in, line)) {
    if (banner_line(line)) continue;
    std::string l = lower(line);
    erase_known(l);
    if (l.find("**") != std::string::npos || l.find("nan") != std::string::npos ||
        l.find("inf") != std::string::npos)
      return line;
  }
  return "";
}

void check_outputs() {
  for (const fs::directory_entry& e : fs::directory_iterator(fs::current_path())) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    // The report page carries its script, whose code names Infinity; its numbers are JSON, in
    // which a value that is not finite is null.
    if (name.ends_with(".html")) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    const std::string bad = bad_number_line(text.str());
    if (!bad.empty()) {
      std::fprintf(stderr,
                   "A job ended normally with a number that could not be written in %s:\n%s\n",
                   name.c_str(), bad.c_str());
      std::abort();
    }
    // No temporary file of a replacement is left.
    if (name.starts_with(".")) {
      std::fprintf(stderr, "A temporary file was left: %s\n", name.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kestovar;
  const std::string_view input = fuzz::text_of(data, size);
  if (!bad_number_line(input).empty()) return 0;
  scratch::ScratchJob job = fuzz::whole_job(input);
  bool ended = false;
  job.run([&ended](ModelStore& store) {
    store.run.WriteCif = true;
    open_run_file(store, 1);
    read_control_file(store);
    if (store.pattern().NPTS > kMaxPoints || store.job->reflections.total() > kMaxReflections)
      return;
    RunSettings& s = store.settings();
    s.NCY = std::min(s.NCY, 2);
    PatternWork work;
    run_refinement_stage(store, work);
    if (store.run.StopFlag != 0) return;
    write_final_output(store, work);
    close_run_file(store, unit::OUT);
    close_run_file(store, unit::SUM);
    ended = true;
  });
  if (ended) check_outputs();
  return 0;
}
