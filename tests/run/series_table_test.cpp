// The pieces of a series of patterns that are plain text: the table (CSV records, rows by
// column name, the numeric table of the report, the choice of columns), the checkpoint and the
// lines of the window and the log.
#include "run/series_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "output/html_report.h"
#include "run/cyclic_mode.h"
#include "run/series_checkpoint.h"
#include "run/series_plot.h"

namespace kestovar {
namespace {

// A field holding a comma, a quote or a line end is quoted, with its quotes doubled. Empty fields
// stay unquoted, so an empty last field leaves a trailing comma. The third record (",,,\n") still
// reads back as four empty fields.
TEST(SeriesTable, CsvRecordsReadBackFieldForField) {
  const std::vector<std::vector<std::string>> records = {
      {"number", "X  Pb  phase 1, Z  Pb  phase 1", "say \"hi\"", ""},
      {"1", "two\nlines", ",", "-0.5"},
      {"", "", "", ""},
  };
  std::string text;
  for (const auto& r : records) text += csv_record(r);
  EXPECT_EQ(csv_record(records[0]),
            "number,\"X  Pb  phase 1, Z  Pb  phase 1\",\"say \"\"hi\"\"\",\n");
  std::vector<std::vector<std::string>> back;
  std::string error;
  ASSERT_TRUE(parse_csv(text, back, error)) << error;
  EXPECT_EQ(back, records);
  // Line ends written by a spreadsheet.
  ASSERT_TRUE(parse_csv("a,b\r\n1,2\r\n", back, error));
  EXPECT_EQ(back, (std::vector<std::vector<std::string>>{{"a", "b"}, {"1", "2"}}));
}

// Each error names the line on which the faulty record starts, not the line where reading failed.
TEST(SeriesTable, CsvFaultsNameTheRecord) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"a,b\n1,2", "the record at line 2 has no line end"},
      {"a,b\n\"1,2\n3\n", "a quoted field is not closed (record at line 2)"},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> back;
    std::string error;
    EXPECT_FALSE(parse_csv(c.text, back, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

// Rp, Rwp and Chi2 are exact binary fractions, so their expected texts below are exact.
SeriesResult two_parameter_job() {
  SeriesResult r;
  r.number = 12;
  r.data_file = "yy12.dat";
  r.cycles = 5;
  r.converged = true;
  r.Rp = 3.25;
  r.Rwp = 4.5;
  r.Chi2 = 1.0625;
  r.parameters = {{"Zero", -0.0296762f, 0.000475f, false},
                  {"a  phase 1", 8.473026f, 6.4e-05f, true}};
  return r;
}

// The seven fixed columns come first, then each parameter name followed by its sigma column, in
// parameter order.
TEST(SeriesTable, RowsFollowTheColumnsByName) {
  const SeriesResult r = two_parameter_job();
  const std::vector<std::string> columns = series_columns(r);
  EXPECT_EQ(columns, (std::vector<std::string>{"number", "data file", "cycles", "converged", "Rp",
                                               "Rwp", "Chi2", "Zero", "sigma(Zero)", "a  phase 1",
                                               "sigma(a  phase 1)"}));
  std::vector<std::string> unplaced;
  EXPECT_EQ(series_row(r, columns, unplaced),
            (std::vector<std::string>{"12", "yy12.dat", "5", "yes", "3.25", "4.5", "1.0625",
                                      "-0.0296762", "0.000475", "8.473026", "6.4e-05"}));
  EXPECT_TRUE(unplaced.empty());
  // A table started by another job: a column the job has no value for stays empty, a
  // parameter without a column is told.
  SeriesResult other = r;
  other.converged = false;
  other.parameters.erase(other.parameters.begin());
  other.parameters.push_back({"b  phase 1", 5.4f, 4e-05f, true});
  const std::vector<std::string> row = series_row(other, columns, unplaced);
  EXPECT_EQ(row[3], "no");
  EXPECT_EQ(row[7], "");
  EXPECT_EQ(row[8], "");
  EXPECT_EQ(row[9], "8.473026");
  EXPECT_EQ(unplaced, std::vector<std::string>{"b  phase 1"});
  // Every value reads back as the same single-precision number.
  for (float v : {8.473026f, 6.3911066e-05f, -40.53181f, 1.0f / 3.0f, 1e-30f})
    EXPECT_EQ(std::stof(shortest_text(v)), v) << shortest_text(v);
}

// Only numeric columns survive: the data file is dropped, and Chi2 is placed after number.
// converged becomes 1 or 0, and an empty value becomes NaN.
TEST(SeriesTable, ReportTableIsNumeric) {
  SeriesTable t;
  t.columns = {"number", "data file", "cycles", "converged", "Chi2"};
  t.rows = {{"3", "yy3.dat", "6", "yes", "0.99"}, {"4", "yy4.dat", "30", "no", ""}};
  const ReportSeries s = report_series(t);
  EXPECT_EQ(s.columns, (std::vector<std::string>{"number", "Chi2", "cycles", "converged"}));
  ASSERT_EQ(s.rows.size(), 2u);
  EXPECT_EQ(s.rows[0], (std::vector<double>{3, 0.99, 6, 1}));
  EXPECT_EQ(s.rows[1][3], 0.0);
  EXPECT_TRUE(std::isnan(s.rows[1][1]));
}

// Names match without regard to case, with runs of spaces reduced to one and outer spaces trimmed.
// A number is a 1-based column number, so "10" gives index 9, while "0", "12" (past 11 columns)
// and a partial name give -1.
TEST(SeriesTable, ColumnsChosenByNameOrNumber) {
  const std::vector<std::string> columns = series_columns(two_parameter_job());
  struct Case {
    const char* request;
    int column;
  };
  const Case cases[] = {{"Chi2", 6},    {"chi2", 6},        {"a phase 1", 9}, {"  A   PHASE 1 ", 9},
                        {"10", 9},      {"sigma(zero)", 8}, {"12", -1},       {"0", -1},
                        {"a phase", -1}};
  for (const Case& c : cases) EXPECT_EQ(find_column(columns, c.request), c.column) << c.request;
  std::vector<std::string> unknown;
  // The repeated chi2 is dropped silently. number is refused and reported together with the absent
  // Rb; the indices keep the order of the request.
  EXPECT_EQ(drawn_columns(columns, {"Chi2", "number", "a phase 1", "chi2", "Rb"}, unknown),
            (std::vector<int>{6, 9}));
  EXPECT_EQ(unknown, (std::vector<std::string>{"number", "Rb"}));
}

// Three rows (numbers 1, 2 and 4) in two panels give six circles. Only the a column has sigmas, so
// at least its three rows draw error bars.
TEST(SeriesDrawing, OnePanelPerColumnWithErrorBars) {
  SeriesTable t;
  t.columns = series_columns(two_parameter_job());
  std::vector<std::string> unplaced;
  for (int n : {1, 2, 4}) {
    SeriesResult r = two_parameter_job();
    r.number = n;
    r.parameters[1].value = 8.47f + 0.003f * static_cast<float>(n);
    t.rows.push_back(series_row(r, t.columns, unplaced));
  }
  const ui::Drawing d = draw_series(t, {6, 9}, "Series x");
  int texts = 0, bars = 0, points = 0;
  for (const ui::DrawOp& op : d.ops) {
    if (op.kind == ui::DrawOp::Kind::Text && (op.text == "Chi2" || op.text == "a  phase 1"))
      ++texts;
    if (op.kind == ui::DrawOp::Kind::Circle) ++points;
    // The vertical stroke of an error bar: the value and its sigma (a has one, Chi2 has none).
    if (op.kind == ui::DrawOp::Kind::Line && op.xy[0] == op.xy[2] && op.xy[1] != op.xy[3]) ++bars;
  }
  EXPECT_EQ(texts, 2);
  EXPECT_EQ(points, 6);
  EXPECT_GE(bars, 3);
  // Every operation stays inside the window.
  for (const ui::DrawOp& op : d.ops)
    for (double v : op.xy) {
      EXPECT_GE(v, -1e-9);
      EXPECT_LE(v, 1.0 + 1e-9);
    }
}

// The control text has a CRLF and no final line end, and one appended size is -1. Both must come
// back byte for byte, as must the descending step of -1.
TEST(SeriesCheckpoint, TextReadsBackExactly) {
  SeriesCheckpoint c;
  c.pcr_code = "run 1";
  c.series_code = "data/yy";
  c.first = 12;
  c.last = 10;
  c.step = -1;
  c.next = 11;
  c.done = 1;
  c.last_done = 12;
  c.table_bytes = 4711;
  c.appended = {{"run 1.rpa", 25500}, {"run 1.sav", -1}};
  c.drawn = {"Chi2", "a  phase 1"};
  c.control = "COMM x\r\nend\nlast line without its end";
  SeriesCheckpoint back;
  std::string error;
  ASSERT_TRUE(parse_checkpoint(checkpoint_text(c), back, error)) << error;
  EXPECT_EQ(checkpoint_text(back), checkpoint_text(c));
  EXPECT_EQ(back.control, c.control);
  EXPECT_EQ(back.appended, c.appended);
  EXPECT_EQ(back.drawn, c.drawn);
  EXPECT_EQ(back.next, 11);
  EXPECT_EQ(back.step, -1);
}

TEST(SeriesCheckpoint, DamagedTextIsRefused) {
  SeriesCheckpoint c;
  c.pcr_code = "x";
  c.series_code = "yy";
  c.control = "COMM x\n";
  const std::string whole = checkpoint_text(c);
  struct Case {
    std::string text;
    const char* error;
  };
  // The cut cases remove the trailing end line, or claim 99 control bytes when fewer follow. Each
  // error names the line where reading stopped.
  const Case cases[] = {
      {"", "line 1: not a checkpoint of a series"},
      {whole.substr(0, whole.size() - 4),
       "line 11: the checkpoint does not end after the control file"},
      {whole.substr(0, whole.find("control-bytes")) + "control-bytes 99\nCOMM x\n",
       "line 9: the control file is cut short"},
      {"Kestovar series checkpoint 1\nnext 3\ncontrol-bytes 0\n\nend\n",
       "line 3: the checkpoint lacks its numbers"},
      {"Kestovar series checkpoint 1\nnext three\n", "line 2: unreadable line: next three"},
  };
  for (const Case& k : cases) {
    SeriesCheckpoint back;
    std::string error;
    EXPECT_FALSE(parse_checkpoint(k.text, back, error)) << k.text;
    EXPECT_EQ(error, k.error) << k.text;
  }
}

// Resuming needs the same code, the same first number and the same direction, with next still
// inside the requested range. A longer last number is allowed, but a range that ends before next
// is not.
TEST(SeriesCheckpoint, ResumedOnlyBySameSeriesWithNumbersLeft) {
  SeriesCheckpoint c;
  c.series_code = "yy";
  c.first = 1;
  c.last = 10;
  c.step = 1;
  c.next = 5;
  struct Case {
    const char* code;
    int first, last;
    bool resume;
  };
  const Case cases[] = {
      {"yy", 1, 10, true},   // the same series
      {"yy", 1, 20, true},   // the same series made longer
      {"yy", 1, 4, false},   // every number asked for is done
      {"zz", 1, 10, false},  // other data files
      {"yy", 2, 10, false},  // another first number
      {"yy", 1, 0, false},   // the other direction
  };
  for (const Case& k : cases)
    EXPECT_EQ(can_resume(c, k.code, k.first, k.last), k.resume) << k.first << ".." << k.last;
  // Counting down from 12 to 10, next 10 is the last number left and can be resumed; next 9 lies
  // past the end.
  c.first = 12;
  c.last = 10;
  c.step = -1;
  c.next = 10;
  EXPECT_TRUE(can_resume(c, "yy", 12, 10));
  c.next = 9;
  EXPECT_FALSE(can_resume(c, "yy", 12, 10));
}

TEST(SeriesLines, WindowAndLogLines) {
  // Numbers are not zero-padded.
  EXPECT_EQ(series_data_code("yy", 8), "yy8");
  EXPECT_EQ(series_data_code("yy", 10), "yy10");
  EXPECT_EQ(series_data_code("yy", 0), "yy0");
  EXPECT_EQ(series_data_code("yy", 9999), "yy9999");
  // A short code is padded to 17 characters inside the brackets; a longer one is written whole.
  EXPECT_EQ(series_default_line("xx"),
            std::string(31, ' ') + "(<cr> =xx" + std::string(15, ' ') + "): ");
  const std::string long_code(20, 'c');
  EXPECT_EQ(series_default_line(long_code), std::string(31, ' ') + "(<cr> =" + long_code + "): ");
  // Chi2 is written with three significant digits in exponent form, so 1.2345 shows as 0.123E+01.
  EXPECT_EQ(series_result_line("yy12", 1.2345), "          ##### yy12: Chi2 =    0.123E+01  #####");
  const std::vector<std::string> log = series_log_heading("yy", 8, 11, "xx");
  ASSERT_EQ(log.size(), 15u);
  EXPECT_EQ(log[0], " ");
  EXPECT_EQ(log[2], "        " + std::string(56, '*'));
  EXPECT_EQ(log[7], "             (Single_Pattern: Windows-version - CYCLIC mode)");
  EXPECT_EQ(log[9], "                     L O G   F I L E");
  EXPECT_EQ(log[12], " => Analysis of data files of code: yy");
  // Both numbers are right-aligned in four characters.
  EXPECT_EQ(log[13], "    between  numbers    8 and   11");
  EXPECT_EQ(log[14], " => The code of the starting *.pcr file is:xx");
}

}  // namespace
}  // namespace kestovar
