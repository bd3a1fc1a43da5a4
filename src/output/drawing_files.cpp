/*
 * Builds the input text of a structure-drawing program for one phase. drawing_input copies the
 * phase's name, symbol and cell, its atoms, its stored operators and the non-zero centring
 * vectors. drawing_lines_jvi1 and drawing_lines_jvi2 turn that input into lines in one of two
 * layouts. write_drawing_file picks the layout by Jvi, opens the phase's run file, writes each
 * line trimmed of trailing blanks to the SCH unit and closes it.
 */
#include "output/drawing_files.h"

#include <cmath>

#include "base/messages.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "symmetry/expansion.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using text::fmt_f;
using text::fmt_i;

std::string cell_fields(const std::array<float, 6>& cell) {
  std::string s;
  // Six values, each in a 10-column field with 4 decimals.
  for (float v : cell) s += fmt_f(v, 10, 4);
  return s;
}

std::string coordinates(const FileAtom& a) {
  return fmt_f(a.x, 10, 5) + fmt_f(a.y, 10, 5) + fmt_f(a.z, 10, 5);
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::string centring_text(const Vec3& t) {
  static const char* const axis[3] = {"X", "Y", "Z"};
  std::string s;
  for (size_t i = 0; i < 3; ++i) {
    // The translation is rounded to twelfths, and adding 12 before the second modulo maps
    // negatives into 0..11: -0.5 gives -6, then 6, so "1/2+". Twelfths without a case, such as 2,
    // fall to the decimal text.
    const int twelfths = static_cast<int>(std::lround(t[i] * 12.0f)) % 12;
    std::string c;
    switch ((twelfths + 12) % 12) {
      case 0:
        break;
      case 6:
        c = "1/2+";
        break;
      case 4:
        c = "1/3+";
        break;
      case 8:
        c = "2/3+";
        break;
      case 3:
        c = "1/4+";
        break;
      case 9:
        c = "3/4+";
        break;
      default:
        c = fmt_f(t[i], 8, 5) + "+";
        c = text::trim(c);
        break;
    }
    // A zero translation leaves only the axis letter, so "1/2+X, Y, 1/2+Z".
    s += (i ? ", " : "") + c + axis[i];
  }
  return s;
}

std::pair<std::string, std::string> split_atom_label(const std::string& label) {
  // Padding to 4 characters makes indices 1 to 3 valid; "O" becomes "O   ", has no digit in either
  // place, turns into "O  1" and splits into "O " and " 1".
  std::string l = text::pad(label, 4);
  size_t split = 2;
  if (is_digit(l[1])) {
    split = 1;
  } else if (!is_digit(l[2])) {
    l.replace(2, 2, " 1");
  }
  return {l.substr(0, split), l.substr(split)};
}

std::vector<std::string> drawing_lines_jvi1(const DrawingInput& in) {
  std::vector<std::string> o;
  o.push_back("TITL " + text::pad(text::trim_right(in.name), 70));
  o.push_back("Remark: " + text::pad(in.symbol, 20));
  o.push_back("CELL " + cell_fields(in.cell));
  for (const FileAtom& a : in.atoms)
    o.push_back("ATOM " + text::pad(a.label, 4) + " " + coordinates(a));
  // Each row of an operator is written as its translation followed by its three rotation integers.
  for (const auto& [R, t] : in.operators) {
    std::string l = "SYMM ";
    for (size_t i = 0; i < 3; ++i) {
      l += fmt_f(t[i], 12, 6);
      for (size_t j = 0; j < 3; ++j) l += fmt_i(R[i][j], 4);
    }
    o.push_back(l);
  }
  // The inversion is written as one DUPL line, ahead of the centring lines.
  if (in.centrosymmetric) o.emplace_back("DUPL  1-X,1-Y,1-Z");
  for (const Vec3& c : in.centring) o.push_back("DUPL " + centring_text(c));
  o.emplace_back("BOX    0.05  0.05  0.05");
  o.emplace_back("ADD");
  o.emplace_back("END");
  return o;
}

std::vector<std::string> drawing_lines_jvi2(const DrawingInput& in) {
  std::vector<std::string> o;
  // Only the last digit of the phase number follows the name.
  o.push_back("TITL " + text::pad(in.name, 70) + "   " + std::to_string(in.phase % 10));
  o.push_back("CELL " + cell_fields(in.cell));
  o.push_back("SPGR " + text::pad(in.symbol, 20));
  for (const char* l :
       {"FORM 4", "VIEW 1 0 0", "XYZR  -0.2 1.2 -0.2 1.2 -0.20 1.20", "OCTA 90 10 2.1 0.1",
        "TETR 109 10 1.7 0.36", "SHAD -1 ", "BZRR 3.25 !Put here the correct information",
        "PARA 1 1 1 1 1 1 1 3.3", "END"})
    o.emplace_back(l);
  for (const FileAtom& a : in.atoms) {
    const auto [element, rest] = split_atom_label(a.label);
    o.push_back(element + " " + rest + coordinates(a));
  }
  return o;
}

DrawingInput drawing_input(const ModelStore& store, int phase) {
  const JobRecords& job = *store.job;
  const Phase& ph = job.phases[static_cast<size_t>(phase)];
  const SpaceGroup& g = job.groups[static_cast<size_t>(phase)];
  DrawingInput in;
  in.phase = phase;
  in.name = ph.PhaseName;
  in.symbol = ph.SpaceGroupSymbol;
  in.cell = ph.DirectCell;
  // A pattern-matching phase writes no atom lines, only the cell and symmetry.
  if (!is_pattern_matching_job(ph.Jbt))
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
      const AtomSite& at = job.atoms[static_cast<size_t>(a)];
      in.atoms.push_back({text::trim(at.Label), at.slot[atom_slot::X].value,
                          at.slot[atom_slot::Y].value, at.slot[atom_slot::Z].value,
                          at.slot[atom_slot::BISO].value, at.slot[atom_slot::OCC].value});
    }
  for (int k = 1; k <= g.Nop; ++k) {
    const SymmetryOperator op = stored_operator(g, k);
    in.operators.emplace_back(op.R, op.t);
  }
  in.centrosymmetric = g.Cen == 2;
  // Lattice vectors start at 2, which skips the origin translation.
  for (int c = 2; c <= g.lattice.count; ++c)
    in.centring.push_back(g.lattice.vector[static_cast<size_t>(c)]);
  return in;
}

void write_drawing_file(ModelStore& store, int phase) {
  const Phase& ph = store.phase(phase);
  // Any other Jvi writes nothing and opens no file.
  if (ph.Jvi != 1 && ph.Jvi != 2) return;
  const DrawingInput in = drawing_input(store, phase);
  const std::vector<std::string> lines =
      ph.Jvi == 1 ? drawing_lines_jvi1(in) : drawing_lines_jvi2(in);
  open_run_file(store, 15, 1, phase);
  for (const std::string& l : lines) write_unit(store, unit::SCH, text::trim_right(l));
  close_run_file(store, unit::SCH);
}

}  // namespace kestovar
