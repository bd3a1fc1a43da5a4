#include "display/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/numeric.h"
#include "controlfile/instrument_values.h"
#include "model/model_store.h"
#include "model/reflection.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

constexpr double TOLERANCE = 1.0e-6;
constexpr double WIDE = 1.0e28;

bool inside_excluded(const PlotInput& in, double x) {
  for (const auto& [low, high] : in.excluded)
    if (low <= x && x <= high) return true;
  return false;
}

// A tick value with the decimals of the spacing; an integer without them.
std::string label(double v, int decimals) {
  if (decimals == 0) return text::trim(text::fmt_i(std::llround(v), 20));
  return text::trim(text::fmt_f(v, 20, decimals));
}

}  // namespace

AxisScale scale_axis(double min, double max) {
  AxisScale a;
  const double raw = 0.1 * (max - min);
  const int e = static_cast<int>(std::lround(std::log10(raw)));
  const double decade = std::pow(10.0, e);
  const double q = raw / decade;
  double m = std::round(q);
  if (std::fabs(m - q) > TOLERANCE) m += 1.0;
  a.spacing = m * decade;
  a.start = decade * std::floor(min / decade);
  a.intervals = 0;
  while (a.start + a.intervals * a.spacing < max - TOLERANCE * a.spacing) ++a.intervals;
  a.end = a.start + a.intervals * a.spacing;
  a.scale = a.end > a.start ? FRAME_SIZE / (a.end - a.start) : 1.0;
  a.decimals = std::max(0, -e);
  return a;
}

PlotRanges plot_ranges(const PlotInput& in) {
  PlotRanges r;
  r.xmin = r.ymin = r.dmin = WIDE;
  r.xmax = r.ymax = r.dmax = -WIDE;
  for (int i = 1; i <= in.npts; ++i) {
    const double x = in.x[i];
    if (inside_excluded(in, x)) continue;
    const double yo = in.yobs[i], yc = in.ycalc[i];
    r.xmin = std::min(r.xmin, x);
    r.xmax = std::max(r.xmax, x);
    r.ymin = std::min({r.ymin, yo, yc});
    r.ymax = std::max({r.ymax, yo, yc});
    r.dmin = std::min(r.dmin, yo - yc);
    r.dmax = std::max(r.dmax, yo - yc);
  }
  if (r.xmin > r.xmax) {  // no point to draw
    r.xmin = r.xmax = r.ymin = r.ymax = r.dmin = r.dmax = 0.0;
  }
  const double nph = static_cast<double>(in.reflections.size());
  r.doff = -(r.dmax - r.dmin) - (nph * 0.15 + 1.0) * (r.ymax - r.ymin) * 0.2;
  r.ybase = r.ymin;
  r.ymin = r.ymin + r.doff + r.dmin;
  if (r.xmax - r.xmin < TOLERANCE) {
    r.xmin -= 1.0;
    r.xmax += 1.0;
  }
  if (r.ymax - r.ymin < TOLERANCE) {
    r.ymin -= 1.0;
    r.ymax += 1.0;
  }
  return r;
}

