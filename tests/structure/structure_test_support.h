// A job read from a control file through the real reader, for the structure-factor tests:
// phases, atoms, species and reflections as the reflection stage finds them.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "controlfile/control_file.h"
#include "run/messages.h"
#include "run/model_store.h"
#include "run/stop.h"
#include "support/test_support.h"

namespace kestovar::structure_test {

inline std::string fixture_text(const std::string& name) {
  std::ifstream in(std::filesystem::path(KESTOVAR_TEST_DIR) / "structure/fixtures" / name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A store holding the job of a control file. `stop` is the stop text, "" when it was read.
struct Job {
  test::TempDir dir;
  test::TestStore ts;
  std::string stop;

  explicit Job(const std::string& control_text) {
    dir.write("job.pcr", control_text);
    ts->run.PcrCode = "job";
    ts->run.DatFile = "job";
    try {
      open_run_file(*ts, 1);
      open_run_file(*ts, 2);
      read_control_file(*ts);
    } catch (const StopError& e) {
      stop = e.text();
    }
    ts->files.close(unit::OUT);
    ts->files.close(unit::SUM);
  }
  ModelStore& store() { return *ts; }
  // Lines shown in the text window.
  bool shown(const std::string& line) const {
    for (const std::string& l : ts.window.lines)
      if (l == line) return true;
    return false;
  }
};

}  // namespace kestovar::structure_test
