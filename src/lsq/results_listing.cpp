/*
 * Writes the per-cycle parameter listing, the end-of-refinement summary and the
 * refinement-parameter (RPA) records from the job records. write_results drives the output. When
 * printing, it lists each phase's atoms, betas, ellipsoids, moments, restraint terms and profile
 * parameters to the output unit, then the global parameters. At the last cycle it also writes the
 * summary and, when Rpa > 0, the RPA records. PassContext turns each parameter slot into a
 * value/shift/sigma triplet from the solved normal equations. Row collects the items of one
 * formatted record, and Writer sends lines to the three units.
 */
#include "lsq/results_listing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "lsq/restraints.h"
#include "lsq/shifts.h"
#include "lsq/solution.h"
#include "lsq/thermal_ellipsoid.h"
#include "model/model_store.h"
#include "model/slots.h"
#include "text/fortran_format.h"

namespace kestovar {

using text::Item;

// Only references are held, so the records, the report and the pass must outlive the context.
PassContext::PassContext(Report& r, const JobRecords& records, const ResultsPass& p,
                         bool print_listing)
    : report(r),
      job(records),
      ne(records.normal),
      s(records.settings),
      cycle(p.cycle),
      last(p.last),
      final_pass(p.final_pass()),
      print(print_listing) {}

// In the final pass every listed shift is 0. Otherwise the shift is the normal-equation vector's
// entry for parameter n.
double PassContext::shift(int n) const {
  return final_pass ? 0.0 : ne.vector[static_cast<size_t>(n)];
}

Triplet PassContext::triplet(const ParamSlot& slot, ShiftGroup group) const {
  Triplet t;
  t.value = slot.value;
  if (slot.ParNo >= 1 && slot.ParNo <= ne.NPAR) {
    t.shift = shift(slot.ParNo) * slot.Mult * relaxation_factor(s, group);
    t.sigma = parameter_sigma(ne, slot.ParNo);
  }
  // Every sigma, refined or not, passes through sigmas.listed with its slot, and that call gives
  // the sigma shown.
  t.sigma = sigmas.listed(slot, t.sigma);
  return t;
}

// The group affects only the shift, so any group gives the same sigma.
double PassContext::sigma(const ParamSlot& slot) const {
  return triplet(slot, ShiftGroup::Profile).sigma;
}

namespace {

namespace as = atom_slot;
namespace ps = phase_slot;
namespace gs = global_slot;

// Consecutive slots: the first and one past the last.
struct SlotRange {
  int first, end;
};
constexpr SlotRange BASIC{as::X, as::X + as::BASIC_COUNT};                  // X Y Z Biso Occ
constexpr SlotRange USER_ROTATION{as::ROTATION_FIRST, as::INTERNAL_FIRST};  // P6-P8, user model
constexpr SlotRange BETAS{as::BETA_FIRST, as::BETA_FIRST + as::BETA_COUNT};
// Three slots each for the real and the imaginary moment; the listings read them as Mx My Mz, or
// as modulus and two angles when Jbt < 0.
constexpr SlotRange REAL_MOMENT{as::REAL_FIRST, as::REAL_FIRST + 3};
constexpr SlotRange IMAG_MOMENT{as::IMAG_FIRST, as::IMAG_FIRST + 3};
constexpr SlotRange CONE{as::CONE_MOMENT, as::CONE_LAST + 1};  // P6-P15, conical model

// The values of one formatted record. Filled by index into a vector of fixed size: growing a
// vector of text-or-number items trips a false uninitialised-use warning of the compiler.
class Row {
 public:
  Row& operator<<(double v) { return put(v); }
  Row& operator<<(float v) { return put(static_cast<double>(v)); }
  Row& operator<<(long long v) { return put(v); }
  // Integers are stored as long long and floats as double, so only long long, double and string
  // items reach Item.
  Row& operator<<(int v) { return put(static_cast<long long>(v)); }
  Row& operator<<(const std::string& v) { return put(v); }
  // A triplet adds three items, value, shift and sigma, in the column order the formats use.
  Row& operator<<(const Triplet& t) { return *this << t.value << t.shift << t.sigma; }
  // Only the items put so far form the record; the unused tail of the 96 is left out.
  std::vector<Item> items() const {
    return {items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(n_)};
  }

