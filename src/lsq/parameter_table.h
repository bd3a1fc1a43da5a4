// The table from every refined parameter number to the quantities it moves, written to the
// listing and the summary before the cycles, and the name line added where a message cites a
// parameter by number.
#pragma once

#include <string>
#include <vector>

namespace kestovar {

struct ModelStore;

// The names of the parameters 1..NPAR of the store's job (entry 0 unused), or an empty list
// when the job refines nothing (a calculation, no cycles, no parameters).
std::vector<std::string> refined_parameter_names(ModelStore& store);

// The table of `names` (entry 0 unused): a heading, then one line per parameter,
// e.g. "   28  Biso  O3  phase 1"; empty when there are no parameters.
std::vector<std::string> parameter_table(const std::vector<std::string>& names);

// " => Parameter   28: Biso  O3  phase 1" for a parameter cited by a message; "" when the
// number is outside 1..names.size()-1.
std::string parameter_name_line(int parameter, const std::vector<std::string>& names);

}  // namespace kestovar
