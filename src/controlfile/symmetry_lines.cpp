// The symmetry of a phase as the control file gives it: the space-group symbol interpreted and
// expanded, or the operator lines (SYMM/MSYM or integer matrices) read one by one, the line of
// time reversals of a magnetic group given by its symbol, and the symmetry section listed.
#include "controlfile/symmetry_lines.h"

#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/stop.h"
#include "controlfile/line_reader.h"
#include "model/model_store.h"
#include "symmetry/expansion.h"
#include "symmetry/operator_text.h"
#include "symmetry/symbol_interpreter.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// Reads the next raw control-file line that is not a comment. The end of the control file
// ends the run after the message, without a stop box, as the line reader does.
std::string next_operator_line(ModelStore& store) {
  std::string line;
  for (;;) {
    ++store.job->reader.PcrLine;
    if (!store.files.read_line(unit::PCR, line)) {
      show_message(store,
                   " => Not FATAL End of file !,  logical unit: " + text::fmt_i(unit::PCR, 4));
      throw StopError(" => Not FATAL End of file !", 1, false);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > static_cast<size_t>(OPERATOR_LINE_LEN)) line.resize(OPERATOR_LINE_LEN);
    if (!line.empty() && line[0] == '!') continue;
    store.job->reader.PcrLineBuf = line;
    return line;
  }
}

void show_line_number(ModelStore& store) {
  show_message(store, " => Please check your input file at line: " +
                          text::fmt_i(store.job->reader.PcrLine, 4) + " !");
}

// A fault in an operator line: the line and its number in the control file are shown
// before the stop.
[[noreturn]] void operator_line_error(ModelStore& store, const std::string& line,
                                      const OperatorParse& p, bool magnetic) {
  std::string text = operator_error_text(p.error, p.bad, magnetic);
  show_message(store, text::trim_right(line));
  show_line_number(store);
  stop_box(store, text);
}

// Identifies the rotation of an operator line; one that is not in the table names the line
// before the report of the table search.
int identify_line_rotation(ModelStore& store, const IntMatrix3& R, int first, int last) {
  int k = find_rotation(R, first, last);
  if (k != 0) return k;
  show_line_number(store);
  return identify_rotation(store, R, first, last);
}

void expand_with_report(Report& report, std::string_view symbol, int heading, int unit,
                        SymmetryWork& work) {
  work.info = interpret_symbol(report, symbol, heading, unit);
  int bad = 0;
  if (!expand_generators(work, &bad)) {
    show_message(report, " => The symmetry operator " + text::fmt_i(bad, 10) + " is wrong");
    stop_box(report, " The program generated wrong symmetry operator");
  }
  build_rotation_list(work);
}

void warn_too_many(Report& report) {
  show_message(report, " Warning!!, symmetry op. are possibly wrong!");
  show_message(report, " Please, supply your own symmetry operators");
}

// The line of time reversals of a magnetic group given by its symbol (Jbt 10).
void read_time_reversal(ModelStore& store, SpaceGroup& g) {
  std::string line = next_operator_line(store);
  std::vector<double> v;
  try {
    v = text::list_numbers(line, 25);
  } catch (const text::FormatError&) {
    v.clear();
  }
  size_t needed = static_cast<size_t>(g.Nop) + (g.Cen == 2 ? 1 : 0);
  if (v.size() < needed) report_line_error(store, 2, line, 0, store.job->reader.PcrLine);
  g.MagMat = 1;
  for (int k = 1; k <= g.Nop; ++k) {
    int s = v[k - 1] < 0 ? -1 : 1;
    int rot = g.op[k].rotation;
    // A moment is an axial vector: the rotation times its determinant, times the reversal.
    g.mag[k][1].rotation = std::abs(rot) * s;
    g.mag[k][1].phase = 0.0f;
  }
  if (g.Cen == 2) {
    g.MagInversionSign = v[g.Nop] < 0 ? -1 : 1;
    show_message(store, g.MagInversionSign < 0 ? " => The magnetic structure is non-centrosymmetric"
                                               : " => The magnetic structure is centrosymmetric");
  }
}

}  // namespace

