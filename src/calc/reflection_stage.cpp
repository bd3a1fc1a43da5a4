/*
 * Prepares each reflection of a two-theta pass for the point stage. reflection_input reads the
 * stored reflection, adding a propagation vector to its indices. reflection_geometry then derives
 * Q, sin^2 theta, the shifted angle Tk, the observed position P, the widths and the shape.
 * peak_data turns the geometry into what the point stage reads, with the slopes in theta.
 * reflection_derivatives fills the reflection's ring slot from the layout's sources through
 * source_derivative, plus the structure-factor derivatives. prepare_reflection chains these steps,
 * writes the per-cycle values into the stored reflection, and may take the structure factor from a
 * mate prepared earlier in the pass. Time of flight (Uni 1) goes to prepare_tof_reflection
 * instead, and energy (Uni 2) uses the energy geometry.
 */
#include "calc/reflection_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/numeric.h"
#include "calc/dspacing_stage.h"
#include "calc/pattern_work.h"
#include "calc/value_checks.h"
#include "model/model_store.h"
#include "model/reflection.h"
#include "profile/asymmetry.h"
#include "structure/structure_model.h"

namespace kestovar {

// Copies the indices, the indices with the propagation vector, ivk, Q and the shift coefficient.
// The wavelength is left for the caller to set.
BroadeningInput broadening_input(const ReflectionInput& r, float Q) {
  BroadeningInput in;
  in.ih = r.ih;
  in.ik = r.ik;
  in.il = r.il;
  in.h = r.h[0];
  in.k = r.h[1];
  in.l = r.h[2];
  in.ivk = r.ivk;
  in.Q = Q;
  in.shift_coeff = r.shift_coeff;
  return in;
}

ReflectionGeometry reflection_geometry(const PhaseProfile& p, const StageInstrument& inst,
                                       const ReflectionInput& r) {
  ReflectionGeometry g;
  g.ivk = r.ivk;
  g.h = r.h;
  const ReciprocalMetric& m = p.metric;
  const float h = r.h[0], k = r.h[1], l = r.h[2];
  g.Q = m.q(h, k, l);
  g.dQ_dk = m.gradient(h, k, l);  // dQ/dk of the propagation vector added to h
  // Wavelength code 2 reads lambda[2]; every other code reads lambda[1].
  g.lambda = inst.lambda[static_cast<size_t>(r.wave == 2 ? 2 : 1)];
  // From Bragg's law with Q = 1/d^2, sin^2 theta = Q lambda^2 / 4. For Q 0.25 (d 2) and lambda
  // 1.54, sin^2 is 0.148, theta 22.65 degrees and 2theta 45.3.
  g.sin2 = 0.25f * g.Q * g.lambda * g.lambda;
  // The negated test also rejects NaN. The result then has ok false, and only Q, lambda, sin2 and
  // dQ_dk are filled.
  if (!(g.sin2 > 0.0f && g.sin2 < 1.0f)) return g;
  g.ok = true;
  g.cos2 = 1.0f - g.sin2;
  g.tan_t = std::sqrt(g.sin2 / g.cos2);
  g.sec2 = 1.0f / g.cos2;
  g.sec = std::sqrt(g.sec2);
  g.inv_tan_t = 1.0f / g.tan_t;
  g.inv_tan_2t = inverse_tan_2theta(g.sin2, g.cos2);

  BroadeningInput in = broadening_input(r, g.Q);
  in.lambda = g.lambda;
  g.strain = strain_broadening(p, in, inst.K);
  // Only TCH forms the size term; other profiles keep a default SizeTerm.
  if (p.code == PROFILE_TCH) g.size = size_broadening(p, in);
  g.shift = peak_shift(p, in);

  // Converts theta in radians to 2theta in degrees and adds the hkl shift. For the example above,
  // atan gives 0.3953 rad, which becomes 45.3 degrees.
  g.Tk = TWO_THETA_DEG_PER_RAD * std::atan(g.tan_t) + g.shift.s;
  const float half = 0.5f * g.Tk * DEG_TO_RAD, full = g.Tk * DEG_TO_RAD;
  g.P = g.Tk + inst.Zero + inst.Sycos * std::cos(half) + inst.Sysin * std::sin(full);
  // Differentiates P in Tk with the radian conversion. The cos(Tk/2) term contributes minus Sycos
  // sin(half) times one half.
  g.dP_dTk =
      1.0f + (-0.5f * inst.Sycos * std::sin(half) + inst.Sysin * std::cos(full)) * DEG_TO_RAD;
  g.dP_dShift1 = std::cos(half);
  g.dP_dShift2 = std::sin(full);
  // sin(theta) = lambda sqrt(Q)/2: d theta/dQ = lambda^2/(8 sin cos), d theta/d lambda =
  // tan/lambda.
  g.dth_dQ = g.lambda * g.lambda / (8.0f * std::sqrt(g.sin2 * g.cos2));
  g.dth_dlambda = g.tan_t / g.lambda;

  WidthInput w;
  w.t = g.tan_t;
  w.sec2 = g.sec2;
  w.sec = g.sec;
  w.E = g.strain.E;
  w.F = g.size.F;
  w.instrG = r.instrG;
  w.instrL = r.instrL;
  w.wave = r.wave;
  w.position = g.P;
  // The second Caglioti set is used only for wavelength 2 when the phase has its own widths for
  // it.
  g.second_widths = r.wave == 2 && p.Lambda2Widths;
  g.widths = peak_widths(p, w);
  // For TCH, a Lorentzian width expression below 0 marks the reflection. source_derivative then
  // returns 0 for the HL channel, size and harmonic.
  g.hl_clamped =
      p.code == PROFILE_TCH && p.X * g.tan_t + (p.Y + g.size.F) * g.sec + r.instrL < 0.0f;
  g.shape = peak_shape(p, g.Tk, g.tan_t);
  return g;
}

PeakData peak_data(const PhaseProfile& p, const StageInstrument& inst,
                   const ReflectionGeometry& g) {
  PeakData pd;
  pd.active = g.ok;
  pd.code = static_cast<std::uint8_t>(p.code);
  pd.phase = static_cast<std::uint8_t>(p.phase);
  pd.split = p.code == PROFILE_SPLIT_PV;
  pd.tch = p.code == PROFILE_TCH;
  pd.P = g.P;
  pd.H = g.widths.H;
  pd.HR = g.widths.HR;
  // eta carries the TCH mixing, the Pearson VII exponent m, or the shape eta, according to the
  // profile.
  pd.eta = pd.tch ? g.widths.tch.eta : (p.code == PROFILE_PEARSON7 ? g.shape.m : g.shape.eta);
  pd.etaR = g.shape.etaR;
  pd.w1 = g.shape.w1;
  pd.w2 = g.shape.w2;
  pd.side = g.shape.side;
  pd.SL = p.SHP1;
  pd.DL = p.SHP2;
  pd.inv_tan_t = g.inv_tan_t;
  pd.inv_tan_2t = g.inv_tan_2t;
  pd.asy = p.Asy;
  // The asymmetry limit is compared with Tk, not with the observed position P.
  const bool in_range = g.Tk <= inst.AsyLim;
  pd.axial = in_range;
  // The asymmetry models act only below the limit, and only when their parameters are set or
  // refined (with all of them 0 the factor is exactly 1).
  bool berar_used = false;
  // Berar asymmetry counts as used when any of the four Asy terms is nonzero or refined (nonzero
  // ParNo).
  for (size_t i = 0; i < 4; ++i) berar_used = berar_used || p.Asy[i] != 0.0f || p.ref.Asy[i].ParNo;
  const bool pv_kind = p.code == PROFILE_PSEUDO_VOIGT || pd.tch;
  if (in_range && inst.AsyMode == 0) pd.berar = berar_used;
  // The five-term integration needs AsyMode 1, a pseudo-Voigt or TCH profile, and a set or refined
  // first Asy term.
  if (in_range && inst.AsyMode == 1 && pv_kind) pd.multi = p.Asy[0] != 0.0f || p.ref.Asy[0].ParNo;
  // Only TCH fills the chain values; other profiles leave them at 0.
  if (pd.tch) {
    const TchMix& t = g.widths.tch;
    pd.HG = g.widths.HG;
    pd.q = t.q;
    pd.dH_dHG = t.dH_dHG;
    pd.dH_dHL = t.dH_dHL;
    pd.deta_dq = t.deta_dq;
  }

  // Angle dependence, with dt/dtheta = sec^2 and d(sec^2)/dtheta = 2 sec^2 t; Tk changes by
  // 360/pi degrees per radian of theta.
  const float t = g.tan_t, sec2 = g.sec2, dTk = TWO_THETA_DEG_PER_RAD;
  const float U = g.second_widths ? p.U2 : p.U, V = g.second_widths ? p.V2 : p.V;
  // The SHP terms act on one side: SHP1 on HG2 at P up to 90 degrees, SHP2 on HR2 above. A peak at
  // P 45.3 takes SHP1.
  const bool left_shp = g.P <= 90.0f;
  pd.dP_dth = g.dP_dTk * dTk;
  // Differentiates HG^2 = U t^2 + V t + W + GauSiz sec^2, with E added to U, using dt/dtheta =
  // sec^2. W drops out.
  pd.dHG2_dth = 2.0f * p.GauSiz * sec2 * t + (2.0f * (U + g.strain.E) * t + V) * sec2;
  // The term SHP1/t^2 has the slope -2 SHP1 sec^2 / t^3.
  if (pd.split && left_shp) pd.dHG2_dth -= 2.0f * p.SHP1 * sec2 / (t * t * t);
  if (pd.split) {
    pd.dHR2_dth = (2.0f * (g.strain.E + p.Ur) * t + p.Vr) * sec2 + 2.0f * p.GauSiz * sec2 * t;
    if (!left_shp) pd.dHR2_dth -= 2.0f * p.SHP2 * sec2 / (t * t * t);
    pd.detaR_dth = p.Xr * dTk;
  }
  // When the Lorentzian width was held at its floor, its slope stays 0. Otherwise X t and (Y+F)
  // sec give X sec^2 and (Y+F) sec t.
  if (pd.tch && g.widths.HL > 1.0e-6f) pd.dHL_dth = p.X * sec2 + (p.Y + g.size.F) * g.sec * t;
  if (p.code == PROFILE_PEARSON7)
    pd.deta_dth = -(100.0f * p.X / (g.Tk * g.Tk) + 20000.0f * p.Y / (g.Tk * g.Tk * g.Tk)) * dTk;
  else if (p.code == PROFILE_PSEUDO_VOIGT || pd.split || p.code == PROFILE_AXIAL_PV)
    pd.deta_dth = p.X * dTk;
  if (p.code == PROFILE_TRIPLED_PV) {
    pd.dw2_dth = p.SHP2 * sec2;
    pd.dside_dth = p.SHP1 * sec2 * RAD_TO_DEG;
  }
  return pd;
}

float source_derivative(const DerivativeSource& s, const ReflectionGeometry& g,
                        const IntensityTerms& it, const PeakData& pd) {
  // J is the integrated intensity, Scale·FsqRaw·CorrK, whose log-derivative corrections below are
  // multiplied back.
  const float t = g.tan_t, J = it.Scale * it.FsqRaw * it.CorrK;
  const Corrections& c = it.corr;
  const bool hl_clamped = g.hl_clamped;
  const bool left_shp = g.P <= 90.0f;
  switch (s.quantity) {
    case PeakQuantity::Scale:
      return it.FsqRaw * it.CorrK;
    case PeakQuantity::Bov:
      return J * c.dBov;
    case PeakQuantity::Pref1:
      return J * c.dPref1;
    case PeakQuantity::Pref2:
      return J * c.dPref2;
    case PeakQuantity::P0:
      return J * c.dP0;
    case PeakQuantity::Cp:
      return J * c.dCp;
    case PeakQuantity::Tau:
      return J * c.dTau;
    case PeakQuantity::U:
      // U, V and W act on the first-wavelength widths and U2, V2 and W2 on the second. Each set
      // returns 0 for the other, following HG^2 = U t^2 + V t + W.
      return g.second_widths ? 0.0f : t * t;
    case PeakQuantity::V:
      return g.second_widths ? 0.0f : t;
    case PeakQuantity::W:
      return g.second_widths ? 0.0f : 1.0f;
    case PeakQuantity::U2:
      return g.second_widths ? t * t : 0.0f;
    case PeakQuantity::V2:
      return g.second_widths ? t : 0.0f;
    case PeakQuantity::W2:
      return g.second_widths ? 1.0f : 0.0f;
    case PeakQuantity::Strain:
      return t * t * g.strain.dE[s.index];
    case PeakQuantity::GauSiz:
      return g.sec2;
    case PeakQuantity::Size:
      // A held Lorentzian width gives size and harmonic terms no slope.
      return hl_clamped ? 0.0f : g.size.dSize[s.index] * g.sec;
    case PeakQuantity::Harmonic:
      return hl_clamped ? 0.0f : g.size.dHarmonic[s.index] * g.sec;
    case PeakQuantity::X:
      switch (s.channel) {
        case CH_HL:
          return hl_clamped ? 0.0f : t;
        case CH_W1:
          return 1.0f;
        case CH_SHAPE:
          // In Pearson VII, X enters m as 100/Tk; in the other shapes it enters eta as X·Tk.
          return pd.code == PROFILE_PEARSON7 ? 100.0f / g.Tk : g.Tk;
        default:
          return 0.0f;
      }
    case PeakQuantity::Y:
      switch (s.channel) {
        case CH_HL:
          return hl_clamped ? 0.0f : g.sec;
        case CH_W2:
          return 1.0f;
        case CH_SHAPE:
          return 10000.0f / (g.Tk * g.Tk);
        default:
          return 0.0f;
      }
    case PeakQuantity::Shape1:
    case PeakQuantity::EtaR0:
      return 1.0f;
    case PeakQuantity::Xr:
      return g.Tk;
    case PeakQuantity::Ur:
      return t * t;
    case PeakQuantity::Vr:
      return t;
    case PeakQuantity::Wr:
      return 1.0f;
    case PeakQuantity::SHP1:
      switch (s.channel) {
        case CH_HG2:
          return left_shp ? 1.0f / (t * t) : 0.0f;
        case CH_SIDE:
          return t * RAD_TO_DEG;
        default:
          return 1.0f;  // S_L
      }
    case PeakQuantity::SHP2:
      switch (s.channel) {
        case CH_HR2:
          return left_shp ? 0.0f : 1.0f / (t * t);
        case CH_W2:
          return t;
        default:
          return 1.0f;  // D_L
      }
    case PeakQuantity::Asy:
      // The Asy slope is 1 only where a Berar or five-term asymmetry applies; otherwise it is 0.
      return pd.berar || pd.multi ? 1.0f : 0.0f;
    case PeakQuantity::Metric:
    case PeakQuantity::Kvec: {
      // The cell acts through theta and, by s^2 = Q/4, through the overall temperature factor.
      float dQ = 0.0f;
      if (s.quantity == PeakQuantity::Metric) {
        const float h = g.h[0], k = g.h[1], l = g.h[2];
        const float monomial[6] = {h * h, k * k, l * l, k * l, h * l, h * k};
        dQ = monomial[s.index];
      } else if (g.ivk == s.index / 3 + 1) {
        dQ = g.dQ_dk[s.index % 3];
      }
      if (s.channel == CH_THETA) return g.dth_dQ * dQ;
      // J = Scale FsqRaw CorrK with CorrK holding exp(-Bov Q/2).
      const float dJ_dQ =
          -0.5f * J * it.Bov + it.Scale * it.CorrK * (1.0f + it.FsqRaw * c.dFsq) * it.dFsq_dQ;
      return dJ_dQ * dQ;
    }
    case PeakQuantity::Shift1:
      return g.dP_dTk * g.shift.dShift1;
    case PeakQuantity::Zero:
      return 1.0f;
    case PeakQuantity::Sycos:
      // The theta channel of Sycos takes the energy value dth_dShift1; other channels take
      // dP/dSycos.
      return s.channel == CH_THETA ? g.dth_dShift1 : g.dP_dShift1;
    case PeakQuantity::Sysin:
      return g.dP_dShift2;
    case PeakQuantity::Lambda:
      return g.dth_dlambda;
    case PeakQuantity::DttInv:  // time of flight only
      return 0.0f;
  }
  // Reached only for a quantity value outside the enumeration.
  return 0.0f;
}

void reflection_derivatives(const PhaseLayout& layout, const ReflectionGeometry& g,
                            const IntensityTerms& it, const PeakData& pd,
                            std::span<const float> dfsq, float* slot) {
  // The slot is zeroed first because several sources can add into the same column.
  std::fill(slot, slot + layout.columns.size(), 0.0f);
  for (const DerivativeSource& s : layout.sources)
    slot[s.column] += s.Mult * source_derivative(s, g, it, pd);
  // d J / d parameter of the structure factor: Scale CorrK (1 + FsqRaw d ln CorrK/d FsqRaw).
  const float f = it.Scale * it.CorrK * (1.0f + it.FsqRaw * it.corr.dFsq);
  for (const auto& [par, column] : layout.structure)
    slot[column] += f * dfsq[static_cast<size_t>(par)];
}

// ---------------------------------------------------------------------------------------
// Thin functions on the store.

ReflectionInput reflection_input(const ModelStore& store, const Reflection& r) {
  const ReflectionCode c = unpack_reflection_code(r.Code);
  ReflectionInput in;
  in.phase = c.phase;
  in.wave = c.wavelength;
  in.ih = c.h;
  in.ik = c.k;
  in.il = c.l;
  in.ivk = r.Ivk;
  in.h = {static_cast<float>(c.h), static_cast<float>(c.k), static_cast<float>(c.l)};
  // The propagation vector is added only when Ivk is positive and the phase is in range.
  if (r.Ivk > 0 && c.phase >= 1 && c.phase <= NPHT) {
    const Phase& ph = store.job->phases[static_cast<size_t>(c.phase)];
    for (size_t j = 0; j < 3; ++j) in.h[j] += ph.kvec[static_cast<size_t>(r.Ivk)][j].value;
  }
  in.instrG = r.InstrG;
  in.instrL = r.InstrL;
  in.shift_coeff = r.ShiftCoeff;
  return in;
}

namespace {

// The geometry of reflection k with the width checks; writes the per-cycle values of the
// record. False when the reflection has no position (it keeps its previous values).
bool reflection_geometry_checked(ModelStore& store, PatternWork& work, int k,
                                 ReflectionGeometry& g) {
  Reflection& r = store.job->reflections.refl[static_cast<size_t>(k)];
  const ReflectionInput in = reflection_input(store, r);
  // An out-of-range phase leaves the stored reflection untouched.
  if (in.phase < 1 || in.phase > NPHT) return false;
  const PhaseProfile& p = work.profiles[static_cast<size_t>(in.phase)];
  g = work.instrument.Uni == 2 ? energy_reflection_geometry(p, work.instrument, in)
                               : reflection_geometry(p, work.instrument, in);
  if (!g.ok) return false;
  // A negative squared width stops the job, reported at Tk for the main width and at P for the
  // right-hand width.
  if (!g.widths.ok) stop_negative_width(store, g.Tk, in.phase);
  if (!g.widths.okR) stop_negative_width(store, g.P, in.phase);
  r.Tk = g.Tk;
  r.Q = g.Q;
  r.Hfwhm = g.widths.H;
  r.HGk = g.widths.HG;
  // For the split pseudo-Voigt, HLk stores the right-hand width HR.
  r.HLk = p.code == PROFILE_SPLIT_PV ? g.widths.HR : g.widths.HL;
  if (p.code == PROFILE_TCH) r.EtaK = g.widths.tch.eta;
  return true;
}

}  // namespace

void prepare_reflection_widths(ModelStore& store, PatternWork& work, int k) {
  if (work.instrument.Uni == 1) return prepare_tof_reflection(store, work, k, false);
  ReflectionGeometry g;
  // The result is ignored; a reflection with no position keeps its previous stored values.
  reflection_geometry_checked(store, work, k, g);
}

void prepare_reflection(ModelStore& store, PatternWork& work, int k) {
  if (work.instrument.Uni == 1) return prepare_tof_reflection(store, work, k, true);
  PeakData& pd = work.peaks[static_cast<size_t>(k)];
  ReflectionGeometry g;
  // Without a position, the peak is marked inactive and no structure factor is computed.
  if (!reflection_geometry_checked(store, work, k, g)) {
    pd.active = false;
    return;
  }
  Reflection& r = store.job->reflections.refl[static_cast<size_t>(k)];
  const int phase = unpack_reflection_code(r.Code).phase;
  const PhaseProfile& p = work.profiles[static_cast<size_t>(phase)];
  pd = peak_data(p, work.instrument, g);
  if (work.instrument.Uni == 2) energy_peak_slopes(p, g, pd);
  if (p.code == PROFILE_PEARSON7) pd.pearson = pearson7_setup(store, pd.eta);

  // Structure factor (FsqRaw), with its derivatives when parameters are refined; a reflection of
  // the second wavelength takes them from its mate of the first wavelength.
  const PhaseLayout& layout = work.layouts[static_cast<size_t>(phase)];
  // Derivatives are formed only when the pass asks for them and the phase's layout has columns.
  const bool deriv = work.derivatives && !layout.columns.empty();
  std::span<float> dfsq;
  // dfsq covers work.dfsq only when structure parameters are refined. Otherwise it is empty, and
  // the fill and copy below do nothing.
  if (deriv && !layout.structure.empty()) dfsq = std::span<float>(work.dfsq);
  const size_t uk = static_cast<size_t>(k);
  const int mate = uk < work.mate.size() ? work.mate[uk] : 0;
  // A mate is reused only after it has been prepared and flagged in kept_ready.
  const bool reuse = mate > 0 && work.kept_ready[static_cast<size_t>(mate)];
  if (reuse) {
    const Reflection& m = store.job->reflections.refl[static_cast<size_t>(mate)];
    r.FsqRaw = m.FsqRaw;
    r.ReF = m.ReF;
    r.ImF = m.ImF;
    r.PhaseAngle = m.PhaseAngle;
    if (!dfsq.empty()) {
      // kept_dfsq holds blocks of dfsq.size() floats. A kept_at of 3 with 40 parameters starts at
      // offset 120.
      const float* kept =
          work.kept_dfsq.data() +
          static_cast<size_t>(work.kept_at[static_cast<size_t>(mate)]) * dfsq.size();
      std::copy(kept, kept + dfsq.size(), dfsq.begin());
    }
  } else {
    // The derivative span is zeroed before structure_factor runs for this reflection.
    std::fill(dfsq.begin(), dfsq.end(), 0.0f);
    structure_factor(store, work.structure, k, dfsq);
  }

  CorrectionInput ci;
  ci.h = g.h[0];
  ci.k = g.h[1];
  ci.l = g.h[2];
  ci.Q = g.Q;
  ci.sin2 = g.sin2;
  ci.wave = unpack_reflection_code(r.Code).wavelength;
  ci.Tk = g.Tk;
  ci.FsqRaw = r.FsqRaw;
  IntensityTerms it;
  it.corr = intensity_corrections(p, work.corrections, ci);
  it.Scale = p.Scale;
  it.Bov = p.Bov;
  it.FsqRaw = r.FsqRaw;
  it.CorrK = it.corr.CorrK;
  // CorrK is stored on the reflection as well as in the intensity terms.
  r.CorrK = it.CorrK;
  // For example, Scale 0.01, FsqRaw 2500 and CorrK 1.2 give J = 30.
  pd.J = it.Scale * it.FsqRaw * it.CorrK;
  pd.Lp = r.LpMult;
  // The values are checked after J is set and before any derivative is formed.
  check_reflection_values(store, k, p, g, it, pd, dfsq);

  // |F|^2 depends on the cell through s^2 = Q/4 (scattering factors, displacement parameters):
  // a central difference of the structure factor in s^2.
  if (deriv && layout.cell_refined && g.Q > 0.0f) {
    if (reuse) {
      it.dFsq_dQ = work.kept_dQ[static_cast<size_t>(mate)];
    } else {
      constexpr float eps = 2.0e-3f;
      const float s2 = 0.25f * g.Q;
      const auto [up, down] =
          structure_fsq_pair(store, work.structure, k, s2 * (1.0f + eps), s2 * (1.0f - eps));
      // dF/dQ equals dF/ds^2 times 1/4, by a central difference of ±0.2 percent in s^2. For Q
      // 0.25, s^2 is 0.0625 and the step spans 0.00025.
      it.dFsq_dQ = 0.25f * (up - down) / (2.0f * eps * s2);
    }
  }
  // A reflection with a mate of the second wavelength keeps what its mate takes.
  if (uk < work.kept_at.size() && work.kept_at[uk] >= 0) {
    if (!dfsq.empty())
      std::copy(dfsq.begin(), dfsq.end(),
                work.kept_dfsq.begin() + static_cast<std::ptrdiff_t>(
                                             static_cast<size_t>(work.kept_at[uk]) * dfsq.size()));
    work.kept_dQ[uk] = it.dFsq_dQ;
    work.kept_ready[uk] = 1;
  }

  if (!deriv) return;
  // The derivatives go to this reflection's slot of the ring.
  float* slot = ring_slot(work, k);
  reflection_derivatives(layout, g, it, pd, dfsq, slot);
}

}  // namespace kestovar
