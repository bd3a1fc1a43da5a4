// Record-by-record reading of the auxiliary files named by the control file (numerical
// profile, intensity corrections, background).
#pragma once

#include <string>

#include "base/record_reader.h"

namespace kestovar {

struct Report;

// An open auxiliary file on `unit`, read with its line count. A fault shows `label`, the file
// name and the line, closes the file and stops with `stop_text`.
class AuxFile : public RecordReader {
 public:
  AuxFile(Report& report, int unit, std::string label, std::string stop_text);

  [[noreturn]] void fail_at_line();
  [[noreturn]] void fail_at_end();

 private:
  [[noreturn]] void fail(const std::string& what);

  Report& report_;
  std::string label_;
  std::string stop_text_;
};

}  // namespace kestovar
