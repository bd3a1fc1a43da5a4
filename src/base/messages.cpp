/*
 * Formats job messages and sends every line either to the text window or to a file unit of
 * Report's FileTable. A failed write, a number too wide for fixed columns, or a failed commit of a
 * replacement file ends in stop_box. stop_box throws StopError, so none of these calls returns
 * after a failure. show_message and value_line prefix text with " =>" unless '=' is among its
 * first two characters, then cut it to MESSAGE_LEN. Replacement files are finished either through
 * close_run_file for table units or through commit_replacement for AtomicTextFile objects.
 */
#include "base/messages.h"

#include <cerrno>
#include <cstring>

#include "base/capacities.h"
#include "base/report.h"
#include "base/stop.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// Checking index 1 lets text that already carries " =>" pass unchanged: " => x" has '=' at index
// 1.
bool starts_with_equals(std::string_view text) {
  return (!text.empty() && text[0] == '=') || (text.size() > 1 && text[1] == '=');
}

// Longer text is cut to MESSAGE_LEN (132) characters, and the blanks left at the end are dropped.
std::string cut(std::string s) {
  if (s.size() > static_cast<size_t>(MESSAGE_LEN)) s.resize(MESSAGE_LEN);
  return text::trim_right(s);
}

// A record that could not be written stops the job: the text window gets the account (not the
// unit that failed, which may be the one taking the messages).
[[noreturn]] void stop_write_failure(Report& report, int u) {
  // The name and the reason are read before anything else is written, while last_error() still
  // holds the failed write's reason.
  const std::string name = report.files.name(u);
  const std::string reason = report.files.last_error();
  report.ui->text_line(" => Cannot write " + name + ": " + reason);
  stop_box(report, " => Error writing file: " + name + " (" + reason + ")");
}

std::string system_reason(int err) {
  return std::strerror(err != 0 ? err : EIO);
}

// Every file write of this file goes through here, so a false result never returns to the caller.
void write_file_line(Report& report, int u, std::string_view line) {
  if (!report.files.write_line(u, line)) stop_write_failure(report, u);
}

void emit(Report& report, const std::string& line) {
  if (report.MessageUnit == unit::SCREEN)
    report.ui->text_line(line);
  else
    write_file_line(report, report.MessageUnit, line);
}

}  // namespace

// Empty text becomes two blanks, which skip cut() because the length is only 2. Text such as
// "Done" becomes " =>Done".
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

// Kind 1 appends the integer in width 8, kind 2 the float in E12.4, and kind 3 both joined by "and
// ". Any other kind leaves only the text.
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

// The report is unused. Callers marked [[noreturn]], such as stop_write_failure, rely on this
// throw.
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
    write_file_line(report, u, line);
}

// Uses Overflow::Widen, unlike write_column_records, which keeps the default handling and then
// looks for asterisks.
void write_records(Report& report, int u, std::string_view format,
                   const std::vector<text::Item>& items) {
  for (const std::string& r : text::format_records(format, items, text::Overflow::Widen))
    write_unit(report, u, r);
}

void write_column_records(Report& report, int u, std::string_view format,
                          const std::vector<text::Item>& items) {
  const std::vector<std::string> records = text::format_records(format, items);
  // Asterisks that no text item brought come from a number that did not fit.
  bool text_stars = false;
  for (const text::Item& it : items)
    if (const std::string* s = std::get_if<std::string>(&it))
      text_stars = text_stars || s->find('*') != std::string::npos;
  for (const std::string& r : records) {
    if (text_stars)
      write_unit(report, u, r);
    else
      write_column_record(report, u, r);
  }
}

void write_column_record(Report& report, int u, std::string_view record) {
  if (record.find('*') != std::string_view::npos) {
    const std::string name = u == unit::SCREEN ? std::string("the window") : report.files.name(u);
    show_message(report, " => A value is too large for the columns of " + name + ":");
    show_message(report, record);
    stop_box(report, " => Value too large for the fixed columns of " + name);
  }
  write_unit(report, u, record);
}

void write_listing(Report& report, std::string_view line) {
  write_file_line(report, unit::OUT, line);
}

void write_summary(Report& report, std::string_view line) {
  write_file_line(report, unit::SUM, line);
}

// OUT is written first; a failure there stops the job before SUM gets the line.
void write_out_sum(Report& report, std::string_view line) {
  write_file_line(report, unit::OUT, line);
  write_file_line(report, unit::SUM, line);
}

// The table's write_faults are passed on, so injected faults also reach replacements made outside
// the table. The caller must pass the file to commit_replacement, or its destructor discards it.
AtomicTextFile open_replacement(Report& report, const std::string& name) {
  report.CurrentFileName = name;
  return AtomicTextFile(name, report.files.write_faults);
}

void close_run_file(Report& report, int u) {
  // The name and the kind of unit are read first because close() erases the unit.
  const std::string name = report.files.name(u);
  const bool replacement = report.files.replaces(u);
  if (report.files.close(u)) return;
  report.ui->text_line(" => " + report.files.last_detail());
  // "Left as it was" is shown only when the commit failed before its rename.
  if (replacement && !report.files.last_commit_renamed())
    report.ui->text_line(" => The file " + name + " has been left as it was");
  stop_box(report, " => Error writing file: " + name + " (" + report.files.last_error() + ")");
}

void commit_replacement(Report& report, AtomicTextFile& file) {
  if (file.commit()) return;
  const std::string name = file.target().string();
  show_message(report, " => " + file.error());
  if (!file.renamed()) show_message(report, " => The file " + name + " has been left as it was");
  stop_box(report,
           " => Error writing file: " + name + " (" + system_reason(file.error_number()) + ")");
}

}  // namespace kestovar
