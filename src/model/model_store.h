// The one store of all records of a job, with the run-wide values and the open files.
// It is created once, reset by initialise_model at the start of every job, and passed by
// reference to the stages. It is also where the job reports to (it derives from Report), so a
// stage holding the store can hand it to a core that only needs to report or to stop. It holds
// records only: the working buffers of the pattern calculation belong to the job driver.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/capacities.h"
#include "base/report.h"
#include "base/run_state.h"
#include "model/control_reader.h"
#include "model/normal_equations.h"
#include "model/pattern.h"
#include "model/phase.h"
#include "model/reflection.h"
#include "model/reliability_record.h"
#include "model/resolution.h"
#include "model/results_record.h"
#include "model/run_settings.h"
#include "symmetry/space_group.h"
#include "tables/species.h"

namespace kestovar {

// Limits attached to parameter numbers by the hard-limit lines, and per-parameter results.
struct ParameterLimits {
  std::array<int, MSZ + 1> HasLimits{};
  std::array<float, MSZ + 1> Low{}, High{};
};

struct RefinedParameter {
  std::array<float, MSZ + 1> Shift{}, Sigma{};
};

// Everything a job reads and computes; reset at every job.
struct JobRecords {
  RunSettings settings;
  ControlReader reader;
  Pattern pattern;
  std::array<Phase, NPHT + 1> phases{};
  std::vector<AtomSite> atoms = std::vector<AtomSite>(NATS + 1);
  int NatTotal = 0;
  std::array<SpaceGroup, NPHT + 1> groups{};
  ParameterLimits limits;
  RefinedParameter refined;
  SpeciesList species;
  ResolutionData resolution;
  ReflectionList reflections;
  NormalEquations normal;
  ReliabilityRecord reliability;  // agreement factors of the last cycle
  ResultsRecord results;          // direct cells and restraints of the last results pass
};

struct ModelStore : Report {
  explicit ModelStore(ui::Ui& window) : Report(window), job(std::make_unique<JobRecords>()) {}

  int HklSource = 0;  // 0: the last kind-6 open took its first name
  RunState run;       // survives from job to job
  std::unique_ptr<JobRecords> job;

  // Short access to the job records.
  RunSettings& settings() { return job->settings; }
  Pattern& pattern() { return job->pattern; }
  Phase& phase(int n) { return job->phases[n]; }
};

// Resets the job records to their defaults; the run-wide values stay.
void initialise_model(ModelStore& store);

// Writes the dimension report to `unit`.
void print_dimensions(ModelStore& store, int unit);

}  // namespace kestovar
