// The descriptions of the strain, size, shift and hkl-dependent asymmetry models that the
// output listing shows below the announcement of the model.
#pragma once

#include <string>
#include <vector>

namespace kestovar {

// Lines describing strain model `model` (empty for a model without description).
std::vector<std::string> strain_model_description(int model);
// Lines describing size model `model`.
std::vector<std::string> size_model_description(int model);
// Lines describing the hkl-dependent shift model (Ishif); other values say that no model
// is available.
std::vector<std::string> shift_model_description(int model);
// The line for a requested hkl-dependent asymmetry model (none is available).
std::vector<std::string> asymmetry_model_description(int model);

}  // namespace kestovar
