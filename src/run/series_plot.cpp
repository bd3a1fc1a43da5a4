/*
 * Turns the series table into a recorded ui::Drawing. drawn_columns maps the user's requests to
 * column indexes. draw_series reads the "number" column once for the shared x axis and stacks one
 * panel per chosen column from the top, each with its own y scale. Each panel draws error bars
 * from the matching sigma column when find_column finds one. All positions are fractions of the
 * drawing, framed by LEFT, RIGHT, TOP and BOTTOM. A field that is not a plain number counts as
 * missing, and its point is skipped.
 */
#include "run/series_plot.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "display/plot.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

constexpr double LEFT = 0.14, RIGHT = 0.95, TOP = 0.09, BOTTOM = 0.9, GAP = 0.025;
constexpr ui::Colour POINT_BLUE{31, 79, 214}, GRID_GREY{225, 225, 225};

// Empty or partly numeric text gives NaN, which callers drop with isfinite; "yes" and "no" also
// give NaN here.
double value_of(const std::string& field) {
  double v = 0.0;
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, v);
  if (field.empty() || ec != std::errc() || ptr != end)
    return std::numeric_limits<double>::quiet_NaN();
  return v;
}

// With no decimals the value is rounded to a whole number; the wide field is trimmed afterwards.
std::string label(double v, int decimals) {
  if (decimals == 0) return text::trim(text::fmt_i(std::llround(v), 20));
  return text::trim(text::fmt_f(v, 20, decimals));
}

struct Point {
  double x, y, s;
};

}  // namespace

// Requests that resolve to "number" or "data file" go to `unknown` like those matching nothing. A
// repeat, such as "rp" after "Rp", is dropped silently.
std::vector<int> drawn_columns(const std::vector<std::string>& columns,
                               const std::vector<std::string>& requests,
                               std::vector<std::string>& unknown) {
  std::vector<int> out;
  for (const std::string& r : requests) {
    const int k = find_column(columns, r);
    if (k < 0 || columns[static_cast<size_t>(k)] == "number" ||
        columns[static_cast<size_t>(k)] == "data file") {
      unknown.push_back(r);
      continue;
    }
    if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
  }
  return out;
}

