/*
 * Writes the final pattern to a plot file for outside plotting programs, in the layout chosen by
 * Prf. write_plot_file first checks that Yobs, Ycalc and Backg fit the integer columns. It then
 * passes layouts 4 and 5 to write_plot_columns, which opens and closes .pl1 and .pl2 itself; for
 * layouts 1, 2, 3 and -3 it opens the run file, calls one layout writer and closes the file. Every
 * writer reads the pattern after finish_final_pattern, and the integer offsets of the difference,
 * background and tick rows come from the extremes Ymax and Bmin. Reflection positions pass through
 * observed_position with the instrument values, and a reflection's phase is unpacked from its
 * Code.
 */
#include "output/plot_file.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "base/messages.h"
#include "calc/contribution_index.h"
#include "controlfile/instrument_values.h"
#include "model/model_store.h"
#include "model/run_files.h"
#include "output/records.h"

namespace kestovar {

namespace {

using records::num;
using records::str;
using records::truncated;

constexpr char TAB = '\t';

// Keeps every phase loop inside 1..NPHT, so a job with Nph 0 still walks one phase and a too-large
// Nph never indexes past the phase arrays.
int phase_count(const RunSettings& s) {
  return std::clamp(s.Nph, 1, NPHT);
}

// A negative Nex gives no regions, and a value above IEXCL is cut to the region arrays.
int excluded_count(const RunSettings& s) {
  return std::clamp(s.Nex, 0, IEXCL);
}

// Gates the propagation-vector records, which are written only when at least one phase has
// vectors.
bool any_vectors(const ModelStore& store) {
  for (int p = 1; p <= phase_count(store.job->settings); ++p)
    if (store.job->phases[p].Nvk > 0) return true;
  return false;
}

// The reflection counts, then the propagation-vector counts of the phases.
std::vector<text::Item> phase_counts(const ModelStore& store) {
  const int nph = phase_count(store.job->settings);
  std::vector<text::Item> items;
  for (int p = 1; p <= nph; ++p) items.push_back(num(store.job->reflections.Nref[p]));
  for (int p = 1; p <= nph; ++p) items.push_back(num(store.job->phases[p].Nvk));
  return items;
}

// One record of three components per vector, with no more than NEQV records for each phase.
void write_vectors(ModelStore& store, int unit) {
  for (int p = 1; p <= phase_count(store.settings()); ++p) {
    const Phase& ph = store.phase(p);
    for (int v = 1; v <= std::min(ph.Nvk, NEQV); ++v)
      write_records(store, unit, "(3F10.5)",
                    {num(ph.kvec[v][0].value), num(ph.kvec[v][1].value), num(ph.kvec[v][2].value)});
  }
}

// "\t(" h k l ")\t" ivk of the tab-separated reflection columns.
void add_hkl(std::vector<text::Item>& items, const Reflection& r) {
  // The phase, h, k and l all come from the packed Code; only Ivk is a separate field.
  const ReflectionCode c = unpack_reflection_code(r.Code);
  items.push_back(str("\t("));
  items.push_back(num(c.h));
  items.push_back(num(c.k));
  items.push_back(num(c.l));
  items.push_back(str(")\t"));
  items.push_back(num(r.Ivk));
}

int reflection_phase(const Reflection& r) {
  return unpack_reflection_code(r.Code).phase;
}

// Iw, or the digits the value needs when they are more.
std::string wide_i(long long v, int w) {
  return text::format("(I" + std::to_string(w) + ")", {num(v)}, text::Overflow::Widen);
}

// Fw.d, or the digits the value needs when they are more.
std::string wide_f(double v, int w, int d) {
  return text::format("(F" + std::to_string(w) + "." + std::to_string(d) + ")", {num(v)},
                      text::Overflow::Widen);
}

// The excluded-region number of the graphing-program names: I1 below 10, I2 from 10 on.
std::string region_number(int k) {
  return std::to_string(k);
}

}  // namespace

// Both extremes are seeded from point 1, so a pattern that is negative everywhere still gives its
// true maximum; with no points both stay 0. Example: Yobs {5,12}, Ycalc {7,9}, Backg {3,2} on
// points 1..2 give Ymax 12 and Bmin 2.
PlotExtremes pattern_extremes(const Pattern& p) {
  PlotExtremes e;
  if (p.NPTS < 1) return e;
  e.Ymax = std::max(p.Yobs[1], p.Ycalc[1]);
  e.Bmin = p.Backg[1];
  for (int i = 1; i <= p.NPTS; ++i) {
    e.Ymax = std::max({e.Ymax, p.Yobs[i], p.Ycalc[i]});
    e.Bmin = std::min(e.Bmin, p.Backg[i]);
  }
  return e;
}

// Call this once per pattern, because a second call adds the background again. Yobs is copied
// after the sum, so a simulated Yobs includes the background; abs lets Job -2 and -3 count as
// simulations too.
PlotExtremes finish_final_pattern(Pattern& p, int Job) {
  for (int i = 1; i <= p.NPTS; ++i) {
    p.Ycalc[i] += p.Backg[i];
    if (std::abs(Job) >= 2) p.Yobs[i] = p.Ycalc[i];
  }
  return pattern_extremes(p);
}

// Both bounds are inclusive, and regions may come in any order because each one is tested.
bool in_excluded_region(const RunSettings& s, float x) {
  for (int r = 1; r <= excluded_count(s); ++r)
    if (s.ExclLow[r] <= x && x <= s.ExclHigh[r]) return true;
  return false;
}

// Writes the title, the run record, the reflection and vector counts with Nex last, any vectors,
// the excluded regions and a tab-separated heading. With merged false it writes every point row,
// then one row per reflection with empty point columns. With merged true, reflection k shares
// point row k, and rows past the shared count hold the point alone.
void write_plot_layout3(ModelStore& store, const PlotExtremes& ext, bool merged, int unit) {
  const RunSettings& s = store.settings();
  const Pattern& p = store.pattern();
  const ReflectionList& list = store.job->reflections;
  const InstrumentValues place = instrument_values(s);
  write_unit(store, unit, text::pad(s.Title, TITLE_LEN));
  write_records(store, unit, "(I3,I7,5F12.5,I5)",
                {num(s.Nph), num(p.NPTS), num(s.Lambda1), num(s.Lambda2), num(place.Zero),
                 num(s.Global[global_slot::SHIFT1].value), num(s.Global[global_slot::SHIFT2].value),
                 num(s.Uni)});
  std::vector<text::Item> counts = phase_counts(store);
  counts.push_back(num(s.Nex));
  write_records(store, unit, "(8I5,8I3,I3)", counts);
  if (any_vectors(store)) write_vectors(store, unit);
  for (int r = 1; r <= excluded_count(s); ++r)
    write_records(store, unit, "(2F14.5)", {num(s.ExclLow[r]), num(s.ExclHigh[r])});
  // Uni 1 selects time of flight, 2 selects energy, and any other value selects 2theta.
  const std::string first = s.Uni == 1 ? " T.O.F." : s.Uni == 2 ? " Energy" : " 2Theta";
  std::string heading = first;
  for (const char* c : {"Yobs", "Ycal", "Yobs-Ycal", "Backg"}) heading += TAB + std::string(c);
  if (merged) heading += TAB + std::string("Bragg");
  for (const char* c : {"Posr", "(hkl)", "K"}) heading += TAB + std::string(c);
  write_unit(store, unit, heading);

  // D lowers the difference curve by a quarter of Ymax, E lowers the background by a quarter of
  // Bmin, and T is the tick step between phases. Example: Ymax 1000 and Bmin 80 give D 250, E 20
  // and T 62; a point with Yobs 500 and Ycalc 480 then gets diff 20-250 = -230, and phase-2 ticks
  // sit at -62.
  const long long D = truncated(0.25 * ext.Ymax);
  const long long E = truncated(0.25 * ext.Bmin);
  const long long T = truncated(0.0625 * ext.Ymax);
  const std::string tab(1, TAB);
  auto point_items = [&](int i) {
    const float yo = p.Yobs[i], yc = p.Ycalc[i];
    // A point inside an excluded region has its difference drawn flat at the baseline -D instead
    // of its residual.
    const long long diff = in_excluded_region(s, p.X[i]) ? -D : truncated((yo - yc) - D);
    return std::vector<text::Item>{num(p.X[i]), str(tab),           num(truncated(yo)),
                                   str(tab),    num(truncated(yc)), str(tab),
                                   num(diff),   str(tab),           num(truncated(p.Backg[i] - E))};
  };
  const int nref = list.profile_total();
  if (!merged) {
    for (int i = 1; i <= p.NPTS; ++i) write_records(store, unit, "(F12.4,4(A,I8))", point_items(i));
    const std::string blanks(8, ' ');
    for (int k = 1; k <= nref; ++k) {
      const Reflection& r = list.refl[k];
      // Empty point columns: TAB and eight blanks four times, then TAB.
      std::vector<text::Item> items{num(observed_position(place, r.Tk))};
      for (int b = 0; b < 4; ++b) {
        items.push_back(str(tab));
        items.push_back(str(blanks));
      }
      items.push_back(str(tab));
      // Phase 1 ticks sit at 0, phase 2 at -T, phase 3 at -2T, so each phase gets its own row.
      items.push_back(num(-(reflection_phase(r) - 1) * T));
      add_hkl(items, r);
      write_records(store, unit, "(F12.4,9A,I8,A,3I3,A,I3)", items);
    }
    return;
  }
  // The number of rows that carry a reflection beside their point.
  const int both = std::min(nref, p.NPTS);
  for (int i = 1; i <= p.NPTS; ++i) {
    std::vector<text::Item> items = point_items(i);
    if (i > both) {
      write_records(store, unit, "(F12.4,4(A,I8))", items);
      continue;
    }
    const Reflection& r = list.refl[i];
    items.push_back(str(tab));
    items.push_back(num(observed_position(place, r.Tk)));
    items.push_back(str(tab));
    items.push_back(num(-(reflection_phase(r) - 1) * T));
    add_hkl(items, r);
    write_records(store, unit, "(F12.4,4(A,I8),A,F12.4,A,I8,A,3I3,A,I3)", items);
  }
}

// Writes a command script for a graphing program. The script holds the pattern waves, a tick wave
// for each phase and a bar wave for each excluded region, followed by display commands. Those
// commands stack the tick rows below the pattern, shift the difference curve under them and add a
// text box with the run details.
void write_plot_igor(ModelStore& store, const PlotRunInfo& info, int unit) {
  const RunSettings& s = store.settings();
  const Pattern& p = store.pattern();
  const ReflectionList& list = store.job->reflections;
  const bool refinement = std::abs(s.Job) < 2;
  const bool tof = s.Job < 0;
  const int nph = phase_count(s);
  auto w = [&](const std::string& line) { write_unit(store, unit, line); };

  // Only points inside Thmin..Thmax set the scale, and the first such point seeds both values. If
  // no point lies in the range, ymax and dmax stay 0.
  float ymax = 0.0f, dmax = 0.0f;
  bool first = true;
  for (int i = 1; i <= p.NPTS; ++i) {
    if (p.X[i] < p.Thmin || p.X[i] > p.Thmax) continue;
    float y = p.Ycalc[i];
    if (refinement) y = std::max(y, p.Yobs[i]);
    const float d = p.Yobs[i] - p.Ycalc[i];
    ymax = first ? y : std::max(ymax, y);
    dmax = first ? d : std::max(dmax, d);
    first = false;
  }
  // A calculation draws no difference curve, so it reserves no room for one.
  if (!refinement) dmax = 0.0f;
  // T is about ymax/30 and q is the gap between tick rows. Example: ymax 3000 gives T 100 and q
  // 25. With two phases and dmax 40, offset is -nearest(125*2+40) = -290 and bar is -(200+25) =
  // -225.
  const long long T = records::nearest(ymax * 0.033333335f);
  const long long q = T / 4;
  // Moves the Diff curve below all tick rows and gaps, by a further dmax so its highest point ends
  // at that level.
  const long long offset = -records::nearest(static_cast<double>((T + q) * nph) + dmax);
  // The bar depth reaches the bottom of the last tick row: -T shifted by -(T+q)(nph-1) equals
  // -(nph*T + q*(nph-1)).
  const long long bar = -(nph * T + q * (nph - 1));

  w("IGOR");
  if (refinement) {
    w(tof ? "WAVES     TOF,       Iobs,   Icalc,  Diff"
          : "WAVES     TwoTheta,       Iobs,   Icalc,  Diff");
    w("BEGIN");
    // F12.3,3F12.2, with a blank kept before a value that fills its field (the graphing
    // program reads the columns in free format).
    for (int i = 1; i <= p.NPTS; ++i)
      write_records(store, unit, "(F12.3,3(1X,F11.2))",
                    {num(p.X[i]), num(p.Yobs[i]), num(p.Ycalc[i]), num(p.Yobs[i] - p.Ycalc[i])});
  } else {
    w(tof ? "WAVES     TOF,       Icalc" : "WAVES     TwoTheta,       Icalc");
    w("BEGIN");
    for (int i = 1; i <= p.NPTS; ++i)
      write_records(store, unit, "(F12.3,1X,F11.2)", {num(p.X[i]), num(p.Ycalc[i])});
  }
  w("END");
  // The ticks stand where the peaks are: the zero and, for 2theta, time of flight and energy,
  // the shift and conversion terms of the position, as in the other layouts.
  const InstrumentValues place = instrument_values(s);
  // Each tick is written at -T, and the offsets applied later stack the phases downward.
  for (int ph = 1; ph <= nph; ++ph) {
    write_records(store, unit, "(A,A6,A,I1)",
                  {str("WAVES     "), str("Phase" + std::to_string(ph)), str(", tik"), num(ph)});
    w("BEGIN");
    for (int k = 1; k <= list.profile_total(); ++k)
      if (reflection_phase(list.refl[k]) == ph)
        write_records(store, unit, "(F12.3,1X,I10)",
                      {num(observed_position(place, list.refl[k].Tk)), num(-T)});
    w("END");
  }
  // Each region becomes a two-point wave clipped to Thmin..Thmax, with both points at the bar
  // depth.
  for (int k = 1; k <= excluded_count(s); ++k) {
    const std::string n = region_number(k);
    w("WAVES Excrg" + n + ", excl" + n);
    w("BEGIN");
    write_records(store, unit, "(F12.2,1X,I10)", {num(std::max(s.ExclLow[k], p.Thmin)), num(bar)});
    write_records(store, unit, "(F12.2,1X,I10)", {num(std::min(s.ExclHigh[k], p.Thmax)), num(bar)});
    w("END");
  }
  w("X Silent 1");
  w("X DefaultFont Times");
  if (refinement) {
    w(tof ? "X Display Iobs, Icalc, Diff vs TOF" : "X Display Iobs, Icalc, Diff vs TwoTheta");
    w("X Modify mode(Iobs)=2, rgb(Iobs)=(0,0,0), rgb(Diff)=(3800,44400,4000)");
    w("X SetAxis bottom " + text::fmt_f(p.Thmin, 8, 2) + ", " + text::fmt_f(p.Thmax, 8, 2));
    w("X Modify lsize(Iobs)=2");
    w("X Modify offset(Diff)={0," + wide_i(offset, 7) + "}");
  } else {
    // The abscissa wave of a time-of-flight calculation is named TOF.
    w(tof ? "X Display Icalc vs TOF" : "X Display Icalc vs TwoTheta");
  }
  w("X Modify wbRGB=(48483,64909,65535), gbRGB=(64612,65535,49415)");
  w("X Modify mirror(left)=2, mirror(bottom)=2");
  w("X Modify gfSize=12");
  for (int k = 1; k <= excluded_count(s); ++k) {
    const std::string n = region_number(k);
    w("X Append excl" + n + " vs Excrg" + n);
    w("X Modify mode(excl" + n + ")=7, hbFill(excl" + n + ")=4");
    w("X Modify rgb(excl" + n + ")=(6421,62320,64794)");
  }
  for (int ph = 1; ph <= nph; ++ph) {
    const std::string n = std::to_string(ph);
    w("X Append tik" + n + " vs Phase" + n);
    w("X Modify mode(tik" + n + ")=1");
  }
  // Phase 1 keeps no offset, and each later phase drops by T+q per step.
  for (int ph = 2; ph <= nph; ++ph)
    w("X Modify offset(tik" + std::to_string(ph) + ")={0," + wide_i((-T - q) * (ph - 1), 6) + "}");

  // Names are cut to 30 characters and joined by the two characters backslash-r, which the text
  // box reads as line breaks.
  std::string names;
  for (int ph = 1; ph <= nph; ++ph) {
    std::string name = text::trim(store.phase(ph).PhaseName);
    if (name.size() > 30) name.resize(30);
    if (ph > 1) names += "\\r";
    names += name;
  }
  const std::string code = text::trim(store.run.PcrCode);
  const std::string date = text::pad(info.date, 10), time = text::pad(info.time, 10);
  std::string box;
  // The box text depends on the job: a refinement shows Chi2, a calculation with Dum 0 shows the
  // plain heading, and any other Dum adds the Poisson-noise line.
  if (refinement)
    box = "Files: " + code + "\\rDate of fit: \\Z09 " + date + "/ " + time + "\\Z12\\r" + names +
          "\\rChi2 = " + wide_f(info.Chi2, 7, 2);
  else if (s.Dum == 0)
    box = "File:" + code + "   \\rPattern calculation: \\Z09 " + date + "/ " + time + "\\Z12\\r" +
          names;
  else
    box = "File:" + code + "\\rPattern calculation: \\Z09 " + date + "/ " + time +
          "\\Z12\\rRandomized with Poisson noise\\r" + names;
  w("X TextBox /F=2/S=3/A=RT \"" + box + "\"");
  w("X Label left \"\\Z14Intensity\"");
  w(tof ? "X Label bottom \"\\Z14 TOF(in micro-seconds)\""
        : "X Label bottom \"\\Z142-Theta (in degrees)\"");
  w("X TileWindows/O=1/C");
  w("X ShowInfo");
  w("X | Title of data set: " + text::trim(s.Title));
  w("X | Date of run: " + date + " / " + time);
  w("X Beep");
  w("X Beep");
}

// Writes a fixed header, then whole column blocks: all Yobs, all Ycalc, the reflection codes and
// the positions. After these come Nex, the regions and, when present, the vectors with the Ivk of
// every reflection. Positions here are the stored Tk, not converted by observed_position as in the
// other layouts.
void write_plot_layout1(ModelStore& store, int unit) {
  const RunSettings& s = store.settings();
  const Pattern& p = store.pattern();
  const ReflectionList& list = store.job->reflections;
  const int nref = list.profile_total();
  write_unit(store, unit, text::pad(s.Title, TITLE_LEN));
  const float zero = instrument_values(s).Zero;
  write_records(store, unit, "(A,F9.4)", {str("3111   1.0000"), num(zero)});
  write_records(store, unit, "(2F8.3,F8.5,2I8)",
                {num(p.Thmax), num(p.Thmin), num(p.Step), num(8), num(s.Uni)});
  write_records(
      store, unit, "(I3,I7,5F10.5)",
      {num(s.Nph), num(p.NPTS), num(s.Lambda1), num(s.Lambda2), num(zero),
       num(s.Global[global_slot::SHIFT1].value), num(s.Global[global_slot::SHIFT2].value)});
  write_records(store, unit, "(8I5,8I3)", phase_counts(store));
  std::vector<text::Item> yo, yc, codes, pos, ivk;
  for (int i = 1; i <= p.NPTS; ++i) {
    yo.push_back(num(p.Yobs[i]));
    yc.push_back(num(p.Ycalc[i]));
  }
  for (int k = 1; k <= nref; ++k) {
    codes.push_back(num(list.refl[k].Code));
    pos.push_back(num(list.refl[k].Tk));
    ivk.push_back(num(list.refl[k].Ivk));
  }
  // This layout is read by columns: a value that does not fit stops the job.
  write_column_records(store, unit, "(8(F7.0,1X))", yo);
  write_column_records(store, unit, "(8(F7.0,1X))", yc);
  write_column_records(store, unit, "(8I10)", codes);
  write_column_records(store, unit, "(10F8.3)", pos);
  write_records(store, unit, "(I8)", {num(s.Nex)});
  for (int r = 1; r <= excluded_count(s); ++r)
    write_records(store, unit, "(2F8.2)", {num(s.ExclLow[r]), num(s.ExclHigh[r])});
  if (any_vectors(store)) {
    write_vectors(store, unit);
    // Ivk of each reflection, 24 values per record, written only together with the vectors.
    write_records(store, unit, "(24I3)", ivk);
  }
}

// Layout 4 writes four real columns to .pl1. The excluded points are zeroed, and zero rows are
// added one step outside each region. Its .pl2 holds tick rows that skip reflections lying inside
// a region. Layout 5 writes integer columns offset by D and E as layout 3 does, and a .pl2 with
// stacked tick heights and hkl.
void write_plot_columns(ModelStore& store, const PlotExtremes& ext, int layout) {
  const RunSettings& s = store.settings();
  const Pattern& p = store.pattern();
  const ReflectionList& list = store.job->reflections;
  const InstrumentValues place = instrument_values(s);
  // For layout 4, a flat pattern or a NaN extreme fails this test, and neither file is created.
  if (layout == 4 && !(ext.Ymax > ext.Bmin)) return;
  const std::string code = text::trim(store.run.PcrCode);
  const int nref = list.profile_total();

  records::open_output(store, unit::PRF, code + ".pl1");
  if (layout == 4) {
    // The excluded points are drawn at zero; the pattern itself is left as it is for the
    // writers that follow.
    std::vector<float> yo(p.Yobs.begin(), p.Yobs.begin() + p.NPTS + 1);
    std::vector<float> yc(p.Ycalc.begin(), p.Ycalc.begin() + p.NPTS + 1);
    const PointGrid grid = point_grid(p);
    for (int r = 1; r <= excluded_count(s); ++r) {
      // The point numbers are kept within 1..NPTS before they index the copies.
      const int i1 = std::clamp(point_number(grid, s.ExclLow[r]), 1, p.NPTS);
      const int i2 = std::clamp(point_number(grid, s.ExclHigh[r]), 1, p.NPTS);
      for (int i = i1; i <= i2; ++i) yo[static_cast<size_t>(i)] = yc[static_cast<size_t>(i)] = 0.0f;
    }
    const char* line = "(4(1X,F14.4))";
    for (int i = 1; i <= p.NPTS; ++i) {
      const size_t u = static_cast<size_t>(i);
      write_records(store, unit::PRF, line,
                    {num(p.X[i]), num(yo[u]), num(yc[u]), num(yo[u] - yc[u])});
      // Positions are compared at a resolution of 0.1 by truncating x*10. A match with low-Step
      // adds a zero row just below the region, and a match with high adds one just above it.
      const long long x10 = truncated(p.X[i] * 10.0f);
      for (int r = 1; r <= excluded_count(s); ++r) {
        if (x10 == truncated((s.ExclLow[r] - p.Step) * 10.0f))
          write_records(store, unit::PRF, line,
                        {num(s.ExclLow[r] - p.Step), num(0.0), num(0.0), num(0.0)});
        else if (x10 == truncated(s.ExclHigh[r] * 10.0f))
          write_records(store, unit::PRF, line,
                        {num(s.ExclHigh[r] + p.Step), num(0.0), num(0.0), num(0.0)});
      }
    }
  } else {
    const long long D = truncated(0.25 * ext.Ymax);
    const long long E = truncated(0.25 * ext.Bmin);
    for (int i = 1; i <= p.NPTS; ++i) {
      const float yo = p.Yobs[i], yc = p.Ycalc[i];
      // Excluded points get diff 0, which after the -D shift puts them on the baseline.
      const long long diff = in_excluded_region(s, p.X[i]) ? 0 : truncated(yo - yc);
      write_records(store, unit::PRF, "(F14.4,4(1X,I8))",
                    {num(p.X[i]), num(truncated(yo)), num(truncated(yc)), num(diff - D),
                     num(truncated(p.Backg[i]) - E)});
    }
  }
  close_run_file(store, unit::PRF);

  records::open_output(store, unit::PRF, code + ".pl2");
  const long long T = truncated(0.0625 * ext.Ymax);
  for (int k = 1; k <= nref; ++k) {
    const Reflection& r = list.refl[k];
    const float pos = observed_position(place, r.Tk);
    const int ph = reflection_phase(r);
    if (layout == 4) {
      // Only reflections strictly inside a region at 0.1 resolution are skipped; those on its
      // edges stay.
      const long long x10 = truncated(pos * 10.0f);
      bool inside = false;
      for (int e = 1; e <= excluded_count(s); ++e)
        if (x10 > truncated(s.ExclLow[e] * 10.0f) && x10 < truncated(s.ExclHigh[e] * 10.0f))
          inside = true;
      if (inside) continue;
      // Phase 1 gets 9, phase 2 gets 8, and so on.
      write_records(store, unit::PRF, "(1X,F14.4,1X,I4,1X,F6.2)",
                    {num(pos), num(10 - ph), num(0.8)});
    } else {
      const ReflectionCode c = unpack_reflection_code(r.Code);
      write_records(store, unit::PRF, "(F14.4,I8,A,3I3,A,I3)",
                    {num(pos), num(-(ph - 1) * T), str(" ("), num(c.h), num(c.k), num(c.l),
                     str(") "), num(r.Ivk)});
    }
  }
  close_run_file(store, unit::PRF);
}

void write_plot_file(ModelStore& store, const PlotExtremes& ext, const PlotRunInfo& info) {
  const int layout = store.settings().Prf;
  // Any other layout returns before the count checks, so no file is touched.
  if (layout != -3 && (layout < 1 || layout > 5)) return;
  // The counts of the integer columns.
  const Pattern& p = store.pattern();
  // This file name only labels the check messages.
  const std::string file = text::trim(store.run.PcrCode) + (layout >= 4 ? ".pl1" : ".prf");
  // The span includes index 0, so the index in a message is the point number.
  const size_t n = static_cast<size_t>(p.NPTS) + 1;
  records::check_counts(store, std::span<const float>(p.Yobs.data(), n), file, "Yobs");
  records::check_counts(store, std::span<const float>(p.Ycalc.data(), n), file, "Ycalc");
  records::check_counts(store, std::span<const float>(p.Backg.data(), n), file, "The background");
  if (layout == 4 || layout == 5) {
    write_plot_columns(store, ext, layout);
    return;
  }
  if (layout != 1 && layout != 2 && layout != 3 && layout != -3) return;
  // The run file is opened here for layouts 1, 2, 3 and -3 and closed after the writer returns.
  open_run_file(store, 11);
  if (layout == 1)
    write_plot_layout1(store, unit::PRF);
  else if (layout == 2)
    write_plot_igor(store, info, unit::PRF);
  else
    write_plot_layout3(store, ext, layout == -3, unit::PRF);
  close_run_file(store, unit::PRF);
}

}  // namespace kestovar
