// Fortran-style formatted input and output: the format parser, the walk through a format
// (shared by writing and reading), the edit descriptors and list-directed reading.
#include "text/fortran_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace kestovar::text {
namespace {

// Limits that keep junk formats and records from exhausting memory or time.
constexpr int kMaxFormatNumber = 1000000;             // largest width, count or repeat in a format
constexpr size_t kMaxRecordLength = size_t{1} << 24;  // columns of one output record
constexpr size_t kMaxOutput = size_t{1} << 28;        // characters of one formatted output
// Counts loop steps since the last data item and is reset by each one, as a backstop against
// formats that cycle without consuming the list.
constexpr long long kMaxIdleSteps = 10000000;         // format steps without a data item
// Checked against the one-pass count that read_formatted walks; nested repeat products are capped
// just above it so they cannot overflow.
constexpr size_t kMaxFields = 1000000;                // fields of one read_formatted call
constexpr size_t kMaxListValues = size_t{1} << 20;    // values of one list-directed line

// ---------------------------------------------------------------------------------------------
// Parsed format

enum class NodeKind {
  Data,      // I F E D G A
  Literal,   // quoted text or Hollerith
  Skip,      // nX
  Tab,       // Tn
  TabLeft,   // TLn
  TabRight,  // TRn
  Slash,     // new record
  Colon,     // stop when the list is done
  Sign,      // S, SS (code '-') or SP (code '+')
  Blank,     // BN (code 'N') or BZ (code 'Z')
  Open,      // left parenthesis of a group
  Close,     // right parenthesis of a group
};

// One parsed format item; which fields matter depends on kind, and a count before X is stored as
// the column count n, not as repeat.
struct Node {
  NodeKind kind = NodeKind::Data;
  char code = 0;
  int repeat = 1;    // Data, Slash, Open (-1: unlimited group)
  int w = -1;        // Data: width, -1 when absent
  int d = -1;        // Data: decimals (F E D G) or minimum digits (I), -1 when absent
  int e = -1;        // Data: exponent digits (E G), -1 when absent
  int n = 0;         // Skip, Tab, TabLeft, TabRight: columns
  std::string text;  // Literal
  size_t match = 0;  // Open, Close: index of the partner
};

// Holds the items without the outermost parentheses; reversion is the index of the Open node of
// the last group closed at top level, and stays 0 (the first item) when the format has no group.
struct ParsedFormat {
  std::vector<Node> nodes;
  size_t reversion = 0;  // where a list longer than the format continues
};

// Keeps error messages short: the first n characters and an ellipsis.
std::string shorten(std::string_view s, size_t n = 80) {
  if (s.size() <= n) return std::string(s);
  return std::string(s.substr(0, n)) + "...";
}

// Rebuilds a data descriptor's text for messages, e.g. code 'E', w 12, d 4, e 3 gives "E12.4E3";
// absent parts (-1) are left out.
std::string descriptor_text(const Node& nd) {
  std::string s(1, nd.code);
  if (nd.w >= 0) s += std::to_string(nd.w);
  if (nd.d >= 0) s += "." + std::to_string(nd.d);
  if (nd.e >= 0) s += "E" + std::to_string(nd.e);
  return s;
}

// A single left-to-right pass over the format text with cursor p_; group nesting is tracked by a
// stack of Open node indices instead of recursion, and every error throws FormatError through
// fail().
class FormatParser {
 public:
  explicit FormatParser(std::string_view text) : s_(text) {}

  // Example: "(2X, 3(I4, F8.2), A)" gives Skip, Open(repeat 3), I4, F8.2, Close, A with reversion
  // 1, so a longer list restarts at the 3( group with its count.
  ParsedFormat parse() {
    ParsedFormat f;
    if (peek() != '(') fail("a format begins with '('");
    ++p_;
    std::vector<size_t> open;  // inner groups not yet closed
    for (;;) {
      int c = peek();
      if (c < 0) fail("missing ')'");
      if (c == ',') {
        ++p_;
        continue;
      }
      if (c == ')') {
        ++p_;
        if (open.empty()) break;  // the final parenthesis; what follows it is ignored
        Node close;
        close.kind = NodeKind::Close;
        // Each Close and its Open store each other's index so the walk can jump back to the item
        // after the Open.
        close.match = open.back();
        f.nodes[open.back()].match = f.nodes.size();
        // Only a group that closes at depth one becomes the reversion point; a later such group
        // replaces an earlier one.
        if (open.size() == 1) f.reversion = open.back();
        open.pop_back();
        f.nodes.push_back(close);
        continue;
      }
      item(f, open);
    }
    return f;
  }

 private:
  // Reports a 1-based column, clamped to one past the end when the text ran out.
  [[noreturn]] void fail(const std::string& what) const {
    throw FormatError("bad format '" + shorten(s_) + "': " + what + " at column " +
                      std::to_string(std::min(p_, s_.size()) + 1));
  }

  // Blanks and tabs are skipped before every significant character, which is why "I 1 0" reads as
  // I10; quoted and Hollerith text is read from s_ directly and keeps its blanks.
  void skip_blanks() {
    while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\t')) ++p_;
  }

  // The next significant character, upper case, or -1 at the end.
  int peek() {
    skip_blanks();
    if (p_ >= s_.size()) return -1;
    return std::toupper(static_cast<unsigned char>(s_[p_]));
  }

  // An unsigned number; blanks between its digits are ignored as in any format text.
  bool number(int& value) {
    int c = peek();
    if (c < '0' || c > '9') return false;
    long long v = 0;
    while ((c = peek()) >= '0' && c <= '9') {
      v = v * 10 + (c - '0');
      // Checked on every digit, so the long long cannot overflow however many digits follow.
      if (v > kMaxFormatNumber) fail("number too large");
      ++p_;
    }
    value = static_cast<int>(v);
    return true;
  }

  int required_number(const char* what) {
    int v = 0;
    if (!number(v)) fail(std::string("missing ") + what);
    return v;
  }

