/*
 * Reads the head of a phase in the control file: its name, one or two flag lines and the space
 * group line. It normalizes the flags, echoes them to the listing and summary, reserves the
 * phase's atoms in the table shared by all phases and sets up its symmetry. read_atoms then reads
 * each atom line in one of four layouts chosen by |Jbt|. It checks the operator, magnetic-matrix
 * and vector numbers of each atom and holds the number of atom lines to Nat. read_phase_header
 * must run first: it sets FirstAtom and builds the group whose Nop and MagMat the atom checks use.
 */
#include "controlfile/phase_reader.h"

#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "controlfile/line_reader.h"
#include "controlfile/phase_lines.h"
#include "controlfile/site_codewords.h"
#include "controlfile/symmetry_lines.h"
#include "model/model_store.h"
#include "symmetry/expansion.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using text::fmt_f;
using text::fmt_i;

// Stops when a count of the flag line exceeds its table: the count, the maximum, the box.
void check_count(ModelStore& store, int count, int maximum, const char* what, const char* box) {
  // A negative count also stops, so a negative Nat, Dis or Furth never sizes a table.
  if (count >= 0 && count <= maximum) return;
  show_value(store, std::string("         Number of ") + what, count, 0, 1);
  show_value(store, std::string("  Maximum number of ") + what, maximum, 0, 1);
  stop_box(store, box);
}

// Reads the first flag line of 15 fields and, only when More is nonzero, the second. The counts of
// the first line are checked against the table sizes before the second line is read.
void read_flag_lines(ModelStore& store, Phase& ph) {
  LineValues f = read_line_values(store, "IIIFFFIIIIIFIII");
  require_fields(store, {"Nat", "Dis", "Mom", "Pr1", "Pr2", "Pr3", "Jbt", "Irf", "Isy", "Str",
                         "Furth", "ATZ", "Nvk", "Npr", "More"});
  ph.Nat = f.i(0);
  ph.Dis = f.i(1);
  ph.Mom = f.i(2);
  ph.Pr1 = f.r(3);
  ph.Pr2 = f.r(4);
  ph.Pr3 = f.r(5);
  ph.Jbt = f.i(6);
  ph.Irf = f.i(7);
  ph.Isy = f.i(8);
  ph.Str = f.i(9);
  ph.Furth = f.i(10);
  ph.ATZ = f.r(11);
  ph.Nvk = f.i(12);
  // The file value is stored plus one, so a 0 in the file becomes 1, which adjust_flags then
  // replaces by the job's Npr.
  ph.PhaseNpr = f.i(13) + 1;
  ph.More = f.i(14);

  // Counts that size tables of the store.
  const int nvk = std::abs(ph.Nvk) * (ph.Nvk < 0 ? 2 : 1);
  check_count(store, ph.Dis, NCONST, "distance constraints:", " Too many distance constraints ");
  check_count(store, ph.Mom, NCONST, "moment constraints:", " Too many moment constraints ");
  check_count(store, nvk, NEQV, "propagation vectors:", " Too many propagation vectors ");
  check_count(store, ph.Furth, MPAR - ph.FurtherBase,
              "further parameters:", " Too many further parameters ");

  // Without More these fields are not read here and keep whatever the Phase already holds.
  if (ph.More != 0) {
    LineValues g = read_line_values(store, "IIIIIIFFFFI");
    require_fields(
        store, {"Jvi", "Jdi", "Hel", "Sol", "Mom", "Ter", "Brind", "RMua", "RMub", "RMuc", "Jtyp"});
    ph.Jvi = g.i(0);
    ph.Jdi = g.i(1);
    ph.Hel = g.i(2);
    ph.Sol = g.i(3);
    ph.Mom2 = g.i(4);
    ph.Ter = g.i(5);
    ph.Brind = g.r(6);
    ph.RMua = g.r(7);
    ph.RMub = g.r(8);
    ph.RMuc = g.r(9);
    ph.Jtyp = g.i(10);
  }
}

