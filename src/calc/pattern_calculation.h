// One pass of the pattern calculation over the points of a two-theta pattern, as a refinement
// cycle runs it:
//
//   1. in cycle 1, or in every cycle when Ias is 1, the positions and widths of all reflections
//      are prepared and the reflections contributing to each point are ordered
//      (order_contributions, with the screen line " Ordering reflections contributing to each
//      point");
//   2. the background is computed for the cycle (prepare_background);
//   3. every reflection is prepared (reflection stage), in increasing order: those up to the last
//      one a point lists with their derivatives, the others without, so that every reflection
//      carries its structure factor, corrections and widths for the listings;
//   4. the points are calculated (point stage) in parts fixed by the pattern, side by side on the
//      threads of the run (store.run.Threads, one per processor when 0): a point of an excluded
//      region is skipped; a point without reflections is calculated only with a polynomial
//      background (its only derivatives are those of the background); the sums of the parts are
//      added part after part, so that the numbers do not depend on the number of threads;
//   5. every point's values are checked in order (the first one that is not finite stops).
//
// After a pass: Ycalc holds the Bragg part of every point (0 for excluded points and points
// without reflections), Backg the background, every reflection its Tk, Q, Hfwhm, HGk, HLk, EtaK,
// FsqRaw, CorrK and its prepared peak (the work's peaks), and, for a refinement job with
// refined parameters, store.job->normal the upper triangle and the right-hand vector of the
// normal equations (double precision); with Iwg 1 the variances are the maximum-likelihood ones.
#pragma once

namespace kestovar {

struct ModelStore;
struct PatternWork;

struct PatternOptions {
  int cycle = 1;  // the contribution index is built in cycle 1 (in every cycle when Ias is 1)
  // Form the derivatives and the normal equations. They are formed only for a refinement job
  // (absolute Job below 2) with refined parameters.
  bool normal_equations = true;
  // A reflection of the second wavelength takes the structure factor (and its derivatives) of
  // the reflection of the first wavelength with the same indices instead of computing it again.
  bool wavelength_mates = true;
};

// One pass (two-theta data, Uni 0). Time-of-flight and energy-dispersive patterns, and abscissas
// in Q or S, stop the job as not available in this version.
void calculate_pattern(ModelStore& store, PatternWork& work, const PatternOptions& options = {});

// True when a pass has been run with this work (in this job).
bool pattern_calculated(const PatternWork& work);

}  // namespace kestovar
