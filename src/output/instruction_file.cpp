/*
 * Writes a structure-solution input file for the first phase and first space group of the job.
 * With |Fou| equal to 2 the file is an instruction file (TITL, CELL, symmetry, SFAC, UNIT, atoms,
 * HKLF, END); with 3 or 4 it is a GRIDSYN template. instruction_input and fourier_template_input
 * collect the title, cell, symmetry and atoms from the ModelStore. The line builders format them
 * in fixed-width Fortran-style fields. write_structure_input_file opens run file 17, writes each
 * line to unit INP and closes it.
 */
#include "output/instruction_file.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/numeric.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "symmetry/expansion.h"
#include "symmetry/operator_text.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using text::fmt_f;
using text::fmt_i;

// Six fields of width 10 with four decimals, so always 60 characters.
std::string cell_fields(const std::array<float, 6>& cell) {
  std::string s;
  for (float v : cell) s += fmt_f(v, 10, 4);
  return s;
}

// A fractional coordinate brought into [0, 1) by one addition or subtraction of 1.
float into_cell(float u) {
  // Only one shift is applied, so -0.25 becomes 0.75 and 1.25 becomes 0.25, while a value such as
  // 2.5 becomes 1.5.
  if (u < 0.0f) return u + 1.0f;
  if (u >= 1.0f) return u - 1.0f;
  return u;
}

// The translation is compared with a tolerance of 1e-4, the rotation entries exactly. Identity
// operators are left out of the SYMM list.
bool is_identity(const SymmetryOperator& op) {
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(op.t[static_cast<size_t>(i)]) > 1.0e-4f) return false;
    for (int j = 0; j < 3; ++j)
      if (op.R[static_cast<size_t>(i)][static_cast<size_t>(j)] != (i == j ? 1 : 0)) return false;
  }
  return true;
}

// A pattern-matching phase has no structure, so the list is empty. Otherwise it holds the atoms
// FirstAtom to FirstAtom+Nat-1, in order.
std::vector<FileAtom> phase_atoms(const ModelStore& store, const Phase& ph) {
  std::vector<FileAtom> atoms;
  if (is_pattern_matching_job(ph.Jbt)) return atoms;
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = store.job->atoms[static_cast<size_t>(a)];
    atoms.push_back({text::trim(at.Label), at.slot[atom_slot::X].value, at.slot[atom_slot::Y].value,
                     at.slot[atom_slot::Z].value, at.slot[atom_slot::BISO].value,
                     at.slot[atom_slot::OCC].value});
  }
  return atoms;
}

}  // namespace

// The code is the 1-based position of the letter in "PIRFABC", so P is 1 and C is 7; an unknown
// letter counts as P. It is negated for a non-centrosymmetric group, so a non-centrosymmetric 'C'
// gives -7.
int instruction_lattice_code(char lattice, bool centrosymmetric) {
  static const std::string letters = "PIRFABC";
  const size_t k = letters.find(lattice);
  const int code = k == std::string::npos ? 1 : static_cast<int>(k) + 1;
  return centrosymmetric ? code : -code;
}

std::vector<std::string> instruction_file_lines(const InstructionInput& in) {
  std::vector<std::string> o;
  o.push_back("TITL " + text::pad(text::trim_right(in.title), 66));
  o.push_back("CELL " + fmt_f(in.wavelength, 8, 4) + cell_fields(in.cell));
  // The cell standard deviations are fixed values, not the refined sigmas: 0.001 for the lengths
  // and 0.01 for the angles.
  o.push_back("ZERR " + fmt_i(1, 4) + fmt_f(0.001, 10, 4) + fmt_f(0.001, 10, 4) +
              fmt_f(0.001, 10, 4) + fmt_f(0.01, 10, 4) + fmt_f(0.01, 10, 4) + fmt_f(0.01, 10, 4));
  o.push_back("LATT " + fmt_i(instruction_lattice_code(in.lattice, in.centrosymmetric), 3));
  for (const std::string& op : in.operators) o.push_back("SYMM " + op);
  // There is one SFAC entry per atom, not per species. The k-th SFAC, the k-th UNIT count and the
  // atom numbered k+1 below therefore line up by position.
  for (const ScatteringTerms& e : in.entries) {
    std::string l = "SFAC " + text::pad(e.label, 4) + " ";
    for (float c : e.coeff) l += fmt_f(c, 8, 4);
    o.push_back(l + " =");
    o.push_back(std::string(6, ' ') + fmt_f(e.fp, 8, 4) + fmt_f(e.fpp, 8, 4) + fmt_f(0.0, 8, 4) +
                fmt_f(1.2, 8, 4));
  }
  // The content of the cell per entry; a content that is a whole number but for the rounding of
  // single precision (3.99999) counts as that number.
  std::string unit = "UNIT ";
  for (const FileAtom& a : in.atoms)
    unit += fmt_i(static_cast<long long>(static_cast<double>(a.Occ) * in.multiplicity + 1.0e-3), 4);
  o.push_back(unit);
  for (const char* l : {"OMIT  ", "L.S.  3 ", "WGHT  0.000 ", "FMAP  2  -3  28  60  0 ",
                        "GRID -2  -2  -2   2   2   2", "FVAR  1.0"})
    o.emplace_back(l);
  // Dividing by 8π² turns the isotropic B into U. For example B = 1.0 gives U ≈ 0.01267.
  const double to_u = 1.0 / (8.0 * PI_DOUBLE * PI_DOUBLE);
  for (size_t k = 0; k < in.atoms.size(); ++k) {
    const FileAtom& a = in.atoms[k];
    // The atom number is its 1-based position, matching its SFAC entry. The coordinates are first
    // brought into the cell, and 10 is added to each coordinate, occupancy and U field.
    o.push_back(text::pad(a.label, 4) + " " + fmt_i(static_cast<long long>(k) + 1, 2) + " " +
                fmt_f(into_cell(a.x) + 10.0, 12, 5) + fmt_f(into_cell(a.y) + 10.0, 12, 5) +
                fmt_f(into_cell(a.z) + 10.0, 12, 5) + fmt_f(a.Occ + 10.0, 12, 5) +
                fmt_f(a.Biso * to_u + 10.0, 12, 5));
  }
  // The reflection-file instruction ends the instructions: a reader takes nothing after it.
  o.emplace_back("HKLF 3");
  o.emplace_back("END  ");
  return o;
}

