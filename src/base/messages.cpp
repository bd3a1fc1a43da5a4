#include "base/messages.h"

#include "base/capacities.h"
#include "base/report.h"
#include "base/stop.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

bool starts_with_equals(std::string_view text) {
  return (!text.empty() && text[0] == '=') || (text.size() > 1 && text[1] == '=');
}

std::string cut(std::string s) {
  if (s.size() > static_cast<size_t>(MESSAGE_LEN)) s.resize(MESSAGE_LEN);
  return text::trim_right(s);
}

void emit(Report& report, const std::string& line) {
  if (report.MessageUnit == unit::SCREEN)
    report.ui->text_line(line);
  else
    report.files.write_line(report.MessageUnit, line);
}

}  // namespace

void show_message(Report& report, std::string_view text) {
  std::string t = text::trim_right(text);
  std::string line;
  if (t.empty())
    line = "  ";
  else if (starts_with_equals(t))
    line = t;
  else
    line = " =>" + t;
  emit(report, line.size() > 2 ? cut(line) : line);
}

std::string value_line(std::string_view text, int ival, float rval, int kind) {
  std::string line = starts_with_equals(text) ? "   " : " =>";
  line += text::trim_right(text);
  switch (kind) {
    case 1:
      line += text::fmt_i(ival, 8);
      break;
    case 2:
      line += text::fmt_e(rval, 12, 4);
      break;
    case 3:
      line += text::fmt_i(ival, 8) + "and " + text::fmt_e(rval, 12, 4);
      break;
    default:
      break;
  }
  return cut(line);
}

void show_value(Report& report, std::string_view text, int ival, float rval, int kind) {
  emit(report, value_line(text, ival, rval, kind));
}

void stop_box(Report&, std::string_view text) {
  throw StopError(text::trim_right(text));
}

void warning_box(Report& report, std::string_view text) {
  report.ui->message_box(STOP_BOX_TITLE, text::trim_right(text));
}

void blank_text(std::string& text) {
  for (char& c : text) c = ' ';
}

void write_unit(Report& report, int u, std::string_view line) {
  if (u == unit::SCREEN)
    report.ui->text_line(std::string(line));
  else
    report.files.write_line(u, line);
}

void write_records(Report& report, int u, std::string_view format,
                   const std::vector<text::Item>& items) {
  for (const std::string& r : text::format_records(format, items)) write_unit(report, u, r);
}

void write_listing(Report& report, std::string_view line) {
  report.files.write_line(unit::OUT, line);
}

void write_summary(Report& report, std::string_view line) {
  report.files.write_line(unit::SUM, line);
}

void write_out_sum(Report& report, std::string_view line) {
  report.files.write_line(unit::OUT, line);
  report.files.write_line(unit::SUM, line);
}

AtomicTextFile open_replacement(Report& report, const std::string& name) {
  report.CurrentFileName = name;
  return AtomicTextFile(name, report.files.write_faults);
}

void close_run_file(Report& report, int u) {
  const std::string name = report.files.name(u);
  if (report.files.close(u)) return;
  show_message(report, " => " + report.files.last_error());
  show_message(report, " => The file " + name + " has been left as it was");
  stop_box(report, " => Error writing file: " + name);
}

void commit_replacement(Report& report, AtomicTextFile& file) {
  if (file.commit()) return;
  const std::string name = file.target().string();
  show_message(report, " => " + file.error());
  show_message(report, " => The file " + name + " has been left as it was");
  stop_box(report, " => Error writing file: " + name);
}

}  // namespace kestovar
