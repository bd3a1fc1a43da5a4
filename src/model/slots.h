// The names of the parameter slots: the global slots of the pattern (RunSettings::Global), the
// slots of a phase (Phase::slot) and of an atom (AtomSite::slot), all 1-based, and the table of
// what each atom slot holds in the atom layout of each job of a phase. Outside the thin readers
// and writers of the control file, code names a slot through these constants, never by its
// number. A range is given as its first slot and its count.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "base/capacities.h"

namespace kestovar {

// The slots of the global parameters of the pattern.
namespace global_slot {
inline constexpr int ZERO = 1;        // zero shift
inline constexpr int B0 = 2;          // background polynomial B0..B5 in slots 2..7
inline constexpr int SHIFT1 = 8;      // Sycos; time of flight Dtt1; energy StE1
inline constexpr int SHIFT2 = 9;      // Sysin; time of flight Dtt2; energy StE2
inline constexpr int AMPLITUDE = 10;  // Debye-like amplitudes A1..A6 in slots 10..15
inline constexpr int DISTANCE = 16;   // Debye-like distances R1..R6 in slots 16..21
// The scale, additive term, abscissa scale and abscissa shift of a background read from a file.
inline constexpr int FILE_SCALE = 22, FILE_ADD = 23, FILE_XSCALE = 24, FILE_XSHIFT = 25;
inline constexpr int LAMBDA = 26;  // refined wavelength; other data: the detector value 2sinTh
inline constexpr int P0 = 27, CP = 28, TAU = 29;  // microabsorption
inline constexpr int B6 = 30;                     // background polynomial B6..B11 in slots 30..35
inline constexpr int BACKGROUND_BLOCK = 6;        // B0..B5, B6..B11, A1..A6, R1..R6: six each
// Time of flight: the coefficient of a position term in 1/d (0 unless the global line gives it).
inline constexpr int DTT_INV = 36;
}  // namespace global_slot

// The slots of a phase. Time-of-flight data keep other quantities in several of them (the
// second name); a phase whose observations are integrated intensities (|Irf| 4) keeps scale
// factors, extinction and spare parameters in some (the INTEGRATED_ names).
namespace phase_slot {
inline constexpr int SCALE = 1;
inline constexpr int BOV = 2;                       // overall temperature factor
inline constexpr int U = 3, V = 4, W = 5;           // Caglioti terms (split profile: left side)
inline constexpr int SIG2 = 3, SIG1 = 4, SIG0 = 5;  // time of flight: Sig-2, Sig-1, Sig-0
// The cell a, b, c, alpha, beta, gamma as read; once the cell line is read, the reciprocal
// metric A..F (A, B, C the squared reciprocal lengths, D, E, F twice the products of the
// reciprocal lengths with the cosines of the reciprocal angles), which the cell codewords
// refine.
inline constexpr int METRIC_FIRST = 6, METRIC_COUNT = 6;
inline constexpr int METRIC_A = 6, METRIC_B = 7, METRIC_C = 8;
inline constexpr int METRIC_D = 9, METRIC_E = 10, METRIC_F = 11;
inline constexpr int PREF1 = 12, PREF2 = 13;  // preferred orientation
inline constexpr int ASY1 = 14;               // time of flight: alph0
inline constexpr int ALPH0 = 14;
inline constexpr int X = 15, Y = 16;  // time of flight: Xt, Yt
inline constexpr int XT = 15, YT = 16;
inline constexpr int SHAPE1 = 17;  // eta or m of the profile; time of flight: Extinc
inline constexpr int EXTINC = 17;
// Str1, Str2, Str3, the five further strain parameters of the strain models above 8 (slots
// 21-25), or the ten generalized strain parameters (Str 1 or above 2).
inline constexpr int STRAIN_FIRST = 18, STRAIN_COUNT = 10;
inline constexpr int STR1 = 18, STR2 = 19, STR3 = 20;
inline constexpr int STRAIN_MODEL_FIRST = 21, STRAIN_MODEL_COUNT = 5;
inline constexpr int GAUSIZ = 28;  // time of flight: Z1
inline constexpr int Z1 = 28;
// LorSiz and the five further generalized size parameters (Str above 1).
inline constexpr int SIZE_FIRST = 29, SIZE_COUNT = 6;
inline constexpr int LORSIZ = 29;  // time of flight: Z0
inline constexpr int Z0 = 29;
inline constexpr int ASY2 = 35, ASY3 = 36, ASY4 = 37;  // time of flight: beta0, alph1, beta1
inline constexpr int BETA0 = 35, ALPH1 = 36, BETA1 = 37;
inline constexpr int ASYP = 38, SHIFT1 = 39, SHIFT2 = 40;  // hkl-dependent asymmetry and shift
inline constexpr int SHP1 = 41, SHP2 = 42;  // further shape parameters; time of flight: absorption
inline constexpr int U2 = 43, V2 = 44, W2 = 45;  // Caglioti terms of the second wavelength
// The right side of the split pseudo-Voigt; time of flight: Gam-2, Gam-1, Gam-0, LStr, LSiz.
inline constexpr int UR = 46, VR = 47, WR = 48, ETAR0 = 49, XR = 50;
inline constexpr int GAM2 = 46, GAM1 = 47, GAM0 = 48, LSTR = 49, LSIZ = 50;
inline constexpr int RIGHT_FIRST = 46, RIGHT_COUNT = 5;
// Spherical-harmonics coefficients of the anisotropic size models 15 and 16.
inline constexpr int HARMONIC_FIRST = 51, HARMONIC_COUNT = 9;
// The user's further parameter j (1..Furth) is in slot Phase::FurtherBase + j; this is the
// default base.
inline constexpr int FURTHER_BASE = 59;

// Integrated intensities (|Irf| 4): six scale factors Sc1..Sc6, seven extinction parameters
// Ext1..Ext7 and five spare parameters.
inline constexpr std::array<int, 6> INTEGRATED_SCALES = {1, 2, 3, 4, 5, 12};
inline constexpr int EXTINCTION_FIRST = 13, EXTINCTION_COUNT = 7;
inline constexpr int SPARE_FIRST = 35, SPARE_COUNT = 5;
}  // namespace phase_slot

// The slots of an atom; which of them an atom uses depends on the job of its phase (the table
// below).
namespace atom_slot {
inline constexpr int X = 1, Y = 2, Z = 3, BISO = 4, OCC = 5;
inline constexpr int POSITION_FIRST = 1;  // X, Y, Z
inline constexpr int BASIC_COUNT = 5;     // X, Y, Z, Biso, Occ
// Magnetic jobs: the real and imaginary parts of the moment, Rx Ry Rz and Ix Iy Iz (spherical
// components: Rm Rphi Rtheta and Im Iphi Itheta), and the magnetic phase of a crystal and
// magnetic phase (the other magnetic jobs keep it in AtomSite::MagPh).
inline constexpr int REAL_FIRST = 6, IMAG_FIRST = 9;
inline constexpr int RX = 6, RY = 7, RZ = 8, IX = 9, IY = 10, IZ = 11;
inline constexpr int RM = 6, RPHI = 7, RTHETA = 8, IM = 9, IPHI = 10, ITHETA = 11;
inline constexpr int MAGPH = 12;
// beta11, beta22, beta33, beta12, beta13, beta23; the magnetic jobs 1 and 5 have the first
// three.
inline constexpr int BETA_FIRST = 13, BETA_COUNT = 6, MAGNETIC_BETA_COUNT = 3;
// Form-factor parameters of an extended object (crystal structures).
inline constexpr int FORM_FIRST = 19, FORM_COUNT = 14;
// The conical model (job 5): moment, cone half-angle and magnetic phase of the atom, then the
// cone axis; slots 6-15 move with the moments.
inline constexpr int CONE_MOMENT = 6, CONE_ANGLE = 7, CONE_PHASE = 8;
inline constexpr int AXIS_PHI = 9, AXIS_THETA = 10;
inline constexpr int CONE_LAST = 15;
// The user model (job 4): P1..P16 in slots 1..16 (P16 without a codeword); a rigid group has
// its centre in 1-3, its orientation angles in 6-8 and the internal coordinates in 9-11.
inline constexpr int USER_COUNT = 16;
inline constexpr int ROTATION_FIRST = 6, INTERNAL_FIRST = 9;
}  // namespace atom_slot

// The atom layouts of the phase section, by the job of the phase.
enum class AtomLayout : std::uint8_t {
  Crystal,                   // 0 and the jobs without a model of their own
  Magnetic,                  // 1: Cartesian moment components
  MagneticSpherical,         // -1: spherical moment components
  Conical,                   // 5 and -5
  CrystalMagnetic,           // 10
  CrystalMagneticSpherical,  // -10
  UserModel,                 // 4 and -4
};

constexpr AtomLayout atom_layout(int Jbt) {
  switch (Jbt) {
    case 1:
      return AtomLayout::Magnetic;
    case -1:
      return AtomLayout::MagneticSpherical;
    case 5:
    case -5:
      return AtomLayout::Conical;
    case 10:
      return AtomLayout::CrystalMagnetic;
    case -10:
      return AtomLayout::CrystalMagneticSpherical;
    case 4:
    case -4:
      return AtomLayout::UserModel;
    default:
      return AtomLayout::Crystal;
  }
}

// The atom quantity a slot holds. X..Internal3 run in the order of the structure-factor
// derivatives of an atom; FormFactor is parameter (slot - atom_slot::FORM_FIRST) of an object.
enum class AtomQuantity : std::uint8_t {
  None,
  X,
  Y,
  Z,
  Biso,
  Occ,
  Beta11,
  Beta22,
  Beta33,
  Beta12,
  Beta13,
  Beta23,
  R1,  // Rx or Rm
  R2,  // Ry or Rphi
  R3,  // Rz or Rtheta
  I1,  // Ix or Im
  I2,  // Iy or Iphi
  I3,  // Iz or Itheta
  MagPh,
  ConeMoment,
  ConeAngle,
  ConePhase,
  AxisPhi,
  AxisTheta,
  Rot1,
  Rot2,
  Rot3,
  Internal1,
  Internal2,
  Internal3,
  FormFactor,
};

// How the shift of a refined atom slot is relaxed: with the atom factor R_at (coordinates,
// thermal factor, occupancy and, in the user model, P1-P8; Moment: the moment parameters),
// with the factor R_an (Anisotropic: the betas and, in the user model, P9-P15; FormFactor), or
// not at all (None: the slot carries no codeword in this layout).
enum class AtomSlotGroup : std::uint8_t { None, Atom, Moment, Anisotropic, FormFactor };

// What one slot holds in one layout: the quantity, its group and the label that names it in
// the listings and the names of the refined parameters.
struct AtomSlotUse {
  AtomQuantity quantity = AtomQuantity::None;
  AtomSlotGroup group = AtomSlotGroup::None;
  const char* label = "";
};

using AtomSlotTable = std::array<AtomSlotUse, NAT_P + 1>;

namespace detail {

inline constexpr const char* P_LABEL[NAT_P + 1] = {
    "",    "P1",  "P2",  "P3",  "P4",  "P5",  "P6",  "P7",  "P8",  "P9",  "P10",
    "P11", "P12", "P13", "P14", "P15", "P16", "P17", "P18", "P19", "P20", "P21",
    "P22", "P23", "P24", "P25", "P26", "P27", "P28", "P29", "P30", "P31", "P32"};
inline constexpr const char* FF_LABEL[atom_slot::FORM_COUNT] = {
    "FF1", "FF2", "FF3",  "FF4",  "FF5",  "FF6",  "FF7",
    "FF8", "FF9", "FF10", "FF11", "FF12", "FF13", "FF14"};
inline constexpr const char* BETA_LABEL[atom_slot::BETA_COUNT] = {"beta11", "beta22", "beta33",
                                                                  "beta12", "beta13", "beta23"};

constexpr AtomQuantity nth(AtomQuantity first, int k) {
  return static_cast<AtomQuantity>(static_cast<int>(first) + k);
}

constexpr AtomSlotTable make_atom_slot_table(AtomLayout layout) {
  namespace a = atom_slot;
  using Q = AtomQuantity;
  using G = AtomSlotGroup;
  AtomSlotTable t{};
  for (int k = 1; k <= NAT_P; ++k) t[static_cast<size_t>(k)] = {Q::None, G::None, P_LABEL[k]};
  const char* const basic[a::BASIC_COUNT] = {"X", "Y", "Z", "Biso", "Occ"};
  for (int k = 0; k < a::BASIC_COUNT; ++k)
    t[static_cast<size_t>(a::X + k)] = {
        nth(Q::X, k), G::Atom, layout == AtomLayout::UserModel ? P_LABEL[a::X + k] : basic[k]};
  auto betas = [&](int count) {
    for (int k = 0; k < count; ++k)
      t[static_cast<size_t>(a::BETA_FIRST + k)] = {nth(Q::Beta11, k), G::Anisotropic,
                                                   BETA_LABEL[k]};
  };
  // The form-factor slots keep their names in every layout but the user model; only crystal
  // structures read them.
  auto form_factors = [&](bool read) {
    for (int k = 0; k < a::FORM_COUNT; ++k)
      t[static_cast<size_t>(a::FORM_FIRST + k)] = {read ? Q::FormFactor : Q::None,
                                                   read ? G::FormFactor : G::None, FF_LABEL[k]};
  };
  auto moments = [&](bool spherical) {
    const char* const cart[6] = {"Rx", "Ry", "Rz", "Ix", "Iy", "Iz"};
    const char* const sph[6] = {"Rm", "Rphi", "Rtheta", "Im", "Iphi", "Itheta"};
    for (int k = 0; k < 6; ++k)
      t[static_cast<size_t>(a::REAL_FIRST + k)] = {nth(Q::R1, k), G::Moment,
                                                   spherical ? sph[k] : cart[k]};
  };
  switch (layout) {
    case AtomLayout::Crystal:
      betas(a::BETA_COUNT);
      form_factors(true);
      break;
    case AtomLayout::Magnetic:
    case AtomLayout::MagneticSpherical:
      moments(layout == AtomLayout::MagneticSpherical);
      // The magnetic phase of these jobs is AtomSite::MagPh; its slot moves with the moments.
      t[a::MAGPH] = {Q::None, G::Moment, "MagPh"};
      betas(a::MAGNETIC_BETA_COUNT);
      form_factors(false);
      break;
    case AtomLayout::CrystalMagnetic:
    case AtomLayout::CrystalMagneticSpherical:
      moments(layout == AtomLayout::CrystalMagneticSpherical);
      t[a::MAGPH] = {Q::MagPh, G::Moment, "MagPh"};
      betas(a::BETA_COUNT);
      form_factors(false);
      break;
    case AtomLayout::Conical: {
      const Q cone[5] = {Q::ConeMoment, Q::ConeAngle, Q::ConePhase, Q::AxisPhi, Q::AxisTheta};
      for (int k = a::CONE_MOMENT; k <= a::CONE_LAST; ++k) {
        const int i = k - a::CONE_MOMENT;
        t[static_cast<size_t>(k)] = {i < 5 ? cone[i] : Q::None, G::Moment, P_LABEL[k]};
      }
      form_factors(false);
      break;
    }
    case AtomLayout::UserModel:
      for (int k = 0; k < 3; ++k) {
        t[static_cast<size_t>(a::ROTATION_FIRST + k)] = {nth(Q::Rot1, k), G::Atom,
                                                         P_LABEL[a::ROTATION_FIRST + k]};
        t[static_cast<size_t>(a::INTERNAL_FIRST + k)] = {nth(Q::Internal1, k), G::Anisotropic,
                                                         P_LABEL[a::INTERNAL_FIRST + k]};
      }
      // P12..P15 have codewords but no meaning for the structure factor.
      for (int k = a::INTERNAL_FIRST + 3; k < a::USER_COUNT; ++k)
        t[static_cast<size_t>(k)].group = G::Anisotropic;
      break;
  }
  return t;
}

inline constexpr std::array<AtomSlotTable, 7> ATOM_SLOT_TABLES = {
    make_atom_slot_table(AtomLayout::Crystal),
    make_atom_slot_table(AtomLayout::Magnetic),
    make_atom_slot_table(AtomLayout::MagneticSpherical),
    make_atom_slot_table(AtomLayout::Conical),
    make_atom_slot_table(AtomLayout::CrystalMagnetic),
    make_atom_slot_table(AtomLayout::CrystalMagneticSpherical),
    make_atom_slot_table(AtomLayout::UserModel)};

}  // namespace detail

// The slots 0..NAT_P of an atom in `layout` (slot 0 is unused).
constexpr const AtomSlotTable& atom_slot_table(AtomLayout layout) {
  return detail::ATOM_SLOT_TABLES[static_cast<size_t>(layout)];
}

// What slot `slot` (1..NAT_P) of an atom of a phase with job `Jbt` holds.
constexpr const AtomSlotUse& atom_slot_use(int Jbt, int slot) {
  return atom_slot_table(atom_layout(Jbt))[static_cast<size_t>(slot)];
}

}  // namespace kestovar
