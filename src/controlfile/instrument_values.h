// The instrument and pattern-wide values that the pattern calculation reads, as one plain
// struct: the wavelengths, the peak-position terms, the peak range and the asymmetry limit,
// the intensity-factor terms, the background model with its coefficients and the
// microabsorption terms. instrument_values() reads them from the run settings and their
// global slots, the one place of the calculation that knows the slot numbers; the
// calculation itself takes the struct.
#pragma once

#include <array>

namespace kestovar {

struct RunSettings;

struct InstrumentValues {
  int Job = 0;  // job type: absolute value below 2 refines against data
  int Uni = 0;  // abscissa: 0 2theta, 1 time of flight, 2 energy, 3 Q, 4 S
  int Iwg = 0;  // weights: 0 from the variances, 1 maximum likelihood, 2 unit weights

  // Wavelengths (angstrom) and the intensity ratio of the second one. Wavelengths is 2 for
  // a doublet: 2theta data with a second wavelength that differs from the first and a
  // ratio that counts. SecondWidths: the second wavelength has its own U, V, W.
  float Lambda1 = 0, Lambda2 = 0, Ratio = 0;
  int Wavelengths = 1;
  bool SecondWidths = false;

  // Peak position of 2theta data: Tk + Zero + Sycos cos(theta) + Sysin sin(2 theta).
  float Zero = 0, Sycos = 0, Sysin = 0;
  // Time of flight: Dtt1 d + Dtt2 d^2 + DttInv/d + Zero; energy (StE1, StE2): Dtt1/d +
  // Dtt2/d^2 + Zero. TwoSinTheta: the detector value of the time-of-flight intensity factor.
  float Dtt1 = 0, Dtt2 = 0, DttInv = 0, TwoSinTheta = 0;

  float Wdt = 0;     // peak range, in full widths
  float AsyLim = 0;  // the asymmetry correction applies below this 2theta (degrees)
  int AsyMode = 0;   // 0: Berar-Baldinozzi correction; 1: multi-term axial divergence

  // Intensity factor: geometry, monochromator cosine, absorption, polarisation, the angle of
  // a position-sensitive detector and the low-angle limit of the scale (degrees).
  int Ilo = 0;
  float Cthm = 0, muR = 0, Rpolarz = 0, PSD = 0, Sent0 = 0;

  // Background: the model (Nba with its sign), the origin of the polynomial
  // t = x/Bkpos - 1, its coefficients B0..B11, the Debye-like amplitudes and distances, and
  // the transform of a background b read from a file:
  // FileScale * b(x (1 + FileAbscissaScale) + FileAbscissaShift) + FileAdditive.
  int Nba = 0;
  float Bkpos = 0;
  std::array<float, 12> Polynomial{};
  std::array<float, 6> DebyeAmplitude{}, DebyeDistance{};
  float FileScale = 1, FileAdditive = 0, FileAbscissaScale = 0, FileAbscissaShift = 0;

  // Microabsorption.
  float P0 = 0, Cp = 0, Tau = 0;
};

// The values of a job from its run settings and global slots.
InstrumentValues instrument_values(const RunSettings& s);

// The abscissa at which the peak of a reflection at Tk (before the shift terms) is centred:
// 2theta Tk + Zero + Sycos cos(Tk/2) + Sysin sin(Tk); time of flight, with u = Tk/Dtt1,
// Tk + Zero + Dtt2 u^2 + DttInv/u; energy Tk + Zero + Dtt2 (Tk/Dtt1)^2; Q and S Tk + Zero.
float peak_position(const InstrumentValues& v, float Tk);

}  // namespace kestovar
