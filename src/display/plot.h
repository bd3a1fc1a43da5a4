// The plot window of the refinement cycles: observed points, calculated pattern, difference
// curve and reflection markers of every phase, with axes, titles and a legend; and the prompt
// that asks whether to continue.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/ui.h"

namespace kestovar {

struct ModelStore;

// The plotting frame in window units (y downwards).
inline constexpr double FRAME_LEFT = 0.15, FRAME_TOP = 0.15, FRAME_RIGHT = 0.85,
                        FRAME_BOTTOM = 0.85, FRAME_SIZE = 0.7;

// One axis: ticks at start + i x spacing for i = 0..intervals, up to end; `scale` window units
// per data unit; labels with `decimals` decimals.
struct AxisScale {
  double start = 0.0, spacing = 1.0, end = 1.0, scale = 1.0;
  int intervals = 0, decimals = 0;
};
// Tick spacing of about a tenth of the range rounded up to one significant digit, the start
// rounded down to the decade of the spacing.
AxisScale scale_axis(double min, double max);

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
};

// Data ranges of the drawing.
struct PlotRanges {
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, dmin = 0, dmax = 0, ybase = 0, doff = 0;
};
PlotRanges plot_ranges(const PlotInput& in);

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
