/*
 * This is a command-line listing of a space group's independent reflections. It parses the
 * options, builds the group from the symbol, constrains and checks the cell, and enumerates
 * reflections up to sin(theta)/lambda = 1/(2 dmin). The reflections are then sorted by increasing
 * Q, which is decreasing d, and printed one per line, with 2theta when a wavelength is given. Each
 * problem returns its own status code, and -1 leaves the command line to the caller.
 */
#include "reflections/sg_listing.h"

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "base/numeric.h"
#include "reflections/generation.h"
#include "symmetry/cell.h"
#include "symmetry/expansion.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

constexpr const char* kUsage =
    "Usage: kestovar-sg SYMBOL --cell A B C ALPHA BETA GAMMA --dmin D [--lambda L]\n"
    "Lists the independent reflections with d >= D: h, k, l, multiplicity, d and, with a\n"
    "wavelength L, 2theta, in order of decreasing d.\n";

// Cell lengths that can be meant, in angstroms: every d of such a cell fits the listing's
// F10.5 with a blank before it.
constexpr double MIN_CELL_LENGTH = 0.1, MAX_CELL_LENGTH = 999.0;
// The smallest d that can be meant (no diffraction experiment reaches below), in angstroms.
constexpr double MIN_DMIN = 0.1;
// At most this many reflections are listed; the rest is announced.
constexpr size_t MAX_LISTED = 100000;

bool number(const char* text, double& v) {
  return text::parse_real(text, v);
}

// Lengths from MIN_CELL_LENGTH to MAX_CELL_LENGTH, angles between 0 and 180 degrees that
// close a cell (positive volume).
bool real_cell(const CellParameters& cell) {
  // The negated comparisons also reject NaN, which fails every comparison.
  for (int i = 0; i < 3; ++i) {
    const float length = cell[static_cast<size_t>(i)];
    if (!(length >= MIN_CELL_LENGTH && length <= MAX_CELL_LENGTH)) return false;
  }
  for (int i = 3; i < 6; ++i) {
    const float angle = cell[static_cast<size_t>(i)];
    if (!(angle > 0.0f && angle < 180.0f)) return false;
  }
  // Angles inside 0 to 180 degrees can still fail to close a cell, so the shape factor must also
  // stay above 1e-6.
  return cell_shape_factor(cell) > 1.0e-6f;
}

}  // namespace

int reflection_listing_main(int argc, const char* const* argv, std::ostream& out,
                            std::ostream& err) {
  // Any of --cell, --dmin or --lambda makes this call a listing. Without them the arguments are
  // left untouched for the caller.
  bool wanted = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cell" || a == "--dmin" || a == "--lambda") wanted = true;
  }
  if (!wanted) return -1;

  std::string symbol;
  CellParameters cell{};
  bool have_cell = false, have_dmin = false;
  double dmin = 0, lambda = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cell") {
      // --cell needs six more arguments, so index i + 6 must still exist.
      if (i + 6 >= argc) {
        err << kUsage;
        return 2;
      }
      for (int j = 0; j < 6; ++j) {
        double v = 0;
        // Magnitudes are capped at 1e6, with NaN rejected by the negation, before the cast to
        // float. The real ranges are checked after the cell is constrained.
        if (!number(argv[++i], v) || !(std::fabs(v) <= 1.0e6)) {
          err << " => Bad cell value: " << argv[i] << "\n" << kUsage;
          return 2;
        }
        cell[static_cast<size_t>(j)] = static_cast<float>(v);
      }
      have_cell = true;
    } else if (a == "--dmin" || a == "--lambda") {
      double v = 0;
      // Both values must be positive. Given twice, the last one wins.
      if (i + 1 >= argc || !number(argv[++i], v) || !(v > 0)) {
        err << " => Bad value of " << a << "\n" << kUsage;
        return 2;
      }
      if (a == "--dmin" && v < MIN_DMIN) {
        err << " => --dmin below " << MIN_DMIN << " A cannot be meant\n" << kUsage;
        return 2;
      }
      if (a == "--dmin") {
        dmin = v;
        have_dmin = true;
      } else {
        lambda = v;
      }
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      // A mistyped option would otherwise end up in the symbol.
      err << " => Unknown option: " << a << "\n" << kUsage;
      return 2;
    } else {
      // Plain words are joined with single spaces, so P and 21/c as two arguments give "P 21/c".
      if (!symbol.empty()) symbol += " ";
      symbol += a;
    }
  }
  // The symbol, the cell and dmin are required; the wavelength is optional.
  if (symbol.empty() || !have_cell || !have_dmin) {
    err << kUsage;
    return 2;
  }

  SpaceGroup g;
  if (!space_group_from_symbol(symbol, g)) {
    err << " => Error in S.G. symbol: " << symbol << "\n";
    return 1;
  }
  // A unique axis above 3, or a cell that cannot be constrained to the group's Laue class, is
  // reported as a symbol error (status 1).
  if (g.UniqueAxis > 3 || !constrain_cell(g.Laue, g.UniqueAxis, true, cell)) {
    err << " => Error in S.G. symbol: " << symbol << "\n";
    return 1;
  }
  // The check runs on the constrained cell, the one that is enumerated.
  if (!real_cell(cell)) {
    err << " => Bad cell: lengths from " << MIN_CELL_LENGTH << " to " << MAX_CELL_LENGTH
        << " A, and angles (0 to 180 degrees) that close a cell\n"
        << kUsage;
    return 2;
  }
  EnumerationInput in;
  in.group = &g;
  in.metric = reciprocal_metric(cell);
  in.abc = {cell[0], cell[1], cell[2]};
  in.limits.s_min = 0.0f;
  // s = 1/(2d), so dmin 1.0 gives s_max 0.5.
  in.limits.s_max = static_cast<float>(0.5 / dmin);
  EnumerationResult result = enumerate_reflections(in);
  if (result.index_limited) err << " => Warning: Miller indices limited to 127\n";

  std::vector<ReflectionCandidate>& list = result.candidates;
  // Increasing Q = 1/d^2 is decreasing d. The stable sort keeps the enumeration order among equal
  // Q.
  std::stable_sort(
      list.begin(), list.end(),
      [](const ReflectionCandidate& a, const ReflectionCandidate& b) { return a.Q < b.Q; });
  size_t listed = 0;
  for (const ReflectionCandidate& c : list) {
    // Status 3 is returned only when a candidate still follows the last listed line. Exactly
    // MAX_LISTED lines end with 0.
    if (listed == MAX_LISTED) {
      err << " => Listing cut after " << MAX_LISTED << " reflections: raise --dmin to see all "
          << "of them\n";
      return 3;
    }
    const float d = 1.0f / std::sqrt(c.Q);
    std::string line = text::fmt_i(c.hkl[0], 4) + text::fmt_i(c.hkl[1], 4) +
                       text::fmt_i(c.hkl[2], 4) + text::fmt_i(c.mult, 5) + text::fmt_f(d, 10, 5);
    if (lambda > 0) {
      // Bragg's law gives sin(theta) = lambda/(2d). For example, lambda 1.5406 and d 2 give s
      // 0.385 and 2theta about 45.3 degrees. Reflections skipped here are not counted.
      const double s = lambda / (2.0 * d);
      if (s >= 1.0) continue;  // beyond the reach of the wavelength
      line += text::fmt_f(2.0 * std::asin(s) * RAD_TO_DEG_DOUBLE, 10, 4);
    }
    out << line << "\n";
    ++listed;
  }
  return 0;
}

}  // namespace kestovar
