// The reflection stage of the pattern calculation (two-theta data): for one reflection, once per
// pass, its position from the current metric and wavelength, its widths (Caglioti terms, strain,
// size, the Thompson-Cox-Hastings combination, the split profile), its shape, its structure
// factor and intensity corrections, the values the point stage reads (PeakData) and, when
// parameters are refined, the derivatives of its peak quantities with respect to them, stored in
// the reflection's slot of the derivative ring (derivative_layout.h).
//
// Pure core over small structs (reflection_geometry, peak_data, reflection_derivatives) and the
// thin functions that read the store (prepare_reflection, prepare_reflection_widths).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "calc/derivative_layout.h"
#include "profile/broadening.h"
#include "profile/corrections.h"
#include "profile/profile_functions.h"

namespace kestovar {

struct ModelStore;
struct Reflection;
struct PatternWork;

// Run-wide values of the reflection stage, read once per pass from the job's instrument values
// (controlfile/instrument_values.h): the wavelength of each code (a refined wavelength replaces
// both), the peak-position terms, the asymmetry range and the strain scale.
struct StageInstrument {
  std::array<float, 3> lambda{};  // wavelengths 1 and 2 (index 0 unused)
  float Zero = 0, Sycos = 0, Sysin = 0;
  float AsyLim = 0;
  int AsyMode = 0;
  float K = 0;  // strain scale
  // Abscissa (0 2theta, 1 time of flight, 2 energy) and the constants of time of flight and
  // energy: P = Tk + Zero + Dtt2 (Tk/Dtt1)^2; time of flight adds DttInv Dtt1/Tk.
  int Uni = 0;
  float Dtt1 = 0, Dtt2 = 0, DttInv = 0;
};

// One reflection as the stage reads it.
struct ReflectionInput {
  int phase = 0, wave = 1;
  int ih = 0, ik = 0, il = 0;  // stored indices
  int ivk = 0;                 // propagation vector (0: nuclear reflection)
  std::array<float, 3> h{};    // indices plus the propagation vector
  float instrG = 0, instrL = 0;
  float shift_coeff = 0;
};

// Position, widths and shape of a reflection with the factors its derivatives need.
struct ReflectionGeometry {
  bool ok = false;  // the reflection has a position (0 < sin^2 theta < 1)
  int ivk = 0;
  std::array<float, 3> h{};
  float Q = 0, lambda = 0;
  std::array<float, 3> dQ_dk{};  // dQ with respect to the components of a propagation vector
  float sin2 = 0, cos2 = 0, tan_t = 0, sec = 0, sec2 = 0;
  float Tk = 0;      // 2theta plus the hkl-dependent shift (degrees)
  float P = 0;       // observed position: Tk + Zero + Sycos cos(Tk/2) + Sysin sin(Tk)
  float dP_dTk = 1;  // 1 - Sycos sin(Tk/2)/2 + Sysin cos(Tk), per radian of the angles
  float dP_dShift1 = 0, dP_dShift2 = 0;  // dP/dSycos, dP/dSysin (energy: dP/dDtt1, dP/dDtt2
                                         // at fixed Tk)
  float dth_dShift1 = 0;                 // energy: dE0/dDtt1
  float dth_dQ = 0;       // d theta / dQ = lambda^2 / (8 sin theta cos theta) (radians)
  float dth_dlambda = 0;  // d theta / d lambda = tan(theta) / lambda
  float inv_tan_t = 0, inv_tan_2t = 0;
  bool second_widths = false;  // second wavelength with its own Caglioti terms
  bool hl_clamped = false;     // the TCH Lorentzian width was negative and is held at 1e-6
  StrainTerm strain;
  SizeTerm size;
  ShiftTerm shift;
  PeakWidths widths;
  PeakShape shape;
};

ReflectionGeometry reflection_geometry(const PhaseProfile& p, const StageInstrument& inst,
                                       const ReflectionInput& r);

// What the point stage reads of a reflection.
struct PeakData {
  bool active = false;  // prepared, with a position
  std::uint8_t code = 0, phase = 0;
  bool split = false, tch = false;
  bool berar = false;  // the Berar-Baldinozzi factor applies (Tk <= AsyLim)
  bool multi = false;  // the five-term integration applies
  bool axial = false;  // code 13: the reflection lies in the asymmetry range
  float P = 0;         // observed position
  float H = 0, HR = 0;
  float eta = 0, etaR = 0;  // TCH: EtaK; Pearson VII: m
  float w1 = 0, w2 = 0, side = 0;
  float SL = 0, DL = 0;
  float J = 0;   // Scale * FsqRaw * CorrK
  float Lp = 0;  // LpMult
  float inv_tan_t = 0, inv_tan_2t = 0;
  std::array<float, 4> asy{};
  // Thompson-Cox-Hastings chain.
  float HG = 0, q = 0, dH_dHG = 0, dH_dHL = 0, deta_dq = 0;
  PearsonConstants pearson;
  // Derivatives with respect to theta (radians) of the position and of the widths and shape
  // parameters that depend on the angle.
  float dP_dth = 0, dHG2_dth = 0, dHL_dth = 0, dHR2_dth = 0;
  float deta_dth = 0, detaR_dth = 0, dw2_dth = 0, dside_dth = 0;
  // Time of flight (dspacing_stage.h): the exponentials, the Gaussian variance and the
  // Lorentzian width with the slopes of eta; the slopes "_dth" above are those with d, as are
  // the two below.
  bool tof = false;
  bool tof_derivatives = false;  // the pass forms derivatives
  float alpha = 0, beta = 0, s2 = 0, gamma = 0, deta_ds2 = 0, deta_dgamma = 0;
  float dalpha_dd = 0, dbeta_dd = 0;
};

// The peak of a reflection from its geometry; J and Lp are set by the caller.
PeakData peak_data(const PhaseProfile& p, const StageInstrument& inst, const ReflectionGeometry& g);

// The intensity of a reflection and the logarithmic derivatives of its corrections.
struct IntensityTerms {
  float Scale = 0, FsqRaw = 0, CorrK = 0;
  float Bov = 0;      // CorrK holds exp(-2 Bov Q/4)
  float dFsq_dQ = 0;  // d FsqRaw / dQ through the scattering factors (when the cell is refined)
  Corrections corr;
};

// The derivative of the channel quantity of `s` with respect to its value (without Mult).
float source_derivative(const DerivativeSource& s, const ReflectionGeometry& g,
                        const IntensityTerms& it, const PeakData& pd);

// Fills the ring slot of a reflection: slot[c] for every column c of the layout, from the
// sources of the layout and the structure-factor derivatives dfsq[ParNo] (d FsqRaw / d parameter).
void reflection_derivatives(const PhaseLayout& layout, const ReflectionGeometry& g,
                            const IntensityTerms& it, const PeakData& pd,
                            std::span<const float> dfsq, float* slot);

// The broadening input of a reflection at Q = 1/d^2 (the wavelength left for the caller).
BroadeningInput broadening_input(const ReflectionInput& r, float Q);

// The stored reflection as the stage reads it: indices, the propagation vector added to h, the
// instrumental widths and the shift coefficient.
ReflectionInput reflection_input(const ModelStore& store, const Reflection& r);

// The thin functions on the store, with the work of the pass (pattern_work.h). Both write the
// reflection's Tk, Q, Hfwhm, HGk, HLk and EtaK and stop the job on a squared width that is not
// positive; prepare_reflection also computes FsqRaw and CorrK and fills the PeakData and, when
// the pass forms derivatives, the ring slot of reflection k.
void prepare_reflection_widths(ModelStore& store, PatternWork& work, int k);
void prepare_reflection(ModelStore& store, PatternWork& work, int k);

}  // namespace kestovar
