// The final output of a job on a powder pattern (Cry 0), after its cycles, in the order the
// program writes it:
//
//   1. read_final_lines: the optional last lines of the control file (Ppl 1: the scales of the
//      line-printer plot; Rpa 2: the abscissa window of the run summary);
//   2. (refinement jobs: the rewritten control file and the correlation matrix);
//   3. finish_pattern: the intensities of the reflections apportioned from the profile (before
//      Ycalc changes), the final pattern Ycalc = Bragg part + background (a simulation's Yobs =
//      Ycalc) and the background or difference file .bac (Ppl 2, 3, 4);
//   4. phase_fractions: the weight fractions of the phases;
//   5-6. write_phase_reflections: per phase the heading, the reflection listing with Icalc, Iobs
//      and Sigma, the phase's block of the .hkl file (Hkl not 0), the Bragg R-factors and the
//      agreement block;
//   9. the simulated pattern .sim (simulation jobs with Dum not 0);
//   10. write_pattern_files: the plot file (Prf), the point listing (Ipr 1) or the phase
//      contributions .sub (Ipr above 1), and the line-printer plot (Ppl 1).
//
// The steps share a FinalOutput record, so that the refinement pieces (control file, correlation
// matrix, analysis, Fourier and run-summary files) can be put in between.
#pragma once

#include <string>
#include <vector>

#include "output/plot_file.h"
#include "output/reflection_listing.h"
#include "run/capacities.h"

namespace kestovar {

struct ModelStore;

// Weight fraction of a phase (percent) with its standard deviation, and the volume of its cell.
struct PhaseFraction {
  float Fract = 0, sFract = 0;
  float Volume = 0, sVolume = 0;
};

// Quantitative phase analysis: W_p = S_p V_p ATZ_p / Brindley_p (ATZ 0 for magnetic phases,
// Brindley 1 when below 1e-4), Fract_p = 100 W_p / sum W, with the standard deviations of the
// scale factors and volumes propagated (Hill & Howard, J. Appl. Cryst. 20 (1987) 467).
struct FractionInput {
  float Scale = 0, sScale = 0, Volume = 0, sVolume = 0, ATZ = 0, Brindley = 0;
  bool magnetic = false;
};
std::vector<PhaseFraction> weight_fractions(const std::vector<FractionInput>& phases);

struct FinalOutput {
  // Per reflection (1..profile total) the intensities of the listings.
  std::vector<ReflectionIntensity> intensities;
  PlotExtremes extremes;
  std::vector<PhaseFraction> fractions;  // per phase 1..Nph (entry 0 unused)
  std::vector<PhaseIntensitySums> sums;  // per phase 1..Nph
  float Chi2 = 0;                        // of the plot file's text box
};

// Step 1.
void read_final_lines(ModelStore& store);
// Step 3. Calculates the pattern first when no pass has been run (a job without cycles).
void finish_pattern(ModelStore& store, FinalOutput& out);
// Step 4.
void phase_fractions(ModelStore& store, FinalOutput& out);
// Steps 5 and 6.
void write_phase_reflections(ModelStore& store, FinalOutput& out);
// Step 9.
void write_simulation(ModelStore& store);
// Step 10.
void write_pattern_files(ModelStore& store, const FinalOutput& out);

// All of them in order.
void write_pattern_output(ModelStore& store);

}  // namespace kestovar
