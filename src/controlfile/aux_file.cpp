/*
 * Reads an auxiliary file record by record and turns its faults into a stop: fail shows the label,
 * the file name and the current line number, closes the unit, then shows the stop box with the
 * text given at construction.
 */
#include "controlfile/aux_file.h"

#include <utility>

#include "base/messages.h"
#include "base/report.h"

namespace kestovar {

AuxFile::AuxFile(Report& report, int unit, std::string label, std::string stop_text)
    : RecordReader(report.files, unit),
      report_(report),
      label_(std::move(label)),
      stop_text_(std::move(stop_text)) {}

void AuxFile::fail_at_line() {
  fail("read error at line ");
}

void AuxFile::fail_at_end() {
  fail("end of file after line ");
}

void AuxFile::fail(const std::string& what) {
  show_message(report_,
               label_ + report_.files.name(unit()) + ": " + what + std::to_string(line_number()));
  report_.files.close(unit());
  stop_box(report_, stop_text_);
}

}  // namespace kestovar
