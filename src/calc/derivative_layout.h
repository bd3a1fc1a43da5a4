// Which refined parameters a reflection of a phase depends on, and through which quantity of
// its peak. The calculated intensity of reflection k at a point is
//
//   y = J * LpMult * Omega(x; P, widths, shape, asymmetry),   J = Scale * FsqRaw * CorrK,
//
// so every refined value acts on y through one of a few peak quantities ("channels"): the
// scaled intensity J, the observed position P, the squared Gaussian width, the Lorentzian width
// of the Thompson-Cox-Hastings combination, the right-hand width of the split profile, the shape
// parameters and the asymmetry parameters. The reflection stage stores, per reflection, the
// derivative of the channel quantity with respect to each parameter (one "column" per pair of
// parameter number and channel); the point stage multiplies it by d y / d(channel quantity),
// which it knows from the profile at the point. Parameters tied across different quantities
// (one parameter number on several slots) get one column per channel, so that their
// derivatives stay exact.
//
// The layout of a phase is built once per pass over the pattern from the codewords.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "base/capacities.h"
#include "profile/phase_profile.h"

namespace kestovar {

struct ModelStore;

// The peak quantities through which parameters act on the calculated intensity.
enum Channel : std::uint8_t {
  CH_INTENSITY,  // J = Scale * FsqRaw * CorrK
  CH_POSITION,   // P, the observed peak position
  CH_HG2,        // squared Gaussian width HG^2 (the left width of the split profile)
  CH_HL,         // Lorentzian width of the Thompson-Cox-Hastings combination
  CH_HR2,        // squared right width of the split profile
  CH_SHAPE,      // eta (left side of the split profile), or the Pearson VII exponent m
  CH_SHAPE_R,    // eta of the right side of the split profile
  CH_W1,         // tripled pseudo-Voigt: weight of the low-angle side peak
  CH_W2,         // tripled pseudo-Voigt: weight of the high-angle side peak
  CH_SIDE,       // tripled pseudo-Voigt: distance of the side peaks
  CH_SL,         // axial divergence: S_L
  CH_DL,         // axial divergence: D_L
  CH_ASY1,       // asymmetry parameters 1..4
  CH_ASY2,
  CH_ASY3,
  CH_ASY4,
  CH_ALPHA,  // time of flight: the exponential rise
  CH_BETA,   // time of flight: the exponential decay
  CH_THETA,  // the Bragg angle theta, on which the position, widths and shape depend (time of
             // flight: the spacing d; energy: the reflection energy)
  CH_COUNT
};

// The refinable quantities of the reflection stage (the atom values enter through the
// structure factor, whose derivatives come per parameter number).
enum class PeakQuantity : std::uint8_t {
  Scale,
  Bov,
  U,
  V,
  W,
  U2,  // Caglioti terms of the second wavelength
  V2,
  W2,
  Strain,    // index 0..9
  GauSiz,    //
  Size,      // index 0..5 (LorSiz and the quadratic form)
  Harmonic,  // index 0..8
  X,
  Y,
  Shape1,
  EtaR0,
  Xr,
  Ur,
  Vr,
  Wr,
  SHP1,
  SHP2,
  Pref1,
  Pref2,
  Asy,     // index 0..3
  Metric,  // index 0..5: A, B, C, D, E, F of 1/d^2
  Kvec,    // index 3 (vector - 1) + component
  Shift1,
  Zero,
  Sycos,
  Sysin,
  DttInv,  // time of flight: the position term in 1/d
  Lambda,
  P0,
  Cp,
  Tau
};

// A refined value: which quantity, its factor (the codeword multiplier), the channel it acts
// through and the column that receives Mult * d(channel)/d(value).
struct DerivativeSource {
  PeakQuantity quantity = PeakQuantity::Scale;
  std::uint8_t index = 0;
  Channel channel = CH_INTENSITY;
  int column = 0;
  float Mult = 0.0f;
};

// One column of the ring: the derivative of a channel quantity with respect to a parameter.
struct DerivativeColumn {
  int ParNo = 0;
  Channel channel = CH_INTENSITY;
};

// A run of columns that act through the same channel: columns begin..end-1.
struct ColumnGroup {
  Channel channel = CH_INTENSITY;
  int begin = 0, end = 0;
};

// The columns of one phase, ordered by channel.
struct PhaseLayout {
  std::vector<DerivativeColumn> columns;
  std::vector<ColumnGroup> groups;
  std::vector<DerivativeSource> sources;
  // Structure-factor derivatives: parameter number and its intensity column.
  std::vector<std::array<int, 2>> structure;
  // The cell (metric or propagation vectors) is refined: |F|^2 changes with it through s^2.
  bool cell_refined = false;
};

// What the layout of a phase is built from: the phase's profile values with their parameter
// numbers, the parameter numbers of the metric, the propagation vectors and the global values,
// and the parameter numbers the atoms carry.
struct LayoutInput {
  const PhaseProfile* profile = nullptr;
  int NPAR = 0;
  int AsyMode = 0;         // 0 Berar-Baldinozzi, 1 five-term integration
  int Uni = 0;             // energy (2): Dtt1 moves the reflection energy too
  bool roughness = false;  // the surface-roughness correction is active
  bool lambda_refined = false;
  std::array<ParamRef, 6> metric{};
  int Nvk = 0;
  std::array<std::array<ParamRef, 3>, NEQV + 1> kvec{};  // 1..Nvk
  ParamRef Zero{}, Sycos{}, Sysin{}, DttInv{}, Lambda{}, P0{}, Cp{}, Tau{};
  std::vector<int> structure;  // parameter numbers of the refined atom values
};

// The channel through which a quantity acts for a profile code (CH_COUNT: it does not act, and
// its derivative is 0). The cell (metric coefficients and propagation vectors) and the wavelength
// act through the Bragg angle.
Channel quantity_channel(PeakQuantity q, int index, int code, int AsyMode);
// The second channel of a quantity (CH_COUNT when none): the right width of the split profile
// for Strain and GauSiz; the intensity (overall temperature factor) for the cell.
Channel second_channel(PeakQuantity q, int code);

// The layout of a phase.
void build_phase_layout(const LayoutInput& in, PhaseLayout& layout);

// The thin reader: the input of phase `phase` from the store (profile of the pass in `profile`,
// atom parameter numbers in `structure`).
LayoutInput layout_input(const ModelStore& store, int phase, const PhaseProfile& profile,
                         const std::vector<int>& structure);

}  // namespace kestovar
