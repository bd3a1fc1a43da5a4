// A store for the least-squares tests, with its listing files open in a scratch directory, and a
// job read from control-file text. The only place these tests use the shared test helpers.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "controlfile/control_file.h"
#include "run/messages.h"
#include "run/model_store.h"
#include "run/stop.h"
#include "support/test_support.h"

namespace kestovar::lsq_test {

struct StoreCase {
  test::TempDir dir;
  test::TestStore ts;
  bool closed = false;

  StoreCase() {
    ts->run.PcrCode = "job";
    ts->run.DatFile = "job";
    open_run_file(*ts, 2);
  }
  // Opens the refinement-parameter file (job.rpa).
  void open_rpa() { open_run_file(*ts, 4); }

  // Runs f; the stop text, or "" when it returned.
  std::string run(const std::function<void()>& f) {
    std::string stop;
    try {
      f();
    } catch (const StopError& e) {
      stop = e.text();
    }
    return stop;
  }
  // Reads the control file `text` (and the data file `data` when given) as a job does.
  std::string read_job(const std::string& text, const std::string& data = "") {
    dir.write("job.pcr", text);
    if (!data.empty()) dir.write("job.dat", data);
    open_run_file(*ts, 1);
    return run([&] { read_control_file(*ts); });
  }
  void close() {
    if (closed) return;
    ts->files.close(unit::OUT);
    ts->files.close(unit::SUM);
    ts->files.close(unit::RPA);
    closed = true;
  }
  std::string listing() {
    close();
    return dir.read("job.out");
  }
  std::string summary() {
    close();
    return dir.read("job.sum");
  }
  std::string rpa() {
    close();
    return dir.read("job.rpa");
  }
  static bool has_line(const std::string& file, const std::string& line) {
    return ("\n" + file).find("\n" + line + "\n") != std::string::npos;
  }
  bool listed(const std::string& line) { return has_line(listing(), line); }
  bool summarised(const std::string& line) { return has_line(summary(), line); }
  // Text-window lines.
  bool shown(const std::string& line) const {
    for (const std::string& l : ts.window.lines)
      if (l == line) return true;
    return false;
  }
};

}  // namespace kestovar::lsq_test