// Normalizes the flags before anything echoes them. It also writes job-wide settings
// (IntegratedIntensities, Fou, HasRestraints) from this phase.
void adjust_flags(ModelStore& store, Phase& ph) {
  RunSettings& s = store.settings();
  if (s.Cry != 0) ph.Irf = 4;
  // An Irf outside its table is refused when the reflections are prepared.
  const bool integrated = std::abs(ph.Irf) == 4;
  if (integrated) s.IntegratedIntensities = 1;
  // A vector whose absolute components sum below 0.01 is taken as unset, so (0, 0.005, 0) becomes
  // (0, 0, 1).
  if (std::fabs(ph.Pr1) + std::fabs(ph.Pr2) + std::fabs(ph.Pr3) < 0.01f) {
    ph.Pr1 = ph.Pr2 = 0.0f;
    ph.Pr3 = 1.0f;
  }
  if (ph.Sol == 1 && ph.Irf == 1) s.Fou = 0;
  if (integrated) {
    ph.Sol = 0;
    ph.Str = 0;
    // An RMua below 1e-5, zero included, becomes 1 for integrated data. A Brind below 1e-15
    // becomes 1 for every phase.
    if (ph.RMua < 0.00001f) ph.RMua = 1.0f;
  }
  if (ph.Brind < 1.0e-15f) ph.Brind = 1.0f;
  if (ph.PhaseNpr == 1) ph.PhaseNpr = s.Npr;
  if (ph.Jtyp == 0) ph.Jtyp = s.Job;
  const int aj = std::abs(ph.Jbt);
  // Magnetic scattering needs neutrons: an X-ray radiation taken from the job (refinement 0
  // or pattern calculation 2) becomes neutrons for a magnetic phase.
  if ((aj == 1 || aj == 10) && is_xray_job(ph.Jtyp)) ph.Jtyp = 1;
  if (ph.Dis != 0 || ph.Mom != 0) s.HasRestraints = 1;
  // The sign of Nvk moves into KvecAugmented, so from here Nvk is the number of vectors written in
  // the file.
  ph.KvecAugmented = ph.Nvk < 0;
  ph.Nvk = std::abs(ph.Nvk);
}

// The symbol is the line padded to SYMBOL_LEN. A magnetic group is recognized only for |Jbt| 10,
// by "Mag" starting within the eight columns after column 20: starting at column 28 it counts,
// starting at column 29 it does not.
void read_space_group_line(ModelStore& store, Phase& ph) {
  std::string line;
  if (!read_text_line(store, line)) {
    show_value(store, " Please check your *.PCR file at line: ", store.job->reader.PcrLine, 0, 1);
    stop_box(store, "  Error reading the space group symbol");
  }
  ph.SpaceGroupSymbol = text::pad(line, SYMBOL_LEN);
  const std::string after = text::pad(line.size() > 20 ? line.substr(20) : std::string(), 10);
  const size_t at = after.find("Mag");
  ph.MagneticGroup = std::abs(ph.Jbt) == 10 && at != std::string::npos && at < 8;
}

// Only the |Jbt| values listed below produce a line; any other value writes nothing, and that
// includes the helical note.
void echo_job(ModelStore& store, const Phase& ph, int n) {
  const int aj = std::abs(ph.Jbt);
  std::string text;
  switch (aj) {
    case 0:
      text = " => Crystal Structure Refinement";
      break;
    case 1:
      text = ph.Jbt > 0 ? " => Magnetic Structure Refinement"
                        : " => Magnetic Structure Refinement (Spherical)";
      break;
    case 2:
      text = " => Pattern Matching (fixed scale)";
      break;
    case 3:
      text = " => Pattern Matching (variable scale)";
      break;
    case 4:
      text = " => Structural model provided by user";
      break;
    case 5:
      text = " => Magnetic model provided by user";
      break;
    case 10:
      text = ph.Jbt > 0 ? " => Crystal+Magnetic Structure Refinement"
                        : " => Crystal+Magnetic(Spherical) Structure Refinement";
      break;
    default:
      return;
  }
  write_listing(store, text);
  write_unit(store, unit::SUM, text + " for phase:" + fmt_i(n, 2));
  // For pattern matching the sign of Jbt chooses the observations: positive means integrated
  // intensities, negative means F(H)^2.
  if (is_pattern_matching_job(ph.Jbt))
    write_listing(store,
                  ph.Jbt > 0 ? " => Input data: Integrated Intensities" : " => Input data: F(H)^2");
  if (ph.Hel == 1 && (aj == 1 || aj == 10)) {
    write_listing(store, " => Fourier coefficients: S=1/2 (m1 u+ i m2 v), with u.v=0");
    write_listing(store, "    ( -> M3(imag) or Phi(imag) is calculated to satisfy u.v=0 )");
  }
}