 private:
  template <typename T>
  Row& put(const T& v) {
    // at() throws std::out_of_range past the 96th item, so an overlong record fails instead of
    // writing out of bounds.
    items_.at(n_++) = v;
    return *this;
  }
  std::vector<Item> items_ = std::vector<Item>(96);
  size_t n_ = 0;
};

// The per-cycle output for the output listing, the summary and the parameter file.
struct Writer {
  PassContext& ctx;
  // Output and summary lines lose their trailing blanks, while RPA lines keep them, so fields at
  // the end of a record keep their width.
  void out(const std::string& l) { write_unit(ctx.report, unit::OUT, text::trim_right(l)); }
  void sum(const std::string& l) { write_unit(ctx.report, unit::SUM, text::trim_right(l)); }
  void rpa(const std::string& l) { write_unit(ctx.report, unit::RPA, l); }
  void out(const std::vector<std::string>& ls) {
    for (const std::string& l : ls) out(l);
  }
  void sum(const std::vector<std::string>& ls) {
    for (const std::string& l : ls) sum(l);
  }
  // A value too large for its field gets the columns it needs, never asterisks.
  void out_format(std::string_view f, const std::vector<Item>& items) {
    out(text::format_records(f, items, text::Overflow::Widen));
  }
  void sum_format(std::string_view f, const std::vector<Item>& items) {
    sum(text::format_records(f, items, text::Overflow::Widen));
  }
  void rpa_format(std::string_view f, const std::vector<Item>& items) {
    for (const std::string& l : text::format_records(f, items, text::Overflow::Widen)) rpa(l);
  }
  void out_format(std::string_view f, const Row& r) { out_format(f, r.items()); }
  void sum_format(std::string_view f, const Row& r) { sum_format(f, r.items()); }
  void rpa_format(std::string_view f, const Row& r) { rpa_format(f, r.items()); }
};

// Pattern-matching phases and phases without atoms get no atom listing.
bool has_atoms(const Phase& ph) {
  return !is_pattern_matching_job(ph.Jbt) && ph.Nat > 0;
}

// Magnetic phases and phases with |Jbt| 4 never get betas. Otherwise a single atom with |N_t| 2 or
// 3 is enough.
bool anisotropic(const JobRecords& job, const Phase& ph) {
  if (is_magnetic_job(ph.Jbt) || std::abs(ph.Jbt) == 4) return false;
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const int nt = std::abs(job.atoms[static_cast<size_t>(a)].N_t);
    if (nt == 2 || nt == 3) return true;
  }
  return false;
}

bool moment_atom(const AtomSite& at) {
  return at.N_t != 0 && at.N_t != 2;
}

std::array<double, 6> cell_of(const Phase& ph) {
  std::array<double, 6> c{};
  for (size_t k = 0; k < 6; ++k) c[k] = ph.DirectCell[k];
  return c;
}

// The covariance of three slots of an atom (parameters and multipliers).
Covariance3 slot_covariance(const NormalEquations& ne, const AtomSite& at, int k0) {
  // Entry (i,j) is the covariance of the quantities in slots k0+i and k0+j, each a multiplier
  // times a refined parameter; it feeds the error of the moment magnitude.
  Covariance3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const ParamSlot& a = at.slot[static_cast<size_t>(k0 + i)];
      const ParamSlot& b = at.slot[static_cast<size_t>(k0 + j)];
      c[i][j] = quantity_covariance(ne, a.ParNo, a.Mult, b.ParNo, b.Mult);
    }
  return c;
}

MomentMagnitude magnitude_of(PassContext& ctx, const Phase& ph, const AtomSite& at, int k0) {
  const std::array<double, 3> m = {at.slot[static_cast<size_t>(k0)].value,
                                   at.slot[static_cast<size_t>(k0) + 1].value,
                                   at.slot[static_cast<size_t>(k0) + 2].value};
  // The magnitude and its sigma come from the components in slots k0..k0+2, the cell and their
  // covariance. A warning is only reported, and the result is still used.
  const MomentMagnitude r = moment_magnitude(m, cell_of(ph), slot_covariance(ctx.ne, at, k0));
  if (r.warning) show_message(ctx.report, " Something is going wrong in magnetic moment!");
  return r;
}

bool has_imaginary(const AtomSite& at) {
  // An imaginary part counts as present when any component is nonzero or refined, so a refined
  // component that is now zero still shows.
  for (int k = IMAG_MOMENT.first; k < IMAG_MOMENT.end; ++k)
    if (at.slot[static_cast<size_t>(k)].value != 0.0f || at.slot[static_cast<size_t>(k)].ParNo != 0)
      return true;
  return false;
}

// The magnetic phase of an atom: its slot for crystal and magnetic phases, its own value else.
const ParamSlot& magnetic_phase_slot(const Phase& ph, const AtomSite& at) {
  return std::abs(ph.Jbt) == 10 ? at.slot[as::MAGPH] : at.MagPh;
}

// Truncates toward zero (123.9 becomes 123) so a sigma prints as an integer in units of the last
// digit.
long long truncated(double v) {
  return static_cast<long long>(v);
}

// ---------------------------------------------------------------------------------------------
// Per-cycle listing.

void list_atoms(Writer& w, const Phase& ph) {
  PassContext& ctx = w.ctx;
  // |Jbt| 4 gets generic P headings built from the slot numbers, plus a second line for the
  // rotation slots.
  const bool user = std::abs(ph.Jbt) == 4;
  w.out(" => New parameters, shifts, and standard deviations");
  w.out("");
  if (user) {
    std::string head = " Atom  ";
    for (int k = BASIC.first; k < BASIC.end; ++k) {
      const std::string p = std::string(1, 'P') + std::to_string(k);
      head += text::fmt_a(p, 8) + text::fmt_a("d" + p, 8) + text::fmt_a("s" + p, 8) + " ";
    }
    w.out(head);
    head = std::string(7, ' ');
    for (int k = USER_ROTATION.first; k < USER_ROTATION.end; ++k) {
      const std::string p = std::string(1, 'P') + std::to_string(k);
      head += text::fmt_a(p, 8) + text::fmt_a("d" + p, 8) + text::fmt_a("s" + p, 8) + " ";
    }
    w.out(head);
  } else {
    w.out(std::string(" Atom      x       dx      sx       y       dy      sy       ") +
          "z       dz      sz       B       dB      sB" + "      occ.    docc.   socc.");
  }
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = ctx.job.atoms[static_cast<size_t>(a)];
    Row items;
    items << at.Label;
    for (int k = BASIC.first; k < BASIC.end; ++k) {
      Triplet t = ctx.triplet(at.slot[static_cast<size_t>(k)], ShiftGroup::Atom);
      // A sigma of 1 or more is capped so it prints as 1.00000 in F8.5. Without the cap, a sigma
      // of 123.4 would widen the field to nine columns.
      if (t.sigma >= 1.0) t.sigma = 0.99999899;
      items << t;
    }
    // The label is followed by five triplets: x, y, z, B and occ., each as value, shift and sigma.
    w.out_format("(1X,A4,2X,5(3F8.5,1X))", items);
    if (user) {
      items = Row();
      for (int k = USER_ROTATION.first; k < USER_ROTATION.end; ++k)
        items << ctx.triplet(at.slot[static_cast<size_t>(k)], ShiftGroup::Atom);
      w.out_format("(1X,6X,3(3F8.5,1X))", items);
    }
  }
}

