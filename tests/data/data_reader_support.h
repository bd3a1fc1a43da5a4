// Helpers of the intensity-data reader tests: a job (code "d") with the listings and the .rpa
// file open, whose data file is written before each read.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/messages.h"
#include "data/data_file.h"
#include "data/intensity_data.h"
#include "model/model_store.h"
#include "model/pattern.h"
#include "support/job_harness.h"
#include "text/fortran_format.h"

namespace kestovar::test {

struct DataReader {
  ReadJob job{JobOptions{.code = "d"}};

  explicit DataReader(int ins, int job_type = 0) {
    job.settings().Ins = ins;
    job.settings().Job = job_type;
    job->files.open(unit::RPA, "d.rpa", OpenStatus::Unknown);
  }

  // Writes `content` as d.dat (or `name`) and reads it; returns the stop text, "" when it
  // was read.
  std::string read(const std::string& content, const std::string& name = "d.dat") {
    job.write(name, content);
    return job.run(read_intensity_data);
  }

  // Reads a file that exists already (the data code is its path without extension).
  std::string read_existing(const std::string& code) {
    job->run.DatFile = code;
    return job.run(read_intensity_data);
  }

  const Pattern& p() { return job.pattern(); }
  std::string listing() const { return job.listing(); }
  std::string summary() const { return job.summary(); }
  std::string rpa() const { return job.file("d.rpa"); }
  // Every line shown in the text window, joined by newlines.
  std::string screen() const { return job.screen_text(); }
};

// Joins the records of a Fortran output format into lines of a data file.
inline std::string lines(std::string_view format, const std::vector<text::Item>& items) {
  std::string s;
  for (const std::string& r : text::format_records(format, items)) s += r + "\n";
  return s;
}

inline std::string trimmed(const char* s) {
  return text::trim_right(s);
}

}  // namespace kestovar::test
