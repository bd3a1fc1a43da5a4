// Peak widths of a reflection: the Caglioti terms with isotropic size, the hkl-dependent
// strain (models by number, or the generalised strain of the cell spread), the hkl-dependent
// Lorentzian size (models by number, quadratic form, spherical harmonics), the hkl-dependent
// shift of the peak, and the full widths that the profile functions take.
#pragma once

#include <array>

#include "profile/phase_profile.h"
#include "profile/profile_functions.h"
#include "profile/tof_profile.h"

namespace kestovar {

struct Report;

// One reflection as the models see it.
struct BroadeningInput {
  int ih = 0, ik = 0, il = 0;  // stored indices
  float h = 0, k = 0, l = 0;   // indices plus the propagation vector of a satellite
  int ivk = 0;                 // propagation vector, 0 for a nuclear reflection
  float Q = 0;                 // 1/d^2 from the phase's metric
  float lambda = 0;            // wavelength of the reflection
  float shift_coeff = 0;       // coefficient of the reflection file (shift model 2)
};

// K, the squared width of a relative strain of 1e-3: 8 ln 2 (180/pi)^2 1e-6 for two-theta
// data, Dtt1^2 1e-6 for time of flight, 1e-6 Dtt1 for energy-dispersive data.
float strain_scale(int Uni, float Dtt1);

// E, the strain term added to U (multiplying tan^2 theta in HG^2), with dE[i] = dE/dStrain[i].
struct StrainTerm {
  float E = 0;
  std::array<float, 10> dE{};
};
StrainTerm strain_broadening(const PhaseProfile& p, const BroadeningInput& r, float K);

// The sensitivities dQ/da, dQ/db, dQ/dc (per angstrom) and dQ/d(beta) (per degree) of a
// reflection of a cell with the b axis unique, and for trigonal and hexagonal cells dQ/da,
// dQ/dc (the generalised strain spreads the cell by them).
struct CellSensitivity {
  float Qa = 0, Qb = 0, Qc = 0, Qbeta = 0;
};
CellSensitivity cell_sensitivity(const PhaseProfile& p, const BroadeningInput& r);

// F, the size term added to Y of the TCH function, with its derivatives with respect to
// Size[i] (LorSiz and the quadratic form) and Harmonic[i].
struct SizeTerm {
  float F = 0;
  std::array<float, 6> dSize{};
  std::array<float, 9> dHarmonic{};
};
SizeTerm size_broadening(const PhaseProfile& p, const BroadeningInput& r);

// The real spherical harmonics of the size models 15 (b unique, nine) and 16 (hexagonal
// setting, seven) for the direction of the reciprocal vector.
std::array<float, 9> size_harmonics(int model, const ReciprocalMetric& m, float h, float k,
                                    float l);

// s, the shift of the Bragg position (abscissa units), and ds/dShift1.
struct ShiftTerm {
  float s = 0;
  float dShift1 = 0;
};
ShiftTerm peak_shift(const PhaseProfile& p, const BroadeningInput& r);

// Stops with "  Too many reflections passed to STRAIN!" for a reflection number above IRS.
void check_broadening_reflection(Report& report, int reflection);

// cos^2 of the angle between the reciprocal vector h and the reciprocal-lattice direction
// `axis`, both measured with the metric; 0 when the axis or the vector has no length.
float cos2_to_axis(const ReciprocalMetric& m, float h, float k, float l,
                   const std::array<float, 3>& axis);

// ---------------------------------------------------------------------------------------
// Widths.

// The angular factors of one reflection: two-theta data t = tan(theta), sec2 = 1/cos^2,
// sec = 1/cos; energy-dispersive data t = the reflection energy, sec2 = sec = 1.
struct WidthInput {
  float t = 0, sec2 = 1, sec = 1;
  float E = 0, F = 0;            // strain and size terms
  float instrG = 0, instrL = 0;  // instrumental terms of the resolution file
  int wave = 1;                  // wavelength 1 or 2
  float position = 0;            // corrected position (split pseudo-Voigt: 90 degrees)
};

struct PeakWidths {
  bool ok = true;   // HG^2 positive
  bool okR = true;  // split pseudo-Voigt: HR^2 positive
  float HG2 = 0, HG = 0;
  float HL = 0;           // TCH Lorentzian width (raised to 1e-6)
  float H = 0;            // width of the profile (TCH: combined; others: HG)
  float HR2 = 0, HR = 0;  // split pseudo-Voigt right side
  TchMix tch;             // TCH: H, q, eta and the chain derivatives
};
PeakWidths peak_widths(const PhaseProfile& p, const WidthInput& w);

// Shape parameters of the profile at Bragg position Tk: eta = Shape1 + X Tk (pseudo-Voigt
// kinds), etaR = EtaR0 + Xr Tk (split), m = Shape1 + 100 X/Tk + 10000 Y/Tk^2 (Pearson VII),
// and the side peaks of the tripled pseudo-Voigt: w1 = X, w2 = SHP2 tan(theta) + Y and their
// distance SHP1 tan(theta) 57.29578.
struct PeakShape {
  float eta = 0, etaR = 0, m = 0;
  float w1 = 0, w2 = 0, side = 0;
};
PeakShape peak_shape(const PhaseProfile& p, float Tk, float tan_t);

// Time-of-flight widths at spacing d: Gaussian variance s2 = (Sig-2 + Z1) d^4 + (Sig-1 + E) d^2
// + Sig-0 and Lorentzian width gamma = (Gam-2 + F) d^2 + (Gam-1 + LStr) d + Gam-0, with their
// TCH combination.
struct TofWidths {
  bool ok_s2 = true, ok_gamma = true;
  float s2 = 0, gamma = 0;
  TofMix mix;
};
TofWidths tof_widths(const PhaseProfile& p, float d, float E, float F);

// The messages and stop of a squared width that is not positive at `position` (two-theta or
// energy data), and of the time-of-flight variance and Lorentzian width.
[[noreturn]] void stop_negative_width(Report& report, float position, int phase);
[[noreturn]] void stop_negative_tof_variance(Report& report, const PhaseProfile& p, float position);
[[noreturn]] void stop_negative_tof_gamma(Report& report, const PhaseProfile& p, float position);

}  // namespace kestovar
