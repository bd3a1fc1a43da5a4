// The agreement factors of the last cycle as the job records keep them: the residual sums and the
// factors of the two sets of points, the Bragg R-factors of the phases and the factors of the
// phases observed through integrated intensities.
#pragma once

#include <array>
#include <vector>

#include "base/capacities.h"

namespace kestovar {

// Residual sums and agreement factors of one set of points. The sums are accumulated in double:
// over tens of thousands of points a single-precision sum of squares keeps too few digits for
// the differences that the Bragg set is formed from.
struct ReliabilityFactors {
  int N = 0;
  double SumYdif = 0, SumYobs = 0, SumYcal = 0, SumwYobsSQ = 0, Residual = 0, SumYnet = 0,
         SumwYnetSQ = 0;
  double DevianceSum = 0;  // sum of yobs ln|yobs/ycalc| - (yobs - ycalc)
  double SumInvYcalc = 0;  // sum of 1/ycalc
  double DWSum = 0;        // sum of squared differences of consecutive weighted residuals

  double Rp = 0, Rwp = 0, Rexp = 0, Chi2 = 0;
  double cRp = 0, cRwp = 0, cRexp = 0, cChi2 = 0;
  double Deviance = 0, DevExp = 0, DevStar = 0;
  double DWStat = 0, DWexp = 0, NSigma = 0, GoF = 0;
};

// The two sets of a cycle.
struct ReliabilitySets {
  ReliabilityFactors all;    // every non-excluded point
  ReliabilityFactors bragg;  // the points with Bragg contributions
};

// Bragg R-factors of a phase from the apportioned intensities of its reflections.
struct BraggFactors {
  double RBragg = 0, RF = 0;
  double SumDI = 0, SumIobs = 0, SumDF = 0, SumFobs = 0;
};

// Factors of a phase observed through integrated intensities.
struct IntensityFactors {
  double RF2 = 0, RF2w = 0, RF = 0, Chi2 = 0;
  int observed = 0;  // observed groups
};

// What the report of a job keeps of its cycles: the agreement factors of every cycle, the last
// shifts of the refined parameters and of the direct cells, and whether the refinement
// converged. The shifts are those of the last cycle that moved the model: the final pass after
// convergence applies zero shifts, so the records of the results pass hold zeros by then.
struct CycleAgreement {
  int cycle = 0;
  double Rp = 0.0, Rwp = 0.0, Chi2 = 0.0;  // over all non-excluded points
};

struct CycleHistory {
  std::vector<CycleAgreement> cycles;
  std::vector<float> shift;  // 1..NPAR: the shift of each parameter (before relaxation)
  std::array<std::array<float, 6>, NPHT + 1> cell_change{};  // a, b, c, alpha, beta, gamma
  bool converged = false;
};

// Results of the agreement factors kept in the job records for the results, the analysis and
// the plot window.
struct ReliabilityRecord {
  ReliabilitySets sets;
  std::array<BraggFactors, NPHT + 1> bragg{};
  std::array<IntensityFactors, NPHT + 1> intensity{};
  double Scor = 0.0;
  CycleHistory history;  // every cycle of the job, for its report
};

}  // namespace kestovar
