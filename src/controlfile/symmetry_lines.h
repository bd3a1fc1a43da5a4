// The symmetry of a phase as the control file gives it: the symbol, or the operator lines.
#pragma once

#include <string>

#include "base/capacities.h"
#include "symmetry/space_group.h"

namespace kestovar {

struct ModelStore;

// What the phase reader knows about a phase when its symmetry is prepared.
struct SymmetryInput {
  std::string symbol = std::string(SYMBOL_LEN, ' ');  // columns 1-20 of the space-group line
  int Isy = 0;
  int Jbt = 0;
  int Irf = 0;
  bool MagneticGroup = false;  // "Mag" after the symbol (Jbt 10)
  int unit = 7;                // listing unit
};

// The symmetry of phase `phase` as the phase reader prepares it, into
// store.job->groups[phase]:
//  - Isy 0: the symbol is interpreted (listing report 0) and expanded; unless the phase is
//    pattern matching (|Jbt| 2 or 3) the symmetry section is listed and, for |Jbt| 10 with
//    MagneticGroup, the line of time reversals is read from the control file;
//  - Isy not 0: unless pattern matching, the operator lines (and magnetic matrices) are read
//    from the control file (unit 1) and listed; with Irf below 1 and not -4 the symbol is
//    also interpreted (report 1) and expanded, for the reflections.
// Every fault shows its messages and stops the run.
void setup_phase_symmetry(ModelStore& store, int phase, const SymmetryInput& input);

// Reads the operator lines of a phase (the IIII line, then SYMM/MSYM or integer lines) from
// the control file into g, applies the magnetic rules and lists the section. Used by
// setup_phase_symmetry; Isy, Jbt are taken from input.
void read_symmetry_operators(ModelStore& store, const SymmetryInput& input, SpaceGroup& g);

}  // namespace kestovar
