#include "controlfile/instrument_values.h"

#include <cmath>

#include "controlfile/run_settings.h"

namespace kestovar {

namespace {

// Global slots (1-based) of the values.
constexpr int ZERO = 1;
constexpr int POLYNOMIAL_LOW = 2;    // B0..B5
constexpr int SYCOS_OR_DTT1 = 8;     // Sycos; time of flight Dtt1; energy StE1
constexpr int SYSIN_OR_DTT2 = 9;     // Sysin; time of flight Dtt2; energy StE2
constexpr int DEBYE_AMPLITUDE = 10;  // 10-15
constexpr int DEBYE_DISTANCE = 16;   // 16-21
constexpr int FILE_SCALE = 22, FILE_ADDITIVE = 23, FILE_ABSCISSA_SCALE = 24,
              FILE_ABSCISSA_SHIFT = 25;
constexpr int LAMBDA_OR_DETECTOR = 26;  // refined wavelength; other data: the detector value
constexpr int P0 = 27, CP = 28, TAU = 29;
constexpr int POLYNOMIAL_HIGH = 30;  // B6..B11

}  // namespace

InstrumentValues instrument_values(const RunSettings& s) {
  auto g = [&](int slot) { return s.Global[slot].value; };
  InstrumentValues v;
  v.Job = s.Job;
  v.Uni = s.Uni;
  v.Iwg = s.Iwg;

  v.Lambda1 = s.Lambda1;
  v.Lambda2 = s.Lambda2;
  v.Ratio = s.Ratio;
  v.Wavelengths = s.Uni == 0 && s.Lambda2 > 0.0f && std::fabs(s.Lambda2 - s.Lambda1) > 1.0e-6f &&
                          s.Ratio > 1.0e-5f
                      ? 2
                      : 1;
  v.SecondWidths = s.RatioNegative != 0;

  v.Zero = g(ZERO);
  if (s.Uni == 0) {
    v.Sycos = g(SYCOS_OR_DTT1);
    v.Sysin = g(SYSIN_OR_DTT2);
  } else {
    v.Dtt1 = g(SYCOS_OR_DTT1);
    v.Dtt2 = g(SYSIN_OR_DTT2);
    v.TwoSinTheta = g(LAMBDA_OR_DETECTOR);
  }

  v.Wdt = s.Wdt;
  v.AsyLim = s.AsyLim;
  v.AsyMode = s.AsyMode;

  v.Ilo = s.Ilo;
  v.Cthm = s.Cthm;
  v.muR = s.muR;
  v.Rpolarz = s.Rpolarz;
  v.PSD = s.PSD;
  v.Sent0 = s.Sent0;

  v.Nba = s.Nba * s.NbaSign;
  v.Bkpos = s.Bkpos;
  for (int k = 0; k < 6; ++k) {
    const size_t i = static_cast<size_t>(k);
    v.Polynomial[i] = g(POLYNOMIAL_LOW + k);
    v.Polynomial[i + 6] = g(POLYNOMIAL_HIGH + k);
    v.DebyeAmplitude[i] = g(DEBYE_AMPLITUDE + k);
    v.DebyeDistance[i] = g(DEBYE_DISTANCE + k);
  }
  v.FileScale = g(FILE_SCALE);
  v.FileAdditive = g(FILE_ADDITIVE);
  v.FileAbscissaScale = g(FILE_ABSCISSA_SCALE);
  v.FileAbscissaShift = g(FILE_ABSCISSA_SHIFT);

  v.P0 = g(P0);
  v.Cp = g(CP);
  v.Tau = g(TAU);
  return v;
}

}  // namespace kestovar
