// The refinement cycles of a job on integrated intensities alone (Cry 1 or -1): no pattern; every
// cycle calculates the intensities of the integrated-intensity phases with their derivatives,
// forms their normal equations (integrated_stage.h), reports the agreement factors RF2, RF2w, RF
// and Chi2(Intens) of each phase, solves, damps and applies the shifts with the results of the
// cycle, and stops on convergence (then a final pass with zero shifts), after NCY cycles or on
// divergence (Dum 2).
#pragma once

namespace kestovar {

struct ModelStore;

void run_integrated_cycles(ModelStore& store);

// The integrated-intensity phases of a cycle of a job that also has a pattern (Cry 0): their
// observations join the normal equations of the points when `normal_equations` (and parameters
// are refined), and the agreement factors of each phase are reported (to the listing and the
// screen when `print`). Nothing is done when no phase has Irf 4 or -4.
void add_integrated_phases(ModelStore& store, bool normal_equations, bool print);

}  // namespace kestovar
