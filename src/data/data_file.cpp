/*
 * Reads the intensity data file through RecordReader and turns every read failure into a message
 * naming the file and the line, followed by a stop. record and records read with a Fortran format,
 * while numbers and integers read list-directed values across records up to a count or a '/'.
 * report, end_of_file, read_error and stop share the message text. Free helpers parse fixed counts
 * of list values, cut out column ranges and convert floats to integers with range checks.
 */
#include "data/data_file.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/capacities.h"
#include "base/messages.h"
#include "model/model_store.h"

namespace kestovar {

DataFile::DataFile(ModelStore& store) : RecordReader(store.files, unit::DAT), store_(store) {}

// A longer record is cut to width, and the end of the file stops the job.
std::string DataFile::line(size_t width) {
  std::string l;
  if (!next(l)) end_of_file();
  if (l.size() > width) l.resize(width);
  return l;
}

std::vector<text::Field> DataFile::record(std::string_view format) {
  std::string l;
  if (!next(l)) end_of_file();
  try {
    return text::read_formatted(format, l);
  } catch (const text::FormatError&) {
    read_error();
  }
}

std::vector<text::Field> DataFile::parse(std::string_view format, std::string_view line) {
  try {
    return text::read_formatted(format, line);
  } catch (const text::FormatError&) {
    read_error();
  }
}

std::vector<text::Field> DataFile::records(std::string_view format, size_t count) {
  bool at_end = false;
  // at_end records that the format error came from running out of records, so the stop names the
  // end of the file instead of a read error.
  std::function<bool(std::string&)> supply = [&](std::string& l) {
    if (next(l)) return true;
    at_end = true;
    return false;
  };
  try {
    return text::read_formatted_records(format, count, supply);
  } catch (const text::FormatError&) {
    if (at_end) end_of_file();
    read_error();
  }
}

namespace {

// The values of one list-directed record; false when the record holds a "/", which ends
// the list.
bool list_record(const std::string& line, std::vector<std::string>& tokens) {
  tokens = text::list_tokens(line);
  return line.find('/') == std::string::npos;
}

}  // namespace

std::vector<double> DataFile::numbers(size_t count) {
  std::vector<double> v;
  // The reservation is capped at IDSZ + 2, so a huge requested count does not allocate ahead of
  // the data.
  v.reserve(std::min<size_t>(count, IDSZ + 2));
  std::vector<std::string> tokens;
  while (v.size() < count) {
    std::string l;
    if (!next(l)) end_of_file();
    bool more = true;
    try {
      more = list_record(l, tokens);
    } catch (const text::FormatError&) {
      read_error();
    }
    for (const std::string& t : tokens) {
      if (v.size() == count) break;
      double x = 0;
      // An empty token stores 0 and still takes a position.
      if (!t.empty() && !text::parse_real(t, x)) read_error();
      v.push_back(x);
    }
    // A record holding '/' ends the list after its tokens, and the resize fills every position not
    // read with 0.
    if (!more) break;
  }
  v.resize(count, 0.0);
  return v;
}

std::vector<long long> DataFile::integers(size_t count) {
  std::vector<long long> v;
  std::vector<std::string> tokens;
  while (v.size() < count) {
    std::string l;
    if (!next(l)) end_of_file();
    bool more = true;
    try {
      more = list_record(l, tokens);
    } catch (const text::FormatError&) {
      read_error();
    }
    for (const std::string& t : tokens) {
      if (v.size() == count) break;
      long long x = 0;
      if (!t.empty() && !text::parse_integer(t, x)) read_error();
      v.push_back(x);
    }
    if (!more) break;
  }
  v.resize(count, 0);
  return v;
}

void DataFile::report(const std::string& what) {
  show_message(store_, " => Intensity file " + store_.files.name(unit::DAT) + ": " + what);
}

void DataFile::end_of_file() {
  report("end of file after line " + std::to_string(line_number()));
  stop_box(store_, DATA_EOF_TEXT);
}

void DataFile::read_error() {
  report("read error at line " + std::to_string(line_number()));
  stop_box(store_, DATA_READ_ERROR_TEXT);
}

void DataFile::stop(std::string_view text) {
  stop_at(text, line_number());
}

void DataFile::stop_at(std::string_view text, int line) {
  report("stopped at line " + std::to_string(line));
  stop_box(store_, text);
}

// Example: 123456 points needs 6 columns, so the count is written with I6; smaller counts keep I5.
void DataFile::too_many_points(long long npts) {
  // The count of points read gets the columns it needs beyond five.
  const int width = std::max(5, static_cast<int>(std::to_string(npts).size()));
  const std::string format = "(A,I5,A,/,22X,I" + std::to_string(width) + ",A)";
  listing(format, {std::string(" => Program can handle"), static_cast<long long>(IDSZ),
                   std::string(" points, "), npts, std::string(" points were input")});
  show_message(store_, " => Program can handle" + text::fmt_i(IDSZ, 5) + " points, " +
                           text::fmt_i(npts, width) + " points were input");
  stop(TOO_MANY_POINTS_TEXT);
}

void DataFile::listing(std::string_view format, const std::vector<text::Item>& items) {
  write_records(store_, unit::OUT, format, items);
}

void DataFile::summary(std::string_view format, const std::vector<text::Item>& items) {
  write_records(store_, unit::SUM, format, items);
}

void DataFile::rpa(std::string_view format, const std::vector<text::Item>& items) {
  write_records(store_, unit::RPA, format, items);
}

namespace {

template <typename T, typename Parse>
bool list_values(std::string_view s, size_t count, std::vector<T>& v, Parse parse) {
  v.clear();
  std::vector<std::string> tokens;
  try {
    tokens = text::list_tokens(s);
  } catch (const text::FormatError&) {
    return false;
  }
  // The call fails unless there are at least count tokens and each one parses; tokens past count
  // are ignored.
  if (tokens.size() < count) return false;
  for (size_t k = 0; k < count; ++k) {
    T x = 0;
    if (tokens[k].empty() || !parse(tokens[k], x)) return false;
    v.push_back(x);
  }
  return true;
}

}  // namespace

bool list_reals(std::string_view s, size_t count, std::vector<double>& v) {
  return list_values(s, count, v,
                     [](const std::string& t, double& x) { return text::parse_real(t, x); });
}

bool list_integers(std::string_view s, size_t count, std::vector<long long>& v) {
  return list_values(s, count, v,
                     [](const std::string& t, long long& x) { return text::parse_integer(t, x); });
}

// Columns are 1-based and inclusive, and positions past the end of the line stay blank. Example:
// first 3 and last 5 on "abcd" give "cd ".
std::string columns(std::string_view line, size_t first, size_t last) {
  std::string r(last - first + 1, ' ');
  for (size_t c = first; c <= last && c <= line.size(); ++c) r[c - first] = line[c - 1];
  return r;
}

bool starts_with(std::string_view line, std::string_view head) {
  return line.substr(0, head.size()) == head;
}

long long int_of(float v) {
  const double d = v;
  // A value that is not finite or lies outside the int range gives INT_MIN. Example: 2.7 gives 2
  // and -2.7 gives -2.
  if (!std::isfinite(d) || d >= 2147483648.0 || d <= -2147483649.0) return INT_MIN;
  return static_cast<long long>(d);  // truncation toward zero
}

long long nint_of(float v) {
  const double d = v;
  // Example: 2.5 gives 3 and -2.5 gives -3; values outside the int range give INT_MIN.
  if (!std::isfinite(d) || d >= 2147483647.5 || d <= -2147483648.5) return INT_MIN;
  return static_cast<long long>(std::lround(d));  // halves away from zero
}

// The point count is truncated toward zero, so a quotient that float rounding leaves just below a
// whole number loses one. Example: thmin 10, step 0.5, thmax 20 and add 1 give 21.
long long range_points(float thmin, float step, float thmax, float add) {
  const float q = (thmax - thmin) / step + add;
  return int_of(q);
}

}  // namespace kestovar
