// Names of the refined parameters for the report of a job, from the quantities that each
// parameter moves (lsq/parameter_map.h): "Scale", "U", "a", "Pb x", "O3 Biso", "Zero",
// "Bck 1". A quantity of a phase other than the first is named with its phase ("Scale, phase
// 2"); a parameter that moves several quantities is named by up to three of them ("a, b, c").
#pragma once

#include <string>
#include <vector>

#include "lsq/parameter_map.h"

namespace kestovar {

struct ModelStore;

// The name of one refined quantity.
std::string quantity_name(const ModelStore& store, const Quantity& q);

// The names of the parameters 1..map.npar (entry 0 unused; a number that moves nothing is
// named "Parameter n").
std::vector<std::string> parameter_names(const ModelStore& store, const ParameterMap& map);

}  // namespace kestovar