// The drawing or cluster file that the second flag line asks for.
void echo_output_files(ModelStore& store, const Phase& ph, int n) {
  // Jvi is set only when the second flag line was read, hence the test on More.
  if (ph.More == 0) return;
  const char* text = nullptr;
  if (ph.Jvi == 1) text = " => Schakal File (*.sch) is output for phase:";
  if (ph.Jvi == 2) text = " => STRUPLO File (*.sch) is output for phase:";
  if (ph.Jvi == 11) text = " => Clusters of overlaped reflections is output for phase:";
  if (text) write_out_sum(store, text + fmt_i(n, 2));
}

void echo_header(ModelStore& store, const Phase& ph, int n) {
  const RunSettings& s = store.settings();
  // A Jtyp of 0 was already replaced by the job value, so this fires only for a phase that chose
  // another radiation, or a magnetic phase that adjust_flags moved to neutrons.
  if (ph.Jtyp != s.Job) {
    write_out_sum(store, " => Different job for phase: " + fmt_i(n, 2));
    if (ph.Jtyp == 0) write_out_sum(store, "    X-ray diffraction data");
    if (ph.Jtyp == 1) write_out_sum(store, "    Neutron diffraction data");
    if (ph.Jtyp == -1) write_out_sum(store, "    Neutron T.O.F. diffraction data");
  }
  echo_job(store, ph, n);
  if (std::abs(ph.Jbt) == 3 && ph.Irf != 2) {
    show_value(store, "  Illegal JBT and IRF for phase:", n, 0, 1);
    show_message(store, "  If ABS(JBT)=3 then IRF must be = 2");
    stop_box(store, " Illegal JBT and IRF ");
  }
  if (std::abs(ph.Irf) == 4) {
    write_listing(store, " => Integrated intensities as observations for phase: " + fmt_i(n, 2));
    if (ph.Irf == -4)
      write_listing(store, "    Partial Structure Factors, Fp=A+iB, read from file");
  }
  // A PhaseNpr that differs from the job's Npr means the phase chose its own profile. Integrated
  // phases use none, so nothing is echoed for them.
  if (ph.PhaseNpr != s.Npr && std::abs(ph.Irf) != 4)
    write_out_sum(store, " => The " + fmt_i(npr_file_value(ph), 4) +
                             "th profile function was selected for phase no. " + fmt_i(n, 2));
  write_listing(store, " => Preferred orientation vector: " + fmt_f(ph.Pr1, 8, 4) +
                           fmt_f(ph.Pr2, 8, 4) + fmt_f(ph.Pr3, 8, 4));
  write_listing(store, "");
  write_listing(store, " =>-------> Data for PHASE:" + fmt_i(n, 2));
  write_listing(store, " => Number of atoms: " + fmt_i(ph.Nat, 4));
  write_listing(store, " => Number   of   distance    constraints: " + fmt_i(ph.Dis, 4));
  write_listing(store, " => Number of magnetic moment constraints: " + fmt_i(ph.Mom, 4));
  // Within read_phase_header, Nvk is the file count made positive by adjust_flags, so the
  // augmented total is twice it.
  if (ph.KvecAugmented) {
    write_listing(store, " => The list of [K] vectors has been augmented with [-K]");
    write_listing(store, " => Number of propagation vectors [K]+[-K] = " + fmt_i(2 * ph.Nvk, 3));
  } else {
    write_listing(store, " => Number of propagation vectors [K] = " + fmt_i(ph.Nvk, 3));
  }
}

