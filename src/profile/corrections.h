// Intensity corrections of a reflection: overall temperature factor, preferred orientation
// (March-Dollase or exponential), surface roughness of two-theta data, sample absorption and
// extinction of time-of-flight data and the weight of the wavelength of a doublet; their
// product CorrK and its logarithmic derivatives with respect to every correction parameter.
#pragma once

#include "profile/phase_profile.h"

namespace kestovar {

struct Report;
struct RunSettings;

// The run-wide values the corrections read.
struct CorrectionSettings {
  int Uni = 0;             // 0 two-theta, 1 time of flight, 2 energy
  int Nor = 0;             // preferred-orientation model: 0 exponential, 1 March-Dollase
  bool roughness = false;  // microabsorption in Bragg-Brentano or synchrotron geometry
  float P0 = 0, Cp = 0, Tau = 0;
  int Iabscor = 2;     // time-of-flight absorption model
  float sin_bank = 0;  // sine of the detector-bank angle (time of flight)
  float sin2_bank = 0;
  float Dtt1 = 0;
  float Ratio = 0;  // intensity weight of the second wavelength
};
CorrectionSettings correction_settings(const RunSettings& s);

// Stops for an orientation model the program does not have: " P.Orient. Model not available "
// for 2, " Illegal value of NORI  " for any other value but 0 and 1.
void check_orientation_model(Report& report, int Nor);

// One reflection.
struct CorrectionInput {
  float h = 0, k = 0, l = 0;  // indices plus the propagation vector
  float Q = 0;                // 1/d^2
  float sin2 = 0;             // sin^2(theta) of the reflection (two-theta data)
  int wave = 1;               // wavelength 1 or 2
  float Tk = 0;               // position (time of flight: microseconds)
  float FsqRaw = 0;           // squared structure factor (extinction)
};

// Preferred orientation P of a reflection with dP/dPref1, dP/dPref2.
struct OrientationFactor {
  float P = 1, dPref1 = 0, dPref2 = 0;
};
OrientationFactor preferred_orientation(const PhaseProfile& p, int Nor, float h, float k, float l);

// CorrK and d(ln CorrK)/dp for each parameter; the corrected intensity I' = FsqRaw CorrK
// gets I' times each of them. dFsq is d(ln CorrK)/d(FsqRaw) (extinction only): the
// structure-factor derivatives of I' are (1 + FsqRaw dFsq) CorrK times those of FsqRaw.
struct Corrections {
  float CorrK = 1;
  float P = 1, R = 1, A = 1, E = 1;  // orientation, roughness, absorption, extinction
  float dBov = 0, dPref1 = 0, dPref2 = 0;
  float dP0 = 0, dCp = 0, dTau = 0;
  float dAbs1 = 0, dAbs2 = 0;  // absorption coefficients (SHP1, SHP2 of time-of-flight data)
  float dExt = 0;              // extinction parameter
  float dFsq = 0;
};
Corrections intensity_corrections(const PhaseProfile& p, const CorrectionSettings& s,
                                  const CorrectionInput& r);

}  // namespace kestovar