void read_symmetry_operators(ModelStore& store, const SymmetryInput& input, SpaceGroup& g) {
  const LineValues head = read_line_values(store, "IIII");
  int nsym = head.i(0);
  g.Isy = input.Isy;
  g.Cen = head.i(1) == 2 ? 2 : 1;
  g.Laue = head.i(2);
  g.LaueRead = g.Laue;
  g.LaueFromSymbol = false;
  g.MagMat = head.i(3);
  if (g.MagMat > NMAGM) {
    stop_box(store, " Too many magnetic rotation matrices ");
  }
  if (!is_magnetic_job(input.Jbt) || g.MagMat < 0) g.MagMat = 0;
  g.Hexagonal = is_hexagonal_laue(g.Laue);
  g.Multiplicity = nsym;
  int first = g.Hexagonal ? FIRST_HEXAGONAL : FIRST_CUBIC;
  int last = g.Hexagonal ? LAST_HEXAGONAL : LAST_CUBIC;

  LatticeCentring lattice;
  if (input.Irf > 0) {
    lattice = read_lattice_letter(store, input.symbol);
  } else if (lattice_centring(input.symbol, lattice)) {
    LatticeCentring one;
    one.letter = lattice.letter;
    one.code = lattice.code;
    lattice = one;
  }
  g.lattice = lattice;

  g.Nop = 0;
  bool warned = false;
  for (int n = 1; n <= nsym; ++n) {
    // Each line is checked as it is read, so that a fault names its own line.
    SymmetryOperator op;
    int rot = 0;
    std::array<MagneticMatrix, NMAGM + 1> mag{};
    if (input.Isy < 0) {
      std::string line = next_operator_line(store);
      g.OperatorLines.push_back(line);
      int column = 6;
      OperatorParse p = try_parse_operator(line, column, op);
      if (p.error != OperatorError::None) operator_line_error(store, line, p, false);
      rot = identify_line_rotation(store, op.R, first, last);
      for (int m = 1; m <= g.MagMat; ++m) {
        MagneticOperator mo;
        line = next_operator_line(store);
        g.OperatorLines.push_back(line);
        p = try_parse_magnetic_operator(line, mo);
        if (p.error != OperatorError::None) operator_line_error(store, line, p, true);
        mag[m] = MagneticMatrix{identify_line_rotation(store, mo.M, first, last), mo.phase};
      }
    } else {
      const LineValues f = read_line_values(store, "IIIFIIIFIIIF");
      for (size_t i = 0; i < 3; ++i) {
        for (size_t j = 0; j < 3; ++j) op.R[i][j] = f.i(4 * i + j);
        op.t[i] = f.r(4 * i + 3);
      }
      rot = identify_line_rotation(store, op.R, first, last);
      for (int m = 1; m <= g.MagMat; ++m) {
        const LineValues h = read_line_values(store, "IIIIIIIIIF");
        IntMatrix3 M{};
        for (size_t i = 0; i < 3; ++i)
          for (size_t j = 0; j < 3; ++j) M[i][j] = h.i(3 * i + j);
        mag[m] = MagneticMatrix{identify_line_rotation(store, M, first, last), h.r(9)};
      }
    }
    if (g.Nop == NEQV) {
      if (!warned) warn_too_many(store);
      warned = true;
      continue;
    }
    ++g.Nop;
    g.op[g.Nop] = SymOperator{rot, op.t};
    for (int m = 1; m <= g.MagMat; ++m) g.mag[g.Nop][m] = mag[m];
  }
  g.IntensityFactor = g.MagMat != 0 ? 1 : (g.Cen * g.lattice.count) * (g.Cen * g.lattice.count);
  write_symmetry_listing(store, input.unit, g);
}

void setup_phase_symmetry(ModelStore& store, int phase, const SymmetryInput& input) {
  SpaceGroup& g = store.job->groups[phase];
  const bool structure = !is_pattern_matching_job(input.Jbt);
  if (input.Isy == 0) {
    SymmetryWork work;
    expand_with_report(store, input.symbol, 0, input.unit, work);
    read_lattice_letter(store, input.symbol);
    bool complete = fill_group_from_symbol(input.symbol, work, g);
    if (!complete) warn_too_many(store);
    if (structure) {
      if (std::abs(input.Jbt) == 10 && input.MagneticGroup) read_time_reversal(store, g);
      write_symmetry_listing(store, input.unit, g);
    }
    return;
  }
  g = SpaceGroup{};
  g.symbol = text::pad(input.symbol, SYMBOL_LEN);
  if (structure) read_symmetry_operators(store, input, g);
  if (input.Irf < 1 && input.Irf != -4) {
    if (input.Irf == 0) {
      show_message(store, " Sym.Op. read from file but H,K,L generated from: " +
                              text::pad(input.symbol, SYMBOL_LEN));
      show_message(store, " Output a file with a reduced hkl-set ");
    } else {
      show_message(store, "Sym.Op. read from file, hkl-progenitors generated from:  " +
                              text::pad(input.symbol, SYMBOL_LEN));
      show_message(store, " A file with hkl-satellites will be created!!");
    }
    SymmetryWork work;
    expand_with_report(store, input.symbol, 1, input.unit, work);
    g.Laue = work.info.Laue;
    g.UniqueAxis = work.info.UniqueAxis;
    g.LaueFromSymbol = true;
    g.NumGenerators = work.info.NumGenerators;
    g.Generator = work.info.Generator;
  }
}

}  // namespace kestovar
