/*
 * Builds, for each phase, the table that maps every refined parameter to the derivative columns
 * the reflection stage fills and the point stage consumes. build_phase_layout walks the profile's
 * parameter references in a fixed order. For each one it asks quantity_channel and second_channel
 * which peak quantity the value acts through under the current profile code. It creates one column
 * per distinct pair of parameter number and channel, so that slots tied to one parameter share a
 * column within a channel. group_columns then reorders the columns by channel and renumbers the
 * sources and structure entries that refer to them. layout_input gathers the phase, global and
 * atom parameter references from the store.
 */
#include "calc/derivative_layout.h"

#include <algorithm>

#include "calc/dspacing_stage.h"
#include "model/model_store.h"
#include "profile/corrections.h"
#include "profile/profile_functions.h"

namespace kestovar {

namespace {

// These are the profile codes whose shape channel is the pseudo-Voigt eta.
bool pseudo_voigt_shape(int code) {
  return code == PROFILE_PSEUDO_VOIGT || code == PROFILE_SPLIT_PV || code == PROFILE_AXIAL_PV;
}

// The column of a parameter number and channel, made when it is new.
int column_of(PhaseLayout& layout, int par, Channel channel) {
  // A linear search finds an existing pair. Reusing it lets the derivatives of several slots tied
  // to one parameter add up in a single column.
  auto& cols = layout.columns;
  const auto it = std::find_if(cols.begin(), cols.end(), [&](const DerivativeColumn& c) {
    return c.ParNo == par && c.channel == channel;
  });
  if (it != cols.end()) return static_cast<int>(it - cols.begin());
  cols.push_back({par, channel});
  return static_cast<int>(cols.size()) - 1;
}

// Adds the source of a refined value (parameter numbers 1..NPAR) acting on `channel`.
void add_source(PhaseLayout& layout, PeakQuantity q, int index, Channel channel,
                const ParamRef& ref, int npar) {
  // A value is skipped when it acts through no channel, is not refined (ParNo 0), or is numbered
  // beyond NPAR.
  if (channel == CH_COUNT || ref.ParNo < 1 || ref.ParNo > npar) return;
  layout.sources.push_back({q, static_cast<std::uint8_t>(index), channel,
                            column_of(layout, ref.ParNo, channel), ref.Mult});
}

void add_quantity(PhaseLayout& layout, const LayoutInput& in, PeakQuantity q, int index,
                  const ParamRef& ref) {
  const int code = in.profile->code;
  // One value can yield up to three sources: its main channel, its second channel, and, for energy
  // data, the extra CH_THETA source of Sycos, because Dtt1 also moves the reflection energy.
  add_source(layout, q, index, quantity_channel(q, index, code, in.AsyMode), ref, in.NPAR);
  add_source(layout, q, index, second_channel(q, code), ref, in.NPAR);
  if (in.Uni == 2 && q == PeakQuantity::Sycos) add_source(layout, q, index, CH_THETA, ref, in.NPAR);
}

}  // namespace

Channel quantity_channel(PeakQuantity q, int index, int code, int AsyMode) {
  // Time-of-flight codes use their own mapping, in which the same quantities mean different
  // instrument terms.
  if (code == PROFILE_TOF1 || code == PROFILE_TOF2) return tof_quantity_channel(q, index);
  const bool tch = code == PROFILE_TCH, split = code == PROFILE_SPLIT_PV;
  const bool tripled = code == PROFILE_TRIPLED_PV, pearson = code == PROFILE_PEARSON7;
  const bool axial = code == PROFILE_AXIAL_PV;
  switch (q) {
    case PeakQuantity::Scale:
    case PeakQuantity::Bov:
    case PeakQuantity::Pref1:
    case PeakQuantity::Pref2:
    case PeakQuantity::P0:
    case PeakQuantity::Cp:
    case PeakQuantity::Tau:
      return CH_INTENSITY;
    case PeakQuantity::U:
    case PeakQuantity::V:
    case PeakQuantity::W:
    case PeakQuantity::U2:
    case PeakQuantity::V2:
    case PeakQuantity::W2:
    case PeakQuantity::Strain:
    case PeakQuantity::GauSiz:
      return CH_HG2;
    case PeakQuantity::Size:
    case PeakQuantity::Harmonic:
      // Only the Thompson-Cox-Hastings profile has a Lorentzian-width channel, so size and
      // harmonic terms drop out for every other code.
      return tch ? CH_HL : CH_COUNT;
    case PeakQuantity::X:
      if (tch) return CH_HL;
      if (tripled) return CH_W1;
      return pseudo_voigt_shape(code) || pearson ? CH_SHAPE : CH_COUNT;
    case PeakQuantity::Y:
      if (tch) return CH_HL;
      if (tripled) return CH_W2;
      return pearson ? CH_SHAPE : CH_COUNT;
    case PeakQuantity::Shape1:
      return pseudo_voigt_shape(code) || pearson || tripled ? CH_SHAPE : CH_COUNT;
    case PeakQuantity::EtaR0:
    case PeakQuantity::Xr:
      return split ? CH_SHAPE_R : CH_COUNT;
    case PeakQuantity::Ur:
    case PeakQuantity::Vr:
    case PeakQuantity::Wr:
      return split ? CH_HR2 : CH_COUNT;
    case PeakQuantity::SHP1:
      if (split) return CH_HG2;
      if (tripled) return CH_SIDE;
      return axial ? CH_SL : CH_COUNT;
    case PeakQuantity::SHP2:
      if (split) return CH_HR2;
      if (tripled) return CH_W2;
      return axial ? CH_DL : CH_COUNT;
    case PeakQuantity::Asy:
      // The five-term integration has Asy1 only, and only for the pseudo-Voigt kinds.
      if (AsyMode == 1)
        return index == 0 && (code == PROFILE_PSEUDO_VOIGT || tch) ? CH_ASY1 : CH_COUNT;
      return static_cast<Channel>(CH_ASY1 + index);
    case PeakQuantity::Metric:
    case PeakQuantity::Kvec:
    case PeakQuantity::Lambda:
      return CH_THETA;
    case PeakQuantity::Shift1:
    case PeakQuantity::Zero:
    case PeakQuantity::Sycos:
    case PeakQuantity::Sysin:
      return CH_POSITION;
    // DttInv acts only through the time-of-flight mapping.
    case PeakQuantity::DttInv:  // time of flight only
      return CH_COUNT;
  }
  // Reached only for a value outside the enumerators.
  return CH_COUNT;
}

Channel second_channel(PeakQuantity q, int code) {
  if (code == PROFILE_SPLIT_PV && (q == PeakQuantity::Strain || q == PeakQuantity::GauSiz))
    return CH_HR2;
  // The cell also changes the intensity, through the s^2 dependence of |F|^2 and of the
  // temperature factor.
  if (q == PeakQuantity::Metric || q == PeakQuantity::Kvec) return CH_INTENSITY;
  return CH_COUNT;
}

namespace {

// Orders the columns by channel, so that the point stage runs over the columns of one channel
// as over one contiguous array, and records the runs.
void group_columns(PhaseLayout& layout) {
  const size_t n = layout.columns.size();
  std::vector<int> order(n), moved(n);
  for (size_t c = 0; c < n; ++c) order[c] = static_cast<int>(c);
  // The stable sort keeps creation order within each channel. Example: columns HG2(a),
  // INTENSITY(b), HG2(c) become b, a, c, with moved = {1, 0, 2} and groups {INTENSITY 0..1} and
  // {HG2 1..3}.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return layout.columns[static_cast<size_t>(a)].channel <
           layout.columns[static_cast<size_t>(b)].channel;
  });
  std::vector<DerivativeColumn> columns(n);
  for (size_t c = 0; c < n; ++c) {
    columns[c] = layout.columns[static_cast<size_t>(order[c])];
    moved[static_cast<size_t>(order[c])] = static_cast<int>(c);
  }
  layout.columns = std::move(columns);
  // Sources and structure entries hold old column numbers and must be remapped; otherwise they
  // would write into the wrong columns.
  for (DerivativeSource& s : layout.sources) s.column = moved[static_cast<size_t>(s.column)];
  for (std::array<int, 2>& e : layout.structure) e[1] = moved[static_cast<size_t>(e[1])];
  layout.groups.clear();
  for (size_t c = 0; c < n; ++c) {
    if (layout.groups.empty() || layout.groups.back().channel != layout.columns[c].channel)
      layout.groups.push_back(
          {layout.columns[c].channel, static_cast<int>(c), static_cast<int>(c)});
    layout.groups.back().end = static_cast<int>(c) + 1;
  }
}

}  // namespace

