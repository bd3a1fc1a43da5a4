// The listings of the results pass: per cycle the new values with their shifts and standard
// deviations, at the last cycle the summary tables and the refinement-parameter records.
#pragma once

#include <string>
#include <vector>

#include "lsq/parameter_map.h"
#include "lsq/shifts.h"
#include "model/normal_equations.h"

namespace kestovar {

struct JobRecords;
struct LimitState;
struct Report;
struct RunSettings;

// A listed quantity: value, shift and standard deviation.
struct Triplet {
  double value = 0.0, shift = 0.0, sigma = 0.0;
};

// What the listings of one results pass need: where they go, the job's records (with the
// shifts and the covariance of its normal equations) and the repairs of the pass.
struct PassContext {
  PassContext(Report& r, const JobRecords& records, const ResultsPass& p, bool print_listing);

  Report& report;
  const JobRecords& job;
  const NormalEquations& ne;
  const RunSettings& s;
  int cycle = 0;
  bool last = false;                     // last cycle or final pass: the summary is written
  bool final_pass = false;               // the final pass: every shift listed is 0
  bool print = false;                    // the per-cycle listing is written
  RepairedSigmas sigmas;                 // standard deviations replaced by a repair
  std::vector<std::string> micro_lines;  // repairs of the microabsorption parameters
  std::vector<std::string> names;        // of the parameters, when a warning cites them

  // The shift d(n) of parameter n (1..NPAR): 0 in the final pass.
  double shift(int n) const;
  // The slot's value, its shift d(n) x m x R and the standard deviation of its parameter.
  Triplet triplet(const ParamSlot& slot, ShiftGroup group) const;
  // The value and standard deviation only.
  double sigma(const ParamSlot& slot) const;
};

// Writes the per-cycle listing (when ctx.print), the out-of-limits warning (`limits` not null),
// and at the last cycle the summary tables and the refinement-parameter records.
void write_results(PassContext& ctx, const LimitState* limits);

}  // namespace kestovar
