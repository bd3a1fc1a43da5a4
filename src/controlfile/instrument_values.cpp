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
  const bool two_theta = s.Uni == 0;
  const bool doublet = two_theta && s.Lambda2 > 0.0f &&
                       std::fabs(s.Lambda2 - s.Lambda1) > 1.0e-6f && s.Ratio > 1.0e-5f;
  InstrumentValues v{.Job = s.Job,
                     .Uni = s.Uni,
                     .Iwg = s.Iwg,
                     .Lambda1 = s.Lambda1,
                     .Lambda2 = s.Lambda2,
                     .Ratio = s.Ratio,
                     .Wavelengths = doublet ? 2 : 1,
                     .SecondWidths = s.RatioNegative != 0,
                     .Zero = g(ZERO),
                     .Sycos = two_theta ? g(SYCOS_OR_DTT1) : 0.0f,
                     .Sysin = two_theta ? g(SYSIN_OR_DTT2) : 0.0f,
                     .Dtt1 = two_theta ? 0.0f : g(SYCOS_OR_DTT1),
                     .Dtt2 = two_theta ? 0.0f : g(SYSIN_OR_DTT2),
                     .TwoSinTheta = two_theta ? 0.0f : g(LAMBDA_OR_DETECTOR),
                     .Wdt = s.Wdt,
                     .AsyLim = s.AsyLim,
                     .AsyMode = s.AsyMode,
                     .Ilo = s.Ilo,
                     .Cthm = s.Cthm,
                     .muR = s.muR,
                     .Rpolarz = s.Rpolarz,
                     .PSD = s.PSD,
                     .Sent0 = s.Sent0,
                     .Nba = s.Nba * s.NbaSign,
                     .Bkpos = s.Bkpos,
                     .FileScale = g(FILE_SCALE),
                     .FileAdditive = g(FILE_ADDITIVE),
                     .FileAbscissaScale = g(FILE_ABSCISSA_SCALE),
                     .FileAbscissaShift = g(FILE_ABSCISSA_SHIFT),
                     .P0 = g(P0),
                     .Cp = g(CP),
                     .Tau = g(TAU)};
  for (int k = 0; k < 6; ++k) {
    const size_t i = static_cast<size_t>(k);
    v.Polynomial[i] = g(POLYNOMIAL_LOW + k);
    v.Polynomial[i + 6] = g(POLYNOMIAL_HIGH + k);
    v.DebyeAmplitude[i] = g(DEBYE_AMPLITUDE + k);
    v.DebyeDistance[i] = g(DEBYE_DISTANCE + k);
  }
  return v;
}

}  // namespace kestovar
