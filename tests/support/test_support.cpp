/*
 * Implements the general test helpers: a store wired to a recording window, the lookup of the
 * shared data folder, shell commands run through popen, line splitting, and golden-file comparison
 * after masking the text that changes between runs.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar::test {

// window is declared before store, so it already exists when the ModelStore is built on it.
TestStore::TestStore() : store(std::make_unique<ModelStore>(window)) {}
TestStore::~TestStore() = default;

std::string shared_data_dir() {
  std::error_code ec;
  // The error_code form keeps is_directory from throwing when the path cannot be checked.
  if (std::filesystem::is_directory(KESTOVAR_SHARED_DATA, ec)) return KESTOVAR_SHARED_DATA;
  return "";
}

CommandRun run_command(const std::string& command) {
  CommandRun r;
  FILE* pipe = popen(command.c_str(), "r");
  // When popen fails, the status stays -1 and the output empty.
  if (!pipe) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) r.output.append(buf, n);
  const int status = pclose(pipe);
  // A command ended by a signal reports -1, not an exit code.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; text::get_line(in, l);) lines.push_back(l);
  return lines;
}

std::string mask_run_details(const std::string& listing) {
  static const std::regex date(R"(\d\d/\d\d/\d\d\d\d)");
  static const std::regex time(R"(\d\d:\d\d:\d\d\.\d\d\d)");
  // The label and unit are kept and only the number becomes a fixed mark: "CPU Time:   12.345
  // seconds" turns into "CPU Time:     t.ttt seconds".
  static const std::regex seconds(R"((CPU Time:|      )( *\d+\.\d\d\d)( seconds| minutes))");
  std::string r = std::regex_replace(listing, date, "dd/mm/yyyy");
  r = std::regex_replace(r, time, "hh:mm:ss.sss");
  r = std::regex_replace(r, seconds, "$1     t.ttt$3");
  return r;
}

void expect_golden(const std::string& actual_raw, const std::string& relative) {
  const std::string actual = mask_run_details(actual_raw);
  const std::filesystem::path path = std::filesystem::path(KESTOVAR_TEST_DIR) / relative;
  const char* regen = std::getenv("KESTOVAR_REGENERATE");
  // Regenerating writes the masked text and returns without comparing, so the test passes.
  if (regen && std::string(regen) == "1") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream f(path, std::ios::binary);
    f << actual;
    return;
  }
  std::ifstream f(path, std::ios::binary);
  ASSERT_TRUE(f) << "missing golden file " << path << " (run with KESTOVAR_REGENERATE=1)";
  std::ostringstream s;
  s << f.rdbuf();
  EXPECT_EQ(actual, s.str()) << "differs from golden file " << path;
}

}  // namespace kestovar::test
