// Symmetry-operator text: SYMM and MSYM lines, rotation identification, operator to text.
#include "symmetry/operator_text.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/report.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// Index one past the last non-blank character (0 for a blank line).
size_t line_end(std::string_view line) {
  // Only trailing spaces, carriage returns and tabs are trimmed.
  size_t n = line.size();
  while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\r' || line[n - 1] == '\t')) --n;
  return n;
}

// Ordinary operators accept only x, y and z, and magnetic ones accept only u, v and w, mapped to
// columns 0..2. Any other letter gives -1, so a letter from the other set is rejected as an
// invalid character.
int variable_index(char c, bool magnetic) {
  switch (c) {
    case 'x':
    case 'X':
      return magnetic ? -1 : 0;
    case 'y':
    case 'Y':
      return magnetic ? -1 : 1;
    case 'z':
    case 'Z':
      return magnetic ? -1 : 2;
    case 'u':
    case 'U':
      return magnetic ? 0 : -1;
    case 'v':
    case 'V':
      return magnetic ? 1 : -1;
    case 'w':
    case 'W':
      return magnetic ? 2 : -1;
    default:
      return -1;
  }
}

// Parses the components of an operator between `column` (1-based) and `end` (0-based, one
// past the last character looked at). Translations are only read when `t` is given.
OperatorParse parse_components(std::string_view line, int& column, size_t end, IntMatrix3& R,
                               Vec3* t) {
  OperatorParse result;
  R = {};
  if (t) *t = {0, 0, 0};
  // Magnetic mode follows from the absence of a translation target. In that mode, '/', '.' and
  // digits are not accepted, so they stop the parse as invalid characters.
  bool magnetic = t == nullptr;
  for (int comp = 0; comp < 3; ++comp) {
    result.component = comp + 1;
    int sign = 1, coeff = 1, tsign = 1;
    double value = 0;
    bool seen = false, division = false, decimal = false;
    int decimals = 0;
    size_t i = column > 0 ? static_cast<size_t>(column - 1) : 0;
    for (; i < end; ++i) {
      char c = line[i];
      if (c == ' ') continue;
      // A '*' ends a component just as a comma does.
      if (c == ',' || c == '*') break;
      seen = true;
      int var = variable_index(c, magnetic);
      if (var >= 0) {
        R[comp][var] = sign * coeff;
        sign = 1;
        coeff = 1;
      } else if (c == '+') {
        sign = 1;
      } else if (c == '-') {
        sign = -1;
      } else if (!magnetic && c == '/') {
        division = true;
      } else if (!magnetic && c == '.') {
        decimal = true;
      } else if (!magnetic && c >= '0' && c <= '9') {
        int d = c - '0';
        char next = i + 1 < end ? line[i + 1] : ' ';
        // A digit immediately followed by a variable letter is that letter's coefficient: "2x"
        // sets 2 in the row.
        if (variable_index(next, false) >= 0) {
          coeff = d;
        } else {
          // Translation digits build an integer, and each digit after '/' divides it: "1/2" gives
          // 1, then 0.5. After '.', digits add tenths, hundredths and so on. A zero divisor is
          // skipped.
          if (division) {
            if (d != 0) value /= d;
          } else if (decimal) {
            ++decimals;
            value += d / std::pow(10.0, decimals);
          } else {
            value = 10 * value + d;
          }
          // The translation takes the sign in force at its last digit: "-x+1/2" gives +0.5,
          // because the variable resets the sign to +.
          tsign = sign;
        }
      } else {
        result.error = OperatorError::InvalidCharacter;
        result.bad = c;
        return result;
      }
    }
    // i stops on the separator (0-based); adding 2 makes it 1-based and steps over it. When the
    // field ran to the end, the next component starts past the end and reports BlankField.
    column = static_cast<int>(i) + 2;  // the column after the comma
    if (!seen) {
      result.error = OperatorError::BlankField;
      return result;
    }
    if (t) (*t)[comp] = static_cast<float>(tsign * value);
  }
  // A singular rotation is reported only after all three components have parsed.
  if (determinant(R) == 0) result.error = OperatorError::Wrong;
  return result;
}

[[noreturn]] void report_parse_error(Report& report, std::string_view line, const OperatorParse& p,
                                     bool magnetic) {
  std::string text = operator_error_text(p.error, p.bad, magnetic);
  show_message(report, text::trim_right(line));
  stop_box(report, text);
}

}  // namespace

// The magnetic blank-field text differs only by a trailing space; None gives "".
std::string operator_error_text(OperatorError error, char bad, bool magnetic) {
  switch (error) {
    case OperatorError::InvalidCharacter:
      return std::string(" *** ERROR: Invalid character... ") + bad + " in Sym. Op. ";
    case OperatorError::BlankField:
      return magnetic ? " *** ERROR: Blank operator field " : " *** ERROR: Blank operator field";
    case OperatorError::Wrong:
      return "  *** ERROR: The above operator is wrong";
    case OperatorError::None:
      break;
  }
  return "";
}

OperatorParse try_parse_operator(std::string_view line, int& column, SymmetryOperator& op) {
  return parse_components(line, column, line_end(line), op.R, &op.t);
}