void list_betas(Writer& w, const Phase& ph) {
  PassContext& ctx = w.ctx;
  w.out("");
  w.out(std::string(" Atom       B11      DB11      SB11       B22      DB22") +
        "      SB22       B33      DB33      SB33");
  w.out(std::string("            B12      DB12      ") +
        "SB12       B13      DB13      SB13       B23      DB23      SB23");
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = ctx.job.atoms[static_cast<size_t>(a)];
    Row items;
    items << at.Label;
    for (int k = BETAS.first; k < BETAS.end; ++k)
      items << ctx.triplet(at.slot[static_cast<size_t>(k)], ShiftGroup::Anisotropic);
    // Six beta triplets make 18 numbers, printed three betas per line: B11 B22 B33, then B12 B13
    // B23.
    w.out_format("(1X,A4,9F10.6,/,5X,9F10.6)", items);
  }
}

// The thermal ellipsoid of every atom with betas, at the last cycle.
void list_ellipsoids(Writer& w, const Phase& ph) {
  std::array<double, 6> cell{};
  for (size_t k = 0; k < 6; ++k) cell[k] = ph.DirectCell[k];
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = w.ctx.job.atoms[static_cast<size_t>(a)];
    std::array<double, 6> beta{};
    for (size_t k = 0; k < 6; ++k) beta[k] = at.slot[as::BETA_FIRST + k].value;
    // Atoms whose betas do not give an ellipsoid are skipped without a message.
    if (!has_ellipsoid(beta)) continue;
    w.out("");
    w.out(" => Thermal ellipsoid of atom: " + text::trim(at.Label));
    w.out(thermal_ellipsoid_lines(thermal_ellipsoid(cell, beta)));
  }
}

void list_moments(Writer& w, const Phase& ph) {
  PassContext& ctx = w.ctx;
  const int aj = std::abs(ph.Jbt);
  // For |Jbt| 5 the ten slots P6..P15 are listed as triplets, and the function returns before the
  // moment listing.
  if (aj == 5) {
    w.out("");
    w.out(" =>   User-defined Magnetic Parameters :");
    w.out(std::string(" Atom") + "        P6       dP6       sp6        P7       dP7       sp7" +
          "        P8       dP8       sp8");
    w.out(std::string("             P9       dP9       sp9") +
          "       P10      dP10      sP10       P11      dP11      sP11");
    w.out(std::string("            P12      dP12      sP12       P13      dP13      sP13") +
          "       P14      dP14      sP14");
    w.out("            P15      dP15      sP15");
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
      const AtomSite& at = ctx.job.atoms[static_cast<size_t>(a)];
      if (!moment_atom(at)) continue;
      Row items;
      items << at.Label;
      for (int k = CONE.first; k < CONE.end; ++k)
        items << ctx.triplet(at.slot[static_cast<size_t>(k)], ShiftGroup::Moment);
      w.out_format("(1X,A4,9F10.6,/,5X,9F10.6,/,5X,9F10.6,/,5X,9F10.6)", items);
    }
    return;
  }
  w.out("");
  w.out("");
  w.out(" => Magnetic moment parameters, shifts, and standard deviations");
  w.out("");
  // A negative Jbt means the real moment slots hold modulus, phi and theta. Otherwise they are
  // Cartesian components, followed by the derived M and its sigma.
  const bool spherical = ph.Jbt < 0;
  if (spherical)
    w.out(std::string(" Atom     Mom     dMo     sMo") +
          "      Ph      dPh     sPh     Tet      dTe     sTe " + "   MPhas  dMPhas sMPhas ");
  else
    w.out(std::string(" Atom    Mx     dMx    sMx     ") +
          "My     dMy    sMy     Mz     dMz    sMz      M" +
          "         sM    MPhas  dMPhas sMPhas ");
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = ctx.job.atoms[static_cast<size_t>(a)];
    if (!moment_atom(at)) continue;
    // The magnetic phase triplet ends the real line and, for Cartesian moments, the imaginary line
    // too.
    const Triplet mphas = ctx.triplet(magnetic_phase_slot(ph, at), ShiftGroup::Moment);
    Row items;
    items << at.Label;
    for (int k = REAL_MOMENT.first; k < REAL_MOMENT.end; ++k)
      items << ctx.triplet(at.slot[static_cast<size_t>(k)], ShiftGroup::Moment);
    if (spherical) {
      items << mphas;
      w.out_format("(1X,A4,2X,3(3F8.3,1X),3F7.4)", items);
    } else {
      const MomentMagnitude m = magnitude_of(ctx, ph, at, as::REAL_FIRST);
      items << m.M;
      items << m.sigma;
      items << mphas;
      w.out_format("(1X,A4,2X,3(3F7.3,1X),2(F8.4,1X),3F7.4)", items);
    }
    // The imaginary line is written only when has_imaginary finds a nonzero or refined component.
    if (!has_imaginary(at)) continue;
    items = Row();
    for (int k = IMAG_MOMENT.first; k < IMAG_MOMENT.end; ++k)
      items << ctx.triplet(at.slot[static_cast<size_t>(k)], ShiftGroup::Moment);
    if (spherical) {
      items << std::string("-> Imaginary components");
      w.out_format("(7X,3(3F8.3,1X),A)", items);
    } else {
      const MomentMagnitude m = magnitude_of(ctx, ph, at, as::IMAG_FIRST);
      items << m.M;
      items << m.sigma;
      items << mphas;
      items << std::string("-> Imaginary components");
      w.out_format("(7X,3(3F7.3,1X),2(F8.4,1X),3F7.4,A)", items);
    }
  }
}

