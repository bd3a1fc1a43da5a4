// The starting-configuration search of a job (Cry 2 or -2), in place of the refinement cycles:
// for every phase observed by integrated intensities, the search of search/starting_search.h
// over the parameters that have hard limits, with its progress on the screen; the ranking in the
// listings; the model set to the best configuration; and at the end the solution files
// CODE.so<k> (controlfile/control_file_writer.h), the best one written last.
#pragma once

#include <vector>

#include "search/starting_search.h"

namespace kestovar {

struct ModelStore;
struct ParamSlot;

// The description of phase n for the search, read from the store, with the slot of every
// quantity (in the order of problem.quantities): the slots 1..32 of its atoms, then its phase
// slots 1..150, whose parameter numbers have hard limits.
struct PhaseSearch {
  SearchProblem problem;
  std::vector<ParamSlot*> slots;
};
PhaseSearch read_phase_search(ModelStore& store, int n);

// The search of every phase with Irf 4 or -4, its listings and the solution files.
void run_starting_search(ModelStore& store);

}  // namespace kestovar