OperatorParse try_parse_magnetic_operator(std::string_view line, MagneticOperator& op) {
  // The line is cut at OPERATOR_LINE_LEN, and the last comma separates the components from the
  // phase. For example, "MSYM u,v,w" takes "w" as the phase, which leaves the third component
  // blank.
  std::string_view l = line.substr(0, std::min<size_t>(line.size(), OPERATOR_LINE_LEN));
  size_t comma = l.rfind(',');
  op.phase = 0.0f;
  size_t end = line_end(l);
  if (comma != std::string_view::npos) {
    // A phase that is not a single-precision number (or a list that cannot be read at all)
    // reads as 0, as a missing one does.
    double v = 0;
    std::vector<std::string> tokens;
    try {
      tokens = text::list_tokens(l.substr(comma + 1));
    } catch (const text::FormatError&) {
      tokens.clear();
    }
    if (!tokens.empty() && text::parse_real(tokens[0], v) && std::fabs(v) <= FLT_MAX)
      op.phase = static_cast<float>(v);
    end = comma;
  }
  // Columns 1 to 5 hold the keyword, so the components start at column 6.
  int column = 6;
  return parse_components(l, column, end, op.M, nullptr);
}

SymmetryOperator parse_operator(Report& report, std::string_view line, int& column) {
  SymmetryOperator op;
  OperatorParse p = try_parse_operator(line, column, op);
  if (p.error != OperatorError::None) report_parse_error(report, line, p, false);
  return op;
}

MagneticOperator parse_magnetic_operator(Report& report, std::string_view line) {
  MagneticOperator op;
  OperatorParse p = try_parse_magnetic_operator(line, op);
  if (p.error != OperatorError::None) report_parse_error(report, line, p, true);
  return op;
}

int determinant(const IntMatrix3& R) {
  return R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) -
         R[0][1] * (R[1][0] * R[2][2] - R[1][2] * R[2][0]) +
         R[0][2] * (R[1][0] * R[2][1] - R[1][1] * R[2][0]);
}

// The range is clamped to 1..N_ROTATIONS. Positive entries are all searched before negated ones,
// so a match among the table entries wins. An empty range returns 0.
int find_rotation(const IntMatrix3& R, int first, int last) {
  const RotationTable& table = rotation_table();
  first = std::max(first, 1);
  last = std::min(last, N_ROTATIONS);
  for (int k = first; k <= last; ++k)
    if (table.entry[k].R == R) return k;
  for (int k = first; k <= last; ++k)
    if (rotation_matrix(-k) == R) return -k;
  return 0;
}

int identify_rotation(Report& report, const IntMatrix3& R, int first, int last) {
  int k = find_rotation(R, first, last);
  if (k != 0) return k;
  auto row = [&](int i) {
    return text::fmt_i(R[i][0], 3) + text::fmt_i(R[i][1], 3) + text::fmt_i(R[i][2], 3);
  };
  show_message(report, " => The supplied S.O. is not standard :");
  show_message(report, "   i1->i2: " + text::fmt_i(first, 3) + text::fmt_i(last, 3));
  show_message(report, "Isl, iss:" + text::fmt_i(0, 3) + text::fmt_i(1, 3) + "      " + row(0));
  show_message(report, std::string(24, ' ') + row(1));
  show_message(report, std::string(24, ' ') + row(2));
  show_message(report, " => Try to re-write your S.O. using a rotational part");
  // A cubic range suggests P m -3 m, a hexagonal range suggests P 6/m m m, and any other range
  // suggests both.
  if (first == FIRST_CUBIC && last == LAST_CUBIC) {
    show_message(report, "    identical to a S.O. of the space group P m -3 m");
  } else if (first == FIRST_HEXAGONAL && last == LAST_HEXAGONAL) {
    show_message(report, "    identical to a S.O. of the space group P 6/m m m");
  } else {
    show_message(report, "    identical to a S.O. of the space group P m -3 m");
    show_message(report, " or identical to a S.O. of the space group P 6/m m m");
  }
  stop_box(report, "Illegal Symmetry Operator");
}

std::string operator_to_text(const IntMatrix3& R, const Vec3& t) {
  static const char letters[3] = {'x', 'y', 'z'};
  std::string out;
  for (int i = 0; i < 3; ++i) {
    std::string comp;
    for (int j = 0; j < 3; ++j) {
      int c = R[i][j];
      if (c == 0) continue;
      if (c == 1)
        comp += "+";
      else if (c == -1)
        comp += "-";
      else if (c > 1)
        comp.append(1, '+').append(std::to_string(c % 10));
      else
        comp += text::trim(text::fmt_i(c, 2));
      comp += letters[j];
    }
    double v = t[i];
    double a = std::fabs(v);
    // A translation of at most 1e-4 in magnitude is omitted. A near-integer is written as an
    // integer. Anything else takes the first n/d with n and d up to 9 within 1e-4. For example,
    // 0.5 matches 1/2 before 2/4, and 0.6667 reaches 2/3 after no 1/d fits.
    if (a > 0.0001) {
      double whole = std::round(a);
      if (std::fabs(a - whole) <= 0.0001) {
        long long n = static_cast<long long>(std::llround(v));
        if (n > 0)
          comp.append(1, '+').append(std::to_string(n % 10));
        else
          comp += text::trim(text::fmt_i(n, 2));
      } else {
        bool found = false;
        for (int n = 1; n <= 9 && !found; ++n)
          for (int d = 2; d <= 9 && !found; ++d)
            if (std::fabs(static_cast<double>(n) / d - a) <= 0.0001) {
              comp.append(1, v < 0 ? '-' : '+')
                  .append(std::to_string(n))
                  .append(1, '/')
                  .append(std::to_string(d));
              found = true;
            }
        // A translation that is no such fraction is written as a decimal.
        if (!found) comp.append(1, v < 0 ? '-' : '+').append(text::trim(text::fmt_f(a, 7, 4)));
      }
    }
    // A leading plus is dropped, so "+x+1/2" becomes "x+1/2". A zero row with no translation
    // leaves the component empty.
    if (!comp.empty() && comp[0] == '+') comp.erase(0, 1);
    if (i > 0) out += ",";
    out += comp;
  }
  return out;
}

}  // namespace kestovar
