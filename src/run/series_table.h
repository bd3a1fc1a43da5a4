// The table of a series of patterns (CODE_series.csv): one row per data file refined, with the
// file number, the data file, the cycles run, whether the refinement converged, Rp, Rwp and chi2
// and every refined parameter with its standard deviation, each under its name. Pure text work:
// the rows are built from the results of a job, written as CSV (RFC 4180 quoting), read back and
// turned into the numeric table of the report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestovar {

struct ReportSeries;

// One refined parameter of a job: its name, the value and standard deviation of its first
// quantity (a cell parameter as the direct-cell value it drives), and whether it is a cell
// parameter (the default drawing shows those).
struct SeriesParameter {
  std::string name;
  float value = 0.0f, sigma = 0.0f;
  bool cell = false;
};

// What the table keeps of one job of the series.
struct SeriesResult {
  int number = 0;
  std::string data_file;  // the file refined, e.g. "yy12.dat"
  int cycles = 0;
  bool converged = false;
  double Rp = 0.0, Rwp = 0.0, Chi2 = 0.0;  // of the last pass; Rp and Rwp in percent
  std::vector<SeriesParameter> parameters;
};

// The columns before the parameters.
inline constexpr const char* SERIES_FIXED_COLUMNS[] = {"number", "data file", "cycles", "converged",
                                                       "Rp",     "Rwp",       "Chi2"};
inline constexpr size_t SERIES_FIXED_COUNT = 7;

// The column of the standard deviation of the column `name`.
std::string sigma_column(const std::string& name);

// The header of a table that starts with this job: the fixed columns, then every parameter's
// name followed by its standard deviation.
std::vector<std::string> series_columns(const SeriesResult& r);

// The fields of a row in the order of `columns`. A column that the job has no value for stays
// empty; the names of the job's parameters that have no column go to `unplaced`.
std::vector<std::string> series_row(const SeriesResult& r, const std::vector<std::string>& columns,
                                    std::vector<std::string>& unplaced);

// A value in its shortest decimal form that reads back as the same single-precision number.
std::string shortest_text(float v);

// One CSV record with its line end: a field holding a comma, a quote or a line end is quoted,
// quotes doubled.
std::string csv_record(const std::vector<std::string>& fields);

// The records of a CSV text. False (with the line of the fault) on a quote left open or a
// record that does not end with a line end.
bool parse_csv(std::string_view text, std::vector<std::vector<std::string>>& records,
               std::string& error);

// The header and rows of the table as read back or kept while the series runs.
struct SeriesTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
};

// The numeric table of the report: the number, Chi2, then every other column but the data file;
// "yes" and "no" as 1 and 0, an empty or unreadable field as NaN.
ReportSeries report_series(const SeriesTable& table);

// The index of a column chosen by its name (blanks around and runs of blanks inside do not
// count, nor the case of the letters) or by its number counted from 1; -1 when none.
int find_column(const std::vector<std::string>& columns, std::string_view request);

}  // namespace kestovar
