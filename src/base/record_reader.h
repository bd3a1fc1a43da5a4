// Reading the records of an open unit one at a time with their count, so that a fault can
// name its line.
#pragma once

#include <string>

#include "base/file_table.h"

namespace kestovar {

class RecordReader {
 public:
  RecordReader(FileTable& files, int unit) : files_(&files), unit_(unit) {}

  // The next record, counted; false at the end of the file (the count stays).
  bool next(std::string& record) {
    if (!files_->read_line(unit_, record)) return false;
    ++line_;
    return true;
  }
  // Steps back over the record read last.
  void back() {
    files_->backspace(unit_);
    if (line_ > 0) --line_;
  }

  int unit() const { return unit_; }
  // Number of the record read last (0 before the first).
  int line_number() const { return line_; }
  // The count itself, for a reader that reads some records by other means.
  int& line_counter() { return line_; }

 private:
  FileTable* files_;
  int unit_;
  int line_ = 0;
};

}  // namespace kestovar
