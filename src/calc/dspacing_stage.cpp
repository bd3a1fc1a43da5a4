/*
 * Handles the reflection and point work for the two spacing-based abscissas, energy and time of
 * flight. For energy, energy_reflection_geometry computes Q, broadening, shift, position and
 * widths, and energy_peak_slopes turns them into slopes with respect to the reflection energy E0.
 * For time of flight, prepare_tof_reflection runs tof_geometry and writes the peak values back
 * into the reflection. On a full pass it also builds the PeakData, the structure factor, the
 * corrections and one ring slot of column derivatives through tof_source_derivative.
 * tof_peak_point and tof_channel_factors then give the profile at a point and the factor each
 * channel's column is multiplied by.
 */
#include "calc/dspacing_stage.h"

#include <algorithm>
#include <cmath>

#include "base/messages.h"
#include "base/numeric.h"
#include "calc/pattern_work.h"
#include "model/model_store.h"
#include "model/reflection.h"
#include "structure/structure_model.h"

namespace kestovar {

namespace {

bool tof_code(int code) {
  return code == PROFILE_TOF1 || code == PROFILE_TOF2;
}

// dQ of a cell quantity: a metric coefficient or a propagation-vector component.
float cell_dQ(const DerivativeSource& s, const std::array<float, 3>& h, int ivk,
              const std::array<float, 3>& dQ_dk) {
  // Q = A h^2 + B k^2 + C l^2 + D kl + E hl + F hk, so each metric coefficient's derivative is its
  // monomial.
  if (s.quantity == PeakQuantity::Metric) {
    const float monomial[6] = {h[0] * h[0], h[1] * h[1], h[2] * h[2],
                               h[1] * h[2], h[0] * h[2], h[0] * h[1]};
    return monomial[s.index];
  }
  // A vector component acts only on reflections of its own vector. Example: index 4 is vector 2,
  // component 1.
  if (ivk == s.index / 3 + 1) return dQ_dk[s.index % 3];
  return 0.0f;
}

}  // namespace

// Profile and data kind are checked in both directions, and any mismatch stops the run.
void check_dspacing_profile(ModelStore& store, int Uni, int code) {
  if (Uni == 1 && !tof_code(code)) {
    show_message(store, " => Time-of-flight data need the time-of-flight profile (Npr 9 or 10)");
    stop_box(store, " Illegal profile function request");
  }
  if (Uni != 1 && tof_code(code)) {
    show_message(store, " => The time-of-flight profile (Npr 9 or 10) needs time-of-flight data");
    stop_box(store, " Illegal profile function request");
  }
}

Channel tof_quantity_channel(PeakQuantity q, int index) {
  switch (q) {
    case PeakQuantity::Scale:
    case PeakQuantity::Bov:
    case PeakQuantity::Pref1:
    case PeakQuantity::Pref2:
    case PeakQuantity::Shape1:  // extinction
    case PeakQuantity::SHP1:    // absorption
    case PeakQuantity::SHP2:
      return CH_INTENSITY;
    case PeakQuantity::U:  // Sig-2, Sig-1, Sig-0, the d^4 term Z1 and the strain
    case PeakQuantity::V:
    case PeakQuantity::W:
    case PeakQuantity::GauSiz:
    case PeakQuantity::Strain:
      return CH_HG2;
    case PeakQuantity::Ur:  // Gam-2, Gam-1, Gam-0, LStr and the size
    case PeakQuantity::Vr:
    case PeakQuantity::Wr:
    case PeakQuantity::EtaR0:
    case PeakQuantity::Size:
    case PeakQuantity::Harmonic:
      return CH_HL;
    case PeakQuantity::Asy:  // alpha0, beta0, alpha1, beta1
      // Indices 0 and 2 (alpha0, alpha1) drive alpha; indices 1 and 3 (beta0, beta1) drive beta.
      return index == 0 || index == 2 ? CH_ALPHA : CH_BETA;
    case PeakQuantity::Metric:
    case PeakQuantity::Kvec:
      return CH_THETA;
    case PeakQuantity::Shift1:
    case PeakQuantity::Zero:
    case PeakQuantity::Sycos:  // Dtt1
    case PeakQuantity::Sysin:  // Dtt2
    case PeakQuantity::DttInv:
      return CH_POSITION;
    default:
      return CH_COUNT;
  }
}

// ---------------------------------------------------------------------------------------
// Energy.

ReflectionGeometry energy_reflection_geometry(const PhaseProfile& p, const StageInstrument& inst,
                                              const ReflectionInput& r) {
  ReflectionGeometry g;
  g.ivk = r.ivk;
  g.h = r.h;
  g.Q = p.metric.q(r.h[0], r.h[1], r.h[2]);
  g.dQ_dk = p.metric.gradient(r.h[0], r.h[1], r.h[2]);
  // A non-positive or NaN Q returns before ok is set.
  if (!(g.Q > 0.0f)) return g;
  const BroadeningInput in = broadening_input(r, g.Q);
  g.strain = strain_broadening(p, in, inst.K);
  // The size broadening is computed only for the Thompson-Cox-Hastings profile.
  if (p.code == PROFILE_TCH) g.size = size_broadening(p, in);
  g.shift = peak_shift(p, in);
  const DspacingPosition pos = energy_position({inst.Dtt1, inst.Dtt2, inst.Zero}, g.Q, g.shift.s);
  if (!pos.ok) return g;
  g.ok = true;
  // E0 is the unshifted energy, on which the widths and slopes depend.
  const float E0 = pos.Tk - g.shift.s;
  g.Tk = pos.Tk;
  g.P = pos.P;
  g.dP_dTk = pos.dP_dTk;
  // Dtt1 moves the energy E0 = Dtt1/d (through CH_THETA) and P at fixed Tk.
  g.dth_dShift1 = 1.0f / pos.d;
  g.dP_dShift1 = pos.dP_dDtt1 - pos.dP_dTk * g.dth_dShift1;
  g.dP_dShift2 = pos.dP_dDtt2;
  // For energy, tan_t holds E0 and the secant terms are fixed at 1.
  g.tan_t = E0;
  g.sec = g.sec2 = 1.0f;
  // Since d = 1/sqrt(Q), dE0/dQ = Dtt1/(2 sqrt(Q)) = 0.5 Dtt1 d.
  g.dth_dQ = 0.5f * inst.Dtt1 * pos.d;  // E0 = Dtt1 sqrt(Q)
  WidthInput w;
  w.t = E0;
  w.E = g.strain.E;
  w.F = g.size.F;
  w.instrG = r.instrG;
  w.instrL = r.instrL;
  w.position = g.P;
  g.widths = peak_widths(p, w);
  // Flags a Thompson-Cox-Hastings Lorentzian width whose linear combination falls below zero, so
  // that its slope can be treated differently.
  g.hl_clamped = p.code == PROFILE_TCH && p.X * E0 + (p.Y + g.size.F) + r.instrL < 0.0f;
  g.shape = peak_shape(p, g.Tk, E0);
  return g;
}

void energy_peak_slopes(const PhaseProfile& p, const ReflectionGeometry& g, PeakData& pd) {
  // No axial-divergence asymmetry on energy data.
  pd.berar = pd.multi = pd.axial = false;
  // E0 is read back from tan_t, where energy_reflection_geometry left it.
  const float E0 = g.tan_t;
  const EnergyWidthSlopes s = energy_width_slopes(p, E0, g.strain.E, g.hl_clamped);
  pd.dP_dth = g.dP_dTk;
  pd.dHG2_dth = s.dHG2_dE0;
  pd.dHL_dth = pd.tch ? s.dHL_dE0 : 0.0f;
  pd.deta_dth = 0.0f;
  // The Pearson VII slope is taken with respect to Tk, from the X and Y terms.
  if (p.code == PROFILE_PEARSON7)
    pd.deta_dth = -(100.0f * p.X / (g.Tk * g.Tk) + 20000.0f * p.Y / (g.Tk * g.Tk * g.Tk));
  else if (p.code == PROFILE_PSEUDO_VOIGT || pd.split || p.code == PROFILE_AXIAL_PV)
    pd.deta_dth = p.X;
  if (pd.split) {
    pd.dHR2_dth = 2.0f * (g.strain.E + p.Ur) * E0 + p.Vr;
    pd.detaR_dth = p.Xr;
  }
  pd.dw2_dth = p.code == PROFILE_TRIPLED_PV ? p.SHP2 : 0.0f;
  // The side-peak distance slope is converted with RAD_TO_DEG.
  pd.dside_dth = p.code == PROFILE_TRIPLED_PV ? p.SHP1 * RAD_TO_DEG : 0.0f;
}

// ---------------------------------------------------------------------------------------
// Time of flight.

TofGeometry tof_geometry(const PhaseProfile& p, const StageInstrument& inst,
                         const ReflectionInput& r) {
  TofGeometry g;
  g.ivk = r.ivk;
  g.h = r.h;
  g.Q = p.metric.q(r.h[0], r.h[1], r.h[2]);
  g.dQ_dk = p.metric.gradient(r.h[0], r.h[1], r.h[2]);
  // Returns with ok unset when Q is not positive or the position fails.
  if (!(g.Q > 0.0f)) return g;
  const BroadeningInput in = broadening_input(r, g.Q);
  g.strain = strain_broadening(p, in, inst.K);
  g.size = size_broadening(p, in);
  g.shift = peak_shift(p, in);
  g.pos = tof_position({inst.Dtt1, inst.Dtt2, inst.Zero, inst.DttInv}, g.Q, g.shift.s);
  if (!g.pos.ok) return g;
  const float d = g.pos.d;
  g.widths = tof_widths(p, d, g.strain.E, g.size.F);
  g.slopes = tof_width_slopes(p, d, g.strain.E, g.size.F);
  // The exponentials follow the spacing of the observed position, shift included.
  g.exp = tof_exponentials(p.Asy[0], p.Asy[2], p.Asy[1], p.Asy[3], g.pos.u);
  // d = Q^(-1/2), so dd/dQ = -d^3/2. Example: Q = 4 gives d = 0.5 and -0.0625.
  g.dd_dQ = -0.5f * d * d * d;
  // P follows d through the Dtt1 term of the position.
  g.dP_dd = g.pos.dP_dTk * inst.Dtt1;
  g.ok = true;
  return g;
}

PeakData tof_peak_data(const PhaseProfile& p, const TofGeometry& g) {
  PeakData pd;
  // A peak is active only when its geometry succeeded and both the variance and gamma checks
  // passed.
  pd.active = g.ok && g.widths.ok_s2 && g.widths.ok_gamma;
  pd.tof = true;
  pd.code = static_cast<std::uint8_t>(p.code);
  pd.phase = static_cast<std::uint8_t>(p.phase);
  pd.P = g.pos.P;
  pd.H = g.widths.mix.H;
  pd.HG = g.widths.mix.HG;
  pd.eta = g.widths.mix.eta;
  pd.s2 = g.widths.s2;
  pd.gamma = g.widths.gamma;
  pd.deta_ds2 = g.widths.mix.deta_ds2;
  pd.deta_dgamma = g.widths.mix.deta_dgamma;
  pd.alpha = g.exp.alpha;
  pd.beta = g.exp.beta;
  // For time of flight, the _dth slopes are taken with respect to the spacing d.
  pd.dP_dth = g.dP_dd;
  pd.dHG2_dth = g.slopes.ds2_dd;
  pd.dHL_dth = g.slopes.dgamma_dd;
  pd.dalpha_dd = g.exp.dalpha_dd;
  pd.dbeta_dd = g.exp.dbeta_dd;
  return pd;
}

float tof_source_derivative(const DerivativeSource& s, const TofGeometry& g,
                            const IntensityTerms& it) {
  const float J = it.Scale * it.FsqRaw * it.CorrK;
  const Corrections& c = it.corr;
  const float d = g.pos.d, d2 = g.slopes.d2, d4 = g.slopes.d4;
  switch (s.quantity) {
    case PeakQuantity::Scale:
      // The derivative of J with respect to Scale is J/Scale, computed without dividing.
      return it.FsqRaw * it.CorrK;
    case PeakQuantity::Bov:
      return J * c.dBov;
    case PeakQuantity::Pref1:
      return J * c.dPref1;
    case PeakQuantity::Pref2:
      return J * c.dPref2;
    case PeakQuantity::Shape1:
      return J * c.dExt;
    case PeakQuantity::SHP1:
      return J * c.dAbs1;
    case PeakQuantity::SHP2:
      return J * c.dAbs2;
    case PeakQuantity::U:
    case PeakQuantity::GauSiz:
      // Variance terms scale with d^4 for U and GauSiz, d^2 for V, and 1 for W.
      return d4;
    case PeakQuantity::V:
      return d2;
    case PeakQuantity::W:
    case PeakQuantity::Wr:
      return 1.0f;
    case PeakQuantity::Strain:
      return d2 * g.strain.dE[s.index];
    case PeakQuantity::Ur:
      return d2;
    case PeakQuantity::Vr:
    case PeakQuantity::EtaR0:
      return d;
    case PeakQuantity::Size:
      return d2 * g.size.dSize[s.index];
    case PeakQuantity::Harmonic:
      return d2 * g.size.dHarmonic[s.index];
    case PeakQuantity::Asy:
      switch (s.index) {
        case 2:
          return g.exp.dalpha_dalpha1;
        case 3:
          return g.exp.dbeta_dbeta1;
        default:
          return 1.0f;
      }
    case PeakQuantity::Metric:
    case PeakQuantity::Kvec: {
      const float dQ = cell_dQ(s, g.h, g.ivk, g.dQ_dk);
      // The cell acts through the spacing (CH_THETA) or, as its second channel, through J, via the
      // temperature factor and |F|^2.
      if (s.channel == CH_THETA) return g.dd_dQ * dQ;
      // J = Scale FsqRaw CorrK with CorrK holding exp(-Bov Q/2).
      const float dJ_dQ =
          -0.5f * J * it.Bov + it.Scale * it.CorrK * (1.0f + it.FsqRaw * c.dFsq) * it.dFsq_dQ;
      return dJ_dQ * dQ;
    }
    case PeakQuantity::Shift1:
      return g.pos.dP_dTk * g.shift.dShift1;
    case PeakQuantity::Zero:
      return 1.0f;
    case PeakQuantity::Sycos:
      return g.pos.dP_dDtt1;
    case PeakQuantity::Sysin:
      return g.pos.dP_dDtt2;
    case PeakQuantity::DttInv:
      return g.pos.dP_dDttInv;
    default:
      return 0.0f;
  }
}

// k indexes both the reflection list and work.peaks. With full false, only the reflection's
// position and width values are refreshed.
void prepare_tof_reflection(ModelStore& store, PatternWork& work, int k, bool full) {
  Reflection& r = store.job->reflections.refl[static_cast<size_t>(k)];
  PeakData& pd = work.peaks[static_cast<size_t>(k)];
  const ReflectionInput in = reflection_input(store, r);
  // A reflection with a phase outside 1..NPHT is deactivated without touching the reflection.
  if (in.phase < 1 || in.phase > NPHT) {
    pd.active = false;
    return;
  }
  const PhaseProfile& p = work.profiles[static_cast<size_t>(in.phase)];
  const TofGeometry g = tof_geometry(p, work.instrument, in);
  if (!g.ok) {
    pd.active = false;
    return;
  }
  // A negative variance or gamma stops the run, naming the reflection position.
  if (!g.widths.ok_s2) stop_negative_tof_variance(store, p, g.pos.Tk);
  if (!g.widths.ok_gamma) stop_negative_tof_gamma(store, p, g.pos.Tk);
  r.Tk = g.pos.Tk;
  r.Q = g.Q;
  r.Hfwhm = g.widths.mix.H;
  r.HGk = g.widths.s2;
  r.HLk = g.widths.gamma;
  r.EtaK = g.widths.mix.eta;
  // A partial pass stops after writing the peak values back.
  if (!full) return;

  pd = tof_peak_data(p, g);
  pd.tof_derivatives = work.derivatives;
  const PhaseLayout& layout = work.layouts[static_cast<size_t>(in.phase)];
  const bool deriv = work.derivatives && !layout.columns.empty();
  // With no structure derivatives the span stays empty, so the fill does nothing and
  // structure_factor receives no derivative output.
  std::span<float> dfsq;
  if (deriv && !layout.structure.empty()) dfsq = std::span<float>(work.dfsq);
  std::fill(dfsq.begin(), dfsq.end(), 0.0f);
  structure_factor(store, work.structure, k, dfsq);

  CorrectionInput ci;
  ci.h = g.h[0];
  ci.k = g.h[1];
  ci.l = g.h[2];
  ci.Q = g.Q;
  ci.wave = 1;
  ci.Tk = g.pos.Tk;
  ci.FsqRaw = r.FsqRaw;
  IntensityTerms it;
  it.corr = intensity_corrections(p, work.corrections, ci);
  it.Scale = p.Scale;
  it.Bov = p.Bov;
  it.FsqRaw = r.FsqRaw;
  it.CorrK = it.corr.CorrK;
  r.CorrK = it.CorrK;
  pd.J = it.Scale * it.FsqRaw * it.CorrK;
  pd.Lp = r.LpMult;

  // |F|^2 depends on the cell through s^2 = Q/4: a central difference in s^2.
  if (deriv && layout.cell_refined) {
    constexpr float eps = 2.0e-3f;
    const float s2 = 0.25f * g.Q;
    const auto [up, down] =
        structure_fsq_pair(store, work.structure, k, s2 * (1.0f + eps), s2 * (1.0f - eps));
    it.dFsq_dQ = 0.25f * (up - down) / (2.0f * eps * s2);
  }

  if (!deriv) return;
  float* slot = ring_slot(work, k);
  // The slot is zeroed because several sources can add into one column.
  std::fill(slot, slot + layout.columns.size(), 0.0f);
  for (const DerivativeSource& s : layout.sources)
    slot[s.column] += s.Mult * tof_source_derivative(s, g, it);
  // f is the derivative of J with respect to |F|^2, including the correction's own |F|^2
  // dependence through dFsq.
  const float f = it.Scale * it.CorrK * (1.0f + it.FsqRaw * it.corr.dFsq);
  for (const auto& [par, column] : layout.structure)
    slot[column] += f * dfsq[static_cast<size_t>(par)];
}

PeakPoint tof_peak_point(const PeakData& pd, float delta) {
  TofPeak k;
  k.P = pd.P;
  k.alpha = pd.alpha;
  k.beta = pd.beta;
  k.s2 = pd.s2;
  k.gamma = pd.gamma;
  k.eta = pd.eta;
  k.deta_ds2 = pd.deta_ds2;
  k.deta_dgamma = pd.deta_dgamma;
  // tof_point computes the derivatives only when the pass collects them.
  const TofPointValue v = tof_point(k, delta, pd.tof_derivatives);
  PeakPoint pt;
  pt.shape = v.omega;
  pt.dpos = v.dpos;
  pt.ds2 = v.ds2;
  pt.dgamma = v.dgamma;
  pt.dalpha = v.dalpha;
  pt.dbeta = v.dbeta;
  return pt;
}

void tof_channel_factors(const PeakData& pd, const PeakPoint& pt, float y,
                         std::array<float, CH_COUNT>& g) {
  // Channels without a time-of-flight meaning stay zero.
  g.fill(0.0f);
  // Since y = J Lp Omega, the intensity factor is Lp times the profile value.
  g[CH_INTENSITY] = pd.Lp * pt.shape;
  g[CH_POSITION] = y * pt.dpos;
  g[CH_HG2] = y * pt.ds2;
  g[CH_HL] = y * pt.dgamma;
  g[CH_ALPHA] = y * pt.dalpha;
  g[CH_BETA] = y * pt.dbeta;
  // The spacing channel chains the position, both widths and both exponentials through their
  // slopes with respect to d.
  g[CH_THETA] = g[CH_POSITION] * pd.dP_dth + g[CH_HG2] * pd.dHG2_dth + g[CH_HL] * pd.dHL_dth +
                g[CH_ALPHA] * pd.dalpha_dd + g[CH_BETA] * pd.dbeta_dd;
}

}  // namespace kestovar
