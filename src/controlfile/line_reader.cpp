/*
 * Reads control-file lines and turns each into typed values in three steps: next_line skips
 * comment and blank lines and keeps the raw text, find_fmt turns the line and its field pattern
 * into a fixed-column format, and text::read_formatted reads the values with it before
 * check_line_values bounds them. The current line, its format, the column reached, the error code
 * and the field ends live in the reader of store.job, which the report functions read to print the
 * line with a marker under the faulty column. Every report ends by throwing StopError.
 */
#include "controlfile/line_reader.h"

#include <array>
#include <cfloat>
#include <cmath>

#include "base/messages.h"
#include "base/stop.h"
#include "model/model_store.h"

namespace kestovar {

namespace {

bool is_sep(char c) {
  return c == ' ' || c == '\t';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_sign(char c) {
  return c == '+' || c == '-';
}
bool is_exp(char c) {
  return c == 'E' || c == 'e' || c == 'D' || c == 'd';
}

// Messages of the decoder, indexed from -2.
constexpr std::array<const char*, 15> kMessages = {
    "FindFMT: data line FORTRAN read error nber:",
    "FindFMT: End of file !",
    "FindFMT: no error",
    "FindFMT: empty format descriptor (0 field) !",
    "FindFMT: data string, read error !",
    "FindFMT: integer field found real !",
    "FindFMT: begged dot, sign or \"e\" character !",
    "FindFMT: invalid character in an integer field !",
    "FindFMT: invalid field in format descriptor !",
    "FindFMT: invalid character in a numeric field !",
    "FindFMT: 0 character in current field !",
    "FindFMT: format string length exceeded !",
    "FindFMT: separator missing !",
    "FindFMT: incomplete E or D format !",
    "FindFMT: incomplete number !",
};

}  // namespace

// Entry k + 2 holds the text of code k, so code 8, an empty word field, is entry 10.
std::string find_fmt_message(int error) {
  // Codes below -2 share the text of -2, and codes above 12 have none.
  if (error < -2) error = -2;
  if (error > 12) return "";
  return kMessages[static_cast<size_t>(error + 2)];
}

DecodedLine find_fmt(std::string_view line_in, std::string_view spec_in) {
  DecodedLine r;
  std::string spec(spec_in);
  text::upper_case(spec);
  std::string pattern = text::trim_right(spec);
  // A pattern of blanks only is error 1, with no format and no field ends.
  if (pattern.find_first_not_of(' ') == std::string::npos) {
    r.error = 1;
    return r;
  }
  // The significant part of the line: trailing blanks do not count.
  std::string line = text::trim_right(line_in);
  const int L = static_cast<int>(line.size());
  std::string fmt = "(";
  int col = 0;  // 0-based index of the first character after the previous field
  // Records the code with a 1-based column and keeps the format built so far.
  auto fail_at = [&](int code, int pos) {
    r.error = code;
    r.column = pos + 1;
    r.format = fmt;
    return r;
  };
  // The length check counts the trailing comma, which the closing parenthesis later replaces, so
  // the finished format never exceeds PCR_LINE_LEN.
  auto append = [&](const std::string& item) {
    fmt += item;
    fmt += ',';
    return fmt.size() <= static_cast<size_t>(PCR_LINE_LEN);
  };

  size_t k = 0;
  for (; k < pattern.size() && col < L; ++k) {
    const char p = pattern[k];
    const int start = col;
    if (p == 'I' || p == 'F') {
      const bool real = p == 'F';
      // The width is measured from the end of the previous field, so leading blanks belong to the
      // field and the columns of the built format match the line.
      int j = col;
      while (j < L && is_sep(line[j])) ++j;
      // Between fields a blank is needed unless the next value begins with a sign: with pattern
      // FF, "1.5-2.0" reads as 1.5 and -2.0.
      if (start > 0 && j == start && !is_sign(line[j])) return fail_at(10, j);
      if (is_sign(line[j])) {
        ++j;
        if (j >= L || is_sep(line[j])) return fail_at(12, j < L ? j : L - 1);
        if (is_sign(line[j])) return fail_at(4, j);
      }
      const char first = line[j];
      if (first == '.' && !real) return fail_at(3, j);
      if (is_exp(first)) return fail_at(real ? 11 : 5, j);
      if (!is_digit(first) && first != '.') return fail_at(7, j);
      bool dot = false, exp = false;
      char prev = 0;
      for (; j < L; ++j) {
        const char c = line[j];
        if (is_digit(c)) {
        } else if (c == '.') {
          if (!real) return fail_at(3, j);
          if (dot || exp) return fail_at(4, j);
          dot = true;
        } else if (is_exp(c)) {
          if (is_sign(prev)) return fail_at(11, j);
          if (exp) return fail_at(4, j);
          exp = true;
        } else if (is_sign(c)) {
          if (is_sign(prev)) return fail_at(4, j);
          // A sign ends the field unless it directly follows an exponent letter of a real, so
          // "1.0E-3" stays one field.
          if (!(real && is_exp(prev))) break;  // the sign begins the next field
        } else if (is_sep(c)) {
          if (is_sign(prev) || is_exp(prev)) return fail_at(12, j);
          break;
        } else {
          return fail_at(7, j);
        }
        prev = c;
      }
      if (j >= L && (is_sign(prev) || is_exp(prev))) return fail_at(12, L - 1);
      // Example: "  12 3.5" against IF gives I4 (two blanks and two digits, field end 4) and then
      // F4.0 (one blank and three characters, field end 8), so the format is (I4,F4.0).
      const int w = j - start;
      if (!append((real ? "F" : "I") + std::to_string(w) + (real ? ".0" : "")))
        return fail_at(9, j - 1);
      r.field_end.push_back(j);
      col = j;
    } else if (p >= '1' && p <= '9') {
      const int maxlen = p - '0';
      int j = col;
      // A word takes at most p characters: with pattern 3I, "  ABCDE" gives 2x,A3, and the integer
      // field then stops with code 10 at D, which has no separator before it.
      if (start > 0 && !is_sep(line[j])) return fail_at(10, j);
      while (j < L && is_sep(line[j])) ++j;
      const int skipped = j - start;
      int n = 0;
      while (j < L && !is_sep(line[j]) && n < maxlen) {
        ++j;
        ++n;
      }
      if (n == 0) return fail_at(8, j < L ? j : L - 1);
      std::string item = skipped > 0 ? std::to_string(skipped) + "x,A" : "A";
      if (!append(item + std::to_string(n))) return fail_at(9, j - 1);
      r.field_end.push_back(j);
      col = j;
    } else {
      return fail_at(6, col);
    }
  }
  // The line ended before the pattern: the remaining fields read as zero or blank.
  for (; k < pattern.size(); ++k) {
    const char p = pattern[k];
    std::string item;
    if (p == 'I')
      item = "I1";
    else if (p == 'F')
      item = "F1.0";
    else if (p >= '1' && p <= '9')
      item = std::string("1x,A") + p;
    else
      return fail_at(6, col > 0 ? col - 1 : 0);
    if (!append(item)) return fail_at(9, col > 0 ? col - 1 : 0);
    // A field past the end of the line gets the last column as its end; max(L, 1) keeps that
    // column at least 1 when the line is empty.
    r.field_end.push_back(std::max(L, 1));
  }
  // The pattern is not blank and any blank inside it fails with code 6, so at least one item was
  // appended and its trailing comma can become the closing parenthesis.
  fmt.back() = ')';
  r.format = fmt;
  r.column = col;
  r.error = 0;
  return r;
}

void report_line_error(ModelStore& store, int error, std::string_view line, int column,
                       int line_number) {
  std::string message;
  if (error < -1) {
    // A code below -1 carries a read error number n as -(n + 100): -105 prints the read-error text
    // followed by 5.
    message = " " + find_fmt_message(-2) + text::fmt_i(-(error + 100), 4);
  } else if (error >= 1 && error <= 12) {
    message = " " + find_fmt_message(error);
  } else if (error != 0 && error != -1) {
    message = " FMT decode error number:" + text::fmt_i(error, 2);
  }
  // Codes 0 and -1 print no message, only the line and the marker, and every code ends in the
  // stop.
  report_line_fault(store, message, line, column, line_number);
}

void report_line_fault(ModelStore& store, std::string_view message, std::string_view line,
                       int column, int line_number) {
  if (!message.empty()) show_message(store, message);
  std::string trimmed = text::trim_right(line);
  // A short line is quoted, which moves its text one column right, so the marker gets column
  // dashes; a line of 130 or more characters is not quoted and gets column - 1. Either way the
  // caret sits under the given 1-based column.
  const bool long_line = trimmed.size() >= 130;
  show_message(store, long_line ? " " + trimmed : " \"" + trimmed + "\"");
  if (column <= 1)
    show_message(store, "   ^----");
  else
    show_message(
        store, " " + std::string(static_cast<size_t>(long_line ? column - 1 : column), '-') + "^");
  throw StopError(text::trim_right(std::string(" ") + " => Please check your input file at line: " +
                                   text::fmt_i(line_number, 4) + " !"));
}

int next_line(ModelStore& store, int u, std::string& line, std::string_view spec,
              std::string& format, int& line_number) {
  ControlReader& rd = store.job->reader;
  format.assign(1, '(');
  rd.LineColumn = 0;
  rd.LineError = 0;
  if (text::trim(spec).empty()) report_line_error(store, 1, "", 0, line_number);
  for (;;) {
    if (!store.files.read_line(u, line)) {
      show_message(store, " => Not FATAL End of file !,  logical unit: " + text::fmt_i(u, 4));
      // Only the data file may end: LineError becomes -1 and the caller sees -1, while the end of
      // any other unit stops the job.
      if (u == unit::DAT) {
        rd.LineError = -1;
        return -1;
      }
      throw StopError(" => Not FATAL End of file !", 1, false);
    }
    if (line.size() > static_cast<size_t>(PCR_LINE_LEN)) line.resize(PCR_LINE_LEN);
    if (!line.empty() && line[0] == '!') {
      ++line_number;
      continue;
    }
    if (line.find_first_not_of(" \t") == std::string::npos) {
      ++line_number;
      continue;
    }
    break;
  }
  // PcrLineBuf keeps the commas so the report shows the line as written; replacing commas with
  // blanks leaves every column in place, so field ends and markers fit both copies.
  rd.PcrLineBuf = line;
  // Commas separate fields as blanks do.
  std::string decoded = line;
  for (char& c : decoded)
    if (c == ',') c = ' ';
  DecodedLine d = find_fmt(decoded, spec);
  rd.LineFormat = d.format;
  rd.LineColumn = d.column;
  rd.LineError = d.error;
  rd.FieldEnd = d.field_end;
  format = d.format;
  // Code 8 goes back to the caller instead of stopping here; every other nonzero code stops.
  if (d.error == 8) return 8;
  if (d.error != 0) report_line_error(store, d.error, line, d.column, line_number);
  line = decoded;
  return 0;
}

std::vector<text::Field> read_pcr_line(ModelStore& store, std::string_view spec) {
  ControlReader& rd = store.job->reader;
  rd.PcrLine += 1;
  std::string line, format;
  int err = next_line(store, unit::PCR, line, spec, format, rd.PcrLine);
  // read_pcr_line turns the empty numeric field back into a stop.
  if (err == 8) report_line_error(store, 8, rd.PcrLineBuf, rd.LineColumn, rd.PcrLine);
  std::vector<text::Field> values;
  try {
    values = text::read_formatted(format, line);
  } catch (const text::FormatError& e) {
    show_message(store, std::string(" => ") + e.what());
    // A value the built format cannot read is reported as code 2, after the reader's own message.
    report_line_error(store, 2, rd.PcrLineBuf, rd.LineColumn, rd.PcrLine);
  }
  check_line_values(store, values);
  return values;
}

void check_line_values(ModelStore& store, const std::vector<text::Field>& values) {
  const ControlReader& rd = store.job->reader;
  for (size_t k = 0; k < values.size(); ++k) {
    const text::Field& v = values[k];
    std::string message;
    // report_line_fault does not return, so only the first out-of-range field of a line is
    // reported; the negated test on reals also catches NaN, which fails every comparison.
    if (v.kind == text::Field::Kind::Integer && (v.i > MAX_LINE_INTEGER || v.i < -MAX_LINE_INTEGER))
      message = " => Integer out of range (at most 9 digits) in field" +
                text::fmt_i(static_cast<long long>(k + 1), 3);
    else if (v.kind == text::Field::Kind::Real && !(std::fabs(v.r) <= FLT_MAX))
      message = " => Real out of range (magnitude up to 3.4E+38) in field" +
                text::fmt_i(static_cast<long long>(k + 1), 3);
    else
      continue;
    // The marker goes under the end of the field, or under the column reached when the field has
    // no recorded end.
    const int column = k < rd.FieldEnd.size() ? rd.FieldEnd[k] : rd.LineColumn;
    report_line_fault(store, message, rd.PcrLineBuf, column, rd.PcrLine);
  }
}

void check_derived_value(ModelStore& store, double value, std::string_view what) {
  if (std::isfinite(value)) return;
  const ControlReader& rd = store.job->reader;
  // A derived value belongs to no single field, so the marker goes under the last nonblank
  // character of the line.
  const int column = static_cast<int>(text::trim_right(rd.PcrLineBuf).size());
  report_line_fault(store, " => Not a finite value: " + std::string(what), rd.PcrLineBuf, column,
                    rd.PcrLine);
}

LineValues read_line_values(ModelStore& store, std::string_view spec) {
  return LineValues{read_pcr_line(store, spec)};
}

}  // namespace kestovar