ui::Drawing draw_fit(const PlotInput& in) {
  using ui::Align;
  const PlotRanges r = plot_ranges(in);
  const AxisScale ax = scale_axis(r.xmin, r.xmax), ay = scale_axis(r.ymin, r.ymax);
  auto X = [&](double x) { return FRAME_LEFT + (x - ax.start) * ax.scale; };
  auto Y = [&](double y) { return FRAME_BOTTOM - (y - ay.start) * ay.scale; };
  auto clampY = [](double y) { return std::clamp(y, FRAME_TOP, FRAME_BOTTOM); };
  auto in_frame = [](double X0) { return X0 >= FRAME_LEFT && X0 <= FRAME_RIGHT; };

  ui::Drawing d;
  d.title = "Kestovar Refinement";
  d.left = 0.15;
  d.top = 0.47;
  d.width = 0.7;
  d.height = 0.53;

  // Frame, ticks and labels.
  d.pen(ui::BLACK, 0.003);
  d.hollow_brush();
  d.rectangle(FRAME_LEFT, FRAME_TOP, FRAME_RIGHT, FRAME_BOTTOM);
  d.font("Times New Roman", 12);
  for (int i = 0; i <= ax.intervals; ++i) {
    const double v = ax.start + i * ax.spacing, x = X(v);
    if (i > 0 && i < ax.intervals) {
      d.line(x, FRAME_BOTTOM, x, FRAME_BOTTOM - 0.01);
      d.line(x, FRAME_TOP, x, FRAME_TOP + 0.01);
    }
    const std::string t = label(v, ax.decimals);
    d.text(x - 0.005 * static_cast<double>(t.size()), FRAME_BOTTOM + 0.015, t, ui::BLACK);
  }
  double leftmost = FRAME_LEFT;
  for (int i = 0; i <= ay.intervals; ++i) {
    const double v = ay.start + i * ay.spacing, y = Y(v);
    if (i > 0 && i < ay.intervals) {
      d.line(FRAME_LEFT, y, FRAME_LEFT + 0.01, y);
      d.line(FRAME_RIGHT, y, FRAME_RIGHT - 0.01, y);
    }
    // Labels for the values from 0 up (the value rounded to the printed decimals).
    const double shown = std::round(v * std::pow(10.0, ay.decimals)) / std::pow(10.0, ay.decimals);
    if (shown < 0.0) continue;
    const std::string t = label(shown, ay.decimals);
    const double xl = FRAME_LEFT - 0.02 - 0.01 * static_cast<double>(t.size());
    leftmost = std::min(leftmost, xl);
    d.text(xl, y - 0.02, t, ui::BLACK);
  }

  // Observed points, calculated pattern and difference.
  std::vector<double> calc, diff;
  d.pen(ui::RED, 0.001);
  d.hollow_brush();
  for (int i = 1; i <= in.npts; ++i) {
    const double x = in.x[i];
    if (inside_excluded(in, x) || !in_frame(X(x))) continue;
    const double yo = in.yobs[i], yc = in.ycalc[i];
    d.circle(X(x), clampY(Y(yo)), 0.003);
    calc.insert(calc.end(), {X(x), clampY(Y(yc))});
    diff.insert(diff.end(), {X(x), clampY(Y(yo - yc + r.ybase + r.doff))});
  }
  d.pen(ui::BLACK, 0.001);
  if (calc.size() >= 4) {
    d.polyline(calc);
    d.polyline(diff);
  }

  // Reflection markers, one row per phase below the pattern.
  d.pen(ui::GREEN, 0.001);
  const double half = 0.002 * 2.5 * 2.0;
  for (size_t p = 0; p < in.reflections.size(); ++p) {
    const double row = clampY(Y(r.ybase - static_cast<double>(p + 1) * (r.ymax - r.ybase) * 0.05));
    for (float pos : in.reflections[p]) {
      if (inside_excluded(in, pos) || !in_frame(X(pos))) continue;
      d.line(X(pos), row - half, X(pos), row + half);
    }
  }

  // Titles and legend.
  d.font("Times New Roman", 14);
  d.text(0.6, FRAME_BOTTOM + 0.075,
         in.time_of_flight ? "Time of flight (microsec.)" : "2 Theta (deg.)", ui::BLACK);
  d.text(leftmost - 0.05, 0.5, "Intensity (a.u.)", ui::BLACK, Align::Centre, nullptr, 90.0);
  d.text(0.5, 0.05, text::trim(in.title), ui::BLACK, Align::Centre);
  d.font("Times", 10);
  const ui::Colour white = ui::WHITE;
  d.text(0.7, 0.2, "Yobs", ui::RED, Align::Left, &white);
  d.text(0.7, 0.235, "Ycalc", ui::BLACK, Align::Left, &white);
  d.text(0.7, 0.27, "Yobs-Ycalc", ui::BLACK, Align::Left, &white);
  d.text(0.7, 0.305, "Bragg positions", ui::GREEN, Align::Left, &white);
  return d;
}

void plot_cycle(ModelStore& store, int cycle) {
  const RunSettings& s = store.settings();
  const Pattern& pat = store.pattern();
  // The calculated pattern of a point is its background plus its Bragg part.
  std::vector<float> ycalc(static_cast<size_t>(pat.NPTS) + 1, 0.0f);
  for (int i = 1; i <= pat.NPTS; ++i)
    ycalc[static_cast<size_t>(i)] =
        pat.Backg[static_cast<size_t>(i)] + pat.Ycalc[static_cast<size_t>(i)];

  PlotInput in;
  in.npts = pat.NPTS;
  in.x = pat.X.data();
  in.yobs = pat.Yobs.data();
  in.ycalc = ycalc.data();
  for (int k = 1; k <= std::min(s.Nex, IEXCL); ++k)
    in.excluded.emplace_back(s.ExclLow[static_cast<size_t>(k)], s.ExclHigh[static_cast<size_t>(k)]);
  const int nph = std::clamp(s.Nph, 0, NPHT);
  in.reflections.resize(static_cast<size_t>(nph));
  const ReflectionList& list = store.job->reflections;
  const InstrumentValues v = instrument_values(s);
  const float zero = v.Zero, sycos = v.Sycos, sysin = v.Sysin;
  for (int i = 1; i <= list.profile_total(); ++i) {
    const Reflection& rf = list.refl[static_cast<size_t>(i)];
    const int p = unpack_reflection_code(rf.Code).phase;
    if (p < 1 || p > nph) continue;
    float pos = rf.Tk + zero;
    if (s.Uni == 0)
      pos += sycos * std::cos(0.5f * rf.Tk * DEG_TO_RAD) + sysin * std::sin(rf.Tk * DEG_TO_RAD);
    in.reflections[static_cast<size_t>(p) - 1].push_back(pos);
  }
  in.title = s.Title;
  in.time_of_flight = s.Job < 0;

  ui::Drawing d = draw_fit(in);
  d.name = text::trim(store.run.PcrCode);
  store.ui->show_plot(d);

  const ReliabilityFactors& f = store.job->reliability.sets.all;
  const std::string factors = "Rp: " + text::trim(text::fmt_f(f.Rp, 12, 2)) +
                              "  Rwp: " + text::trim(text::fmt_f(f.Rwp, 12, 2)) +
                              "  Chi2: " + text::trim(text::fmt_f(f.Chi2, 12, 2));
  const std::string cycle_title = "Cycle: " + text::fmt_i(cycle, 2);
  if (cycle >= s.NCY) {
    store.ui->dialog("Kestovar Refinement", {"Refinement finished!", factors}, {{"OK", BUTTON_OK}},
                     BUTTON_OK);
    return;
  }
  const int answer = store.ui->dialog(cycle_title, {"Continue refinement ?", factors},
                                      {{"Yes", BUTTON_YES}, {"No", BUTTON_NO}}, BUTTON_YES);
  if (answer == BUTTON_NO) stop_box(store, "Kestovar stopped!");
}

}  // namespace kestovar