  // Reads an optional repeat count, an optional '*', then one item. A zero count is accepted only
  // before X, where it is a skip of zero columns; S, B, T, ':' and quoted text take no count, and
  // P is rejected.
  void item(ParsedFormat& f, std::vector<size_t>& open) {
    const size_t start = p_;
    int rep = 0;
    const bool has_rep = number(rep);
    int c = peek();
    bool unlimited = false;
    if (c == '*' && !has_rep) {
      ++p_;
      unlimited = true;
      c = peek();
      if (c != '(') fail("'*' must precede a group");
    }
    if (has_rep && rep == 0 && c != 'X') fail("zero repeat count");
    Node nd;
    switch (c) {
      case '(':
        ++p_;
        nd.kind = NodeKind::Open;
        nd.repeat = unlimited ? -1 : (has_rep ? rep : 1);
        open.push_back(f.nodes.size());
        break;
      case '\'':
      case '"':
        if (has_rep) fail("repeat count before a quoted text");
        nd.kind = NodeKind::Literal;
        nd.text = quoted();
        break;
      case 'H': {
        // nH takes the next n characters verbatim, blanks included, e.g. "3HA B" gives the text "A
        // B".
        if (!has_rep) fail("H needs a count");
        ++p_;
        if (s_.size() - p_ < static_cast<size_t>(rep)) fail("Hollerith text runs past the end");
        nd.kind = NodeKind::Literal;
        nd.text = std::string(s_.substr(p_, static_cast<size_t>(rep)));
        p_ += static_cast<size_t>(rep);
        break;
      }
      case 'X':
        ++p_;
        nd.kind = NodeKind::Skip;
        nd.n = has_rep ? rep : 1;
        break;
      case '/':
        ++p_;
        nd.kind = NodeKind::Slash;
        nd.repeat = has_rep ? rep : 1;
        break;
      case ':':
        if (has_rep) fail("repeat count before ':'");
        ++p_;
        nd.kind = NodeKind::Colon;
        break;
      // T needs a column of at least 1 since columns are 1-based; TL and TR accept 0.
      case 'T': {
        if (has_rep) fail("repeat count before T");
        ++p_;
        int c2 = peek();
        if (c2 == 'L' || c2 == 'R') {
          ++p_;
          nd.kind = c2 == 'L' ? NodeKind::TabLeft : NodeKind::TabRight;
          nd.n = required_number("column count after T");
        } else {
          nd.kind = NodeKind::Tab;
          nd.n = required_number("column after T");
          if (nd.n == 0) fail("T column 0");
        }
        break;
      }
      // S and SS both give code '-' (no plus signs); only SP gives '+'.
      case 'S': {
        if (has_rep) fail("repeat count before S");
        ++p_;
        int c2 = peek();
        nd.kind = NodeKind::Sign;
        nd.code = '-';
        if (c2 == 'P') {
          nd.code = '+';
          ++p_;
        } else if (c2 == 'S') {
          ++p_;
        }
        break;
      }
      case 'B': {
        if (has_rep) fail("repeat count before B");
        ++p_;
        int c2 = peek();
        if (c2 != 'N' && c2 != 'Z') fail("BN or BZ expected");
        ++p_;
        nd.kind = NodeKind::Blank;
        nd.code = static_cast<char>(c2);
        break;
      }
      case 'P':
        fail("scale factors (P) are not supported");
      case 'I':
      case 'F':
      case 'E':
      case 'D':
      case 'G':
      case 'A':
        ++p_;
        nd.kind = NodeKind::Data;
        nd.code = static_cast<char>(c);
        nd.repeat = has_rep ? rep : 1;
        data_descriptor(nd);
        break;
      default:
        // Reaching the end of the text here means the closing parenthesis is missing.
        if (c < 0) fail("missing ')'");
        p_ = std::max(p_, start);
        fail(std::string("unexpected '") + static_cast<char>(c) + "'");
    }
    f.nodes.push_back(std::move(nd));
  }

  void data_descriptor(Node& nd) {
    const char c = nd.code;
    if (c == 'A') {
      int w = 0;
      if (number(w)) {
        if (w == 0) fail("A width 0");
        nd.w = w;
      }
      return;
    }
    if ((c == 'E') && (peek() == 'N' || peek() == 'S')) fail("EN and ES are not supported");
    nd.w = required_number("width");
    if (nd.w == 0 && c != 'I' && c != 'F') fail(std::string(1, c) + " width 0");
    if (c == 'I') {
      if (peek() == '.') {
        ++p_;
        nd.d = required_number("minimum digits");
        if (nd.w > 0 && nd.d > nd.w) fail("minimum digits exceed the width");
      }
      return;
    }
    if (peek() != '.') fail("missing '.d'");
    ++p_;
    nd.d = required_number("decimals");
    // An E after the decimals is read as the exponent part only when a digit follows it; otherwise
    // the cursor stays on that E for the next item. D takes no exponent part.
    if ((c == 'E' || c == 'G') && peek() == 'E') {
      size_t q = p_ + 1;
      while (q < s_.size() && (s_[q] == ' ' || s_[q] == '\t')) ++q;
      if (q < s_.size() && s_[q] >= '0' && s_[q] <= '9') {
        p_ = q;
        nd.e = required_number("exponent digits");
        if (nd.e == 0) fail("exponent digits 0");
      }
    }
  }

  // Called with p_ on the opening quote; a doubled quote inside stands for one quote, so 'it''s'
  // yields it's.
  std::string quoted() {
    const char q = s_[p_++];
    std::string text;
    for (;;) {
      if (p_ >= s_.size()) fail("unterminated quoted text");
      char ch = s_[p_++];
      if (ch == q) {
        if (p_ < s_.size() && s_[p_] == q) {
          text.push_back(q);
          ++p_;
          continue;
        }
        return text;
      }
      text.push_back(ch);
    }
  }