// Reserves the atoms of the phase in the table shared by all phases.
void reserve_atoms(ModelStore& store, Phase& ph, int n) {
  // Atoms of all phases share one table in reading order. With NatTotal 10 and Nat 5, this phase
  // gets atoms 11-15 and NatTotal becomes 15. A negative Nat is passed as itself so that
  // check_count stops on it; otherwise the new total may not exceed NATS.
  JobRecords& job = *store.job;
  // A pattern-matching phase has no atom lines: its atoms take no part.
  if (is_pattern_matching_job(ph.Jbt)) ph.Nat = 0;
  check_count(store, ph.Nat < 0 ? ph.Nat : job.NatTotal + ph.Nat, NATS,
              "atoms:", " Too many atoms ");
  ph.FirstAtom = job.NatTotal + 1;
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    job.atoms[a] = AtomSite{};
    job.atoms[a].phase = n;
  }
  job.NatTotal += ph.Nat;
}

// ---------------------------------------------------------------------------------------
// Atom lines.

enum class AtomFormat { Crystal, UserModel, CrystalMagnetic, Magnetic };

// |Jbt| 1 and 5 use the magnetic layout, 4 the user model and 10 crystal plus magnetic; every
// other value uses the crystal layout.
AtomFormat atom_format(const Phase& ph) {
  switch (std::abs(ph.Jbt)) {
    case 1:
    case 5:
      return AtomFormat::Magnetic;
    case 4:
      return AtomFormat::UserModel;
    case 10:
      return AtomFormat::CrystalMagnetic;
    default:
      return AtomFormat::Crystal;
  }
}

// Heads of value columns, each right-aligned in 10 characters.
std::string heads(std::string prefix, std::initializer_list<const char*> names) {
  for (const char* name : names) prefix += text::fmt_a(name, 10);
  return prefix;
}

// "Codes: " and similar marks before a row of values, under the values of the atom line.
std::string marked(const char* mark, const std::string& values) {
  return std::string(15, ' ') + mark + values;
}

// Heads over the values of the magnetic formats (label, type, Mag, Vek: 22 columns).
constexpr const char* kMagneticHead = " Atom  Ntyp  Mag  Vek ";
constexpr const char* kMagneticBlank = "                      ";

std::string atom_prefix(const AtomSite& at) {
  return " " + at.Label + " " + at.Type;
}

