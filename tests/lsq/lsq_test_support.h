// A job for the least-squares tests, over the shared job harness: an empty store with its
// listings open, or a job read from control-file text; the only place these tests use the
// shared helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/messages.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "support/job_harness.h"

namespace kestovar::lsq_test {

struct StoreCase {
  test::ReadJob job;

  ModelStore& store() { return job.store(); }
  ui::RecordingUi& window() { return job.window(); }
  // Opens the refinement-parameter file (job.rpa).
  void open_rpa() { open_run_file(store(), 4); }

  // Runs f; the stop text, or "" when it returned.
  std::string run(const std::function<void()>& f) {
    return job.run([&](ModelStore&) { f(); });
  }
  // Reads the control file `text` (and the data file `data` when given) as a job does.
  std::string read_job(const std::string& text, const std::string& data = "") {
    job.control_file(text);
    if (!data.empty()) job.data_file(data);
    return job.read();
  }
  std::string listing() { return job.listing(); }
  std::string summary() { return job.summary(); }
  std::string rpa() {
    store().files.close(unit::RPA);
    return job.file("job.rpa");
  }
  static bool has_line(const std::string& file, const std::string& line) {
    return test::has_line(file, line);
  }
  bool listed(const std::string& line) { return job.listed(line); }
  bool summarised(const std::string& line) { return job.summarised(line); }
  bool shown(const std::string& line) { return job.shown(line); }
};

// Texts of the files of the tests (tests/<relative>).
inline std::string test_file(const std::string& relative) {
  return test::test_file(relative);
}

}  // namespace kestovar::lsq_test
