// Line reading and fixed-length text helpers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <istream>

#include "text/fortran_format.h"

namespace kestovar::text {

// Reads straight from the stream buffer so that only '\n' ends a line. The sentry is built with
// blank skipping off, so leading blanks stay. The result is true when at least one character was
// taken, so "\n" gives true with an empty line. A last line without '\n' also gives true, leaving
// only eofbit set; the following call then fails at the sentry.
bool get_line(std::istream& in, std::string& line) {
  line.clear();
  std::istream::sentry guard(in, true);
  if (!guard) return false;
  std::streambuf* sb = in.rdbuf();
  bool any = false;
  for (;;) {
    int c = sb->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      if (!any) in.setstate(std::ios::failbit);
      break;
    }
    any = true;
    if (c == '\n') break;
    line.push_back(static_cast<char>(c));
  }
  // Drops a single trailing CR so that CRLF input gives the same text as LF; "ab\r\r" keeps one
  // CR.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return any;
}

std::string trim_right(std::string_view s) {
  size_t n = s.size();
  // Also strips CR and NUL padding; trim() strips only blanks and TABs on the left.
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\0'))
    --n;
  return std::string(s.substr(0, n));
}

std::string trim(std::string_view s) {
  size_t a = 0;
  while (a < s.size() && (s[a] == ' ' || s[a] == '\t')) ++a;
  return trim_right(s.substr(a));
}

std::string pad(std::string_view s, size_t width) {
  // Cuts or blank-fills to exactly `width`: ("abc", 5) gives "abc  ", ("abcdef", 3) gives "abc".
  std::string r(s.substr(0, std::min(s.size(), width)));
  r.resize(width, ' ');
  return r;
}

int field_int(const std::vector<Field>& fields, size_t k) {
  if (k >= fields.size()) return 0;
  const Field& x = fields[k];
  if (x.kind == Field::Kind::Real) {
    // Truncates before clamping, so -2.7 gives -2 and 3e10 gives INT_MAX; NaN, which clamp cannot
    // order, reads as 0.
    const double r = std::trunc(x.r);
    if (std::isnan(r)) return 0;
    return static_cast<int>(
        std::clamp(r, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
  }
  // A Text field falls through here and yields its `i`, which is 0 unless set.
  return static_cast<int>(std::clamp<long long>(x.i, INT_MIN, INT_MAX));
}

float field_real(const std::vector<Field>& fields, size_t k) {
  if (k >= fields.size()) return 0.0f;
  const Field& x = fields[k];
  // A Text field gives its `r`, 0 by default.
  return x.kind == Field::Kind::Integer ? static_cast<float>(x.i) : static_cast<float>(x.r);
}

std::string field_text(const std::vector<Field>& fields, size_t k) {
  return k < fields.size() ? fields[k].a : std::string();
}

void upper_case(std::string& s, size_t length) {
  // Stops at the string's end, so the default npos length covers the whole string.
  for (size_t i = 0; i < length && i < s.size(); ++i)
    if (s[i] >= 'a' && s[i] <= 'z') s[i] = static_cast<char>(s[i] - 'a' + 'A');
}

void lower_case(std::string& s, size_t length) {
  for (size_t i = 0; i < length && i < s.size(); ++i)
    if (s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] - 'A' + 'a');
}

std::string upper(std::string_view s) {
  std::string r(s);
  upper_case(r);
  return r;
}

std::string lower(std::string_view s) {
  std::string r(s);
  lower_case(r);
  return r;
}

}  // namespace kestovar::text