// The main profile block holds 25 triplets in PROFILE_ORDER, with CELL_VALUES expanded into the
// six cell lines.
constexpr const char* PROFILE_FORMAT =
    "(/' => Overall scale factor: ',3F14.9/' => Eta(p-Voigt) or m(Pearson VII): ',3F10.6/"
    "' => Overall tem. factor: ',3f10.6/' => Halfwidth parameters: ',/,3(5X,3F10.6,/),"
    "' => Cell parameters: ',/,6(4x,3F11.6,/),' => Preferred orientation: ',/,2(5X,3F10.6,/),"
    "' => Asymmetry parameters: ',/,4(5X,3F10.6,/),' => X and Y parameters: ',/,"
    "2(5X,3F10.6,/),' => Strain parameters: ',/,3(5x,3F10.6,/),' => Size   parameters: ',"
    "2(/5x,3F10.6) )";
// Same item order as PROFILE_FORMAT with time-of-flight labels; write-out uses it when Uni is 1.
constexpr const char* PROFILE_FORMAT_TOF =
    "(/' => Overall scale factor: ',3F14.9/' => T.O.F. extinct. parameter : ',3F10.6/"
    "' => Overall tem. factor: ',3f10.6/' => T.O.F. FWHM: sig2,sig1,sig0: ',/,3(5X,3F10.6,/),"
    "' => Cell parameters: ',/,6(4x,3F11.6,/),' => Preferred orientation: ',/,2(5X,3F10.6,/),"
    "' => T.O.F. shape a0,b0,a1,b1: ',/,4(5X,3F10.6,/),' => Xtof and Ytof parameters: ',/,"
    "2(5X,3F10.6,/),' => Strain parameters s2,s1,s0: ',/,3(5X,3F10.6,/),"
    "' => Size   parameters z1,z0: ',2(/5X,3F10.6) )";

// Profile slots of the main block, in its order; CELL_VALUES stands for the six cell values.
constexpr int CELL_VALUES = 0;
// Twenty entries, nineteen slots plus CELL_VALUES, which expands to six cell triplets, for 25
// triplets in all. Zero can mark the cell because the slot loops start at 1.
constexpr int PROFILE_ORDER[] = {ps::SCALE, ps::SHAPE1,  ps::BOV,   ps::U,      ps::V,
                                 ps::W,     CELL_VALUES, ps::PREF1, ps::PREF2,  ps::ASY1,
                                 ps::ASY2,  ps::ASY3,    ps::ASY4,  ps::X,      ps::Y,
                                 ps::STR1,  ps::STR2,    ps::STR3,  ps::GAUSIZ, ps::LORSIZ};

// Metric slots, shown through the cell lines, and the slots of PROFILE_ORDER are kept out of the
// further-parameters list, so no slot is printed twice.
bool in_main_block(int k) {
  if (k >= ps::METRIC_FIRST && k < ps::METRIC_FIRST + ps::METRIC_COUNT) return true;
  return std::find(std::begin(PROFILE_ORDER), std::end(PROFILE_ORDER), k) !=
         std::end(PROFILE_ORDER);
}

void list_profile(Writer& w, const Phase& ph, int n) {
  PassContext& ctx = w.ctx;
  const CellResult& cell = ctx.job.results.cell[static_cast<size_t>(n)];
  w.out(" ==> PROFILE PARAMETERS");
  Row items;
  // For |Irf| 4 only the scale factors, extinction parameters and cell are listed, and the
  // function returns before the main block.
  if (std::abs(ph.Irf) == 4) {
    for (int k : ps::INTEGRATED_SCALES)
      items << ctx.triplet(ph.slot[static_cast<size_t>(k)], ShiftGroup::Profile);
    w.out_format("(/' => Scale factors: ',/,6(5X,3F14.9,/))", items);
    items = Row();
    for (int k = ps::EXTINCTION_FIRST; k < ps::EXTINCTION_FIRST + ps::EXTINCTION_COUNT; ++k)
      items << ctx.triplet(ph.slot[static_cast<size_t>(k)], ShiftGroup::Profile);
    w.out_format("(' => Extinction  parameters: ',/,7(5X,3F10.6,/))", items);
    items = Row();
    // Cell values come from the phase, while their change and sigma come from the per-phase cell
    // results, not from slots.
    for (size_t k = 0; k < 6; ++k) {
      items << static_cast<double>(ph.DirectCell[k]);
      items << static_cast<double>(cell.change[k]);
      items << static_cast<double>(cell.sigma[k]);
    }
    w.out_format("(' => Cell parameters: ',/,6(4x,3F11.6,/))", items);
    return;
  }
  for (int k : PROFILE_ORDER) {
    // Nonzero entries are slots; the 0 entry is where the six cell triplets go.
    if (k != 0) {
      items << ctx.triplet(ph.slot[static_cast<size_t>(k)], ShiftGroup::Profile);
      continue;
    }
    for (size_t c = 0; c < 6; ++c) {
      items << static_cast<double>(ph.DirectCell[c]);
      items << static_cast<double>(cell.change[c]);
      items << static_cast<double>(cell.sigma[c]);
    }
  }
  w.out_format(ctx.s.Uni == 1 ? PROFILE_FORMAT_TOF : PROFILE_FORMAT, items);
  // The further profile sets (generalized strain and size, shape, user parameters) and the
  // propagation vectors: every one that is refined, by slot.
  bool heading = false;
  // Each refined slot outside the main block is listed by its number, and the heading is written
  // once, before the first.
  for (int k = 1; k <= MPAR; ++k) {
    const ParamSlot& sl = ph.slot[static_cast<size_t>(k)];
    if (in_main_block(k) || sl.ParNo < 1 || sl.ParNo > ctx.ne.NPAR) continue;
    if (!heading) w.out(" => Further profile parameters (slot, value, shift, sigma):");
    heading = true;
    const Triplet t = ctx.triplet(sl, ShiftGroup::Profile);
    w.out_format("(5X,I3,3F12.6)", {static_cast<long long>(k), t.value, t.shift, t.sigma});
  }
  // The propagation vectors are listed, |Nvk| of them capped at NEQV, each as three component
  // triplets.
  for (int v = 1; v <= std::min(std::abs(ph.Nvk), NEQV); ++v) {
    items = Row();
    items << static_cast<long long>(v);
    for (const ParamSlot& c : ph.kvec[static_cast<size_t>(v)])
      items << ctx.triplet(c, ShiftGroup::Profile);
    w.out_format("(' => Propagation vector',I3,': ',3(1X,3F10.6))", items);
  }
}