void build_phase_layout(const LayoutInput& in, PhaseLayout& layout) {
  // The groups are rebuilt by group_columns.
  layout.columns.clear();
  layout.sources.clear();
  layout.structure.clear();
  layout.cell_refined = false;
  const PhaseProfile& p = *in.profile;
  const ProfileFields<ParamRef>& r = p.ref;
  // Intensity: the scale, the structure, the corrections.
  add_quantity(layout, in, PeakQuantity::Scale, 0, r.Scale);
  // The structure factor gives its derivatives per parameter number.
  for (int par : in.structure) {
    if (par < 1 || par > in.NPAR) continue;
    const std::array<int, 2> entry{par, column_of(layout, par, CH_INTENSITY)};
    if (std::find(layout.structure.begin(), layout.structure.end(), entry) ==
        layout.structure.end())
      layout.structure.push_back(entry);
  }
  add_quantity(layout, in, PeakQuantity::Bov, 0, r.Bov);
  // Preferred-orientation values get columns only while preferred orientation is active for the
  // phase.
  if (p.PrefActive) {
    add_quantity(layout, in, PeakQuantity::Pref1, 0, r.Pref1);
    add_quantity(layout, in, PeakQuantity::Pref2, 0, r.Pref2);
  }
  if (in.roughness) {
    add_quantity(layout, in, PeakQuantity::P0, 0, in.P0);
    add_quantity(layout, in, PeakQuantity::Cp, 0, in.Cp);
    add_quantity(layout, in, PeakQuantity::Tau, 0, in.Tau);
  }
  // Widths.
  add_quantity(layout, in, PeakQuantity::U, 0, r.U);
  add_quantity(layout, in, PeakQuantity::V, 0, r.V);
  add_quantity(layout, in, PeakQuantity::W, 0, r.W);
  if (p.Lambda2Widths) {
    add_quantity(layout, in, PeakQuantity::U2, 0, r.U2);
    add_quantity(layout, in, PeakQuantity::V2, 0, r.V2);
    add_quantity(layout, in, PeakQuantity::W2, 0, r.W2);
  }
  for (size_t i = 0; i < r.Strain.size(); ++i)
    add_quantity(layout, in, PeakQuantity::Strain, static_cast<int>(i), r.Strain[i]);
  add_quantity(layout, in, PeakQuantity::GauSiz, 0, r.GauSiz);
  for (size_t i = 0; i < r.Size.size(); ++i)
    add_quantity(layout, in, PeakQuantity::Size, static_cast<int>(i), r.Size[i]);
  // Harmonic terms get columns only under this Str and SizeModel condition; otherwise their
  // parameter numbers have no effect on the layout.
  if (p.Str <= 1 && (p.SizeModel == 15 || p.SizeModel == 16))
    for (size_t i = 0; i < r.Harmonic.size(); ++i)
      add_quantity(layout, in, PeakQuantity::Harmonic, static_cast<int>(i), r.Harmonic[i]);
  add_quantity(layout, in, PeakQuantity::X, 0, r.X);
  add_quantity(layout, in, PeakQuantity::Y, 0, r.Y);
  add_quantity(layout, in, PeakQuantity::Ur, 0, r.Ur);
  add_quantity(layout, in, PeakQuantity::Vr, 0, r.Vr);
  add_quantity(layout, in, PeakQuantity::Wr, 0, r.Wr);
  // Shape and asymmetry.
  add_quantity(layout, in, PeakQuantity::Shape1, 0, r.Shape1);
  add_quantity(layout, in, PeakQuantity::EtaR0, 0, r.EtaR0);
  add_quantity(layout, in, PeakQuantity::Xr, 0, r.Xr);
  add_quantity(layout, in, PeakQuantity::SHP1, 0, r.SHP1);
  add_quantity(layout, in, PeakQuantity::SHP2, 0, r.SHP2);
  for (size_t i = 0; i < r.Asy.size(); ++i)
    add_quantity(layout, in, PeakQuantity::Asy, static_cast<int>(i), r.Asy[i]);
  // Position.
  for (size_t i = 0; i < in.metric.size(); ++i)
    add_quantity(layout, in, PeakQuantity::Metric, static_cast<int>(i), in.metric[i]);
  // Propagation vectors are 1-based and capped at NEQV. The index 3(v - 1) + c is decoded again by
  // cell_dQ.
  for (int v = 1; v <= std::min(in.Nvk, NEQV); ++v)
    for (int c = 0; c < 3; ++c)
      add_quantity(layout, in, PeakQuantity::Kvec, 3 * (v - 1) + c,
                   in.kvec[static_cast<size_t>(v)][static_cast<size_t>(c)]);
  // cell_refined is set only when a metric or vector source was actually added, and it is checked
  // after all cell values have been added.
  for (const DerivativeSource& s : layout.sources)
    if (s.quantity == PeakQuantity::Metric || s.quantity == PeakQuantity::Kvec)
      layout.cell_refined = true;
  // Shift1 counts only when ModS is nonzero.
  if (p.ModS != 0) add_quantity(layout, in, PeakQuantity::Shift1, 0, r.Shift1);
  add_quantity(layout, in, PeakQuantity::Zero, 0, in.Zero);
  add_quantity(layout, in, PeakQuantity::Sycos, 0, in.Sycos);
  add_quantity(layout, in, PeakQuantity::Sysin, 0, in.Sysin);
  if (in.Uni == 1) add_quantity(layout, in, PeakQuantity::DttInv, 0, in.DttInv);
  if (in.lambda_refined) add_quantity(layout, in, PeakQuantity::Lambda, 0, in.Lambda);
  // Grouping must come last, after every column exists, because it renumbers them all.
  group_columns(layout);
}