  // A view of the caller's text: the parser must not outlive it, while Literal nodes keep their
  // own copies.
  std::string_view s_;
  size_t p_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The walk through a format: data items, groups with their repeat counts, and reversion to the
// last top-level group (or to the start) when the list outlasts the format. The walk ends at the
// first data descriptor, colon or final parenthesis met once `count` items are done.

template <class Sink>
void walk(const ParsedFormat& f, size_t count, Sink& sink) {
  // One active group: open is its Open index, left the passes still to run (LLONG_MAX when
  // unlimited, then never decremented), done_at_start the item count when the current pass began.
  struct Frame {
    size_t open;
    long long left;
    size_t done_at_start;
  };
  std::vector<Frame> frames;
  const std::vector<Node>& nodes = f.nodes;
  size_t done = 0;
  size_t pc = 0;
  // Set by any data item since the last reversion; a pass through the whole format without one
  // would loop forever, so it is an error.
  bool data_this_pass = false;
  long long idle = 0;
  for (;;) {
    if (++idle > kMaxIdleSteps) throw FormatError("format repeats without reaching a data item");
    // Example: "(I3, 2(F5.1))" with 4 items writes I3, F, F, then starts a new record at the
    // reversion point and writes one more F from the group.
    if (pc >= nodes.size()) {
      if (done >= count) return;
      if (!data_this_pass) throw FormatError("format has no data descriptor for the list");
      sink.new_record();
      pc = f.reversion;
      data_this_pass = false;
      continue;
    }
    const Node& nd = nodes[pc];
    switch (nd.kind) {
      case NodeKind::Data:
        // The count is checked before each repetition, so literals and controls between the last
        // used descriptor and the next one are still processed before the walk stops.
        for (int r = 0; r < nd.repeat; ++r) {
          if (done >= count) return;
          sink.data(nd);
          ++done;
        }
        idle = 0;
        data_this_pass = true;
        ++pc;
        break;
      case NodeKind::Open:
        frames.push_back({pc, nd.repeat < 0 ? LLONG_MAX : nd.repeat, done});
        ++pc;
        break;
      case NodeKind::Close: {
        Frame& fr = frames.back();
        // An unlimited group whose pass took no item would repeat forever: it ends the walk when
        // the list is done and is an error otherwise.
        if (fr.left == LLONG_MAX && fr.done_at_start == done) {
          if (done >= count) return;
          throw FormatError("unlimited group without a data descriptor");
        }
        if (fr.left != LLONG_MAX) --fr.left;
        // Another pass starts at the item after the Open and resets done_at_start for the check
        // above.
        if (fr.left > 0) {
          fr.done_at_start = done;
          pc = fr.open + 1;
        } else {
          frames.pop_back();
          ++pc;
        }
        break;
      }
      case NodeKind::Colon:
        if (done >= count) return;
        ++pc;
        break;
      case NodeKind::Slash:
        for (int r = 0; r < nd.repeat; ++r) sink.new_record();
        // Slashes add to the idle count so slashes repeated without data still reach the step
        // limit.
        idle += nd.repeat;
        ++pc;
        break;
      default:
        // Literal, Skip, Tab, TabLeft, TabRight, Sign and Blank go to the sink, which decides what
        // each means for output or input.
        sink.control(nd);
        ++pc;
        break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Edit descriptors for output

std::string stars(int w) {
  // A width of 0 or less gives an empty string.
  return std::string(static_cast<size_t>(std::max(w, 0)), '*');
}

// Width 0 or less means no fixed width and the text is returned as is; a text too long becomes w
// asterisks, never a truncated number.
std::string right(std::string s, int w) {
  if (w <= 0) return s;
  if (s.size() > static_cast<size_t>(w)) return stars(w);
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

// Used by the numeric editors because the public fmt_ functions pass widths straight from callers;
// an absent d of -1 passes here and is checked by the editor.
void check_width(int w, int d) {
  if (w < 0 || w > kMaxFormatNumber || d > kMaxFormatNumber)
    throw FormatError("bad field width " + std::to_string(w) + " or decimals " + std::to_string(d));
}

// Infinity and NaN as the Fortran run time writes them.
std::string non_finite(double v, int w, bool plus) {
  // Example: w 4 with negative infinity gives "-Inf", w 9 gives "-Infinity", w 2 gives "**"; NaN
  // takes no sign.
  if (std::isnan(v)) return right("NaN", w);
  std::string sign = std::signbit(v) ? "-" : (plus ? "+" : "");
  if (w == 0 || static_cast<size_t>(w) >= sign.size() + 8) return right(sign + "Infinity", w);
  if (static_cast<size_t>(w) >= sign.size() + 3) return right(sign + "Inf", w);
  return stars(w);
}

// The exact decimal expansion of |v| rounded to nearest (ties to even), fixed or scientific.
std::string decimal(double v, int precision, bool scientific) {
  // Room for the 309 integer digits of the largest double plus point and the requested decimals;
  // only the magnitude is formatted and sign_of adds the sign.
  std::string buf(static_cast<size_t>(precision) + 340, '\0');
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v),
                         scientific ? std::chars_format::scientific : std::chars_format::fixed,
                         precision);
  buf.resize(static_cast<size_t>(r.ptr - buf.data()));
  return buf;
}

std::string sign_of(double v, bool plus) {
  // Uses the sign bit, so -0.0 and negatives that round to zero keep their minus, e.g. F6.2 of
  // -0.0004 gives " -0.00".
  return std::signbit(v) ? "-" : (plus ? "+" : "");
}

// Sign plus body right-aligned in w columns; a leading "0." may lose its zero to fit.
std::string fit_with_optional_zero(const std::string& sign, std::string body, int w) {
  // Example F4.2 of -0.5: "-0.50" needs 5 columns, so the zero goes and "-.50" fits; at width 0
  // the zero is always dropped, giving ".50" for 0.5.
  const bool optional_zero = body.size() >= 3 && body[0] == '0' && body[1] == '.';
  if (w == 0) {
    if (optional_zero) body.erase(0, 1);
    return sign + body;
  }
  const size_t width = static_cast<size_t>(w);
  if (sign.size() + body.size() <= width) return right(sign + body, w);
  if (optional_zero && sign.size() + body.size() - 1 <= width)
    return right(sign + body.substr(1), w);
  return stars(w);
}

std::string edit_i(long long v, int w, int m, bool plus) {
  // An m of -1 means no minimum; the magnitude is taken in unsigned arithmetic so LLONG_MIN works.
  // Example I5.3 of -7 gives " -007"; Iw.0 of 0 writes no digits, so the field is blank unless SP
  // adds "+".
  check_width(w, m);
  unsigned long long mag =
      v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  std::string digits = (m == 0 && v == 0) ? std::string() : std::to_string(mag);
  if (m > 0 && digits.size() < static_cast<size_t>(m))
    digits.insert(0, static_cast<size_t>(m) - digits.size(), '0');
  std::string s = (v < 0 ? "-" : (plus ? "+" : "")) + digits;
  if (w == 0) return s;
  return right(s, w);
}

std::string edit_f(double v, int w, int d, bool plus) {
  check_width(w, d);
  if (d < 0) throw FormatError("F needs decimals");
  if (!std::isfinite(v)) return non_finite(v, w, plus);
  std::string body = decimal(v, d, false);
  // F with no decimals still ends in a point: F4.0 of 2.6 gives "  3.".
  if (d == 0) body += '.';
  return fit_with_optional_zero(sign_of(v, plus), body, w);
}

std::string edit_e(double v, int w, int d, int e, char letter, bool plus) {
  // Example E12.4 of 1234.56: to_chars gives "1.235e+03", the digits become 1235 and the exponent
  // 3 + 1, so the field is "  0.1235E+04". Zero keeps exponent 0.
  check_width(w, d);
  if (w == 0 || d <= 0) throw FormatError("E needs a width and at least one digit");
  if (e > kMaxFormatNumber) throw FormatError("bad exponent width");
  if (!std::isfinite(v)) return non_finite(v, w, plus);
  // d significant digits as d.ddde+xx, then shifted to 0.dddd with the exponent plus one.
  std::string sci = decimal(v, d - 1, true);
  const size_t epos = sci.find('e');
  std::string digits;
  for (size_t k = 0; k < epos; ++k)
    if (sci[k] != '.') digits.push_back(sci[k]);
  int x = 0;
  std::from_chars(sci.data() + epos + 2, sci.data() + sci.size(), x);
  if (sci[epos + 1] == '-') x = -x;
  if (v != 0) x += 1;
  const int ax = std::abs(x);
  const char xsign = x < 0 ? '-' : '+';
  std::string exponent;
  // With Ee the exponent has exactly e digits or the field is stars; without it, two digits follow
  // the letter up to 99, and for 100..999 the letter is dropped to make room, as in "0.1235+123".
  if (e > 0) {
    std::string xd = std::to_string(ax);
    if (xd.size() > static_cast<size_t>(e)) return stars(w);
    exponent =
        std::string(1, letter) + xsign + std::string(static_cast<size_t>(e) - xd.size(), '0') + xd;
  } else if (ax <= 99) {
    exponent = std::string(1, letter) + xsign + (ax < 10 ? "0" : "") + std::to_string(ax);
  } else if (ax <= 999) {
    exponent = std::string(1, xsign) + std::to_string(ax);
  } else {
    return stars(w);
  }
  return fit_with_optional_zero(sign_of(v, plus), "0." + digits + exponent, w);
}

double power_of_ten(int k) {
  // Built by repeated multiplication; a negative k divides 1 by the product.
  double r = 1.0;
  for (int i = 0; i < std::abs(k); ++i) r *= 10;
  return k >= 0 ? r : 1.0 / r;
}

// Gw.d chooses the F form when 0.1 - 0.5e-(d+1) <= |v| < 10^d - 0.5, with F(w-n).(d-s) for a
// value of s integer digits followed by n blanks. The bounds are compared in double precision
// as the Fortran run time does, so a value equal to a rounded bound takes the upper side.
std::string edit_g(double v, int w, int d, int e, bool plus) {
  // Example G10.3 of 12.3: the bounds are 0.09995 and 999.5, the search ends with mid 3, so fdec
  // is 1 and the result is F6.1 "  12.3" followed by four blanks. Zero uses d-1 decimals.
  check_width(w, d);
  if (w == 0 || d <= 0) throw FormatError("G needs a width and at least one digit");
  if (!std::isfinite(v)) return non_finite(v, w, plus);
  const double m = std::fabs(v);
  int fdec = d - 1;  // decimals of the fixed form of zero
  if (m != 0) {
    const double exp_d = power_of_ten(d);
    const double r_sc = 1 - 0.5 / exp_d;
    // Kept volatile so each product is stored as a double before the comparison and no wider
    // intermediate precision moves a value across a bound.
    volatile double temp = 0.1 * r_sc;
    if (m < temp || 0.5 >= exp_d - m) return edit_e(v, w, d, e, 'E', plus);
    // Binary search for mid, one more than the integer digits of the rounded value: the first k
    // with m below 10^(k-1)*r_sc, where a value equal to a bound moves up one.
    int low = 0, high = d + 1, mid = 0, lbound = 0, ubound = d + 1;
    while (low <= high) {
      mid = (low + high) / 2;
      temp = power_of_ten(mid - 1) * r_sc;
      if (m < temp) {
        ubound = mid;
        if (ubound == lbound + 1) break;
        high = mid - 1;
      } else if (m > temp) {
        lbound = mid;
        if (ubound == lbound + 1) {
          ++mid;
          break;
        }
        low = mid + 1;
      } else {
        ++mid;
        break;
      }
    }
    fdec = d - mid + 1;
    // A negative decimal count cannot be written in F form, so E is used instead.
    if (fdec < 0) return edit_e(v, w, d, e, 'E', plus);
  }
  const int n = (e > 0 ? e : 2) + 2;  // blanks that stand for the exponent
  if (w - n <= 0) return stars(w);
  std::string fixed = edit_f(v, w - n, fdec, plus);
  // The blanks are not kept after an overflow: the whole w columns become asterisks.
  if (fixed.find('*') != std::string::npos) return stars(w);
  return fixed + std::string(static_cast<size_t>(n), ' ');
}

std::string edit_a(std::string_view s, int w) {
  // Without a width the whole text is written; a longer text keeps its leftmost w characters and a
  // shorter one is padded with blanks on the left.
  if (w < 0) return std::string(s);
  const size_t width = static_cast<size_t>(w);
  if (s.size() >= width) return std::string(s.substr(0, width));
  return std::string(width - s.size(), ' ') + std::string(s);
}

// ---------------------------------------------------------------------------------------------
// Output

class OutputSink {
 public:
  // Builds records in cur_ with a column cursor pos_ that tabs may move left or right; writes
  // overwrite what is already there, and gaps are filled with blanks only when something is
  // written past them. items_ refers to the caller's list.
  OutputSink(const std::vector<Item>& items, Overflow overflow)
      : items_(items), overflow_(overflow) {}

  // walk calls this at most items.size() times, so next_ stays in range. With Overflow::Widen a
  // finite number that came out as stars is written as a blank plus the number in the columns it
  // needs, e.g. I3 of 12345 gives " 12345", moving later columns right.
  void data(const Node& nd) {
    const Item& it = items_[next_++];
    std::string field = edit(nd, it);
    if (overflow_ == Overflow::Widen && overflowed(field, it)) field = " " + widened(nd, it);
    put(field);
  }

  void new_record() {
    // The newline is counted toward the output limit, and the cursor returns to column 0.
    count(1);
    records_.push_back(std::move(cur_));
    cur_.clear();
    pos_ = 0;
  }

  void control(const Node& nd) {
    switch (nd.kind) {
      case NodeKind::Literal:
        put(nd.text);
        break;
      // Skips only move the cursor, so a trailing X adds no blanks to the record; Tn is 1-based
      // and becomes column n-1.
      case NodeKind::Skip:
      case NodeKind::TabRight:
        move_to(pos_ + static_cast<size_t>(nd.n));
        break;
      case NodeKind::Tab:
        move_to(static_cast<size_t>(nd.n) - 1);
        break;
      case NodeKind::TabLeft:
        pos_ = pos_ > static_cast<size_t>(nd.n) ? pos_ - static_cast<size_t>(nd.n) : 0;
        break;
      // The sign mode lasts for the rest of this output, across records and reversions, until
      // another S, SS or SP.
      case NodeKind::Sign:
        plus_ = nd.code == '+';
        break;
      default:
        break;
    }
  }

  std::vector<std::string> finish() {
    // The current record is always added, so an output has at least one record and a format ending
    // in "/" leaves an empty last one.
    records_.push_back(std::move(cur_));
    return std::move(records_);
  }

 private:
  void count(size_t n) {
    total_ += n;
    if (total_ > kMaxOutput) throw FormatError("formatted output too long");
  }

  void move_to(size_t p) {
    if (p > kMaxRecordLength) throw FormatError("output record too long");
    pos_ = p;
  }

  void put(std::string_view text) {
    // move_to runs first so an over-long record fails before anything is written. Example: cur_
    // "ABCDE", pos_ 2 and text "xy" give "ABxyE"; at pos_ 7 the record is first padded to "ABCDE
    // " and then extended.
    move_to(pos_ + text.size());
    pos_ -= text.size();
    if (cur_.size() < pos_) {
      count(pos_ - cur_.size());
      cur_.resize(pos_, ' ');
    }
    const size_t overlap = std::min(text.size(), cur_.size() - pos_);
    cur_.replace(pos_, overlap, text.substr(0, overlap));
    cur_.append(text.substr(overlap));
    count(text.size() - overlap);
    pos_ += text.size();
  }

  std::string edit(const Node& nd, const Item& it) const {
    // Chooses the editor by descriptor letter and item type: G writes integers as Iw and text as
    // Aw, while F, E and D take integers converted to double; other mismatches throw. E and D pass
    // their letter on, so D writes a D exponent.
    const long long* iv = std::get_if<long long>(&it);
    const double* rv = std::get_if<double>(&it);
    const std::string* sv = std::get_if<std::string>(&it);
    const std::string what = descriptor_text(nd);
    switch (nd.code) {
      case 'I':
        if (iv) return edit_i(*iv, nd.w, nd.d, plus_);
        throw FormatError(std::string("cannot write ") + (rv ? "a real value" : "text") + " with " +
                          what);
      case 'A':
        if (sv) return edit_a(*sv, nd.w);
        throw FormatError("cannot write a number with " + what);
      case 'G':
        if (iv) return edit_i(*iv, nd.w, -1, plus_);
        if (sv) return edit_a(*sv, nd.w);
        return edit_g(*rv, nd.w, nd.d, nd.e, plus_);
      default: {
        if (sv) throw FormatError("cannot write text with " + what);
        const double v = iv ? static_cast<double>(*iv) : *rv;
        if (nd.code == 'F') return edit_f(v, nd.w, nd.d, plus_);
        return edit_e(v, nd.w, nd.d, nd.e, nd.code, plus_);
      }
    }
  }

  // A finite number whose field came out as asterisks.
  static bool overflowed(const std::string& field, const Item& it) {
    // Text is never widened, since an A field is truncated, not starred.
    if (field.empty() || field.find_first_not_of('*') != std::string::npos) return false;
    if (const double* rv = std::get_if<double>(&it)) return std::isfinite(*rv);
    return std::holds_alternative<long long>(it);
  }

  // The field in the columns it needs.
  std::string widened(const Node& nd, const Item& it) const {
    const long long* iv = std::get_if<long long>(&it);
    const double v = iv ? static_cast<double>(*iv) : std::get<double>(it);
    switch (nd.code) {
      case 'I':
        return edit_i(*iv, 0, nd.d, plus_);
      case 'F':
        return edit_f(v, 0, nd.d, plus_);
      case 'G':
        if (iv) return edit_i(*iv, 0, -1, plus_);
        return trim(edit_g(v, kWideField, nd.d, nd.e, plus_));
      default:
        return trim(edit_e(v, kWideField, nd.d, nd.e, nd.code, plus_));
    }
  }

  static constexpr int kWideField = 60;

  const std::vector<Item>& items_;
  Overflow overflow_;
  size_t next_ = 0;
  std::vector<std::string> records_;
  std::string cur_;
  size_t pos_ = 0;
  size_t total_ = 0;
  bool plus_ = false;
};

// ---------------------------------------------------------------------------------------------
// Input

bool is_blank(char c) {
  // A carriage return left at the end of a record thus reads as a blank.
  return c == ' ' || c == '\t' || c == '\r';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// The characters of a numeric field with blanks removed (BN) or, after the first non-blank,
// read as zeros (BZ).
std::string numeric_text(std::string_view field, bool blanks_are_zeros) {
  // Example with BZ: "  1 2 " gives "1020"; with BN it gives "12". Leading blanks are dropped in
  // both modes.
  std::string s;
  s.reserve(field.size());
  for (char c : field) {
    if (is_blank(c)) {
      if (blanks_are_zeros && !s.empty()) s.push_back('0');
    } else {
      s.push_back(c);
    }
  }
  return s;
}

bool integer_text(std::string_view s, long long& value) {
  // Accepts an optional sign and at least one digit with nothing else, not even blanks. The limit
  // lets a negative value reach LLONG_MIN, and the check before each digit rejects anything larger
  // instead of wrapping.
  size_t k = 0;
  bool negative = false;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
  if (k == s.size()) return false;
  unsigned long long mag = 0;
  const unsigned long long limit = negative ? 0ULL - static_cast<unsigned long long>(LLONG_MIN)
                                            : static_cast<unsigned long long>(LLONG_MAX);
  for (; k < s.size(); ++k) {
    if (!is_digit(s[k])) return false;
    const unsigned digit = static_cast<unsigned>(s[k] - '0');
    if (mag > (limit - digit) / 10) return false;
    mag = mag * 10 + digit;
  }
  value = negative ? static_cast<long long>(0ULL - mag) : static_cast<long long>(mag);
  return true;
}

// Bad is malformed text; OutOfRange is a well-formed value too large for a double.
enum class RealStatus { Ok, Bad, OutOfRange };

// A Fortran real: [sign] digits [. digits] [exponent], the exponent a letter E, D or Q (either
// case) with an optional sign, or a sign alone, followed by digits. Without a decimal point the
// last `implied` digits are decimals. `lenient` accepts a sign or a point alone as zero.
RealStatus real_text(std::string_view s, int implied, bool lenient, double& value) {
  // The value is built as significant digits times a power of ten and converted once by
  // from_chars. Example: "1.5E3" gives digits 15 and scale -1 + 3 = 2, so "15e2" = 1500; "1.5+3"
  // is also 1500, and with implied 2, "12345" gives 123.45.
  size_t k = 0;
  bool negative = false;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) negative = s[k++] == '-';
  std::string digits;
  long long scale = 0;  // value = digits * 10^scale
  bool point = false;
  size_t mantissa_digits = 0;
  for (; k < s.size(); ++k) {
    const char c = s[k];
    if (is_digit(c)) {
      ++mantissa_digits;
      if (point) --scale;
      if (c != '0' || !digits.empty()) digits.push_back(c);  // leading zeros carry no digit
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (mantissa_digits == 0) {
    if (k == s.size() && lenient) {  // "-" reads as 0, "-." as -0
      value = negative && point ? -0.0 : 0.0;
      return RealStatus::Ok;
    }
    return RealStatus::Bad;
  }
  if (!point) scale -= implied;
  if (k < s.size()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[k])));
    if (c == 'E' || c == 'D' || c == 'Q')
      ++k;
    else if (c != '+' && c != '-')
      return RealStatus::Bad;
    bool xneg = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) xneg = s[k++] == '-';
    if (k == s.size()) return RealStatus::Bad;
    long long x = 0;
    for (; k < s.size(); ++k) {
      if (!is_digit(s[k])) return RealStatus::Bad;
      // Exponent digits beyond the cap are still checked but no longer added, so a huge exponent
      // cannot overflow x; the magnitude test below then rejects or zeroes it.
      if (x < 1000000000) x = x * 10 + (s[k] - '0');
    }
    scale += xneg ? -x : x;
  }
  if (digits.empty()) {
    value = negative ? -0.0 : 0.0;
    return RealStatus::Ok;
  }
  // The power of ten of the leading digit, e.g. 3 for 15e2. Beyond 400 either way the double range
  // is left behind, so large values fail and small ones become a signed zero without calling
  // from_chars.
  const long long magnitude = scale + static_cast<long long>(digits.size()) - 1;
  if (magnitude > 400) return RealStatus::OutOfRange;
  if (magnitude < -400) {
    value = negative ? -0.0 : 0.0;
    return RealStatus::Ok;
  }
  std::string text = digits + "e" + std::to_string(scale);
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  // An underflow is read as zero with its sign kept; only an overflow is an error.
  if (r.ec == std::errc::result_out_of_range) {
    if (magnitude > 0) return RealStatus::OutOfRange;
    v = 0;
  } else if (r.ec != std::errc() || !std::isfinite(v)) {
    return RealStatus::OutOfRange;
  }
  value = negative ? -v : v;
  return RealStatus::Ok;
}

class InputSink {
 public:
  // Reads one record at a time through next_, a reference to the caller's function that must
  // outlive the sink. pending_ starts at 1 so the first record is fetched only when the first data
  // item needs it; a "/" only adds to pending_.
  InputSink(const std::function<bool(std::string&)>& next, std::string end_message)
      : next_(next), end_message_(std::move(end_message)) {}