std::vector<std::string> fourier_template_lines(const FourierTemplateInput& in) {
  std::vector<std::string> o = {"  ! Template file to be used with the program GRIDSYN",
                                "  ! Title of the job",
                                "Titl  " + text::pad(text::trim_right(in.title), 68),
                                "",
                                "  ! Cell parameters",
                                "Cell  " + cell_fields(in.cell),
                                "",
                                "  ! Atoms in the asymmetric unit "};
  for (const FileAtom& a : in.atoms)
    o.push_back("Atom  " + text::pad(a.label, 4) + "  " + fmt_f(a.x, 10, 5) + fmt_f(a.y, 10, 5) +
                fmt_f(a.z, 10, 5));
  o.push_back("");
  o.push_back("  ! Space group symbol");
  o.push_back("Spgr " + text::trim(in.symbol));
  o.push_back("");
  o.push_back("  ! Type of Fourier synthesis ");
  o.push_back("Fourier Fobs ");
  o.push_back("  ! Name of the Fourier-reflection file");
  o.push_back("File  fou " + text::trim(in.code) + ".fou");
  o.push_back("  ! Format of the Fourier-reflection file");
  // A |Fou| of 4 declares observed and calculated amplitudes with phase; 3 declares A and B
  // components with the observed amplitude.
  o.push_back(std::abs(in.Fou) == 4 ? "Form    h k l fo fc phase" : "Form    h k l   A  B  fo ");
  for (const char* l : {"  ! Standard output binary file", "File   bin", "  ! Peak search ",
                        "Scan  5", "  ! End of file", "End "})
    o.emplace_back(l);
  return o;
}

InstructionInput instruction_input(const ModelStore& store) {
  const JobRecords& job = *store.job;
  const Phase& ph = job.phases[1];
  const SpaceGroup& g = job.groups[1];
  InstructionInput in;
  in.title = job.settings.Title;
  // (The wavelength of an integrated-intensity file is not kept: the instrument's is used.)
  in.wavelength = job.settings.Lambda1;
  in.cell = ph.DirectCell;
  // A lattice whose count is 1 is written as primitive, whatever its letter.
  in.lattice = g.lattice.count > 1 ? g.lattice.letter : 'P';
  in.centrosymmetric = g.Cen == 2;
  // Counts the general positions, with a floor of 1 so that UNIT counts are never zeroed by an
  // empty expansion.
  in.multiplicity = std::max<int>(1, static_cast<int>(general_positions(g).size()));
  // Stored operators 1 to Nop are converted to text, with the identity skipped.
  for (int k = 1; k <= g.Nop; ++k) {
    const SymmetryOperator op = stored_operator(g, k);
    if (!is_identity(op)) in.operators.push_back(operator_to_text(op));
  }
  in.atoms = phase_atoms(store, ph);
  // The scattering entries follow exactly the same atom range and order as phase_atoms, which
  // keeps SFAC, UNIT and atom lines aligned.
  if (!is_pattern_matching_job(ph.Jbt))
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
      const AtomSite& at = job.atoms[static_cast<size_t>(a)];
      ScatteringTerms e;
      e.label = text::trim(at.Type);
      // A species index outside 1..N leaves the entry's coefficients and f', f'' at their
      // ScatteringTerms defaults. Coeff is read from index 1, so it is 1-based.
      if (at.Species >= 1 && at.Species <= job.species.N) {
        const Species& sp = job.species.entry[static_cast<size_t>(at.Species)];
        for (size_t c = 0; c < 9; ++c) e.coeff[c] = sp.Coeff[c + 1];
        e.fp = sp.Dfp;
        e.fpp = sp.Dfpp;
      }
      in.entries.push_back(e);
    }
  return in;
}

FourierTemplateInput fourier_template_input(const ModelStore& store) {
  const JobRecords& job = *store.job;
  const Phase& ph = job.phases[1];
  FourierTemplateInput in;
  in.title = job.settings.Title;
  in.cell = ph.DirectCell;
  in.atoms = phase_atoms(store, ph);
  in.symbol = ph.SpaceGroupSymbol;
  in.code = store.run.PcrCode;
  in.Fou = job.settings.Fou;
  return in;
}

void write_structure_input_file(ModelStore& store) {
  const int fou = std::abs(store.settings().Fou);
  // Any other |Fou| writes nothing and opens no file.
  if (fou < 2 || fou > 4) return;
  const std::vector<std::string> lines =
      fou == 2 ? instruction_file_lines(instruction_input(store))
               : fourier_template_lines(fourier_template_input(store));
  open_run_file(store, 17);
  // Trailing blanks of every line, including the padded title, are trimmed before writing.
  for (const std::string& l : lines) write_unit(store, unit::INP, text::trim_right(l));
  close_run_file(store, unit::INP);
}

}  // namespace kestovar
