// The plot file of the final pattern (.prf, or .pl1 with .pl2) in the layouts selected by Prf,
// for external plotting programs: observed and calculated pattern, background, difference and the
// positions of the reflections.
//
// The writers of the final pattern (this header and pattern_files.h) read the pattern after
// finish_final_pattern: Ycalc holds the full calculated intensity (Bragg part + background),
// Backg the background and, for a simulation job, Yobs the calculated pattern.
#pragma once

#include <string>

namespace kestovar {

struct ModelStore;
struct Pattern;
struct RunSettings;

// The extremes that set the offsets and tick heights of the plot files.
struct PlotExtremes {
  float Ymax = 0.0f;  // largest of all Yobs and Ycalc
  float Bmin = 0.0f;  // smallest background
};
PlotExtremes pattern_extremes(const Pattern& p);

// Ycalc (the Bragg part after the cycles) becomes Bragg part + background; for a simulation job
// (absolute Job 2 or 3) Yobs becomes Ycalc. Returns the extremes of the result.
PlotExtremes finish_final_pattern(Pattern& p, int Job);

// Run details shown by the graphing-program layout.
struct PlotRunInfo {
  std::string date;  // 10 characters, dd/mm/yyyy
  std::string time;  // 10 characters
  float Chi2 = 0.0f;
};

// Writes the plot file of layout Prf (1, 2, 3, -3, 4 or 5; other values write nothing).
void write_plot_file(ModelStore& store, const PlotExtremes& ext, const PlotRunInfo& info);

// Layouts one by one (the file is opened and closed by write_plot_file, except for 4 and 5,
// which open and close .pl1 and .pl2 themselves).
void write_plot_layout3(ModelStore& store, const PlotExtremes& ext, bool merged, int unit);
void write_plot_igor(ModelStore& store, const PlotRunInfo& info, int unit);
void write_plot_layout1(ModelStore& store, int unit);
void write_plot_columns(ModelStore& store, const PlotExtremes& ext, int layout);

// True when x lies inside one of the excluded regions (low <= x <= high).
bool in_excluded_region(const RunSettings& s, float x);

}  // namespace kestovar