LayoutInput layout_input(const ModelStore& store, int phase, const PhaseProfile& profile,
                         const std::vector<int>& structure) {
  const RunSettings& s = store.job->settings;
  const Phase& ph = store.job->phases[static_cast<size_t>(phase)];
  LayoutInput in;
  in.profile = &profile;
  // NPAR is capped at MSZ, so parameter numbers above MSZ never get columns.
  in.NPAR = std::min(s.NPAR, MSZ);
  in.AsyMode = s.AsyMode;
  in.Uni = s.Uni;
  in.roughness = correction_settings(s).roughness;
  auto ref = [](const ParamSlot& slot) { return ParamRef{slot.ParNo, slot.Mult}; };
  for (size_t i = 0; i < phase_slot::METRIC_COUNT; ++i)
    in.metric[i] = ref(ph.slot[phase_slot::METRIC_FIRST + i]);
  in.Nvk = std::min(ph.Nvk, NEQV);
  for (int v = 1; v <= in.Nvk; ++v)
    for (size_t c = 0; c < 3; ++c)
      in.kvec[static_cast<size_t>(v)][c] = ref(ph.kvec[static_cast<size_t>(v)][c]);
  in.Zero = ref(s.Global[global_slot::ZERO]);
  // The SHIFT1 and SHIFT2 slots feed Sycos and Sysin, which the time-of-flight and energy paths
  // use as Dtt1 and Dtt2.
  in.Sycos = ref(s.Global[global_slot::SHIFT1]);
  in.Sysin = ref(s.Global[global_slot::SHIFT2]);
  in.DttInv = ref(s.Global[global_slot::DTT_INV]);
  in.Lambda = ref(s.Global[global_slot::LAMBDA]);
  // The wavelength counts as refined only for 2theta data with a nonzero parameter number.
  in.lambda_refined = s.Uni == 0 && s.Global[global_slot::LAMBDA].ParNo != 0;
  in.P0 = ref(s.Global[global_slot::P0]);
  in.Cp = ref(s.Global[global_slot::CP]);
  in.Tau = ref(s.Global[global_slot::TAU]);
  in.structure = structure;
  return in;
}

}  // namespace kestovar