// For magnetic layouts the sign of Jbt picks the heads: positive gives Rx, Ry, Rz and negative
// gives Rm, Rphi, Rtheta, matching the Spherical mode echoed by echo_job.
void atom_heads(ModelStore& store, AtomFormat format, int jbt) {
  write_listing(store, " => Initial parameters ==>");
  switch (format) {
    case AtomFormat::Crystal:
      write_listing(
          store,
          " Atom  Ntyp                  X         Y         Z         B         occ.      "
          "Op.in.  Op.fin.");
      write_listing(
          store,
          "                           B11       B22       B33       B12       B13       B23");
      break;
    case AtomFormat::UserModel:
      write_listing(store, " => The meaning of the following list of 15 atomic parameters");
      write_listing(store, "    is defined above from subroutine STRMOD");
      write_listing(store, heads(" Atom  Ntyp ", {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8"}));
      write_listing(store,
                    heads("            ", {"P9", "P10", "P11", "P12", "P13", "P14", "P15", "P16"}));
      break;
    case AtomFormat::CrystalMagnetic:
      write_listing(store, heads(kMagneticHead, {"X", "Y", "Z", "B", "occ.", "N_type"}));
      write_listing(store,
                    jbt > 0 ? heads(kMagneticBlank, {"Rx", "Ry", "Rz", "Ix", "Iy", "Iz", "MagPh"})
                            : heads(kMagneticBlank,
                                    {"Rm", "Rphi", "Rtheta", "Im", "Iphi", "Itheta", "MagPh"}));
      write_listing(store, heads(kMagneticBlank, {"B11", "B22", "B33", "B12", "B13", "B23"}));
      break;
    case AtomFormat::Magnetic:
      if (std::abs(jbt) == 5) {
        write_listing(store,
                      heads(kMagneticHead, {"X", "Y", "Z", "B", "occ.", "Mom", "beta", "Phase"}));
        write_listing(store,
                      heads(kMagneticBlank, {"P9", "P10", "P11", "P12", "P13", "P14", "P15"}));
      } else if (jbt > 0) {
        write_listing(store, heads(kMagneticHead, {"X", "Y", "Z", "B", "occ.", "Rx", "Ry", "Rz"}));
        write_listing(store,
                      heads(kMagneticBlank, {"Ix", "Iy", "Iz", "B11", "B22", "B33", "MagPh"}));
      } else {
        write_listing(store,
                      heads(kMagneticHead, {"X", "Y", "Z", "B", "occ.", "Rm", "Rphi", "Rtheta"}));
        write_listing(
            store, heads(kMagneticBlank, {"Im", "Iphi", "Itheta", "B11", "B22", "B33", "MagPh"}));
      }
      break;
  }
}

// The atom line holds label, type, five reals for slots 1-5, In, Fin and N_t, and is followed by
// its codeword line. By |N_t|, 2 adds six terms in slots 13-18 and 4 adds fourteen form-factor
// terms in two line pairs (slots 19-32). The returned number is taken before any continuation
// line, so errors point at the line that names the atom.
int read_crystal_atom(ModelStore& store, AtomSite& at) {
  ParamSlot* sl = at.slot.data();
  LineValues f = read_line_values(store, "44FFFFFIII");
  require_fields(store, {"Atom", "Typ", "X", "Y", "Z", "Biso", "Occ"});
  const int line = store.job->reader.PcrLine;
  at.Label = f.a(0, LABEL_LEN);
  at.Type = f.a(1, LABEL_LEN);
  for (int k = 1; k <= 5; ++k) sl[k].value = f.r(static_cast<size_t>(k + 1));
  at.In = f.i(7);
  at.Fin = f.i(8);
  at.N_t = f.i(9);
  write_listing(store, atom_prefix(at) + std::string(12, ' ') +
                           slot_values(sl, {1, 2, 3, 4, 5}, 10, 5) + std::string(7, ' ') +
                           fmt_i(at.In, 5) + fmt_i(at.Fin, 5));
  read_slot_codes(store, sl, {1, 2, 3, 4, 5});
  write_listing(store, marked("Codes: ", slot_codes(sl, {1, 2, 3, 4, 5}, 10, 5)));
  if (std::abs(at.N_t) == 2) {
    read_slots_with_codes(store, sl, {13, 14, 15, 16, 17, 18});
    write_listing(store, marked("Betas: ", slot_values(sl, {13, 14, 15, 16, 17, 18}, 10, 5)));
    write_listing(store, marked("Codes: ", slot_codes(sl, {13, 14, 15, 16, 17, 18}, 10, 5)));
  }
  if (std::abs(at.N_t) == 4) {
    read_slots_with_codes(store, sl, {19, 20, 21, 22, 23, 24, 25});
    write_listing(store, marked("Formf: ", slot_values(sl, {19, 20, 21, 22, 23, 24, 25}, 10, 5)));
    write_listing(store, marked("Codes: ", slot_codes(sl, {19, 20, 21, 22, 23, 24, 25}, 10, 5)));
    read_slots_with_codes(store, sl, {26, 27, 28, 29, 30, 31, 32});
    write_listing(store, marked("Formf: ", slot_values(sl, {26, 27, 28, 29, 30, 31, 32}, 10, 5)));
    write_listing(store, marked("Codes: ", slot_codes(sl, {26, 27, 28, 29, 30, 31, 32}, 10, 5)));
  }
  return line;
}

int read_user_model_atom(ModelStore& store, AtomSite& at) {
  ParamSlot* sl = at.slot.data();
  LineValues f = read_line_values(store, "44FFFFFFFF");
  require_fields(store, {"Atom", "Typ", "P1", "P2", "P3", "P4", "P5"});
  const int line = store.job->reader.PcrLine;
  at.Label = f.a(0, LABEL_LEN);
  at.Type = f.a(1, LABEL_LEN);
  // The user-model line has no N_t field, so it is set to 0.
  at.N_t = 0;
  // Field k + 1 (0-based) of the atom line goes to slot k, so P1 is the third field, after label
  // and type.
  for (int k = 1; k <= 8; ++k) sl[k].value = f.r(static_cast<size_t>(k + 1));
  read_slot_codes(store, sl, {1, 2, 3, 4, 5, 6, 7, 8});
  read_slot_values(store, sl, {9, 10, 11, 12, 13, 14, 15, 16});
  read_slot_codes(store, sl, {9, 10, 11, 12, 13, 14, 15});  // P16 has no codeword
  write_listing(store, atom_prefix(at) + "  " + slot_values(sl, {1, 2, 3, 4, 5, 6, 7, 8}, 10, 5));
  write_listing(store, "     Codes: " + slot_codes(sl, {1, 2, 3, 4, 5, 6, 7, 8}, 10, 5));
  write_listing(store, "     P9-16: " + slot_values(sl, {9, 10, 11, 12, 13, 14, 15, 16}, 10, 5));
  write_listing(store, "     Codes: " + slot_codes(sl, {9, 10, 11, 12, 13, 14, 15}, 10, 5));
  return line;
}

std::string magnetic_prefix(const AtomSite& at) {
  return atom_prefix(at) + fmt_i(at.MagType, 5) + fmt_i(at.Vek, 5) + "  ";
}

// N_t selects extra line pairs: 1 adds a moment line for slots 6-12, 2 adds slots 13-18, 3 adds
// both with the moment first, and 0 adds none.
int read_crystal_magnetic_atom(ModelStore& store, AtomSite& at) {
  ParamSlot* sl = at.slot.data();
  LineValues f = read_line_values(store, "44IIFFFFFI");
  require_fields(store, {"Atom", "Typ", "Mag", "Vek", "X", "Y", "Z", "Biso", "Occ"});
  const int line = store.job->reader.PcrLine;
  at.Label = f.a(0, LABEL_LEN);
  at.Type = f.a(1, LABEL_LEN);
  at.MagType = f.i(2);
  at.Vek = f.i(3);
  for (int k = 1; k <= 5; ++k) sl[k].value = f.r(static_cast<size_t>(k + 3));
  at.N_t = f.i(9);
  read_slot_codes(store, sl, {1, 2, 3, 4, 5});
  write_listing(store,
                magnetic_prefix(at) + slot_values(sl, {1, 2, 3, 4, 5}, 10, 5) + fmt_i(at.N_t, 10));
  write_listing(store, marked("Codes: ", slot_codes(sl, {1, 2, 3, 4, 5}, 10, 5)));
  if (at.N_t == 1 || at.N_t == 3) {
    read_slots_with_codes(store, sl, {6, 7, 8, 9, 10, 11, 12});
    write_listing(store, marked(" Mom-> ", slot_values(sl, {6, 7, 8, 9, 10, 11, 12}, 10, 5)));
    write_listing(store, marked("Codes: ", slot_codes(sl, {6, 7, 8, 9, 10, 11, 12}, 10, 5)));
  }
  if (at.N_t == 2 || at.N_t == 3) {
    read_slots_with_codes(store, sl, {13, 14, 15, 16, 17, 18});
    write_listing(store, marked("Betas: ", slot_values(sl, {13, 14, 15, 16, 17, 18}, 10, 5)));
    write_listing(store, marked("Codes: ", slot_codes(sl, {13, 14, 15, 16, 17, 18}, 10, 5)));
  }
  return line;
}

// This layout has no N_t field and always counts as 1. The atom line and its codewords are
// followed by a value line and a codeword line of seven numbers each. The first six go to slots 9,
// 10, 11, 13, 14 and 15, skipping 12, and the seventh goes to MagPh.
int read_magnetic_atom(ModelStore& store, AtomSite& at, int jbt) {
  ParamSlot* sl = at.slot.data();
  LineValues f = read_line_values(store, "44IIFFFFFFFF");
  require_fields(store, {"Atom", "Typ", "Mag", "Vek", "X", "Y", "Z", "Biso", "Occ"});
  const int line = store.job->reader.PcrLine;
  at.Label = f.a(0, LABEL_LEN);
  at.Type = f.a(1, LABEL_LEN);
  at.MagType = f.i(2);
  at.Vek = f.i(3);
  at.N_t = 1;
  for (int k = 1; k <= 8; ++k) sl[k].value = f.r(static_cast<size_t>(k + 3));
  read_slot_codes(store, sl, {1, 2, 3, 4, 5, 6, 7, 8});
  LineValues v = read_line_values(store, "FFFFFFF");
  LineValues c = read_line_values(store, "FFFFFFF");
  const int second[] = {9, 10, 11, 13, 14, 15};
  for (size_t k = 0; k < 6; ++k) {
    sl[second[k]].value = v.r(k);
    sl[second[k]].code = c.r(k);
  }
  at.MagPh.value = v.r(6);
  at.MagPh.code = c.r(6);
  // With |Jbt| 5 these slots hold user parameters P9-P15, so the echo label changes.
  const char* mark = std::abs(jbt) == 5 ? "P9-15->" : " Imm-> ";
  write_listing(store, magnetic_prefix(at) + slot_values(sl, {1, 2, 3, 4, 5, 6, 7, 8}, 10, 5));
  write_listing(store, marked("Codes: ", slot_codes(sl, {1, 2, 3, 4, 5, 6, 7, 8}, 10, 5)));
  write_listing(store, marked(mark, slot_values(sl, {9, 10, 11, 13, 14, 15}, 10, 5) +
                                        fmt_f(at.MagPh.value, 10, 5)));
  write_listing(store, marked("Codes: ", slot_codes(sl, {9, 10, 11, 13, 14, 15}, 10, 5) +
                                             fmt_f(at.MagPh.code, 10, 5)));
  return line;
}

// An operator range, magnetic-matrix set or propagation vector that the phase does not have
// stops the reading, naming the atom and its line.
[[noreturn]] void atom_number_error(ModelStore& store, const AtomSite& at, const std::string& what,
                                    int line, const char* box) {
  show_message(store, " => Atom " + text::trim_right(at.Label) + ": " + what);
  show_message(store, " => Please check your input file at line: " + fmt_i(line, 4) + " !");
  stop_box(store, box);
}

// In and Fin of crystal atoms must lie in 0..Nop of the phase's group. Magnetic-matrix and vector
// numbers are checked only for atoms that carry a moment: every magnetic-layout atom, and
// crystal-magnetic atoms whose N_t is neither 0 nor 2.
void check_atom_numbers(ModelStore& store, int n, const AtomSite& at, AtomFormat format, int line) {
  const Phase& ph = store.phase(n);
  const SpaceGroup& g = store.job->groups[n];
  if (format == AtomFormat::Crystal) {
    for (int v : {at.In, at.Fin})
      if (v < 0 || v > g.Nop)
        atom_number_error(store, at,
                          "In =" + fmt_i(at.In, 3) + ", Fin =" + fmt_i(at.Fin, 3) +
                              ": the phase has operators 1 to" + fmt_i(g.Nop, 3) + " (0: all)",
                          line, " Illegal symmetry operator of an atom ");
  }
  const bool moment = format == AtomFormat::Magnetic ||
                      (format == AtomFormat::CrystalMagnetic && at.N_t != 0 && at.N_t != 2);
  if (!moment) return;
  // Skipped for |Jbt| 5 and when the group has no magnetic matrices; otherwise Mag must lie in
  // 1..MagMat.
  if (std::abs(ph.Jbt) != 5 && g.MagMat > 0 && (at.MagType < 1 || at.MagType > g.MagMat))
    atom_number_error(store, at,
                      "Mag =" + fmt_i(at.MagType, 3) + ": the phase has magnetic matrices 1 to" +
                          fmt_i(g.MagMat, 3),
                      line, " Illegal magnetic matrix of an atom ");
  const int nvk = ph.KvecAugmented ? 2 * ph.Nvk : ph.Nvk;
  // Vek may be negative, but its magnitude may not exceed nvk; 0 means no vector.
  if (std::abs(at.Vek) > nvk)
    atom_number_error(store, at,
                      "Vek =" + fmt_i(at.Vek, 3) + ": the phase has propagation vectors 1 to" +
                          fmt_i(nvk, 3) + " (0: none)",
                      line, " Illegal propagation vector of an atom ");
}

// The number of atom lines against Nat: before atom `found` + 1 the next line must be an atom
// line; after the last atom (`after`) it must not be one. A wrong Nat is reported at the line
// where the atoms and the count part, instead of at a later line that cannot be decoded.
void check_atom_count(ModelStore& store, int n, int found, bool after) {
  // Before an atom, a missing line stops at end of file, and a non-atom line is reported as the
  // place where atom found + 1 should begin. After the last atom, another atom line is reported,
  // while end of file is accepted. So Nat 3 with four atom lines fails at the fourth line.
  const Phase& ph = store.phase(n);
  std::string line;
  int number = 0;
  const bool present = peek_significant_line(store, line, number);
  const bool atom = present && looks_like_atom_line(line);
  if (after == atom || (!after && !present)) {
    const std::string count = " => Phase " + std::to_string(n) + " declares " +
                              std::to_string(ph.Nat) + " atoms (Nat of its flag line), ";
    if (!present) {
      show_message(store, count + "but the file ends after " + std::to_string(found));
      stop_box(store, " => Please check the number of atoms (Nat) of phase " + std::to_string(n));
    }
    report_line_fault(
        store,
        after ? count + "but another atom line follows its " + std::to_string(found) + " atoms"
              : count + "but this line, where atom " + std::to_string(found + 1) +
                    " should begin, is not an atom line",
        line, 1, number);
  }
}

}  // namespace

// Flags are adjusted before any echo uses them. The group built by setup_phase_symmetry is what
// check_atom_numbers later tests In, Fin and Mag against.
void read_phase_header(ModelStore& store, int n) {
  Phase& ph = store.phase(n);

  std::string line;
  // The phase name is the first line of the block, so reaching the end of the file here means the
  // phase is absent.
  if (!read_text_line(store, line)) stop_box(store, " Error reading the phase name in *.PCR");
  ph.PhaseName = text::pad(line, PHASE_NAME_LEN);
  write_listing(store, " " + std::string(80, '-'));
  write_listing(store, " => Phase  No." + fmt_i(n, 2));
  write_listing(store, "      " + text::trim_right(ph.PhaseName));

  read_flag_lines(store, ph);
  adjust_flags(store, ph);
  echo_output_files(store, ph, n);
  read_space_group_line(store, ph);
  echo_header(store, ph, n);
  reserve_atoms(store, ph, n);

  SymmetryInput input;
  input.symbol = ph.SpaceGroupSymbol;
  input.Isy = ph.Isy;
  input.Jbt = ph.Jbt;
  input.Irf = ph.Irf;
  input.MagneticGroup = ph.MagneticGroup;
  input.unit = unit::OUT;
  setup_phase_symmetry(store, n, input);
}

void read_atoms(ModelStore& store, int n) {
  Phase& ph = store.phase(n);
  // Pattern-matching phases have no atom lines and return before any count check.
  if (is_pattern_matching_job(ph.Jbt)) return;
  // A negative Nat already stopped in reserve_atoms, so Nat is 0 here and it only remains to check
  // that no atom line follows.
  if (ph.Nat <= 0) {
    check_atom_count(store, n, 0, true);
    return;
  }
  const AtomFormat format = atom_format(ph);
  atom_heads(store, format, ph.Jbt);
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    // The check runs before each atom, so a Nat that is too large is reported where the missing
    // atom should begin.
    check_atom_count(store, n, a - ph.FirstAtom, false);
    AtomSite& at = store.job->atoms[a];
    int line = 0;
    switch (format) {
      case AtomFormat::Crystal:
        line = read_crystal_atom(store, at);
        break;
      case AtomFormat::UserModel:
        line = read_user_model_atom(store, at);
        break;
      case AtomFormat::CrystalMagnetic:
        line = read_crystal_magnetic_atom(store, at);
        break;
      case AtomFormat::Magnetic:
        line = read_magnetic_atom(store, at, ph.Jbt);
        break;
    }
    check_atom_numbers(store, n, at, format, line);
    // Each atom is validated and fitted to its site right after it is read, so an error names that
    // atom's own line.
    constrain_atom_to_site(store, n, at, line);
  }
  // The check after the loop catches a Nat that is too small: no atom line may follow the Nat
  // atoms.
  check_atom_count(store, n, ph.Nat, true);
}

}  // namespace kestovar
