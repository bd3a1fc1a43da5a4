// The cell codewords of a phase made to follow its Laue class: tied cell values (a and b of a
// tetragonal cell; a, b and gamma of a hexagonal one) carry one codeword, angles the class
// fixes carry none.
#pragma once

#include <array>
#include <vector>

#include "symmetry/laue_constraints.h"

namespace kestovar {

struct ModelStore;
struct Phase;

// Makes the six raw cell codewords (a, b, c, alpha, beta, gamma) follow the ties: a tied set
// takes the codeword of its first member that refines a parameter, a value fixed at zero loses
// its codeword. True when a codeword changed; `released` receives the parameter numbers that
// changed codewords no longer carry.
bool follow_metric_ties(const MetricTies& ties, std::array<float, 6>& codes,
                        std::vector<int>* released = nullptr);

// The reader's step after the cell codeword line (`line`) of a phase: one warning naming the
// line and what the class requires when the codewords did not follow it.
void constrain_cell_codewords(ModelStore& store, Phase& ph, int laue, int unique_axis,
                              bool laue_from_symbol, int line);

}  // namespace kestovar
