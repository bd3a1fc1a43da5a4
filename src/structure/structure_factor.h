// Structure factors of one reflection and their derivatives with respect to the model values
// of every atom: the nuclear (or X-ray) structure factor summed over the reduced operator
// list, the magnetic interaction vector of ordered moments, the conical magnetic model, and
// atoms of rigid groups placed from a centre, three angles and internal coordinates.
//
// This is the pure core: it works on small const structs (a phase's symmetry and cell, the
// model values of its atoms, one reflection) and never reads the model store. The thin
// readers that fill these structs from the store's slots are in structure/structure_model.h.
//
// Derivatives are formed per atom and per model value (AtomParam); they are added into the
// AtomGradient of each atom, so that the nuclear and magnetic parts of one reflection can be
// summed. Each phase angle gets one cosine and one sine, used for |F|^2 and every derivative.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "base/capacities.h"
#include "symmetry/space_group.h"
#include "tables/species.h"

namespace kestovar {

// Model values of an atom whose derivatives the calculation forms.
enum AtomParam : int {
  AP_X,  // fractional coordinates (for a rigid-group atom: the centre of its group)
  AP_Y,
  AP_Z,
  AP_BISO,
  AP_OCC,
  AP_B11,  // anisotropic coefficients beta11, beta22, beta33, beta12, beta13, beta23
  AP_B22,
  AP_B33,
  AP_B12,
  AP_B13,
  AP_B23,
  AP_R1,  // real part of the moment: Rx Ry Rz, or Rm Rphi Rtheta (spherical)
  AP_R2,
  AP_R3,
  AP_I1,  // imaginary part: Ix Iy Iz, or Im Iphi Itheta
  AP_I2,
  AP_I3,
  AP_MAGPH,        // magnetic phase (turns)
  AP_CONE_MOMENT,  // conical model: moment (Bohr magnetons)
  AP_CONE_ANGLE,   // half-angle of the cone (degrees)
  AP_CONE_PHASE,   // magnetic phase of the atom (turns)
  AP_AXIS_PHI,     // cone axis, first atom only (degrees)
  AP_AXIS_THETA,   //
  AP_ROT1,         // rigid group: three orientation angles (degrees)
  AP_ROT2,         //
  AP_ROT3,         //
  AP_U1,           // rigid group: internal Cartesian coordinates of the atom (angstrom)
  AP_U2,           //
  AP_U3,           //
  AP_OBJECT,       // first of the object form-factor parameters
  AP_COUNT = AP_OBJECT + 14
};

inline constexpr int N_OBJECT_PARAMS = 14;

// Magnetic scattering length of one Bohr magneton (10^-12 cm).
inline constexpr float MAGNETIC_LENGTH = 0.2696f;

// ---------------------------------------------------------------------------------------
// Inputs.

// One operator of the reduced list: rotation (row-major, x' = R x) and translation.
struct OperatorModel {
  std::array<float, 9> R{};
  Vec3 t{};
};

// One magnetic matrix of an operator: the matrix acting on the moment and its phase (turns).
struct MagneticMatrixModel {
  std::array<float, 9> M{};
  float phase = 0.0f;
};

// The direct cell with what the magnetic and rigid-group calculations need. The Cartesian
// frame has x along a, y in the a-b plane and z perpendicular to it.
struct CellModel {
  std::array<float, 3> abc{1.0f, 1.0f, 1.0f};
  std::array<float, 3> cosines{};  // cos(alpha), cos(beta), cos(gamma)
  float sin_gamma = 1.0f;
  std::array<float, 9> to_fractional{1, 0, 0, 0, 1, 0, 0, 0, 1};  // Cartesian -> fractional
};
CellModel cell_model(const std::array<float, 6>& cell);  // a, b, c, alpha, beta, gamma

// How the magnetic sums over the stored operators are combined.
//  Acentric: F = sum over j of e^(i phi_j) M_j m (every operator stored).
//  Centric: only the real part is kept, the inversion-related half being implied: with it the
//    sum doubles its real part, and the phase's intensity factor, (Cen x centring)^2, supplies
//    that doubling as it does for the nuclear part (so the moments are not halved).
//  InversionReversed: a centrosymmetric group whose inversion carries time reversal; the
//    implied half contributes -e^(-i phi_j) M_j m, so that F = i sum of sin(phi_j) M_j m.
enum class MagneticTreatment { Acentric, Centric, InversionReversed };

struct PhaseModel {
  int Jbt = 0;
  bool centro = false;  // Cen 2: B and B'' stay 0
  int nop = 1;
  std::array<OperatorModel, NEQV + 1> op{};  // 1..nop
  int mag_mat = 0;
  std::array<std::array<MagneticMatrixModel, NMAGM + 1>, NEQV + 1> mag{};  // [op][set]
  MagneticTreatment treatment = MagneticTreatment::Centric;
  CellModel cell;
  int Hel = 0;                                   // 1: moments given as Fourier coefficients
  int nvk = 0;                                   // propagation vectors, -k included when augmented
  bool kvec_augmented = false;                   // vectors nvk/2+1..nvk are the opposites
  std::array<bool, NEQV + 1> kvec_equivalent{};  // k equivalent to -k: no factor 1/2
  const SpeciesList* species = nullptr;
  bool friedel_unaveraged = false;  // X-ray single-crystal intensities: no Friedel average
  bool partials = false;            // fixed partial structure factors are added to A and B
};

// Model values of one atom. Angles are degrees, phases turns.
struct AtomModel {
  Vec3 x{};
  float Biso = 0.0f, Occ = 0.0f;
  bool aniso = false;  // the betas enter (some beta is not 0 or is refined)
  std::array<float, 6> beta{};
  int species = 0;                // species of the nuclear or X-ray part; negative: object
  int first_op = 0, last_op = 0;  // In and Fin (0: all operators)
  // Magnetic part.
  bool magnetic = false;  // carries a moment
  int mag_species = 0;    // species of the magnetic form factor
  int mag_set = 1;        // which magnetic matrix of each operator acts on the moment
  int vek = 0;            // propagation vector of the moment (negative: also its opposite)
  Vec3 R{}, I{};          // components along the cell axes, or modulus, phi, theta (spherical)
  float MagPh = 0.0f;
  // Conical model: moment, cone half-angle, phase; cone axis (first atom).
  float cone_moment = 0.0f, cone_angle = 0.0f, cone_phase = 0.0f;
  float axis_phi = 0.0f, axis_theta = 0.0f;
  std::array<float, N_OBJECT_PARAMS> object{};  // form-factor parameters of an object
};

// One reflection as the structure factor needs it.
struct ReflectionPoint {
  Vec3 h{};                          // indices plus the propagation vector
  std::array<int, 3> H{};            // integer indices
  float s2 = 0.0f;                   // (sin(theta)/lambda)^2 = Q/4
  int ivk = 0;                       // propagation vector, 0 for a nuclear reflection
  float Apart = 0.0f, Bpart = 0.0f;  // fixed partial structure factor
};

// ---------------------------------------------------------------------------------------
// Outputs.

struct AtomGradient {
  std::array<float, AP_COUNT> d{};
};

// Per-atom sums kept between the two passes of a calculation (internal).
struct NuclearSums {
  float A0 = 0, B0 = 0;             // sums of cos and sin (times T_aniso), before the weight w
  std::array<float, 3> SA{}, SB{};  // sums of h'_m sin and h'_m cos
  std::array<float, 6> TA{}, TB{};  // sums of the beta products times cos and sin
  float w = 1.0f;                   // object weight
  std::array<float, N_OBJECT_PARAMS> dw{};  // its derivatives
  float g1 = 0, g1pp = 0;                   // f T_iso and f'' T_iso (unit occupancy)
};
struct MagneticSums {
  Vec3 Fr{}, Fi{};                  // sum of the operator terms, before W
  std::array<Vec3, 3> Pr{}, Pi{};   // h'_m times d(term)/d(phi)
  Vec3 Phr{}, Phi{};                // d(term)/d(phi)
  std::array<Vec3, 6> Br{}, Bi{};   // beta products times the terms
  std::array<float, 9> C{}, S{};    // sums of cos and sin times M_j
  std::array<float, 9> jr{}, ji{};  // d(cell-axis moment)/d(given values)
  float W1 = 0;                     // p f_m T_iso (unit occupancy)
  float sk = -1.0f;
  bool selected = false;
};
struct ConicalSums {
  float c = 0, s = 0;  // cos and sin of the atom's phase
  float g0 = 0;        // 0.2696 f_m T_iso (unit occupancy and moment)
};

// The derivatives of |F|^2 per atom, with the scratch of the calculation. Sized once by
// reset(); a calculation adds into `atom`, so several parts of one reflection may share it.
struct StructureDerivatives {
  std::vector<AtomGradient> atom;
  std::vector<NuclearSums> nuclear;
  std::vector<MagneticSums> magnetic;
  std::vector<ConicalSums> conical;
  // Sizes every array for `natoms` atoms (allocating only when it grows) and clears the
  // gradients.
  void reset(size_t natoms);
};

struct NuclearResult {
  float Fsq = 0.0f;                      // |F|^2
  float A = 0, B = 0, App = 0, Bpp = 0;  // A, B, A'', B'' (partial structure factor included)
  float ReF = 0.0f, ImF = 0.0f;          // A - B'' and B + A''
};

// ---------------------------------------------------------------------------------------
// Scattering factors at s^2.

// f of a nuclear or X-ray species: f' + c + sum of a_i exp(-b_i s^2), or a user table
// interpolated linearly at sin(theta)/lambda plus f'; f'' in *fpp.
float scattering_factor(const Species& sp, float s2, float* fpp);
// Magnetic form factor A exp(-a s^2) + B exp(-b s^2) + C exp(-c s^2) + D, or a user table.
float magnetic_form_factor(const Species& sp, float s2);
// Weight of an object species (number 1..10) at s^2 and its derivatives with respect to the
// object parameters. Only the sphere (number 1) is modelled: a homogeneous sphere of radius
// object[0] (angstrom), w = 3 (sin x - x cos x) / x^3 with x = 4 pi sqrt(s^2) R; w = 1 for a
// radius of 0.
float object_weight(int object, const std::array<float, N_OBJECT_PARAMS>& p, float s2,
                    std::array<float, N_OBJECT_PARAMS>* dw);
bool object_supported(int object);

// ---------------------------------------------------------------------------------------
// Structure factors.

// The operators over which an atom is summed: the identity first when In is above 1, then In
// to Fin; all when either is 0. Fills list[0..n-1], returns n.
int atom_operators(const AtomModel& atom, int nop, std::array<int, NEQV + 1>& list);

// Nuclear (or X-ray) |F|^2 of one reflection summed over the reduced operators; with `d` the
// derivatives with respect to every atom's values are added into d->atom (d sized by reset).
NuclearResult nuclear_fsq(const PhaseModel& phase, std::span<const AtomModel> atoms,
                          const ReflectionPoint& r, StructureDerivatives* d);

// The nuclear |F|^2 of one reflection at two values of s^2 (the slope of |F|^2 with the cell),
// each the value nuclear_fsq gives there: the sums over the operators, which do not depend on
// s^2, are formed once.
std::array<float, 2> nuclear_fsq_pair(const PhaseModel& phase, std::span<const AtomModel> atoms,
                                      const ReflectionPoint& r, float s2a, float s2b);

// The sign sk of a reflection's propagation vector: -1 for k, +1 for -k (second half of an
// augmented list).
float vector_sign(const PhaseModel& phase, int ivk);
// The factor of the moments: 1/2 for satellites of a vector not equivalent to its opposite,
// or when the moments are Fourier coefficients (Hel 1); 1 otherwise.
float moment_factor(const PhaseModel& phase, int ivk);
// True when the atom's moment contributes to reflections of vector ivk.
bool atom_selected(const PhaseModel& phase, const AtomModel& atom, int ivk);
// Moment components along the cell axes of spherical values (modulus, phi, theta in
// degrees), with the Jacobian d(component i)/d(value k) at jac[3 i + k].
Vec3 spherical_moment(const CellModel& cell, const Vec3& v, std::array<float, 9>* jac);

// |F_M,perp|^2 of one reflection; derivatives added into d->atom.
float magnetic_fsq(const PhaseModel& phase, std::span<const AtomModel> atoms,
                   const ReflectionPoint& r, StructureDerivatives* d);

// |F|^2 of the conical model; derivatives added into d->atom (axis angles at atom 0).
float conical_fsq(const PhaseModel& phase, std::span<const AtomModel> atoms,
                  const ReflectionPoint& r, StructureDerivatives* d);

// |F|^2 of one reflection of a phase of job type `Jbt` (nuclear and magnetic parts, chosen as
// structure_factor of structure/structure_model.h chooses them) from the atoms as they are, without
// derivatives; 0 for the job types without a structure (2 and 3). Atoms of a user structural model
// (Jbt 4) must already be placed (place_rigid_atom). Allocates nothing.
float model_fsq(int Jbt, const PhaseModel& phase, std::span<const AtomModel> atoms,
                const ReflectionPoint& r);

// ---------------------------------------------------------------------------------------
// Rigid groups: an atom at x = centre + F R u, with F the Cartesian-to-fractional matrix of
// the cell, R = Rz(angle1) Ry(angle2) Rz(angle3) and u the atom's internal coordinates.

struct RigidAtomValues {
  Vec3 centre{};
  Vec3 angles{};    // degrees
  Vec3 internal{};  // angstrom
};
// d x_m / d angle_k (per degree) at [3 m + k], d x_m / d u_k at [3 m + k].
struct RigidJacobian {
  std::array<float, 9> d_angles{}, d_internal{};
};
Vec3 place_rigid_atom(const CellModel& cell, const RigidAtomValues& v, RigidJacobian* jac);
// Turns the coordinate derivatives of an atom placed by place_rigid_atom into those of its
// angles and internal coordinates; the coordinate entries stay (they are those of the centre).
void chain_rigid_derivatives(const RigidJacobian& jac, AtomGradient& g);

// ---------------------------------------------------------------------------------------
// Phase angle and extinction.

// Phase angle (radians, 0..2 pi) of F = ReF + i ImF; 0 or pi for a centrosymmetric phase.
float phase_angle(float ReF, float ImF, bool centro);

// Extinction of single-crystal integrated intensities: x = 0.001 |F|^2 lambda^3 / sin(2 theta),
// y = 1/sqrt(1 + Ext x).
struct ExtinctionFactor {
  float y = 1.0f;
  float dy_dext = 0.0f;  // d y / d Ext
  float dy_dfsq = 0.0f;  // d y / d |F|^2
};
ExtinctionFactor extinction_factor(float fsq, float lambda, float s2, float ext);

}  // namespace kestovar