void list_globals(Writer& w) {
  PassContext& ctx = w.ctx;
  const auto& g = ctx.s.Global;
  w.out(" ==> GLOBAL PARAMETERS");
  // Writes a label followed by one global triplet in F8.4.
  auto line = [&](const char* label, int k) {
    Row items;
    items << std::string(label);
    items << ctx.triplet(g[static_cast<size_t>(k)], ShiftGroup::Global);
    w.out_format("(A,3F8.4)", items);
  };
  // For Uni 1 the two shift slots get the Dtt labels, and for Uni 2 the StE labels.
  if (ctx.s.Uni == 1 || ctx.s.Uni == 2) {
    // Microseconds and keV: a layout that holds the constants of these abscissas.
    auto wide = [&](const char* label, int k) {
      Row items;
      items << std::string(label);
      items << ctx.triplet(g[static_cast<size_t>(k)], ShiftGroup::Global);
      w.out_format("(A,F14.5,2F12.5)", items);
    };
    wide(" => Zero-point: ", gs::ZERO);
    wide(ctx.s.Uni == 1 ? " => Dtt1: " : " => StE1: ", gs::SHIFT1);
    wide(ctx.s.Uni == 1 ? " => Dtt2: " : " => StE2: ", gs::SHIFT2);
    const ParamSlot& inv = g[gs::DTT_INV];
    // DttInv is shown only for Uni 1 and only when it is nonzero or refined; the loop below then
    // skips it.
    if (ctx.s.Uni == 1 && (inv.value != 0.0f || inv.ParNo != 0)) wide(" => DttInv: ", gs::DTT_INV);
  } else {
    line(" => Zero-point: ", gs::ZERO);
    line(" => Sycos: ", gs::SHIFT1);
    line(" => Sysin: ", gs::SHIFT2);
  }
  // Background and other refined global values, by slot.
  const bool micro = ctx.s.More != 0;
  // Lists each remaining refined global slot by number. It skips the two shift slots already
  // shown, the P0..TAU slots when More is set (they are listed below), and DTT_INV for Uni 1.
  for (int k = gs::ZERO + 1; k <= NGL; ++k) {
    if (k == gs::SHIFT1 || k == gs::SHIFT2 || (micro && k >= gs::P0 && k <= gs::TAU)) continue;
    if (k == gs::DTT_INV && ctx.s.Uni == 1) continue;
    const ParamSlot& sl = g[static_cast<size_t>(k)];
    if (sl.ParNo < 1 || sl.ParNo > ctx.ne.NPAR) continue;
    const Triplet t = ctx.triplet(sl, ShiftGroup::Global);
    w.out_format("(' => Global parameter',I3,': ',3F12.5)",
                 {static_cast<long long>(k), t.value, t.shift, t.sigma});
  }
  // With More set, the microabsorption text lines come before the P0, CP and TAU triplets.
  if (ctx.s.More != 0) {
    w.out(ctx.micro_lines);
    Row items;
    for (int k : {gs::P0, gs::CP, gs::TAU})
      items << ctx.triplet(g[static_cast<size_t>(k)], ShiftGroup::Global);
    w.out(" => Microabsorption parameters ==> ");
    w.out_format("(3(1X,3F12.5))", items);
  }
}

// ---------------------------------------------------------------------------------------------
// Summary at the last cycle.

void summary_atoms(Writer& w, const Phase& ph) {
  PassContext& ctx = w.ctx;
  w.sum(" ==> ATOM PARAMETERS:");
  w.sum(std::string("  Name    x     sx       y     sy       z      sz      B   sB  ") +
        "occ.  socc.");
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = ctx.job.atoms[static_cast<size_t>(a)];
    Row items;
    items << at.Label;
    for (int k = BASIC.first; k < BASIC.end; ++k) {
      double s = ctx.sigma(at.slot[static_cast<size_t>(k)]);
      if (s >= 1.0) s = 0.99999899;
      items << static_cast<double>(at.slot[static_cast<size_t>(k)].value);
      // Sigmas print as integers in units of the last digit: x, y and z times 1e5 (0.00123 gives
      // 123), B and occ. times 1e3 (0.0456 gives 45). The cap bounds them at 99999 and 999.
      items << truncated(s * (k <= as::Z ? 100000.0 : 1000.0));
    }
    w.sum_format("(1X,A4,1X,3(F8.5,'(',I4,')'),2(F6.3,'(',I3,')'))", items);
  }
}

