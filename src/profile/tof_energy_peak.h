// The peaks of patterns whose abscissa is a time of flight (microseconds) or an energy (keV):
// the position of a reflection from its spacing d = 1/sqrt(Q) and the instrument constants,
// the time-of-flight exponential rise and decay, the slopes of the widths with d, and the value
// of a time-of-flight peak at a point with its logarithmic derivatives. Every derivative that
// the refinement needs is given beside its value.
//
// Time of flight:  Tk = Dtt1 d + s,    P = Tk + Zero + Dtt2 u^2 + DttInv/u, u = Tk/Dtt1
//                  (P ~ Dtt1 d + Dtt2 d^2 + DttInv/d)
// Energy:          Tk = Dtt1/d + s,    P = Tk + Zero + Dtt2 (Tk/Dtt1)^2   (P ~ Dtt1/d + Dtt2/d^2)
// s is the hkl-dependent shift of the reflection, P the abscissa at which its peak is centred.
#pragma once

#include "profile/phase_profile.h"
#include "profile/tof_profile.h"

namespace kestovar {

// Conversion constants of the pattern (global slots of Zero and of the two shift terms; DttInv
// the time-of-flight term in 1/d, 0 for energy).
struct DspacingInstrument {
  float Dtt1 = 0, Dtt2 = 0, Zero = 0, DttInv = 0;
};

// The position of one reflection. False `ok`: Q or Dtt1 not positive, no position.
struct DspacingPosition {
  bool ok = false;
  float d = 0;       // 1/sqrt(Q)
  float Tk = 0;      // position before the zero shift and the quadratic term
  float u = 0;       // Tk/Dtt1: the spacing (time of flight) or 1/d (energy), shift included
  float P = 0;       // observed position
  float dP_dTk = 0;  // 1 + 2 Dtt2 u/Dtt1: also dP/ds
  float dP_dDtt1 = 0, dP_dDtt2 = 0;  // dP/dZero is 1
  float dP_dDttInv = 0;              // 1/u
  float dTk_dQ = 0;                  // through the cell, at fixed constants and shift
  float dP_dQ = 0;
};
DspacingPosition tof_position(const DspacingInstrument& inst, float Q, float shift);
DspacingPosition energy_position(const DspacingInstrument& inst, float Q, float shift);

// Rise alpha = alpha0 + alpha1/d and decay beta = beta0 + beta1/d^4 of a time-of-flight peak at
// spacing d, with their slopes: dalpha/dalpha0 = dbeta/dbeta0 = 1.
struct TofExponentials {
  float alpha = 0, beta = 0;
  float dalpha_dalpha1 = 0;  // 1/d
  float dbeta_dbeta1 = 0;    // 1/d^4
  float dalpha_dd = 0, dbeta_dd = 0;
};
TofExponentials tof_exponentials(float alpha0, float alpha1, float beta0, float beta1, float d);

// How the time-of-flight widths of tof_widths (broadening.h) change with d and with the strain
// and size terms: s2 = (Sig-2 + Z1) d^4 + (Sig-1 + E) d^2 + Sig-0,
// gamma = (Gam-2 + F) d^2 + (Gam-1 + LStr) d + Gam-0.
struct TofWidthSlopes {
  float d2 = 0, d4 = 0;  // ds2/dSig-1 (and /dE), ds2/dSig-2 (and /dZ1); dgamma/dGam-2 is d2
  float ds2_dd = 0, dgamma_dd = 0;
};
TofWidthSlopes tof_width_slopes(const PhaseProfile& p, float d, float E, float F);

// How the energy-dispersive widths of peak_widths (broadening.h, with t = E0 the reflection
// energy and sec = 1) change with E0: HG^2 = (U + E) E0^2 + V E0 + W + GauSiz (+ instrument),
// HL = X E0 + Y + F (+ instrument; 0 slope where HL is held at 1e-6).
struct EnergyWidthSlopes {
  float dHG2_dE0 = 0, dHL_dE0 = 0;
};
EnergyWidthSlopes energy_width_slopes(const PhaseProfile& p, float E0, float E, bool hl_held);

// The time-of-flight peak of a prepared reflection: position, exponentials, Gaussian variance,
// Lorentzian width with the TCH mixing eta and its slopes (tof_tch_mix).
struct TofPeak {
  float P = 0;
  float alpha = 0, beta = 0;
  float s2 = 0, gamma = 0;
  float eta = 0, deta_ds2 = 0, deta_dgamma = 0;
};

// Omega at a point Delta = x - P and d(ln Omega) with respect to P, s2, gamma, alpha and beta
// (eta following s2 and gamma). Where Omega does not exceed 1e-10 the derivatives are 0.
struct TofPointValue {
  float omega = 0;
  float dpos = 0, ds2 = 0, dgamma = 0, dalpha = 0, dbeta = 0;
};
TofPointValue tof_point(const TofPeak& peak, float delta, bool derivatives);

}  // namespace kestovar