  void data(const Node& nd) {
    // A missing record throws end_message_ here. A fields keep their text and are padded with
    // blanks on the right to w; an all-blank numeric field is not parsed and keeps the Field's
    // initial value.
    fetch_pending(true);
    std::string_view field = take(nd.w);
    Field out;
    const std::string what = descriptor_text(nd);
    if (nd.code == 'A') {
      out.kind = Field::Kind::Text;
      out.a = std::string(field);
      if (nd.w > 0) out.a.resize(static_cast<size_t>(nd.w), ' ');
    } else if (nd.code == 'I') {
      out.kind = Field::Kind::Integer;
      const std::string s = numeric_text(field, zeros_);
      if (!s.empty() && !integer_text(s, out.i)) {
        // Digits alone with an optional sign can only fail by overflow, which gets its own
        // message.
        const size_t first = (s[0] == '+' || s[0] == '-') ? 1 : 0;
        const bool too_long =
            s.size() > first && s.find_first_not_of("0123456789", first) == std::string::npos;
        throw FormatError((too_long ? "integer out of range '" : "bad integer '") +
                          shorten(trim(field)) + "' for " + what);
      }
    } else {
      out.kind = Field::Kind::Real;
      const std::string s = numeric_text(field, zeros_);
      if (!s.empty()) {
        // nd.d is the count of implied decimals for a field without a point; lenient lets a lone
        // sign or point read as zero.
        RealStatus st = real_text(s, nd.d, true, out.r);
        if (st == RealStatus::Bad)
          throw FormatError("bad real '" + shorten(trim(field)) + "' for " + what);
        if (st == RealStatus::OutOfRange)
          throw FormatError("real out of range '" + shorten(trim(field)) + "' for " + what);
      }
    }
    fields_.push_back(std::move(out));
  }

