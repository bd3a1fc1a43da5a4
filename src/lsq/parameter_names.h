// Names of the refined quantities as the listings and the control file label them: the label of
// a slot (Zero, Scale, Biso, beta11 ...) with its atom and phase, e.g. "Biso  O3  phase 1".
#pragma once

#include <string>
#include <vector>

#include "lsq/parameter_map.h"

namespace kestovar {

struct ModelStore;

// The label of a global slot (1..NGL) for the abscissa Uni (0 2theta, 1 time of flight,
// 2 energy); "Glb<slot>" for a slot without a label.
std::string global_slot_label(int slot, int Uni);
// The label of a phase slot (1..MPAR); the cell slots carry the names of the cell values that
// drive them (a, b, c, alpha, beta, gamma). `further` is the label of a user's further
// parameter, used for the slots above FurtherBase.
std::string phase_slot_label(int slot, int Uni, int Irf, const std::string& further = "");
// The label of an atom slot (1..NAT_P) in a phase of job Jbt.
std::string atom_slot_label(int slot, int Jbt);

// The name of one quantity of the parameter map: its label, then the atom and the phase.
std::string quantity_name(const ModelStore& store, const Quantity& q);

// The names of the parameters 1..map.npar (entry 0 unused): the names of the quantities each
// parameter moves, up to three of them (", ..." after the third); a number that moves nothing is
// named "Parameter n".
std::vector<std::string> parameter_names(const ModelStore& store, const ParameterMap& map);

}  // namespace kestovar
