// The control-file line reader: fetches the next line that is neither a comment ("!" in
// column 1) nor blank, keeps the physical line number, and decodes the line as free-format
// text against a field pattern (I integer, F real, digit d a word of at most d characters),
// building a fixed-column format with which the values are read. The values of a control-file
// line are bounded before any caller sees them: an integer has at most nine digits (so that a
// sign change, an absolute value, a doubling or a count plus one stays an int) and a real is
// finite and within the single-precision range; anything else is a line error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/control_reader.h"
#include "text/fortran_format.h"

namespace kestovar {

struct ModelStore;

// The largest magnitude of an integer on a control-file line.
inline constexpr long long MAX_LINE_INTEGER = 999999999;

// Result of decoding a line against a pattern.
struct DecodedLine {
  std::string format;          // "(I4,F8.0,1x,A4)"
  int column = 0;              // column reached (the error marker goes under it)
  int error = 0;               // 0 when decoded
  std::vector<int> field_end;  // column (from 1) of the last character of each decoded field;
                               // a field after the end of the line gets the last column
};

// Builds the format of `line` for the field pattern `spec` (the free-format decoder).
DecodedLine find_fmt(std::string_view line, std::string_view spec);

// The message text of a decoder error code.
std::string find_fmt_message(int error);

// Reads the next significant line of `unit` into store.job->reader.PcrLineBuf and decodes it
// against `spec`. Returns 0 with the format built, -1 at the end of the data file (unit 4),
// 8 when a numeric field is empty. Every other fault stops the job with the line report.
// `line_number` is advanced over skipped comment and blank lines.
int next_line(ModelStore& store, int unit, std::string& line, std::string_view spec,
              std::string& format, int& line_number);

// Writes the report of a decoder error (message, the line, a marker under the column) and
// stops with " => Please check your input file at line: ".
[[noreturn]] void report_line_error(ModelStore& store, int error, std::string_view line, int column,
                                    int line_number);
// The same report with a message of its own (a value out of range, a derived quantity that is
// not finite): the message, the line, the marker under `column`, the stop with the line number.
[[noreturn]] void report_line_fault(ModelStore& store, std::string_view message,
                                    std::string_view line, int column, int line_number);

// Stops with the line report when a value read from the current control-file line
// (store.job->reader) is out of range: an integer of more than nine digits, or a real that is
// not finite or beyond the single-precision range. The marker goes under the field.
void check_line_values(ModelStore& store, const std::vector<text::Field>& values);

// Stops with the report of the current control-file line when `value`, a quantity derived from
// the values of that line (a wavelength ratio, a cell volume, a number of steps), is not finite.
// `what` names it in the message.
void check_derived_value(ModelStore& store, double value, std::string_view what);

// Reads the next control-file line (unit 1) against `spec` and returns its values, in the
// order of the pattern. Advances PcrLine by one before reading (the caller does not).
// A line whose values cannot be converted, or are out of range (check_line_values), stops
// with the line report.
std::vector<text::Field> read_pcr_line(ModelStore& store, std::string_view spec);

// The values of one decoded control-file line by position, in the kind the caller needs;
// missing fields read as 0 or blanks, reals are truncated toward zero for integers.
struct LineValues {
  std::vector<text::Field> f;
  float r(size_t k) const { return text::field_real(f, k); }
  int i(size_t k) const { return text::field_int(f, k); }
  std::string a(size_t k, size_t width) const {  // blank-padded to width
    return text::pad(text::field_text(f, k), width);
  }
};

// read_pcr_line with its values as LineValues.
LineValues read_line_values(ModelStore& store, std::string_view spec);

}  // namespace kestovar