ui::Drawing draw_series(const SeriesTable& table, const std::vector<int>& columns,
                        const std::string& title) {
  using ui::Align;
  ui::Drawing d;
  d.title = "Kestovar Series";
  d.left = 0.15;
  d.top = 0.1;
  d.width = 0.7;
  d.height = 0.8;

  // With no "number" column this is -1, every x becomes NaN, and panels get frames but no points.
  const int number_col = find_column(table.columns, "number");
  std::vector<int> panels = columns;
  // Columns past the eighth are dropped without notice.
  if (panels.size() > SERIES_MAX_PANELS) panels.resize(SERIES_MAX_PANELS);

  // The file numbers shared by the panels.
  double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin;
  std::vector<double> numbers;
  for (const auto& row : table.rows) {
    const double x = number_col >= 0 && static_cast<size_t>(number_col) < row.size()
                         ? value_of(row[static_cast<size_t>(number_col)])
                         : std::numeric_limits<double>::quiet_NaN();
    numbers.push_back(x);
    if (std::isfinite(x)) {
      xmin = std::min(xmin, x);
      xmax = std::max(xmax, x);
    }
  }
  // With no finite number at all, the axis runs from -0.5 to 0.5.
  if (!(xmin <= xmax)) xmin = xmax = 0.0;
  // Half a step of room at both ends, so that the first and last points clear the frame.
  xmin -= 0.5;
  xmax += 0.5;
  AxisScale ax = scale_axis(xmin, xmax);
  // Example: numbers 1 to 3 give an axis from 0.5 to 3.5. With a spacing below 1, first is
  // ceil(0.5) = 1 and ticks is floor(3.5) - 1 + 1 = 3, giving ticks 1, 2 and 3.
  if (ax.spacing < 1.0) {  // file numbers are whole
    ax.spacing = 1.0;
    ax.decimals = 0;
    ax.first = std::ceil(xmin);
    ax.ticks = static_cast<int>(std::floor(xmax) - ax.first) + 1;
  }
  // The half-step padding keeps xmax - xmin at least 1, so the division never meets zero.
  auto X = [&](double x) { return LEFT + (x - xmin) / (xmax - xmin) * (RIGHT - LEFT); };

  d.font("Times New Roman", 16);
  d.text(0.5, 0.025, title, ui::BLACK, Align::Centre);
  if (panels.empty()) {
    d.font("Times New Roman", 12);
    d.text(0.5, 0.5, "No column to draw", ui::BLACK, Align::Centre);
    return d;
  }

  const double n = static_cast<double>(panels.size());
  // Example: two panels give each a height of (0.9 - 0.09 - 0.025) / 2 = 0.3925.
  const double height = (BOTTOM - TOP - GAP * (n - 1.0)) / n;
  for (size_t p = 0; p < panels.size(); ++p) {
    const size_t col = static_cast<size_t>(panels[p]);
    const std::string& name = table.columns[col];
    const int sigma_col = find_column(table.columns, sigma_column(name));
    std::vector<Point> pts;
    double ymin = std::numeric_limits<double>::infinity(), ymax = -ymin;
    for (size_t r = 0; r < table.rows.size(); ++r) {
      const auto& row = table.rows[r];
      const double y = col < row.size() ? value_of(row[col]) : std::nan("");
      if (!std::isfinite(numbers[r]) || !std::isfinite(y)) continue;
      double s = sigma_col >= 0 && static_cast<size_t>(sigma_col) < row.size()
                     ? value_of(row[static_cast<size_t>(sigma_col)])
                     : 0.0;
      // A missing, NaN or negative sigma counts as zero, which draws no bar.
      if (!std::isfinite(s) || s < 0.0) s = 0.0;
      pts.push_back({numbers[r], y, s});
      ymin = std::min(ymin, y - s);
      ymax = std::max(ymax, y + s);
    }
    if (!(ymin <= ymax)) ymin = ymax = 0.0;
    // A flat column would give a zero range. Example: every value 2.0 with no sigma gives a pad of
    // max(1e-6, 0.002) = 0.002, so the range is 1.998 to 2.002 before the margins.
    if (ymax - ymin <= 1e-12 * std::max(1.0, std::fabs(ymax))) {
      const double pad = std::max(1e-6, 1e-3 * std::fabs(ymax));
      ymin -= pad;
      ymax += pad;
    }
    // Room below the points, and above them for the name of the column.
    const double range = ymax - ymin;
    ymin -= 0.08 * range;
    ymax += 0.25 * range;
    const AxisScale ay = scale_axis(ymin, ymax);
    const double top = TOP + static_cast<double>(p) * (height + GAP), bottom = top + height;
    // Drawing y grows downward, so larger values are placed higher.
    auto Y = [&](double y) { return bottom - (y - ymin) / (ymax - ymin) * height; };

    // Grid, frame and ticks.
    d.pen(GRID_GREY, 0.0008);
    for (int i = 0; i < ay.ticks; ++i) d.line(LEFT, Y(ay.tick(i)), RIGHT, Y(ay.tick(i)));
    d.pen(ui::BLACK, 0.0012);
    d.hollow_brush();
    d.rectangle(LEFT, top, RIGHT, bottom);
    d.font("Times New Roman", 11);
    for (int i = 0; i < ay.ticks; ++i) {
      const double y = Y(ay.tick(i));
      d.line(LEFT, y, LEFT + 0.008, y);
      d.text(LEFT - 0.008, y - 0.009, label(ay.tick(i), ay.decimals), ui::BLACK, Align::Right);
    }
    // Only the bottom panel labels the x ticks; the panels above get tick marks only.
    const bool last = p + 1 == panels.size();
    for (int i = 0; i < ax.ticks; ++i) {
      const double x = X(ax.tick(i));
      d.line(x, bottom, x, bottom - 0.008);
      if (last) d.text(x, bottom + 0.01, label(ax.tick(i), ax.decimals), ui::BLACK, Align::Centre);
    }
    d.font("Times New Roman", 12);
    const ui::Colour white = ui::WHITE;
    // The white backing keeps the name readable over grid lines and points.
    d.text(LEFT + 0.01, top + 0.006, name, ui::BLACK, Align::Left, &white);

    // Error bars, the line through the values, the points.
    d.pen(POINT_BLUE, 0.001);
    std::vector<double> xy;
    for (const Point& q : pts) {
      if (q.s > 0.0) {
        const double x = X(q.x), y0 = Y(q.y - q.s), y1 = Y(q.y + q.s);
        d.line(x, y0, x, y1);
        d.line(x - 0.004, y0, x + 0.004, y0);
        d.line(x - 0.004, y1, x + 0.004, y1);
      }
      xy.insert(xy.end(), {X(q.x), Y(q.y)});
    }
    // A line needs at least two points, that is four coordinates.
    if (xy.size() >= 4) d.polyline(xy);
    d.brush(POINT_BLUE);
    for (const Point& q : pts) d.circle(X(q.x), Y(q.y), 0.0035);
  }
  d.font("Times New Roman", 14);
  d.text(0.5 * (LEFT + RIGHT), BOTTOM + 0.045, "File number", ui::BLACK, Align::Centre);
  return d;
}

}  // namespace kestovar
