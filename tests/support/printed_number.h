// Checks of numbers as a listing or a file prints them, against values worked out apart from
// the writer (by hand or by a formula): a printed field agrees with a value when it is that
// value rounded to the decimals printed.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace kestovar::test {

// The fields of a line, split at blanks and tabs.
inline std::vector<std::string> fields_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> f;
  for (std::string w; in >> w;) f.push_back(w);
  return f;
}

// True when the whole of `field` reads as a number.
inline bool is_number(const std::string& field) {
  if (field.empty()) return false;
  char* end = nullptr;
  std::strtod(field.c_str(), &end);
  return *end == '\0';
}

// The lines of `text` made of numbers only, at least `min_fields` of them, as numbers' texts.
inline std::vector<std::vector<std::string>> numeric_rows(const std::string& text,
                                                          size_t min_fields) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = fields_of(line);
    bool numbers = f.size() >= min_fields;
    for (const std::string& x : f) numbers = numbers && is_number(x);
    if (numbers) rows.push_back(f);
  }
  return rows;
}

// `printed` is `value` rounded to the decimals it shows (a value computed in single precision
// may sit a rounding step away: 1e-6 relative is allowed on top).
inline ::testing::AssertionResult printed_as(const std::string& printed, double value) {
  if (!is_number(printed))
    return ::testing::AssertionFailure() << "'" << printed << "' is not a number";
  const size_t dot = printed.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(printed.size() - dot - 1);
  const double tolerance = 0.5 * std::pow(10.0, -decimals) * (1.0 + 1e-9) + 1e-6 * std::abs(value);
  const double shown = std::strtod(printed.c_str(), nullptr);
  if (std::abs(shown - value) <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "printed " << printed << ", expected " << value << " to " << decimals << " decimals";
}

// Every field of `row` printed as the value of `expected` at the same place.
inline void expect_row(const std::vector<std::string>& row, const std::vector<double>& expected,
                       const std::string& what) {
  ASSERT_EQ(row.size(), expected.size()) << what;
  for (size_t i = 0; i < row.size(); ++i)
    EXPECT_TRUE(printed_as(row[i], expected[i])) << what << ", field " << i + 1;
}

}  // namespace kestovar::test
