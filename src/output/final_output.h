// The final output of a job, written once after its cycles (not after a stop), in this order:
//
//   1. read_final_lines: the optional last lines of the control file (Ppl 1: the scales of the
//      line-printer plot; Rpa 2: the abscissa window of the run summary);
//      final_intensities (pattern data): the intensities of the reflections apportioned from
//      the profile of the last pass, their Bragg R-factors (Phase::RBragg, so that the rewritten
//      control file carries them) and the cell sigmas of the last results pass
//      (Phase::DirectCellSigma);
//   2. the rewritten control file (Pcr not 0: CODE.pcr replaced with Pcr 1, CODE.new otherwise),
//      the control file closed, the correlation matrix (Mat not 0, after a solution);
//   3. finish_pattern: Ycalc = Bragg part + background (a simulation's Yobs = Ycalc), the
//      background or difference file .bac (Ppl 2, 3, 4);
//   4. phase_fractions: the weight fractions of the phases;
//   5. open_reflection_files: .fou (Fou), .hkl (Hkl), .sav (Rpa 2) with its header;
//   6-7. write_phase_reflections: per phase the heading, the .hkl block, the .fou block, the
//      extracted intensities of a profile-matching phase (CODE<n>.hkl, regrouped into CODE<n>.int
//      with Jvi 11), the .sav lines, the reflection listing, the Bragg R-factors and the
//      agreement block;
//   8. the BRAG lines of .rpa (Rpa not 0), the end of .sav;
//   9. the simulated pattern .sim (simulation jobs with Dum not 0);
//   10. write_pattern_files: the plot file (Prf), the point listing (Ipr 1) or the phase
//      contributions .sub (Ipr above 1), and the line-printer plot (Ppl 1);
//   11. the merged squared structure factors CODE<n>.hkl of the phases given by explicit
//      operators whose reflections are generated;
//   12. the closing line of .rpa;
// then the CIF of the structures (--cif) and the dimension report.
//
// Jobs on integrated intensities alone (Cry not 0) have no pattern: steps 1, 2, the CIF and the
// dimension report. Every file that a step opens is closed before final_output returns.
#pragma once

#include <string>
#include <vector>

#include "base/capacities.h"
#include "calc/apportion.h"
#include "output/plot_file.h"
#include "output/reflection_listing.h"

namespace kestovar {

struct ModelStore;
struct PatternWork;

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

// What the steps hand on to each other.
struct FinalOutputRecord {
  // Per reflection (1..profile total) the intensities of the listings and the sums of their
  // apportioning (a simulation: So = Sc = 1, Sv = 0).
  std::vector<ReflectionIntensity> intensities;
  std::vector<ApportionSums> apportion;
  PlotExtremes extremes;
  std::vector<PhaseFraction> fractions;  // per phase 1..Nph (entry 0 unused)
  std::vector<PhaseIntensitySums> sums;  // per phase 1..Nph
  float Chi2 = 0;                        // of the plot file's text box
};

// The driver: every step in order.
void final_output(ModelStore& store, PatternWork& work);

// Step 1.
void read_final_lines(ModelStore& store);
// Calculates the pattern first when no pass has been run (a job without cycles); fills
// out.intensities, out.apportion and out.sums, Phase::RBragg and Phase::DirectCellSigma.
void final_intensities(ModelStore& store, PatternWork& work, FinalOutputRecord& out);
// Step 2.
void write_refined_control_file(ModelStore& store);
// Step 3.
void finish_pattern(ModelStore& store, FinalOutputRecord& out);
// Step 4.
void phase_fractions(ModelStore& store, FinalOutputRecord& out);
// Steps 5 to 8.
void write_phase_reflections(ModelStore& store, FinalOutputRecord& out);
// Step 9.
void write_simulation(ModelStore& store);
// Step 10.
void write_pattern_files(ModelStore& store, PatternWork& work, const FinalOutputRecord& out);
// Steps 11 and 12.
void write_merged_reflections(ModelStore& store);

}  // namespace kestovar
