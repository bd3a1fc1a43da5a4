// Values that no control file may carry into the program: integers beyond nine digits, reals
// beyond the single-precision range, and values whose derived quantities (wavelength ratios,
// the cell volume, the number of steps) are not finite. Each is an input error at its line, with
// the marker under the field, before any arithmetic touches it.
#include <gtest/gtest.h>

#include "controlfile/line_reader.h"
#include "support/job_harness.h"
#include "text/fortran_format.h"

namespace kestovar {
namespace {

const std::string kJobLine = "   2   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0";
const std::string kInstrumentLine =
    " 1.540560 1.544390  0.5000 40.0000  8.0000  0.0000  0.0000   40.00    0.0000";
const std::string kCycleLine =
    "  1  0.10  1.00  1.00  1.00  1.00    10.0000     0.0250   160.0000   0.000   0.000";
const std::string kPhaseLine =
    "   5   0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0   5   0";
const std::string kAtomLine = "Pb   PB     0.18790  0.25000  0.16700  1.40000  0.50000   0   0   0";
const std::string kScaleLine = "  0.10000E-02   0.5000   0.0000   0.0000   0.0000   0.0000       0";
const std::string kCellLine = "   8.480000   5.398000   6.958000  90.000000  90.000000  90.000000";

std::string check_line(int line) {
  return "  => Please check your input file at line: " + text::fmt_i(line, 4) + " !";
}

struct Case {
  const char* what;
  std::string from, to;
  int line;
  std::string message;  // shown before the line
  std::string marked;   // the characters of the line up to the marker
};

const char* const kIntegerMessage = " => Integer out of range (at most 9 digits) in field";
const char* const kRealMessage = " => Real out of range (magnitude up to 3.4E+38) in field";

TEST(ValueRange, OutOfRangeValuesStopAtTheirLine) {
  const std::vector<Case> cases = {
      // Integers that an absolute value, a sign change or "+ 1" would overflow.
      {"Job", kJobLine,
       " 2147483648   5   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0", 4,
       std::string(kIntegerMessage) + "  1", " 2147483648"},
      {"Npr", kJobLine,
       "   2 2147483647   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0", 4,
       std::string(kIntegerMessage) + "  2", "   2 2147483647"},
      {"Nph", kJobLine,
       "   2   5 -2147483648   0   0   0   0   0   0   0   0   0   0   0   0   0   0", 4,
       std::string(kIntegerMessage) + "  3", "   2   5 -2147483648"},
      {"Nba", kJobLine,
       "   2   5   1 -2147483648   0   0   0   0   0   0   0   0   0   0   0   0   0", 4,
       std::string(kIntegerMessage) + "  4", "   2   5   1 -2147483648"},
      {"Nsc", kJobLine,
       "   2   5   1   0   0 -2147483648   0   0   0   0   0   0   0   0   0   0   0", 4,
       std::string(kIntegerMessage) + "  6", "   2   5   1   0   0 -2147483648"},
      {"Jbt", kPhaseLine,
       "   5   0   0 0.0 0.0 0.0 -2147483648   0   0   0   0        0.00   0   5   0", 29,
       std::string(kIntegerMessage) + "  7", "   5   0   0 0.0 0.0 0.0 -2147483648"},
      {"Irf", kPhaseLine,
       "   5   0   0 0.0 0.0 0.0   0 4294967296   0   0   0        0.00   0   5   0", 29,
       std::string(kIntegerMessage) + "  8", "   5   0   0 0.0 0.0 0.0   0 4294967296"},
      {"Nvk", kPhaseLine,
       "   5   0   0 0.0 0.0 0.0   0   0   0   0   0        0.00 -2147483648   5   0", 29,
       std::string(kIntegerMessage) + " 13",
       "   5   0   0 0.0 0.0 0.0   0   0   0   0   0        0.00 -2147483648"},
      {"phase Npr", kPhaseLine,
       "   5   0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0 2147483647   0", 29,
       std::string(kIntegerMessage) + " 14",
       "   5   0   0 0.0 0.0 0.0   0   0   0   0   0        0.00   0 2147483647"},
      {"N_t", kAtomLine,
       "Pb   PB     0.18790  0.25000  0.16700  1.40000  0.50000   0   0 -2147483648", 33,
       std::string(kIntegerMessage) + " 10",
       "Pb   PB     0.18790  0.25000  0.16700  1.40000  0.50000   0   0 -2147483648"},
      // Ten digits are refused even when an int would hold them; nine are read.
      {"ten digits", kJobLine,
       "   2   5   1   0   0   0   0   0   0   0   0   0   0 1000000000   0   0   0", 4,
       std::string(kIntegerMessage) + " 14",
       "   2   5   1   0   0   0   0   0   0   0   0   0   0 1000000000"},
      // Reals beyond the single-precision range.
      {"Bov", kScaleLine, "  0.10000E-02   0.5000   1e39   0.0000   0.0000   0.0000       0", 45,
       std::string(kRealMessage) + "  3", "  0.10000E-02   0.5000   1e39"},
      {"Lambda1", kInstrumentLine,
       " -3.5D+38 1.544390  0.5000 40.0000  8.0000  0.0000  0.0000   40.00    0.0000", 10,
       std::string(kRealMessage) + "  1", " -3.5D+38"},
      // Derived quantities that are not finite: the marker goes to the end of the line.
      {"Lambda2", kInstrumentLine,
       " 1.540560 1e-45  0.5000 40.0000  8.0000  0.0000  0.0000   40.00    0.0000", 10,
       " => Not a finite value: 1/Lambda2",
       " 1.540560 1e-45  0.5000 40.0000  8.0000  0.0000  0.0000   40.00    0.0000"},
      {"Lambda1 tiny", kInstrumentLine,
       " 1e-45 1e-45  0.5000 40.0000  8.0000  0.0000  0.0000   40.00    0.0000", 10,
       " => Not a finite value: 1/Lambda1",
       " 1e-45 1e-45  0.5000 40.0000  8.0000  0.0000  0.0000   40.00    0.0000"},
      {"Step", kCycleLine,
       "  1  0.10  1.00  1.00  1.00  1.00    10.0000     1e-40   160.0000   0.000   0.000", 13,
       " => Not a finite value: (Thmax-Thmin)/Step",
       "  1  0.10  1.00  1.00  1.00  1.00    10.0000     1e-40   160.0000   0.000   0.000"},
      {"range", kCycleLine,
       "  1  0.10  1.00  1.00  1.00  1.00    -3e38     0.0250   3e38   0.000   0.000", 13,
       " => Not a finite value: (Thmax-Thmin)/Step",
       "  1  0.10  1.00  1.00  1.00  1.00    -3e38     0.0250   3e38   0.000   0.000"},
      // A cell length beyond any cell is refused before its volume is formed.
      {"cell", kCellLine, "   1e20   1e20   1e20  90.000000  90.000000  90.000000", 51,
       " => Cell length (from 0.1 to 999 A) out of range: 0.1000E+21", "   1e20"},
  };
  const std::string pcr = test::example("pbso4_calc.pcr");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ReadJob job = test::read_job(test::replaced(pcr, c.from, c.to));
    EXPECT_EQ(job.stop(), check_line(c.line));
    EXPECT_NE(job.status(), 0);
    EXPECT_TRUE(job.shown(c.message)) << job.screen_text();
    // The line, then the marker under the last character of the field.
    EXPECT_TRUE(job.shown(" => " + std::string(c.marked.size(), '-') + "^")) << job.screen_text();
  }
}

// The largest integers a line may carry, in every integer field of the job, flag, phase and
// atom lines, either stop the reading with a message or are read; never do they reach an
// overflowing sum, product or conversion (the sanitizer build stops on any), an allocation
// of their size or an endless loop.
TEST(ValueRange, NineDigitIntegersInEveryFieldEndCleanly) {
  const std::string pcr = test::example("pbso4_calc.pcr");
  // The output-flag line of the example: the line under its label.
  const size_t label = pcr.find("!Ipr Ppl");
  ASSERT_NE(label, std::string::npos);
  const size_t flags_at = pcr.find('\n', label) + 1;
  const std::string flag_line = pcr.substr(flags_at, pcr.find('\n', flags_at) - flags_at);
  const struct {
    std::string line;
    std::vector<size_t> fields;  // the integer fields, from 0
  } lines[] = {
      {kJobLine, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {flag_line, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
      {kPhaseLine, {0, 1, 2, 6, 7, 8, 9, 10, 12, 13, 14}},
      {kAtomLine, {7, 8, 9}},
  };
  for (const auto& l : lines) {
    std::vector<std::string> tokens;
    for (size_t at = 0; at < l.line.size();) {
      const size_t from = l.line.find_first_not_of(' ', at);
      if (from == std::string::npos) break;
      const size_t to = std::min(l.line.find(' ', from), l.line.size());
      tokens.push_back(l.line.substr(from, to - from));
      at = to;
    }
    for (size_t field : l.fields) {
      for (const char* value : {"999999999", "-999999999"}) {
        std::vector<std::string> changed = tokens;
        changed[field] = value;
        std::string text;
        for (const std::string& t : changed) text += " " + t;
        SCOPED_TRACE(text);
        test::ReadJob job = test::read_job(test::replaced(pcr, l.line, text));
        if (job.stopped()) {
          EXPECT_NE(job.status(), 0);
        }
      }
    }
  }
}

TEST(ValueRange, NineDigitsAndSinglePrecisionExtremesAreRead) {
  test::ReadJob job;
  job.control_file(
      " 999999999 -999999999 3.4E38 -3.4e38 1e-45\n"
      "! the next value has ten digits\n"
      " 1 0001000000000\n");
  std::vector<float> reals;
  std::vector<int> ints;
  EXPECT_EQ(job.run([&](ModelStore& store) {
    const LineValues v = read_line_values(store, "IIFFF");
    ints = {v.i(0), v.i(1)};
    reals = {v.r(2), v.r(3), v.r(4)};
  }),
            "");
  EXPECT_EQ(ints, (std::vector<int>{999999999, -999999999}));
  EXPECT_EQ(reals, (std::vector<float>{3.4e38f, -3.4e38f, 1e-45f}));
  // Leading zeros do not count as digits; the value does.
  EXPECT_EQ(job.run([](ModelStore& store) { read_line_values(store, "II"); }), check_line(3));
  EXPECT_TRUE(job.shown(std::string(kIntegerMessage) + "  2"));
}

}  // namespace
}  // namespace kestovar
