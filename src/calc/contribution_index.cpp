/*
 * Builds, for every pattern point, the packed range of reflections whose peak interval covers it,
 * then checks the result before a cycle. order_contributions merges and lists the reflections and
 * turns each one into an abscissa interval with peak_interval: the observed position plus Wdt
 * half-widths on each side, widened by the exponential tails for time of flight. It hands these
 * intervals, together with the excluded regions, to build_contribution_index, which writes
 * Pattern::Contrib. point_number maps an abscissa to a point number on both constant-step and
 * tabulated grids. Once the index exists, the run stops on excessive overlap, on an index with no
 * reflections, and on two parameter-usage checks.
 */
#include "calc/contribution_index.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/numeric.h"
#include "model/model_store.h"
#include "profile/phase_profile.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

using text::num;
using text::str;

// Indexed by Uni 0..4; write_point_list falls back to entry 0 for any other Uni.
const char* const kUnitLabel[] = {"  2theta  ", " T.O.F. us", "Energy Kev", "  Q-value ",
                                  "  S-value "};

// The merged reflection list, one line per reflection with a heading every 60 lines.
void write_reflection_list(ModelStore& store, int n) {
  // refl is 1-based, so reflections 1..n are listed.
  const ReflectionList& list = store.job->reflections;
  for (int k = 1; k <= n; ++k) {
    const Reflection& r = list.refl[k];
    const ReflectionCode c = unpack_reflection_code(r.Code);
    // The IVK column appears only when the reflection's phase is in range and carries propagation
    // vectors.
    const bool vectors = c.phase >= 1 && c.phase <= NPHT && store.phase(c.phase).Nvk > 0;
    // The heading is repeated before reflections 1, 61, 121 and so on.
    if ((k - 1) % 60 == 0)
      write_unit(store, unit::OUT,
                 vectors ? "1No.  Code    H   K   L  IVK   Phase  Hw       2THETA            "
                         : "1No.  Code    H   K   L  Phase  Hw       2THETA            ");
    if (vectors)
      write_records(store, unit::OUT, "(1X,2I4,3X,4I4,I8,2F8.3)",
                    {num(k), num(c.wavelength), num(c.h), num(c.k), num(c.l), num(r.Ivk),
                     num(c.phase), num(r.Hfwhm), num(r.Tk)});
    else
      write_records(store, unit::OUT, "(1X,2I4,3X,3I4,I6,2F8.3)",
                    {num(k), num(c.wavelength), num(c.h), num(c.k), num(c.l), num(c.phase),
                     num(r.Hfwhm), num(r.Tk)});
  }
}

// The points with their background and contributing range.
void write_point_list(ModelStore& store) {
  const RunSettings& s = store.settings();
  const Pattern& p = store.pattern();
  // An out-of-range Uni prints the 2theta label rather than indexing past the table.
  const std::string label = kUnitLabel[s.Uni >= 0 && s.Uni <= 4 ? s.Uni : 0];
  // A constant-step pattern also reports its step; a tabulated one reports only its range.
  if (p.ConstantStep)
    write_records(store, unit::OUT, "(/,A,F12.3,A,F12.3,A,F8.3,A,A10)",
                  {str(" Pattern from "), num(p.Thmin), str(" to"), num(p.Thmax),
                   str(" in steps of "), num(p.Step), str(" "), str(label)});
  else
    write_records(
        store, unit::OUT, "(/,A,F12.3,A,F12.3,A,1X,A10)",
        {str("Pattern from "), num(p.Thmin), str(" to "), num(p.Thmax), str(" in"), str(label)});
  write_unit(
      store, unit::OUT,
      "   " + label + "       Ytotal         Backg" + "         Ynet      Variance  K11  K21");
  // K11 and K21 are the first and last reflection unpacked from the point's index entry.
  for (int i = 1; i <= p.NPTS; ++i) {
    const ContribRange c = unpack_contrib(p.Contrib[i]);
    write_records(store, unit::OUT, "(1X,F12.3,3F14.2,F12.3,2I5)",
                  {num(p.X[i]), num(p.Yobs[i]), num(p.Backg[i]), num(p.Yobs[i] - p.Backg[i]),
                   num(p.Variance[i]), num(c.first), num(c.last)});
  }
}

}  // namespace

// The grid borrows the pattern's X storage, so it must not outlive or survive a reallocation of
// p.X.
PointGrid point_grid(const Pattern& p) {
  return {p.NPTS, p.ConstantStep, p.Thmin, p.Step, p.X.data()};
}

