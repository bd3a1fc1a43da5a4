#include "display/plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/numeric.h"
#include "controlfile/instrument_values.h"
#include "model/model_store.h"
#include "model/reflection.h"
#include "text/fortran_format.h"
#include "ui/svg.h"

namespace kestovar {

namespace {

constexpr double TOLERANCE = 1.0e-6;
constexpr double WIDE = 1.0e28;
// Vertical layout, in parts of the pattern's range: the marker rows, the gap between the last
// row and the top of the difference curve, and the margins of the frame.
constexpr double MARKER_ROW = 0.05, DIFF_GAP = 0.06, MARGIN = 0.04;
// Half-length of a reflection marker (window units).
constexpr double MARKER_HALF = 0.002 * 2.5 * 2.0;

constexpr ui::Colour DIFF_BLUE{0, 0, 255}, ZERO_GREY{150, 150, 150}, EXCLUDED_GREY{232, 232, 232};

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

// Rough width of a text in window units, from the widths of Times glyphs in ems: W 0.94, M 0.89,
// m 0.78, w 0.72, other capitals at most 0.72, small letters about 0.47, digits 0.5, blanks
// 0.25. It errs on the wide side, so that a title set from it is not cut.
double text_width(const std::string& t, double points) {
  double ems = 0.0;
  for (unsigned char c : t) {
    switch (c) {
      case 'W':
        ems += 0.94;
        break;
      case 'M':
        ems += 0.89;
        break;
      case 'm':
        ems += 0.78;
        break;
      default:
        ems += std::isupper(c) || c == 'w' ? 0.72
               : std::islower(c)           ? 0.47
               : std::isdigit(c)           ? 0.5
               : c == ' '                  ? 0.25
                                           : 0.4;
    }
  }
  return ems * points * (96.0 / 72.0) / ui::SVG_WIDTH;
}

std::string percent(double v) {
  return text::trim(text::fmt_f(v, 12, 2)) + " %";
}

}  // namespace

AxisScale scale_axis(double min, double max) {
  AxisScale a;
  a.start = min;
  a.end = max;
  const double range = max - min;
  if (!(range > 0.0)) return a;
  // The smallest of 1, 2, 5 times a power of ten that is at least a tenth of the range.
  const double raw = range / 10.0;
  const double decade = std::pow(10.0, std::floor(std::log10(raw)));
  const double m = raw / decade;
  const double mant = m <= 1.0 + TOLERANCE   ? 1.0
                      : m <= 2.0 + TOLERANCE ? 2.0
                      : m <= 5.0 + TOLERANCE ? 5.0
                                             : 10.0;
  a.spacing = mant * decade;
  const double first = std::ceil(min / a.spacing - TOLERANCE);
  const double last = std::floor(max / a.spacing + TOLERANCE);
  a.first = first * a.spacing + 0.0;  // no -0 label
  a.ticks = static_cast<int>(last - first) + 1;
  a.scale = FRAME_SIZE / range;
  a.decimals = std::max(0, -static_cast<int>(std::floor(std::log10(a.spacing) + TOLERANCE)));
  return a;
}

PlotRanges plot_ranges(const PlotInput& in) {
  PlotRanges r;
  r.xmin = r.ybase = r.dmin = WIDE;
  r.xmax = r.ymax = r.dmax = -WIDE;
  for (int i = 1; i <= in.npts; ++i) {
    const double x = in.x[i];
    if (inside_excluded(in, x)) continue;
    const double yo = in.yobs[i], yc = in.ycalc[i];
    r.xmin = std::min(r.xmin, x);
    r.xmax = std::max(r.xmax, x);
    r.ybase = std::min({r.ybase, yo, yc});
    r.ymax = std::max({r.ymax, yo, yc});
    r.dmin = std::min(r.dmin, yo - yc);
    r.dmax = std::max(r.dmax, yo - yc);
  }
  if (r.xmin > r.xmax) {  // no point to draw
    r.xmin = r.xmax = r.ybase = r.ymax = r.dmin = r.dmax = 0.0;
  }
  if (r.xmax - r.xmin < TOLERANCE) {
    r.xmin -= 1.0;
    r.xmax += 1.0;
  }
  if (r.ymax - r.ybase < TOLERANCE) {
    r.ybase -= 1.0;
    r.ymax += 1.0;
  }
  const double span = r.ymax - r.ybase;
  const double nph = static_cast<double>(in.reflections.size());
  // The highest difference stays DIFF_GAP below the last marker row, the lowest a margin above
  // the bottom of the frame.
  r.doff = -(nph * MARKER_ROW + DIFF_GAP) * span - std::max(r.dmax, 0.0);
  r.ymin = r.zero() + std::min(r.dmin, 0.0) - MARGIN * span;
  r.ytop = r.ymax + MARGIN * span;
  // Room above the points that would run under the legend.
  const double xr = r.xmax - r.xmin;
  const double lx0 = r.xmin + (LEGEND_LEFT - FRAME_LEFT) / FRAME_SIZE * xr;
  const double lx1 = r.xmin + (LEGEND_RIGHT - FRAME_LEFT) / FRAME_SIZE * xr;
  double under = -WIDE;
  for (int i = 1; i <= in.npts; ++i) {
    const double x = in.x[i];
    if (x < lx0 || x > lx1 || inside_excluded(in, x)) continue;
    under = std::max({under, static_cast<double>(in.yobs[i]), static_cast<double>(in.ycalc[i])});
  }
  const double f = (LEGEND_BOTTOM + 0.01 - FRAME_TOP) / FRAME_SIZE;
  if (under > -WIDE) r.ytop = std::max(r.ytop, (under - f * r.ymin) / (1.0 - f));
  return r;
}

ui::Drawing draw_fit(const PlotInput& in) {
  using ui::Align;
  const PlotRanges r = plot_ranges(in);
  const AxisScale ax = scale_axis(r.xmin, r.xmax), ay = scale_axis(r.ymin, r.ytop);
  auto X = [&](double x) { return FRAME_LEFT + (x - ax.start) * ax.scale; };
  auto Y = [&](double y) { return FRAME_BOTTOM - (y - ay.start) * ay.scale; };
  auto clampX = [](double x) { return std::clamp(x, FRAME_LEFT, FRAME_RIGHT); };
  auto clampY = [](double y) { return std::clamp(y, FRAME_TOP, FRAME_BOTTOM); };
  auto in_frame = [](double X0) { return X0 >= FRAME_LEFT - 1e-9 && X0 <= FRAME_RIGHT + 1e-9; };

  ui::Drawing d;
  d.title = "Kestovar Refinement";
  d.left = 0.15;
  d.top = 0.47;
  d.width = 0.7;
  d.height = 0.53;

  // Excluded regions inside the data range, shaded.
  for (const auto& [low, high] : in.excluded) {
    const double x0 = clampX(X(low)), x1 = clampX(X(high));
    if (x1 - x0 < 1e-6) continue;
    d.pen(EXCLUDED_GREY, 0.0005);
    d.brush(EXCLUDED_GREY);
    d.rectangle(x0, FRAME_TOP, x1, FRAME_BOTTOM);
  }

  // Frame, ticks and labels: every x tick; y ticks over the pattern only (the markers and the
  // difference below it have no intensity scale of their own).
  d.pen(ui::BLACK, 0.0015);
  d.hollow_brush();
  d.rectangle(FRAME_LEFT, FRAME_TOP, FRAME_RIGHT, FRAME_BOTTOM);
  d.font("Times New Roman", 12);
  for (int i = 0; i < ax.ticks; ++i) {
    const double v = ax.tick(i), x = X(v);
    d.line(x, FRAME_BOTTOM, x, FRAME_BOTTOM - 0.01);
    d.line(x, FRAME_TOP, x, FRAME_TOP + 0.01);
    d.text(x, FRAME_BOTTOM + 0.015, label(v, ax.decimals), ui::BLACK, Align::Centre);
  }
  double leftmost = FRAME_LEFT;
  const double lowest_label = r.ybase - 0.5 * MARKER_ROW * (r.ymax - r.ybase);
  for (int i = 0; i < ay.ticks; ++i) {
    const double v = ay.tick(i), y = Y(v);
    if (v < lowest_label) continue;
    d.line(FRAME_LEFT, y, FRAME_LEFT + 0.01, y);
    d.line(FRAME_RIGHT, y, FRAME_RIGHT - 0.01, y);
    const std::string t = label(v, ay.decimals);
    const double xl = FRAME_LEFT - 0.01;
    leftmost = std::min(leftmost, xl - text_width(t, 12));
    d.text(xl, y - 0.011, t, ui::BLACK, Align::Right);
  }

  // The zero line of the difference curve.
  d.pen(ZERO_GREY, 0.0008);
  d.line(FRAME_LEFT, Y(r.zero()), FRAME_RIGHT, Y(r.zero()));

  // Observed points, then the calculated pattern over them, then the difference.
  std::vector<double> calc, diff;
  d.pen(ui::RED, 0.0008);
  d.hollow_brush();
  for (int i = 1; i <= in.npts; ++i) {
    const double x = in.x[i];
    if (inside_excluded(in, x) || !in_frame(X(x))) continue;
    const double yo = in.yobs[i], yc = in.ycalc[i];
    d.circle(X(x), clampY(Y(yo)), 0.0025);
    calc.insert(calc.end(), {X(x), clampY(Y(yc))});
    diff.insert(diff.end(), {X(x), clampY(Y(yo - yc + r.zero()))});
  }
  if (calc.size() >= 4) {
    d.pen(ui::BLACK, 0.0012);
    d.polyline(calc);
    d.pen(DIFF_BLUE, 0.001);
    d.polyline(diff);
  }

  // Reflection markers, one row per phase below the pattern.
  d.pen(ui::GREEN, 0.001);
  for (size_t p = 0; p < in.reflections.size(); ++p) {
    const double row =
        clampY(Y(r.ybase - static_cast<double>(p + 1) * (r.ymax - r.ybase) * MARKER_ROW));
    for (float pos : in.reflections[p]) {
      if (inside_excluded(in, pos) || !in_frame(X(pos))) continue;
      d.line(X(pos), row - MARKER_HALF, X(pos), row + MARKER_HALF);
    }
  }

  // Titles and agreement factors. A long job title is set smaller so that it fits the window.
  d.font("Times New Roman", 14);
  d.text(0.5 * (FRAME_LEFT + FRAME_RIGHT), FRAME_BOTTOM + 0.075,
         in.energy           ? "Energy (keV)"
         : in.time_of_flight ? "Time of flight (microsec.)"
                             : "2 Theta (deg.)",
         ui::BLACK, Align::Centre);
  d.text(leftmost - 0.04, 0.5, "Intensity (a.u.)", ui::BLACK, Align::Centre, nullptr, 90.0);
  const std::string title = text::trim(in.title);
  const double title_points = std::min(14.0, 14.0 * 0.9 / std::max(text_width(title, 14), 1e-9));
  d.font("Times New Roman", title_points);
  d.text(0.5, 0.05, title, ui::BLACK, Align::Centre);
  if (in.factors) {
    d.font("Times New Roman", 12);
    d.text(FRAME_RIGHT, FRAME_TOP - 0.04,
           "Rp = " + percent(in.factors->Rp) + ",  Rwp = " + percent(in.factors->Rwp) +
               ",  \xCF\x87\xC2\xB2 = " + text::trim(text::fmt_f(in.factors->Chi2, 12, 2)),
           ui::BLACK, Align::Right);
  }

  // Legend with a sample of every curve.
  d.pen(ui::BLACK, 0.0008);
  d.brush(ui::WHITE);
  d.rectangle(LEGEND_LEFT, LEGEND_TOP, LEGEND_RIGHT, LEGEND_BOTTOM);
  d.font("Times", 10);
  const double s0 = LEGEND_LEFT + 0.012, s1 = 0.69, mid = 0.0085;
  d.pen(ui::RED, 0.0008);
  d.hollow_brush();
  d.circle(0.5 * (s0 + s1), 0.2 + mid, 0.0025);
  d.pen(ui::BLACK, 0.0012);
  d.line(s0, 0.235 + mid, s1, 0.235 + mid);
  d.pen(DIFF_BLUE, 0.001);
  d.line(s0, 0.27 + mid, s1, 0.27 + mid);
  d.pen(ui::GREEN, 0.001);
  d.line(0.5 * (s0 + s1), 0.305 + mid - MARKER_HALF, 0.5 * (s0 + s1), 0.305 + mid + MARKER_HALF);
  d.text(0.7, 0.2, "Yobs", ui::RED);
  d.text(0.7, 0.235, "Ycalc", ui::BLACK);
  d.text(0.7, 0.27, "Yobs-Ycalc", DIFF_BLUE);
  d.text(0.7, 0.305, "Bragg positions", ui::GREEN);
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
  for (int i = 1; i <= list.profile_total(); ++i) {
    const Reflection& rf = list.refl[static_cast<size_t>(i)];
    const int p = unpack_reflection_code(rf.Code).phase;
    if (p < 1 || p > nph) continue;
    in.reflections[static_cast<size_t>(p) - 1].push_back(peak_position(v, rf.Tk));
  }
  in.title = s.Title;
  // The abscissa of the data decides; a negative Job has always meant time of flight.
  in.time_of_flight = s.Job < 0 || s.Uni == 1;
  in.energy = s.Uni == 2;
  const ReliabilityFactors& f = store.job->reliability.sets.all;
  in.factors = PlotFactors{f.Rp, f.Rwp, f.Chi2};

  ui::Drawing d = draw_fit(in);
  d.name = text::trim(store.run.PcrCode);
  const std::string error = store.ui->show_plot(d);
  if (!error.empty()) {
    // The window's account ends with the system's reason.
    const size_t colon = error.rfind(": ");
    const std::string reason = colon == std::string::npos ? error : error.substr(colon + 2);
    show_message(store, " => " + error);
    stop_box(store, " => Error writing file: " + d.name + ".svg (" + reason + ")");
  }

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
