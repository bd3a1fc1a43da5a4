/*
 * Prints the site symmetry of one position for the space-group explorer. The argument list is
 * parsed, the symbol is turned into a space group, and site_symmetry computes the site's point
 * group, multiplicities and the relations on coordinates, betas and moment. These are printed in a
 * fixed order, followed by codewords where the relations can be expressed and the operators of the
 * site.
 */
#include "output/site_listing.h"

#include <array>
#include <cmath>
#include <ostream>
#include <string>

#include "controlfile/site_codewords.h"
#include "symmetry/expansion.h"
#include "symmetry/operator_text.h"
#include "symmetry/site_symmetry.h"
#include "symmetry/symbol_interpreter.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

constexpr const char* kUsage =
    "Usage: kestovar-sg SYMBOL --site X Y Z\n"
    "Prints the site symmetry of the position X Y Z (decimals or fractions such as 1/3) and\n"
    "the relations it imposes on the coordinates, the betas and a moment.\n";

// A coordinate as a decimal or a fraction (1/3, -1/4); at most a few cells away.
bool coordinate(const std::string& text, double& v) {
  const size_t slash = text.find('/');
  // Without a slash the text is a plain decimal; "0.25" gives 0.25, while "12" is rejected by the
  // limit of 10.
  if (slash == std::string::npos) return text::parse_real(text, v) && std::fabs(v) <= 10.0;
  double n = 0, d = 0;
  if (!text::parse_real(text.substr(0, slash), n) || !text::parse_real(text.substr(slash + 1), d))
    return false;
  // Denominators below 1 in magnitude are rejected, 0 and NaN included (the negated comparison is
  // false for NaN), so "1/0" and "1/0.5" are bad coordinates.
  if (!(std::fabs(d) >= 1.0)) return false;
  v = n / d;
  return std::fabs(v) <= 10.0;
}

template <size_t N>
std::string codeword_text(const std::array<float, N>& codes) {
  std::string t;
  for (float c : codes) t += text::fmt_f(c, 8, 2);
  return t;
}

}  // namespace

int site_listing_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  // A first pass only looks for --site, so the arguments of other commands draw no error when the
  // listing is not wanted.
  bool wanted = false;
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]) == "--site") wanted = true;
  if (!wanted) return -1;

  std::string symbol;
  std::array<double, 3> x{};
  bool have_site = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--site") {
      // --site needs three more arguments: with "prog --site 0 0" argc is 4, and i + 3 = 4 is not
      // below it, so the usage is printed.
      if (i + 3 >= argc) {
        err << kUsage;
        return 2;
      }
      for (size_t k = 0; k < 3; ++k)
        if (!coordinate(argv[++i], x[k])) {
          err << " => Bad coordinate: " << argv[i] << "\n" << kUsage;
          return 2;
        }
      have_site = true;
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      err << " => Unknown option: " << a << "\n" << kUsage;
      return 2;
    } else {
      // Words that are not options are joined by single spaces, so a symbol may be given as
      // several arguments.
      if (!symbol.empty()) symbol += " ";
      symbol += a;
    }
  }
  if (symbol.empty() || !have_site) {
    err << kUsage;
    return 2;
  }
  SpaceGroup g;
  if (!space_group_from_symbol(symbol, g)) {
    err << " => Error in S.G. symbol: " << symbol << "\n";
    return 1;
  }

  const SiteSymmetry s = site_symmetry(g, x);
  using text::fmt_f;
  using text::fmt_i;
  out << " => Space group: " << readable_symbol(symbol) << "\n";
  out << " => Position: " << fmt_f(x[0], 9, 5) << fmt_f(x[1], 9, 5) << fmt_f(x[2], 9, 5) << "\n";
  out << " => Site symmetry: " << s.point_group << " (order" << fmt_i(s.order, 3)
      << "), multiplicity" << fmt_i(s.multiplicity, 4) << " of" << fmt_i(s.general, 4) << "\n";
  out << " => On the site: " << fmt_f(s.site[0], 9, 5) << fmt_f(s.site[1], 9, 5)
      << fmt_f(s.site[2], 9, 5) << "\n";
  out << " => Coordinates: " << coordinate_rules_text(s.xyz) << "\n";
  out << " => Betas: " << beta_rules_text(s.beta) << "\n";
  out << " => Moment (axial vector): " << moment_rules_text(s.moment) << "\n";
  // Both site_codewords calls share this counter by reference, so the numbers given to the betas
  // continue after those given to the coordinates.
  int next = 1;
  if (s.xyz.expressible) {
    const std::array<float, 3> cx = site_codewords(s.xyz, next);
    out << " => Codewords of x, y, z:        " << codeword_text(cx) << "\n";
  } else {
    out << " => The coordinates depend on two free ones: no codewords express them\n";
  }
  if (s.beta.expressible) {
    const std::array<float, 6> cb = site_codewords(s.beta, next);
    out << " => Codewords of the six betas:  " << codeword_text(cb) << "\n";
  }
  out << " => Operators of the site:\n";
  for (const SymmetryOperator& op : s.operators) out << operator_to_text(op) << "\n";
  return 0;
}

}  // namespace kestovar