void summary_betas(Writer& w, const Phase& ph) {
  PassContext& ctx = w.ctx;
  w.sum(" =>   Anisotropic Betas*1E04");
  w.sum("Name      B11     B22     B33     B12     B13     B23");
  w.sum("          sB11    sB22    sB33    sB12    sB13    sB23");
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = ctx.job.atoms[static_cast<size_t>(a)];
    Row items;
    items << at.Label;
    for (int k = BETAS.first; k < BETAS.end; ++k)
      items << at.slot[static_cast<size_t>(k)].value * 1.0e4;
    for (int k = BETAS.first; k < BETAS.end; ++k)
      items << ctx.sigma(at.slot[static_cast<size_t>(k)]) * 1.0e4;
    w.sum_format("(1X,A4,1X,6F8.1,/,6X,6F8.1)", items);
  }
}

void summary_moments(Writer& w, const Phase& ph) {
  PassContext& ctx = w.ctx;
  const bool rpa = ctx.s.Rpa > 0;
  const int aj = std::abs(ph.Jbt);
  if (aj == 5) {
    w.sum("");
    w.sum(" ==>  USER-DEFINED MAGNETIC PARAMETERS");
    w.sum("");
    w.sum(" Name     P6       P7        P8        P9       P10       P11");
    w.sum("         sP6      sP7       sP8       sP9      sP10      sP11");
    w.sum("         P12      P13       P14       P15                   ");
    w.sum("        sP12     sP13      sP14      sP15     ");
    for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
      const AtomSite& at = ctx.job.atoms[static_cast<size_t>(a)];
      if (!moment_atom(at)) continue;
      Row items;
      items << at.Label;
      // P6-P11 with their deviations, then P12-P15 with theirs.
      const int second = CONE.first + 6;
      for (const SlotRange r : {SlotRange{CONE.first, second}, SlotRange{second, CONE.end}}) {
        for (int k = r.first; k < r.end; ++k)
          items << static_cast<double>(at.slot[static_cast<size_t>(k)].value);
        for (int k = r.first; k < r.end; ++k) items << ctx.sigma(at.slot[static_cast<size_t>(k)]);
      }
      w.sum_format("(1X,A4,6(1X,F9.4),/,5X,6(1X,F9.4),/,5X,4(1X,F9.4),/,5X,4(1X,F9.4))", items);
    }
    return;
  }
  const bool spherical = ph.Jbt < 0;
  w.sum("");
  w.sum(" ==> MAGNETIC MOMENT PARAMETERS:");
  w.sum("");
  if (spherical) {
    w.sum(std::string("  Name    Mom     sMo     Phi     sPhi     Tet     sTet") +
          "     MPhas   sMPhas");
    w.sum("          Mx      sMx      My      sMy      Mz      sMz");
  } else {
    w.sum(std::string("  Name   Mx    sMx    My    sMy    Mz    sMz       M") +
          "    sM     MPhas   sMPhas");
  }
  // gamma, the sixth cell value, goes with the covariance into spherical_axis_components to turn
  // spherical moments into axis components.
  const double gamma = ph.DirectCell[5];
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = ctx.job.atoms[static_cast<size_t>(a)];
    if (!moment_atom(at)) continue;
    const ParamSlot& mp = magnetic_phase_slot(ph, at);
    auto value = [&](int k) { return static_cast<double>(at.slot[static_cast<size_t>(k)].value); };
    auto sigma = [&](int k) { return ctx.sigma(at.slot[static_cast<size_t>(k)]); };
    const bool imag = has_imaginary(at);
    if (spherical) {
      Row items;
      items << at.Label;
      for (int k = REAL_MOMENT.first; k < REAL_MOMENT.end; ++k) {
        items << value(k);
        items << sigma(k);
      }
      items << static_cast<double>(mp.value);
      // The sigma of the magnetic phase prints as an integer in units of 1e-4, so 0.0037 gives 37.
      items << truncated(ctx.sigma(mp) * 10000.0);
      w.sum_format("(1X,A4,1X,3(F8.3,'(',F6.3,')',1X),2X,F7.4,'(',I4,')')", items);
      // The real part is converted first, then the imaginary part if there is one. For the
      // imaginary part, its spherical line is written before its axis components.
      for (int k0 : {as::REAL_FIRST, as::IMAG_FIRST}) {
        const bool imaginary = k0 == as::IMAG_FIRST;
        if (imaginary && !imag) break;
        const AxisComponents ax = spherical_axis_components(value(k0), value(k0 + 1), value(k0 + 2),
                                                            gamma, slot_covariance(ctx.ne, at, k0));
        if (imaginary) {
          items = Row();
          items << std::string("    ");
          for (int k = IMAG_MOMENT.first; k < IMAG_MOMENT.end; ++k) {
            items << value(k);
            items << sigma(k);
          }
          items << std::string("-> Imag. components");
          w.sum_format("(1X,A4,1X,3(F8.3,'(',F6.3,')',1X),A)", items);
        }
        items = Row();
        items << std::string("    ");
        for (int c = 0; c < 3; ++c) {
          items << ax.value[static_cast<size_t>(c)];
          items << ax.sigma[static_cast<size_t>(c)];
        }
        if (imaginary) items << std::string("-> Imag. components");
        w.sum_format("(1X,A4,1X,3(F8.3,'(',F6.3,')',1X),A)", items);
      }
      // RPA records: SPHR gives modulus, phi, theta and magnetic phase, SIGM their sigmas, and
      // SPHI with SIGM gives the imaginary part.
      if (rpa) {
        w.rpa_format("(A,A4,4F10.5)",
                     {std::string("SPHR "), at.Label, value(as::RM), value(as::RPHI),
                      value(as::RTHETA), static_cast<double>(mp.value)});
        w.rpa_format("(A,4F10.5)", {std::string("SIGM     "), sigma(as::RM), sigma(as::RPHI),
                                    sigma(as::RTHETA), ctx.sigma(mp)});
        if (imag) {
          w.rpa_format("(A,A4,3F10.5)", {std::string("SPHI "), at.Label, value(as::IM),
                                         value(as::IPHI), value(as::ITHETA)});
          w.rpa_format("(A,3F10.5)", {std::string("SIGM     "), sigma(as::IM), sigma(as::IPHI),
                                      sigma(as::ITHETA)});
        }
      }
      continue;
    }
    // Cartesian case: component sigmas are in units of 1e-3, while M's sigma and the magnetic
    // phase sigma are in units of 1e-4.
    const MomentMagnitude m = magnitude_of(ctx, ph, at, as::REAL_FIRST);
    Row items;
    items << at.Label;
    for (int k = REAL_MOMENT.first; k < REAL_MOMENT.end; ++k) {
      items << value(k);
      items << truncated(sigma(k) * 1000.0);
    }
    items << m.M;
    items << truncated(m.sigma * 10000.0);
    items << static_cast<double>(mp.value);
    items << truncated(ctx.sigma(mp) * 10000.0);
    w.sum_format("(1X,A4,1X,3(F7.3,'(',I3,')',1X),2X,2(F7.4,'(',I4,')',3X))", items);
    // mi keeps its default unless the imaginary part exists, and it is read only in that case.
    MomentMagnitude mi;
    if (imag) {
      mi = magnitude_of(ctx, ph, at, as::IMAG_FIRST);
      items = Row();
      for (int k = IMAG_MOMENT.first; k < IMAG_MOMENT.end; ++k) {
        items << value(k);
        items << truncated(sigma(k) * 1000.0);
      }
      items << mi.M;
      items << truncated(mi.sigma * 10000.0);
      items << std::string("-> Imag. components");
      w.sum_format("(6X,3(F7.3,'(',I3,')',1X),2X,F7.4,'(',I4,')',A)", items);
    }
    if (rpa) {
      w.rpa_format("(A,A4,5F10.5)", {std::string("MOMR "), at.Label, value(as::RX), value(as::RY),
                                     value(as::RZ), m.M, static_cast<double>(mp.value)});
      w.rpa_format("(A,5F10.5)", {std::string("SIGM     "), sigma(as::RX), sigma(as::RY),
                                  sigma(as::RZ), m.sigma, ctx.sigma(mp)});
      if (imag) {
        w.rpa_format("(A,A4,4F10.5)", {std::string("MOMI "), at.Label, value(as::IX), value(as::IY),
                                       value(as::IZ), mi.M});
        w.rpa_format("(A,4F10.5)", {std::string("SIGM     "), sigma(as::IX), sigma(as::IY),
                                    sigma(as::IZ), mi.sigma});
      }
    }
  }
}

