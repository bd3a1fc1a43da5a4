// The reflection and point stages of patterns whose abscissa follows the spacing d: time of
// flight (microseconds) and energy (keV). Both keep the scheme of the two-theta stages (the
// prepared peak of every reflection, the derivative ring, the channels of derivative_layout.h)
// with their own conversions:
//
// Energy: the reflection energy E0 = Dtt1/d takes the place of theta; the peak is one of the
// two-theta profile functions with the widths HG^2 = (U + E) E0^2 + V E0 + W + GauSiz and
// HL = X E0 + Y + F, centred at P = Tk + Zero + Dtt2 (Tk/Dtt1)^2 with Tk = E0 + s.
//
// Time of flight: the peak is the back-to-back exponential convoluted with a pseudo-Voigt
// (profile/tof_profile.h) of variance s2 and Lorentzian width gamma (channels CH_HG2 and CH_HL),
// rise alpha (CH_ALPHA) and decay beta (CH_BETA), centred at P = Tk + Zero + Dtt2 (Tk/Dtt1)^2
// with Tk = Dtt1 d + s; the spacing d takes the place of theta (CH_THETA).
#pragma once

#include <array>

#include "calc/derivative_layout.h"
#include "calc/point_stage.h"
#include "calc/reflection_stage.h"
#include "profile/tof_energy_peak.h"

namespace kestovar {

struct ModelStore;
struct PatternWork;

// Time of flight needs its own profile (codes 10 and 11, Npr 9 and 10) and no other abscissa
// takes it: stops the job otherwise.
void check_dspacing_profile(ModelStore& store, int Uni, int code);

// The channel through which a quantity acts on a time-of-flight peak (CH_COUNT: none).
Channel tof_quantity_channel(PeakQuantity q, int index);

// Energy: the geometry of a reflection with theta replaced by E0 (tan_t = E0, sec = sec2 = 1,
// dth_dQ = dE0/dQ, dP_dShift1 and dP_dShift2 the slopes with Dtt1 and Dtt2), and the slopes of
// the prepared peak with E0 (peak_data gives those of two-theta data).
ReflectionGeometry energy_reflection_geometry(const PhaseProfile& p, const StageInstrument& inst,
                                              const ReflectionInput& r);
void energy_peak_slopes(const PhaseProfile& p, const ReflectionGeometry& g, PeakData& pd);

// Time of flight: one reflection with what its derivatives need.
struct TofGeometry {
  bool ok = false;
  int ivk = 0;
  std::array<float, 3> h{};
  float Q = 0;
  std::array<float, 3> dQ_dk{};
  DspacingPosition pos;
  StrainTerm strain;
  SizeTerm size;
  ShiftTerm shift;
  TofWidths widths;
  TofWidthSlopes slopes;
  TofExponentials exp;
  float dd_dQ = 0;  // -d^3/2
  float dP_dd = 0;  // dP/dTk Dtt1
};
TofGeometry tof_geometry(const PhaseProfile& p, const StageInstrument& inst,
                         const ReflectionInput& r);
// The prepared peak (J and Lp set by the caller).
PeakData tof_peak_data(const PhaseProfile& p, const TofGeometry& g);
// d(channel quantity)/d(value) of a source (without its factor Mult).
float tof_source_derivative(const DerivativeSource& s, const TofGeometry& g,
                            const IntensityTerms& it);

// The thin stage on the store: position, widths and exponentials of reflection k (Tk, Q,
// Hfwhm, HGk = s2, HLk = gamma, EtaK), and with `full` its structure factor, corrections,
// prepared peak and ring slot. Stops on a variance that is not positive or a negative
// Lorentzian width.
void prepare_tof_reflection(ModelStore& store, PatternWork& work, int k, bool full);

// Its point stage, tof_peak_point and tof_channel_factors, is declared in point_stage.h.

}  // namespace kestovar
