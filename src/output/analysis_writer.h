// The analysis of the refinement of a job: its input gathered from the store and the final
// output, its lines written to the summary and, with Rpa set, to the refinement-parameter file.
#pragma once

#include <span>

#include "output/refinement_analysis.h"

namespace kestovar {

struct ModelStore;
struct PhaseIntensitySums;

// The input of the analysis from the store (the final pattern, the reflections and the
// contribution index of the last pass, the agreement of the last cycle, the parameter map) and
// the agreement sums of the phases (sums[p] for phase p, 1..Nph).
AnalysisInput analysis_input(ModelStore& store, std::span<const PhaseIntensitySums> sums);

// Writes the analysis when the job asks for it (Ana not 0) and refined something (NPAR above 0,
// |Job| below 2).
void write_refinement_analysis(ModelStore& store, std::span<const PhaseIntensitySums> sums);

}  // namespace kestovar
