// Peak-shape functions of the two-theta and energy profiles: Gaussian, the Lorentzian family,
// pseudo-Voigt (plain, tripled, split, and the Thompson-Cox-Hastings combination of a
// Gaussian and a Lorentzian width), Pearson VII and the numerical profile of a shape file.
// Every function returns its value per unit of abscissa and the logarithmic derivatives that
// the point calculation needs; nothing allocates, prints or keeps state.
#pragma once

#include <cmath>

namespace kestovar {

struct Report;
struct RunSettings;

// Profile codes: the control-file Npr plus 1.
enum ProfileCode : int {
  PROFILE_GAUSSIAN = 1,
  PROFILE_LORENTZIAN = 2,
  PROFILE_MOD_LORENTZIAN = 3,    // power 2
  PROFILE_INTER_LORENTZIAN = 4,  // power 1.5
  PROFILE_TRIPLED_PV = 5,
  PROFILE_PSEUDO_VOIGT = 6,
  PROFILE_PEARSON7 = 7,
  PROFILE_TCH = 8,
  PROFILE_NUMERICAL = 9,
  PROFILE_TOF1 = 10,
  PROFILE_TOF2 = 11,
  PROFILE_SPLIT_PV = 12,
  PROFILE_AXIAL_PV = 13,
};

// 2 sqrt(ln 2 / pi), 2/pi and 4 ln 2: the unit-area Gaussian and Lorentzian of unit width.
inline constexpr float GAUSS_NORM = 0.9394373f;
inline constexpr float LORENTZ_NORM = 0.6366197f;
inline constexpr float GAUSS_EXP = 2.772589f;

// exp(-4 ln 2 X), the Gaussian of unit width at X = (Delta/H)^2 without its norm; 0 from X = 30
// on (below 1e-36), before the single-precision exponential reaches subnormal numbers.
inline float gauss_exp(float X) {
  return X < 30.0f ? std::exp(-GAUSS_EXP * X) : 0.0f;
}

// The pseudo-Voigt of unit width at X = (Delta/H)^2.
inline float pv_value(float eta, float X) {
  const float g = gauss_exp(X);
  return (1.0f - eta) * GAUSS_NORM * g + eta * LORENTZ_NORM / (1.0f + 4.0f * X);
}
// -d pv_value / dX.
inline float pv_slope(float eta, float X) {
  const float g = gauss_exp(X);
  const float l = 1.0f / (1.0f + 4.0f * X);
  return (1.0f - eta) * 2.604673f * g + eta * 2.546479f * l * l;
}
// d pv_value / d eta.
inline float pv_eta_slope(float X) {
  const float g = gauss_exp(X);
  return LORENTZ_NORM / (1.0f + 4.0f * X) - GAUSS_NORM * g;
}

// The point-reflection context of one evaluation (the current reflection).
struct PeakArgs {
  float delta = 0;  // abscissa of the point minus the corrected position of the reflection
  float H = 0;      // full width at half maximum (split pseudo-Voigt: the left width)
  float eta = 0;    // mixing parameter, or the Pearson VII exponent m
  float HR = 0;     // split pseudo-Voigt: right width
  float etaR = 0;   // split pseudo-Voigt: right eta
  float T = 0;      // corrected Bragg position (numerical profile, axial divergence)
  // Tripled pseudo-Voigt: weights of the low-angle and high-angle side peaks and their
  // distance from the central peak (abscissa units).
  float w1 = 0, w2 = 0, side = 0;
  // Axial divergence: S_L, D_L and whether the reflection lies in the asymmetry range.
  float SL = 0, DL = 0;
  bool axial = false;
};

// One evaluation. Derivatives are logarithmic: d(ln Omega)/dp, or p d(ln Omega)/dp for the
// widths; fields that do not apply to a function stay 0.
struct ProfileValue {
  float omega = 0;    // value per unit of abscissa
  float der = 0;      // -d(ln Omega)/dX with X = (Delta/H)^2 (the symmetric functions' slope)
  float dpos = 0;     // d(ln Omega)/d(position), the position being the peak centre
  float dH = 0;       // H d(ln Omega)/dH (split: left width)
  float dshape = 0;   // d(ln Omega)/d(eta), or d(ln Omega)/dm for Pearson VII
  float dHR = 0;      // split pseudo-Voigt: HR d(ln Omega)/dHR
  float dshapeR = 0;  // split pseudo-Voigt: d(ln Omega)/d(etaR)
  float dw1 = 0, dw2 = 0, dside = 0;  // tripled pseudo-Voigt: weights and side distance
  float dSL = 0, dDL = 0;             // axial divergence: S_L and D_L
  float dasy = 0;                     // five-term asymmetry: d(ln Omega)/d(Asy1)
};

// Thompson-Cox-Hastings combination (Thompson, Cox & Hastings, J. Appl. Cryst. 20 (1987) 79):
// the width H and mixing eta of the pseudo-Voigt that stands for the Voigt function of a
// Gaussian width HG and a Lorentzian width HL, with the derivatives of the chain.
struct TchMix {
  float H = 0;        // 0.01 when the fifth power is negative
  float q = 0;        // HL/H
  float eta = 0;      // floored at 1e-6
  float dH_dHG = 0;   // dH/dHG
  float dH_dHL = 0;   // dH/dHL
  float deta_dq = 0;  // d(eta)/dq (at q = 0 from the side of positive q)
};
TchMix tch_mix(float HG, float HL);

// Pearson VII constants of an exponent m: normalisation C(m), a(m) = 4 (2^(1/m) - 1),
// m a, d(ln C)/dm and (4 ln 2) 2^(1/m)/m. `valid` is false for m below 0.6.
struct PearsonConstants {
  float m = 0, C = 0, a = 0, ma = 0, dlnC_dm = 0, da_term = 0;
  bool valid = false;
};
// The constants from the interpolated table of Gamma(f)/Gamma(f - 1/2) on the grid
// f = 0.6, 0.62, ..., 1.62, with upward recurrences for larger m; d(ln C)/dm is the derivative of
// that interpolation.
PearsonConstants pearson7_constants(float m);
// As pearson7_constants; an exponent below 0.6 writes its value to the listing and stops
// the run.
PearsonConstants pearson7_setup(Report& report, float m);

// The numerical profile of the shape file, viewed in place (1-based, as in RunSettings).
struct NumericalProfile {
  int np = 0, nt = 0;        // abscissas (in units of the FWHM) and tabulated positions
  const float* x = nullptr;  // x[1..np]
  const float* t = nullptr;  // t[1..nt]
  const float* G = nullptr;  // G[i * stride + j]: value
  const float* D = nullptr;  // slope dG/dx
  int stride = 0;
};
NumericalProfile numerical_profile(const RunSettings& s);

// The functions one by one.
ProfileValue gaussian_profile(float delta, float H);
ProfileValue lorentzian_profile(float delta, float H);
ProfileValue mod_lorentzian_profile(float delta, float H);
ProfileValue inter_lorentzian_profile(float delta, float H);
ProfileValue pseudo_voigt_profile(float delta, float H, float eta);
ProfileValue pearson7_profile(float delta, float H, const PearsonConstants& c);
// S = w1 pV(Delta + d) + (1 - w1 - w2) pV(Delta) + w2 pV(Delta - d), Omega = S/H.
ProfileValue tripled_pv_profile(float delta, float H, float eta, float w1, float w2, float d);
// Left side (Delta <= 0) with H and eta, right side with HR and etaR, normalised together.
ProfileValue split_pv_profile(float delta, float H, float eta, float HR, float etaR);
ProfileValue numerical_profile_value(float delta, float H, float T, const NumericalProfile& t);

// The function of a profile code for codes 1 to 9, 12 and 13 (time-of-flight codes have
// tof_profile). An unknown code gives a zero value; check it once with check_profile_code.
ProfileValue profile_value(int code, const PeakArgs& a, const PearsonConstants& pearson,
                           const NumericalProfile& numerical);

// Stops with " Illegal profile function request" for a code outside 1..13.
void check_profile_code(Report& report, int code);

}  // namespace kestovar