  void new_record() {
    ++pending_;
    pos_ = 0;
  }

  void control(const Node& nd) {
    // Input ignores the content of literals and only skips their width; Sign is ignored, and BN or
    // BZ switches how later numeric fields treat blanks.
    switch (nd.kind) {
      case NodeKind::Literal:
        pos_ += nd.text.size();
        break;
      case NodeKind::Skip:
      case NodeKind::TabRight:
        pos_ += static_cast<size_t>(nd.n);
        break;
      case NodeKind::Tab:
        pos_ = static_cast<size_t>(nd.n) - 1;
        break;
      case NodeKind::TabLeft:
        pos_ = pos_ > static_cast<size_t>(nd.n) ? pos_ - static_cast<size_t>(nd.n) : 0;
        break;
      case NodeKind::Blank:
        zeros_ = nd.code == 'Z';
        break;
      default:
        break;
    }
  }

  // Records that a "/" asked for after the last field are skipped when they exist.
  std::vector<Field> finish() {
    fetch_pending(false);
    return std::move(fields_);
  }

 private:
  // With required false, running out of records just clears the pending count.
  void fetch_pending(bool required) {
    while (pending_ > 0) {
      if (!next_(record_)) {
        if (required) throw FormatError(end_message_);
        pending_ = 0;
        return;
      }
      --pending_;
    }
  }

