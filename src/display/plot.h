// The plot window of the refinement cycles: observed points, calculated pattern, difference
// curve and reflection markers of every phase, with axes, titles and a legend; and the prompt
// that asks whether to continue.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/ui.h"

namespace kestovar {

struct ModelStore;

// The plotting frame in window units (y downwards).
inline constexpr double FRAME_LEFT = 0.15, FRAME_TOP = 0.15, FRAME_RIGHT = 0.85,
                        FRAME_BOTTOM = 0.85, FRAME_SIZE = 0.7;

// One axis over the data range [start, end]: ticks at first + i x spacing for
// i = 0..ticks-1 inside the range, the spacing 1, 2 or 5 times a power of ten; `scale` window
// units per data unit; labels with `decimals` decimals.
struct AxisScale {
  double start = 0.0, end = 1.0, first = 0.0, spacing = 1.0, scale = 1.0;
  int ticks = 0, decimals = 0;
  double tick(int i) const { return first + static_cast<double>(i) * spacing; }
};
// The range mapped onto the frame, with the smallest 1-2-5 spacing that gives at most ten
// intervals over it.
AxisScale scale_axis(double min, double max);

// Agreement factors printed in a corner of the drawing.
struct PlotFactors {
  double Rp = 0.0, Rwp = 0.0, Chi2 = 0.0;
};

// What the drawing needs, 1-based per-point arrays (points 1..npts).
struct PlotInput {
  int npts = 0;
  const float* x = nullptr;
  const float* yobs = nullptr;
  const float* ycalc = nullptr;                   // background included
  std::vector<std::pair<float, float>> excluded;  // regions low..high
  std::vector<std::vector<float>> reflections;    // positions, phase 1 first
  std::string title;                              // the job title
  bool time_of_flight = false;
  bool energy = false;                 // energy-dispersive data: the abscissa in keV
  std::optional<PlotFactors> factors;  // none: no agreement factors shown
};

// The vertical layout in data units. The observed and calculated pattern spans [ybase, ymax];
// below it the rows of reflection markers, phase p at ybase - p x 0.05 (ymax - ybase); below
// them the difference curve, a difference d drawn at d + ybase + doff, so that its zero line
// is ybase + doff and its highest point clears the last marker row. The frame runs from ymin
// (a margin below the lowest difference) to ytop (a margin above ymax, raised when the pattern
// would run under the legend). x runs over the points outside the excluded regions.
struct PlotRanges {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, ytop = 0, dmin = 0, dmax = 0, ybase = 0, doff = 0;
  double zero() const { return ybase + doff; }
};
PlotRanges plot_ranges(const PlotInput& in);

// The legend box in window units, at the top right inside the frame.
inline constexpr double LEGEND_LEFT = 0.645, LEGEND_RIGHT = 0.83, LEGEND_TOP = 0.19,
                        LEGEND_BOTTOM = 0.33;

// The recorded drawing of the fit.
ui::Drawing draw_fit(const PlotInput& in);

// Draws the fit of the store's pattern in the plot window (named after the control file) and
// asks whether to continue: at the last cycle the "Refinement finished!" dialog; otherwise
// "Continue refinement ?", whose No stops the run with "Kestovar stopped!". Without an answer
// (end of input) the refinement continues.
void plot_cycle(ModelStore& store, int cycle);

// Dialog identifiers of the prompt.
inline constexpr int BUTTON_OK = 1, BUTTON_YES = 6, BUTTON_NO = 7;

}  // namespace kestovar
