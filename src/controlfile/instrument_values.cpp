/*
 * Copies the run settings and the values of their global slots into one InstrumentValues, choosing
 * by the abscissa which slots feed which terms, and places a reflection's peak with those terms.
 * The slots SHIFT1 and SHIFT2 feed Sycos and Sysin for 2theta data and Dtt1 and Dtt2 for every
 * other abscissa, so a field that does not apply to the abscissa stays zero.
 */
#include "controlfile/instrument_values.h"

#include <cmath>

#include "base/numeric.h"
#include "model/run_settings.h"

namespace kestovar {

InstrumentValues instrument_values(const RunSettings& s) {
  auto g = [&](int slot) { return s.Global[slot].value; };
  const bool two_theta = s.Uni == 0;
  // A doublet needs all three tests: 2theta data with Lambda2 1.6 against Lambda1 1.5 and Ratio
  // 0.5 gives 2 wavelengths, while equal wavelengths or a Ratio of 0 give 1.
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
                     .Zero = g(global_slot::ZERO),
                     .Sycos = two_theta ? g(global_slot::SHIFT1) : 0.0f,
                     .Sysin = two_theta ? g(global_slot::SHIFT2) : 0.0f,
                     .Dtt1 = two_theta ? 0.0f : g(global_slot::SHIFT1),
                     .Dtt2 = two_theta ? 0.0f : g(global_slot::SHIFT2),
                     .DttInv = s.Uni == 1 ? g(global_slot::DTT_INV) : 0.0f,
                     .TwoSinTheta = two_theta ? 0.0f : g(global_slot::LAMBDA),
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
                     .FileScale = g(global_slot::FILE_SCALE),
                     .FileAdditive = g(global_slot::FILE_ADD),
                     .FileAbscissaScale = g(global_slot::FILE_XSCALE),
                     .FileAbscissaShift = g(global_slot::FILE_XSHIFT),
                     .P0 = g(global_slot::P0),
                     .Cp = g(global_slot::CP),
                     .Tau = g(global_slot::TAU)};
  for (int k = 0; k < 6; ++k) {
    const size_t i = static_cast<size_t>(k);
    // The two halves of the polynomial come from their own runs of six slots: k = 2 puts slot B0+2
    // in Polynomial[2] and slot B6+2 in Polynomial[8].
    v.Polynomial[i] = g(global_slot::B0 + k);
    v.Polynomial[i + 6] = g(global_slot::B6 + k);
    v.DebyeAmplitude[i] = g(global_slot::AMPLITUDE + k);
    v.DebyeDistance[i] = g(global_slot::DISTANCE + k);
  }
  return v;
}

float peak_position(const InstrumentValues& v, float Tk) {
  switch (v.Uni) {
    case 0:
      return Tk + v.Zero + v.Sycos * std::cos(0.5f * Tk * DEG_TO_RAD) +
             v.Sysin * std::sin(Tk * DEG_TO_RAD);
    case 1:
    case 2: {
      // For time of flight u is d: with Tk 10000, Dtt1 5000, Dtt2 1, DttInv 2 and Zero 0, u = 2
      // and the peak sits at 10000 + 4 + 1 = 10005. The inverse term counts only for time of
      // flight and a positive u.
      const float u = Tk / v.Dtt1;
      const float inverse = v.Uni == 1 && u > 0.0f ? v.DttInv / u : 0.0f;
      return Tk + v.Zero + v.Dtt2 * u * u + inverse;
    }
    default:
      return Tk + v.Zero;
  }
}

}  // namespace kestovar
