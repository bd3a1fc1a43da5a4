// The index of the reflections that may contribute to each point of the pattern: per point the
// first and the last reflection, in the position-ordered list of all phases, whose peak range
// covers the point, packed in one integer (last * 8000 + first). Points of the excluded regions
// carry 8000. The index is built before the points of a cycle are calculated.
#pragma once

#include <span>

#include "base/capacities.h"
#include "controlfile/instrument_values.h"
#include "model/pattern.h"

namespace kestovar {

struct ModelStore;
struct Pattern;

// The abscissas of the pattern as the index sees them. X is 1-based (X[1..NPTS]).
struct PointGrid {
  int NPTS = 0;
  int ConstantStep = 1;
  float Thmin = 0.0f, Step = 0.0f;
  const float* X = nullptr;
};
PointGrid point_grid(const Pattern& p);

// The point number of an abscissa, before clamping: with a constant step the nearest point,
// INT((v - Thmin)/Step + 1.5); otherwise the last point whose abscissa is not above v (0 when v is
// below the first point).
int point_number(const PointGrid& grid, float v);

// The abscissa at which a reflection of position Tk is observed: for 2theta
// Tk + Zero + Sycos cos(Tk/2) + Sysin sin(Tk); for time of flight and energy
// Tk + Zero + Dtt2 (Tk/Dtt1)^2; for the other abscissas Tk + Zero.
float observed_position(const InstrumentValues& place, float Tk);

// Per phase: the right half-width is HLk (split pseudo-Voigt) and the time-of-flight exponential
// tails (alpha0, alpha1, beta0, beta1) widen the range.
struct PhasePeakShape {
  bool split = false;
  float alpha0 = 0.0f, alpha1 = 0.0f, beta0 = 0.0f, beta1 = 0.0f;
};

// The interval of abscissas covered by a reflection.
struct PeakInterval {
  float low = 0.0f, high = 0.0f;
};
PeakInterval peak_interval(const InstrumentValues& place, const PhasePeakShape& shape, float Wdt,
                           float Tk, float Hfwhm, float HLk);

// What building the index found.
struct IndexOutcome {
  int overlap_point = 0;         // first point whose range holds more than NOV reflections; 0: none
  int overlap_span = 0;          // last - first at that point
  bool has_reflections = false;  // some point has a Bragg contribution
};

// Fills contrib[1..NPTS] from the peak intervals of reflections 1..n (peaks[k - 1] for reflection
// k, in position order) and marks the excluded regions (low[r], high[r], in the order given).
IndexOutcome build_contribution_index(const PointGrid& grid, std::span<const PeakInterval> peaks,
                                      std::span<const float> excl_low,
                                      std::span<const float> excl_high, std::span<int> contrib);

// The reflections of the index: merges the reflections of all phases by position when there are
// several, fills Contrib of every point, writes the reflection listing (Ls3) and the point listing
// (Ls2 = 1), and stops the run on excessive overlap, on a pattern without reflections and on the
// asymmetry and preferred-orientation checks. Reads Tk, Hfwhm and HLk of every reflection and the
// background of every point.
void order_contributions(ModelStore& store);

}  // namespace kestovar
