/*
 * Builds, writes and reads back the series table. series_columns gives the header: the fixed
 * columns, then a value and a sigma column for each parameter. series_row fills one result's row
 * in the order of a given header, and csv_record and parse_csv write and read the CSV text.
 * report_series turns the text table into numbers for the HTML report. find_column resolves a
 * column request by name or by number.
 */
#include "run/series_table.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "output/html_report.h"

namespace kestovar {

namespace {

// Lower case, no blanks around, one blank for every run of blanks inside.
std::string folded(std::string_view s) {
  // Example: "  Sigma(Rp)\t x " gives "sigma(rp) x". A blank is marked only once output exists and
  // is written only before a later character, so leading and trailing blanks vanish.
  std::string out;
  bool blank = false;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

double field_value(const std::string& field) {
  // The converged column holds "yes" and "no", so the report gets it as 1 and 0.
  if (field == "yes") return 1.0;
  if (field == "no") return 0.0;
  double v = 0.0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, v);
  if (field.empty() || ec != std::errc() || ptr != end)
    return std::numeric_limits<double>::quiet_NaN();
  return v;
}

}  // namespace

std::string sigma_column(const std::string& name) {
  return "sigma(" + name + ")";
}

// Pairs follow the order of r.parameters; two parameters with the same name give repeated columns.
std::vector<std::string> series_columns(const SeriesResult& r) {
  std::vector<std::string> c(std::begin(SERIES_FIXED_COLUMNS), std::end(SERIES_FIXED_COLUMNS));
  for (const SeriesParameter& p : r.parameters) {
    c.push_back(p.name);
    c.push_back(sigma_column(p.name));
  }
  return c;
}

std::string shortest_text(float v) {
  char buf[48];
  // Without a precision, to_chars writes the shortest text that reads back as the same float. The
  // callers narrow values to float first, so digits beyond float precision are not kept.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// Parameters whose name is not in `columns` go to `unplaced` and are left out. A column this
// result has no value for gets an empty field. Only the value's name is checked, and a missing
// sigma column simply goes unfilled.
std::vector<std::string> series_row(const SeriesResult& r, const std::vector<std::string>& columns,
                                    std::vector<std::string>& unplaced) {
  std::map<std::string, std::string> values;
  values["number"] = std::to_string(r.number);
  values["data file"] = r.data_file;
  values["cycles"] = std::to_string(r.cycles);
  values["converged"] = r.converged ? "yes" : "no";
  values["Rp"] = shortest_text(static_cast<float>(r.Rp));
  values["Rwp"] = shortest_text(static_cast<float>(r.Rwp));
  values["Chi2"] = shortest_text(static_cast<float>(r.Chi2));
  std::map<std::string, bool> placed;
  for (const std::string& c : columns) placed[c] = true;
  for (const SeriesParameter& p : r.parameters) {
    if (!placed.count(p.name)) {
      unplaced.push_back(p.name);
      continue;
    }
    values[p.name] = shortest_text(p.value);
    values[sigma_column(p.name)] = shortest_text(p.sigma);
  }
  std::vector<std::string> row;
  row.reserve(columns.size());
  for (const std::string& c : columns) {
    auto it = values.find(c);
    row.push_back(it == values.end() ? std::string() : it->second);
  }
  return row;
}

std::string csv_record(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    const std::string& f = fields[i];
    // Quotes only fields holding a comma, a quote, CR or LF, doubling each inner quote: he said
    // "hi" becomes "he said ""hi""".
    if (f.find_first_of(",\"\r\n") == std::string::npos) {
      line += f;
      continue;
    }
    line += '"';
    for (char c : f) {
      if (c == '"') line += '"';
      line += c;
    }
    line += '"';
  }
  line += '\n';
  return line;
}

// Reads the CSV text back: every record, the last included, must end with '\n', and empty text
// gives no records and success. A quote met inside a field switches to quoted mode from there.
// Newlines inside quotes are counted, so record_line names the line where the failing record
// began.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& records,
               std::string& error) {
  records.clear();
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, in_record = false;
  int line = 1, record_line = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_record) {
      in_record = true;
      record_line = line;
    }
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      // Drops a '\r' before the line end, so CRLF text reads like LF text.
      if (!field.empty() && field.back() == '\r') field.pop_back();
      record.push_back(std::move(field));
      field.clear();
      records.push_back(std::move(record));
      record.clear();
      in_record = false;
      ++line;
    } else {
      field += c;
    }
  }
  if (in_record) {
    error =
        quoted ? "a quoted field is not closed (record at line " + std::to_string(record_line) + ")"
               : "the record at line " + std::to_string(record_line) + " has no line end";
    return false;
  }
  return true;
}

ReportSeries report_series(const SeriesTable& table) {
  ReportSeries s;
  // The number first, then Chi2 (the column the page draws first), then the others.
  std::vector<size_t> kept;
  // Every column named "number" or "Chi2" is kept, even a repeated one. "data file" is left out
  // below because it is text.
  for (const char* name : {"number", "Chi2"})
    for (size_t k = 0; k < table.columns.size(); ++k)
      if (table.columns[k] == name) kept.push_back(k);
  for (size_t k = 0; k < table.columns.size(); ++k)
    if (table.columns[k] != "data file" && table.columns[k] != "number" &&
        table.columns[k] != "Chi2")
      kept.push_back(k);
  for (size_t k : kept) s.columns.push_back(table.columns[k]);
  for (const std::vector<std::string>& r : table.rows) {
    std::vector<double> row;
    row.reserve(kept.size());
    for (size_t k : kept)
      row.push_back(k < r.size() ? field_value(r[k]) : std::numeric_limits<double>::quiet_NaN());
    s.rows.push_back(std::move(row));
  }
  return s;
}

// A name match comes first, ignoring case and blank runs. Only when no name matches is the request
// read as a 1-based number. Example: "3" gives index 2 unless some column is named "3", and 0 or a
// number past the last column gives -1.
int find_column(const std::vector<std::string>& columns, std::string_view request) {
  const std::string want = folded(request);
  for (size_t k = 0; k < columns.size(); ++k)
    if (folded(columns[k]) == want) return static_cast<int>(k);
  int n = 0;
  const char* end = want.data() + want.size();
  const auto [ptr, ec] = std::from_chars(want.data(), end, n);
  if (!want.empty() && ec == std::errc() && ptr == end && n >= 1 &&
      static_cast<size_t>(n) <= columns.size())
    return n - 1;
  return -1;
}

}  // namespace kestovar