// The result is not clamped: it can be 0, negative or above NPTS, and callers clamp it.
int point_number(const PointGrid& grid, float v) {
  // Example: with Thmin 10, Step 0.02 and v 10.025, (0.025/0.02) + 1.5 = 2.75, which truncates to
  // point 2, the nearest one.
  if (grid.ConstantStep) return clamped_int((v - grid.Thmin) / grid.Step + 1.5f);
  // Bisection for the last abscissa not above v.
  if (grid.NPTS < 1 || !(v >= grid.X[1])) return 0;
  int lo = 1, hi = grid.NPTS;
  while (lo < hi) {
    // The upper midpoint guarantees progress: with hi = lo + 1 a lower midpoint would set lo = mid
    // = lo and loop forever. Example: X = {1, 2, 3} and v = 2.5 give mid 2 (lo = 2), then mid 3
    // (hi = 2), so the result is 2.
    const int mid = lo + (hi - lo + 1) / 2;
    if (grid.X[mid] <= v)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

float observed_position(const InstrumentValues& place, float Tk) {
  return peak_position(place, Tk);
}

PeakInterval peak_interval(const InstrumentValues& place, const PhasePeakShape& shape, float Wdt,
                           float Tk, float Hfwhm, float HLk) {
  // The left and right extents are Wdt times the half-widths; only the split profile gives a
  // different right width, HLk.
  float wl = Hfwhm * Wdt;
  float wr = (shape.split ? HLk : Hfwhm) * Wdt;
  // For time of flight both extents are recomputed, so the split flag has no effect there.
  if (place.Uni == 1) {
    // Time of flight: the exponential rise and decay of the peak widen its range by
    // 2 ln 2 / alpha and 2 ln 2 / beta.
    const float d = Tk / place.Dtt1;
    constexpr float two_ln2 = 1.386294f;
    wl = (Hfwhm + two_ln2 / (shape.alpha0 + shape.alpha1 / d)) * Wdt;
    wr = (Hfwhm + two_ln2 / (shape.beta0 + shape.beta1 / (d * d * d * d))) * Wdt;
  }
  // The interval is centred on the observed position, zero and shifts included, not on Tk.
  const float c = observed_position(place, Tk);
  return {c - wl, c + wr};
}

// contrib is 1-based and needs at least npts + 1 entries, while peaks is 0-based. Reflections must
// come in increasing position order for first and last to mean lowest and highest.
IndexOutcome build_contribution_index(const PointGrid& grid, std::span<const PeakInterval> peaks,
                                      std::span<const float> excl_low,
                                      std::span<const float> excl_high, std::span<int> contrib) {
  const int npts = grid.NPTS;
  // 0 marks a point that no reflection reaches.
  std::fill(contrib.begin() + 1, contrib.begin() + npts + 1, 0);
  // The packed value is built in place: last is the reflection being walked, first is kept
  // from the first reflection that reached the point.
  const int nref = static_cast<int>(peaks.size());
  for (int k = 1; k <= nref; ++k) {
    const PeakInterval& pk = peaks[static_cast<size_t>(k - 1)];
    // i1 is clamped into 1..npts but i2 only from above, so a peak lying wholly below the first
    // point gives i2 < i1 and marks nothing.
    const int i1 = std::min(std::max(point_number(grid, pk.low), 1), npts);
    const int i2 = std::min(point_number(grid, pk.high), npts);
    for (int i = i1; i <= i2; ++i) {
      // Because k only grows, last becomes k while first survives from the earliest visit. Example
      // with base 8000: reflection 3 stores 24003, then reflection 5 reads 24003 % 8000 = 3 and
      // stores 40003.
      const int first = contrib[i] == 0 ? k : contrib[i] % CONTRIB_BASE;
      contrib[i] = k * CONTRIB_BASE + first;
    }
  }
  // Entries of the longer span beyond the shorter one are ignored.
  const size_t nex = std::min(excl_low.size(), excl_high.size());
  for (size_t r = 0; r < nex; ++r) {
    // A region that ends at or below the first abscissa marks nothing.
    if (excl_high[r] <= grid.Thmin) continue;
    const int i1 = std::min(std::max(point_number(grid, excl_low[r]), 1), npts);
    const int i2 = std::min(point_number(grid, excl_high[r]), npts);
    // Exclusion overwrites any reflection range already stored at these points.
    for (int i = i1; i <= i2; ++i) contrib[i] = CONTRIB_EXCLUDED;
    // Once a region reaches the last point, later regions are not examined; this relies on the
    // regions coming in increasing order.
    if (i2 >= npts) break;
  }
  IndexOutcome out;
  // Only the first point that exceeds NOV is recorded, but the scan continues to set
  // has_reflections.
  for (int i = 1; i <= npts; ++i) {
    const int c = contrib[i];
    if (c == 0 || c == CONTRIB_EXCLUDED) continue;
    out.has_reflections = true;
    const ContribRange r = unpack_contrib(c);
    // The count of reflections is last - first + 1. Example: first 3 and last 40 give 38
    // reflections, which is compared with NOV, and the reported span is 37.
    if (out.overlap_point == 0 && r.last - r.first + 1 > NOV) {
      out.overlap_point = i;
      out.overlap_span = r.last - r.first;
    }
  }
  return out;
}

void order_contributions(ModelStore& store) {
  const RunSettings& s = store.settings();
  Pattern& p = store.pattern();
  ReflectionList& list = store.job->reflections;
  // With one phase the list is used in its existing order.
  if (s.Nph > 1) sort_all_reflections(list);
  const int n = list.profile_total();
  // The listing is written from the merged order, before the index refers to it.
  if (s.Ls3 != 0) write_reflection_list(store, n);

  const InstrumentValues place = instrument_values(s);
  // Indexed by phase 1..NPHT, with entry 0 unused. Every phase slot is filled, including those
  // beyond Nph.
  std::array<PhasePeakShape, NPHT + 1> shapes{};
  for (int ph = 1; ph <= NPHT; ++ph) {
    const PhaseProfile profile = phase_profile(store, ph);
    shapes[ph].split = profile.code == 12;
    // Asy holds alpha0, beta0, alpha1, beta1 in that order, matching tof_quantity_channel.
    shapes[ph].alpha0 = profile.Asy[0];
    shapes[ph].beta0 = profile.Asy[1];
    shapes[ph].alpha1 = profile.Asy[2];
    shapes[ph].beta1 = profile.Asy[3];
  }
  std::vector<PeakInterval> peaks(static_cast<size_t>(n));
  for (int k = 1; k <= n; ++k) {
    const Reflection& r = list.refl[k];
    // The phase is clamped so that a bad reflection code still selects a valid shape entry.
    const int ph = std::clamp(unpack_reflection_code(r.Code).phase, 1, NPHT);
    peaks[static_cast<size_t>(k - 1)] =
        peak_interval(place, shapes[ph], s.Wdt, r.Tk, r.Hfwhm, r.HLk);
  }
  // ExclLow and ExclHigh are 1-based, so the spans start one element in and hold the Nex regions
  // clamped to 0..IEXCL.
  const int nex = std::clamp(s.Nex, 0, IEXCL);
  const IndexOutcome out = build_contribution_index(
      point_grid(p), peaks, std::span<const float>(s.ExclLow.data() + 1, static_cast<size_t>(nex)),
      std::span<const float>(s.ExclHigh.data() + 1, static_cast<size_t>(nex)), p.Contrib);

  // The point list is written after the index so that K11 and K21 show the new ranges.
  if (s.Ls2 == 1) write_point_list(store);

  if (out.overlap_point != 0) {
    show_message(store, " Excessive peak overlap! (see *.OUT)");
    write_records(
        store, unit::OUT,
        "(' => Excessive peak overlap',/,'    at the ',I5,'th step there are ',I5,' reflections',/,"
        "' => Solutions: ',/,'    Decrease the value of *WDT* which is now ',F8.3,/,"
        "'    Perhaps the U,V,W parameters give too broad peaks',/,"
        "'    Change the starting values of U,V,W!',/,"
        "'    The maximun allowed number of reflections contributing',/,"
        "'    to a single point is: ',I5,/)",
        {num(out.overlap_point), num(out.overlap_span), num(s.Wdt), num(NOV)});
    stop_box(store, " Excessive peak overlap");
  }
  // A pattern in which every point is empty or excluded stops the run.
  if (!out.has_reflections) stop_box(store, " NO REFLECTIONS FOUND -> Check your input data");

  // Asymmetry refined while no reflection lies below the asymmetry limit.
  if (s.Uni == 0 && phase_profile(store, 1).ref.Asy[0].ParNo != 0) {
    for (int i = 1; i <= p.NPTS; ++i) {
      const int c = p.Contrib[i];
      if (c == 0 || c == CONTRIB_EXCLUDED) continue;
      if (list.refl[unpack_contrib(c).first].Tk >= s.AsyLim) {
        write_unit(store, unit::OUT, " => Asymmetry parameters usage invalid !!");
        show_message(store, " Asymmetry parameters usage invalid !!");
        stop_box(store, " Asymmetry parameters usage invalid !!");
      }
      // Only the first contributing point is examined, because its first reflection is the lowest
      // in position.
      break;
    }
  }
  // Preferred orientation refined from a zero starting model.
  for (int ph = 1; ph <= s.Nph; ++ph) {
    const PhaseProfile profile = phase_profile(store, ph);
    // Refining Pref2 while both preferred-orientation values of a phase are zero stops the run.
    if (profile.Pref1 == 0.0f && profile.Pref2 == 0.0f && profile.ref.Pref2.ParNo != 0) {
      write_unit(store, unit::OUT, " => Preferred orientation usage invalid !!");
      show_message(store, " Preferred orientation usage invalid !!");
      stop_box(store, " Preferred orientation usage invalid !!");
    }
  }
}

}  // namespace kestovar
