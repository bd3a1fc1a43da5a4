// A job read from a control file through the real reader, for the structure-factor tests:
// phases, atoms, species and reflections as the reflection stage finds them.
#pragma once

#include <string>

#include "model/model_store.h"
#include "support/job_harness.h"

namespace kestovar::structure_test {

inline std::string fixture_text(const std::string& name) {
  return test::test_file("structure/fixtures/" + name);
}

// A store holding the job of a control file. `stop` is the stop text, "" when it was read.
struct Job {
  test::ReadJob job;
  std::string stop;

  explicit Job(const std::string& control_text)
      : job(test::read_job(control_text)), stop(job.stop()) {}
  ModelStore& store() { return job.store(); }
  // Lines shown in the text window.
  bool shown(const std::string& line) const { return job.shown(line); }
};

}  // namespace kestovar::structure_test