// Value/sigma pairs of the 19 non-cell entries of PROFILE_ORDER, in that order; the cell goes in a
// record of its own.
constexpr const char* PROFILE_SUMMARY_FORMAT =
    "(' => overall scale factor : ',2F14.9/,' => Eta(p-v) or m(p-vii) : ',2F10.5/,"
    "' => Overall tem. factor  : ',2F10.5/,' => Halfwidth parameters : ',2F10.5/"
    "2(27X,2F10.5,/),' => Preferred orientation: ',2F10.5/27X,2F10.5/,"
    "' => Asymmetry parameters : ',2F10.5/3(27X,2F10.5,/),' => X and y parameters   : ',"
    "2F10.5/27X,2F10.5/,' => Strain parameters    : ',2F10.5/2(27X,2F10.5,/),"
    "' => Size   parameters    : ',2F10.5/27X,2F10.5)";
constexpr const char* PROFILE_SUMMARY_FORMAT_TOF =
    "(' => Overall scale factor : ',2F14.9/,' => T.O.F. extinction    : ',2F10.5/,"
    "' => Overall tem. factor  : ',2F10.5/,' => T.O.F. FWHM sig-2,1,0: ',2F10.5/"
    "2(27X,2F10.5,/),' => Preferred orientation: ',2F10.5/27X,2F10.5/,"
    "' => T.O.F.   a0,b0,a1,b1 : ',2F10.5/3(27X,2F10.5,/),' => Xtof and ytof params : ',"
    "2F10.5/27X,2F10.5/,' => Strain par. s2,s1,s0 : ',2F10.5/2(27X,2F10.5/),"
    "' => Size parameters z1,z0: ',2F10.5/27X,2F10.5)";

