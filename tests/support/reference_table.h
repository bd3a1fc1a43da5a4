// Reference values written by the python scripts of the test fixtures: one case per line, a
// tag, the inputs, ":" and the results.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kestovar::test {

struct ReferenceLine {
  std::string tag;
  std::vector<double> in, out;
};

// The lines of `tag` in tests/<relative>.
inline std::vector<ReferenceLine> reference_lines(const std::string& relative,
                                                  const std::string& tag) {
  std::ifstream file(std::string(KESTOVAR_TEST_DIR) + "/" + relative);
  EXPECT_TRUE(file.good()) << relative;
  std::vector<ReferenceLine> lines;
  std::string text;
  while (std::getline(file, text)) {
    std::istringstream words(text);
    ReferenceLine r;
    if (!(words >> r.tag) || r.tag != tag) continue;
    std::string w;
    bool after = false;
    while (words >> w) {
      if (w == ":") {
        after = true;
        continue;
      }
      (after ? r.out : r.in).push_back(std::stod(w));
    }
    lines.push_back(r);
  }
  EXPECT_FALSE(lines.empty()) << relative << ": no " << tag;
  return lines;
}

}  // namespace kestovar::test