  // The next w columns of the record, blank beyond its end; no width takes the rest.
  std::string_view take(int w) {
    // start is clamped so a cursor past the end, after a tab or skip, yields an empty view, while
    // pos_ still advances by the full width.
    const size_t start = std::min(pos_, record_.size());
    size_t width =
        w < 0 ? (pos_ < record_.size() ? record_.size() - pos_ : 0) : static_cast<size_t>(w);
    pos_ += width;
    return std::string_view(record_).substr(start, std::min(width, record_.size() - start));
  }

  const std::function<bool(std::string&)>& next_;
  std::string end_message_;
  std::string record_;
  size_t pos_ = 0;
  size_t pending_ = 1;
  bool zeros_ = false;
  std::vector<Field> fields_;
};

// Number of data items in one pass of the format (an unlimited group counted once).
size_t items_in_one_pass(const ParsedFormat& f) {
  // Each Open multiplies the enclosing factor by its repeat, e.g. "(I2, 3(2F5.1))" gives 1 + 3 * 2
  // = 7. Factors and totals are capped at kMaxFields + 1 so deep nesting cannot overflow and the
  // check below still fires.
  std::vector<size_t> factors{1};
  size_t total = 0;
  for (const Node& nd : f.nodes) {
    if (nd.kind == NodeKind::Open) {
      const size_t r = nd.repeat < 0 ? 1 : static_cast<size_t>(nd.repeat);
      factors.push_back(std::min(factors.back() * r, kMaxFields + 1));
    } else if (nd.kind == NodeKind::Close) {
      factors.pop_back();
    } else if (nd.kind == NodeKind::Data) {
      total += std::min(factors.back() * static_cast<size_t>(nd.repeat), kMaxFields + 1);
      if (total > kMaxFields) throw FormatError("format reads too many fields");
    }
  }
  return total;
}

// ---------------------------------------------------------------------------------------------
// List-directed input

// Splits a line into values; a null value (two commas, a leading comma, "n*" alone) is "".
// Stops after `limit` values or at a "/".
std::vector<std::string> split_list(std::string_view line, size_t limit) {
  // Example: "1, ,3 2*4 3*" gives "1", "", "3", "4", "4", "", "", "". Blanks and commas both
  // separate values, a comma right after a value adds no null, and a trailing comma adds none
  // either.
  std::vector<std::string> out;
  size_t k = 0;
  const size_t n = line.size();
  bool need_value = true;  // at the start or just after a comma
  auto emit = [&](const std::string& v, unsigned long long r) {
    for (unsigned long long j = 0; j < r && out.size() < limit; ++j) out.push_back(v);
  };
  auto is_sep = [&](char c) { return is_blank(c) || c == ',' || c == '/'; };
  while (k < n && out.size() < limit) {
    while (k < n && is_blank(line[k])) ++k;
    if (k >= n || line[k] == '/') break;
    if (line[k] == ',') {
      if (need_value) emit("", 1);
      need_value = true;
      ++k;
      continue;
    }
    // Optional repeat count r*.
    unsigned long long r = 1;
    size_t q = k;
    unsigned long long count = 0;
    for (; q < n && is_digit(line[q]); ++q)
      count = std::min<unsigned long long>(count * 10 + static_cast<unsigned>(line[q] - '0'),
                                           ULLONG_MAX / 20);
    // A count needs a following '*' and must be positive: "0*5" is read as the plain value "0*5".
    if (q > k && q < n && line[q] == '*' && count > 0) {
      r = count;  // emit() stops at the limit, so a huge count costs nothing
      k = q + 1;
      if (k >= n || is_sep(line[k])) {  // r* alone: r null values
        emit("", r);
        need_value = false;
        continue;
      }
    }
    std::string value;
    // Quoted values keep blanks, commas and slashes; a doubled quote stands for one, and an
    // unterminated quote runs to the end of the line.
    if (line[k] == '\'' || line[k] == '"') {
      const char quote = line[k++];
      while (k < n) {
        if (line[k] == quote) {
          if (k + 1 < n && line[k + 1] == quote) {
            value.push_back(quote);
            k += 2;
            continue;
          }
          ++k;
          break;
        }
        value.push_back(line[k++]);
      }
    } else {
      while (k < n && !is_sep(line[k])) value.push_back(line[k++]);
    }
    emit(value, r);
    need_value = false;
  }
  return out;
}

}  // namespace

// An m of -1 means no minimum digit count; none of the fmt_ helpers writes a plus sign.
std::string fmt_i(long long value, int w) {
  return edit_i(value, w, -1, false);
}
std::string fmt_i(long long value, int w, int m) {
  return edit_i(value, w, m, false);
}
std::string fmt_f(double value, int w, int d) {
  return edit_f(value, w, d, false);
}
// An e of -1 selects the default exponent form of edit_e.
std::string fmt_e(double value, int w, int d) {
  return edit_e(value, w, d, -1, 'E', false);
}
std::string fmt_e(double value, int w, int d, int e) {
  return edit_e(value, w, d, e, 'E', false);
}
std::string fmt_d(double value, int w, int d) {
  return edit_e(value, w, d, -1, 'D', false);
}
// With e of -1, G leaves four blanks where the exponent would be.
std::string fmt_g(double value, int w, int d) {
  return edit_g(value, w, d, -1, false);
}

std::string fmt_a(std::string_view value, int w) {
  // Only the upper bound is checked, since a negative width means the whole text.
  if (w > kMaxFormatNumber) throw FormatError("bad field width " + std::to_string(w));
  return edit_a(value, w);
}

// The walk is bounded by items.size(), so each item is written once; the result has at least one
// record.
std::vector<std::string> format_records(std::string_view format, const std::vector<Item>& items,
                                        Overflow overflow) {
  const ParsedFormat f = FormatParser(format).parse();
  OutputSink sink(items, overflow);
  walk(f, items.size(), sink);
  return sink.finish();
}

// Records are joined with '\n' and no newline follows the last one.
std::string format(std::string_view format, const std::vector<Item>& items, Overflow overflow) {
  std::vector<std::string> records = format_records(format, items, overflow);
  std::string out;
  for (size_t k = 0; k < records.size(); ++k) {
    if (k > 0) out += '\n';
    out += records[k];
  }
  return out;
}

// Walks one pass worth of items over a single record; a format that needs a second record, e.g. a
// "/" before a data descriptor, throws, while a trailing "/" is ignored.
std::vector<Field> read_formatted(std::string_view format, std::string_view record) {
  const ParsedFormat f = FormatParser(format).parse();
  const size_t count = items_in_one_pass(f);
  bool given = false;
  std::function<bool(std::string&)> next = [&](std::string& line) {
    if (given) return false;
    given = true;
    line.assign(record);
    return true;
  };
  InputSink sink(next, "format '" + shorten(format) + "' reads more than one record");
  walk(f, count, sink);
  return sink.finish();
}

// count comes from the caller, so the format may revert and read further records; next_record
// returning false fails only when a data item still needs a record.
std::vector<Field> read_formatted_records(std::string_view format, size_t count,
                                          const std::function<bool(std::string&)>& next_record) {
  const ParsedFormat f = FormatParser(format).parse();
  InputSink sink(next_record, "input ended before the format '" + shorten(format) + "' read its " +
                                  std::to_string(count) + " fields");
  walk(f, count, sink);
  return sink.finish();
}

std::vector<std::string> list_tokens(std::string_view line) {
  // Asks for one value more than the limit so an over-long line can be told apart from one that
  // just fits.
  std::vector<std::string> out = split_list(line, kMaxListValues + 1);
  if (out.size() > kMaxListValues) throw FormatError("too many values in '" + shorten(line) + "'");
  return out;
}

// Unlike field reading, a lone sign or point is rejected and no decimals are implied; an
// out-of-range value simply gives false.
bool parse_real(std::string_view token, double& value) {
  const std::string t = trim(token);
  double v = 0;
  if (t.empty() || real_text(t, 0, false, v) != RealStatus::Ok) return false;
  value = v;
  return true;
}

// Surrounding blanks are trimmed but none may remain inside: "+12" reads, "1 2" does not.
bool parse_integer(std::string_view token, long long& value) {
  const std::string t = trim(token);
  long long v = 0;
  if (!integer_text(t, v)) return false;
  value = v;
  return true;
}

// Reads at most count values; extra values on the line are ignored and null values read as 0, so
// "1,,3" with count 3 gives 1, 0, 3, while fewer values give a shorter result.
std::vector<double> list_numbers(std::string_view line, size_t count) {
  const std::vector<std::string> tokens = split_list(line, std::min(count, kMaxListValues + 1));
  if (tokens.size() > kMaxListValues)
    throw FormatError("too many values in '" + shorten(line) + "'");
  std::vector<double> out;
  out.reserve(tokens.size());
  for (const std::string& t : tokens) {
    double v = 0;
    if (!t.empty() && !parse_real(t, v)) throw FormatError("bad number '" + shorten(t) + "'");
    out.push_back(v);
  }
  return out;
}

}  // namespace kestovar::text