void summary_profile(Writer& w, const Phase& ph, int n) {
  PassContext& ctx = w.ctx;
  const CellResult& cell = ctx.job.results.cell[static_cast<size_t>(n)];
  Row items;
  // For |Irf| 4 only the cell record is written.
  if (std::abs(ph.Irf) != 4) {
    for (int k : PROFILE_ORDER) {
      if (k == CELL_VALUES) continue;
      const ParamSlot& sl = ph.slot[static_cast<size_t>(k)];
      items << static_cast<double>(sl.value);
      items << ctx.sigma(sl);
    }
    w.sum_format(ctx.s.Uni == 1 ? PROFILE_SUMMARY_FORMAT_TOF : PROFILE_SUMMARY_FORMAT, items);
    items = Row();
  }
  for (size_t k = 0; k < 6; ++k) {
    items << static_cast<double>(ph.DirectCell[k]);
    items << static_cast<double>(cell.sigma[k]);
  }
  w.sum_format("(' => Cell parameters      :',2F10.5,/,5(27X,2F10.5,/))", items);
}

void rpa_phase(Writer& w, const Phase& ph, int n) {
  PassContext& ctx = w.ctx;
  // PHAS gives the phase number one column (I1), and the widening overflow adds columns for n of
  // 10 or more.
  w.rpa_format("(A,I1,A40)", {std::string("PHAS"), static_cast<long long>(n), ph.PhaseName});
  w.rpa_format("(A,A20)", {std::string("SPGR "), ph.SpaceGroupSymbol});
  w.rpa_format("(A,I4)", {std::string("NATM "), static_cast<long long>(ph.Nat)});
  // COND records Jbt, Irf, Isy and Str.
  w.rpa_format("(A,4I4)", {std::string("COND "), static_cast<long long>(ph.Jbt),
                           static_cast<long long>(ph.Irf), static_cast<long long>(ph.Isy),
                           static_cast<long long>(ph.Str)});
  // Phases without an atom listing stop after the four header records.
  if (!has_atoms(ph)) return;
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = ctx.job.atoms[static_cast<size_t>(a)];
    Row items;
    items << std::string("ATOM ") << at.Label;
    for (int k = BASIC.first; k < BASIC.end; ++k)
      items << static_cast<double>(at.slot[static_cast<size_t>(k)].value);
    // Each ATOM record ends with N_t and MagType and is followed by a SIGM record with the five
    // sigmas.
    items << static_cast<long long>(at.N_t);
    items << static_cast<long long>(at.MagType);
    w.rpa_format("(A,A4,5F10.5,2I3)", items);
    items = Row();
    items << std::string("SIGM     ");
    for (int k = BASIC.first; k < BASIC.end; ++k)
      items << ctx.sigma(at.slot[static_cast<size_t>(k)]);
    w.rpa_format("(A,5F10.5)", items);
  }
}

std::vector<std::string> phase_banner(const Phase& ph, int n) {
  const std::string dashes(87, '-');
  return {dashes, " => Phase " + text::fmt_i(n, 2) + " Name: " + text::pad(ph.PhaseName, 70),
          dashes};
}

}  // namespace

// When limits is not null, the out-of-limits warnings go to the output while printing and to the
// summary at the last cycle.
void write_results(PassContext& ctx, const LimitState* limits) {
  Writer w{ctx};
  const JobRecords& job = ctx.job;
  const RunSettings& s = ctx.s;
  const int nph = std::clamp(s.Nph, 0, NPHT);
  const ReliabilityFactors& all = job.reliability.sets.all;
  if (ctx.print) {
    w.out(std::string(120, '+'));
    w.out(" => CYCLE No.: " + text::fmt_i(ctx.cycle, 4));
    for (int n = 1; n <= nph; ++n) {
      const Phase& ph = job.phases[static_cast<size_t>(n)];
      w.out(phase_banner(ph, n));
      if (has_atoms(ph)) {
        list_atoms(w, ph);
        if (anisotropic(job, ph)) list_betas(w, ph);
        // Ellipsoids are listed only at the last cycle.
        if (ctx.last && anisotropic(job, ph)) list_ellipsoids(w, ph);
      }
      // Restraint listings use the all-points set, with its Residual as S2 and its Chi2.
      if (ph.Dis > 0)
        w.out(restraint_lines(job.results.distance[static_cast<size_t>(n)], false, all.Residual,
                              all.Chi2));
      if (has_atoms(ph) && is_magnetic_job(ph.Jbt)) list_moments(w, ph);
      if (ph.Mom > 0)
        w.out(restraint_lines(job.results.moment[static_cast<size_t>(n)], true, all.Residual,
                              all.Chi2));
      list_profile(w, ph, n);
    }
    // Global parameters are listed only when Cry is 0.
    if (s.Cry == 0) list_globals(w);
  }
  if (limits) {
    const std::vector<std::string> warn = out_of_limits_lines(*limits, job.limits, ctx.names);
    if (ctx.print) w.out(warn);
    if (ctx.last) w.sum(warn);
  }
  // Everything below is summary output, written only at the last cycle.
  if (!ctx.last) return;
  w.sum(" ==> RESULTS OF REFINEMENT:");
  w.sum(" => No. of fitted parameters: " + text::fmt_i(ctx.ne.NPAR, 4));
  for (int n = 1; n <= nph; ++n) {
    const Phase& ph = job.phases[static_cast<size_t>(n)];
    w.sum(phase_banner(ph, n));
    if (has_atoms(ph)) {
      summary_atoms(w, ph);
      if (anisotropic(job, ph)) summary_betas(w, ph);
    }
    // rpa_phase runs before summary_moments, so a phase's PHAS and ATOM records come before its
    // moment records in the RPA file.
    if (s.Rpa > 0) rpa_phase(w, ph, n);
    if (has_atoms(ph) && is_magnetic_job(ph.Jbt)) summary_moments(w, ph);
    summary_profile(w, ph, n);
  }
}

}  // namespace kestovar
