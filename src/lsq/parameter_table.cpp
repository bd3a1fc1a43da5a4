/*
 * Produces the parameter table and name lines. refined_parameter_names builds the map and its
 * names only for a job that refines something. The two formatters take that list, whose entry 0 is
 * unused.
 */
#include "lsq/parameter_table.h"

#include <cstdlib>

#include "lsq/parameter_map.h"
#include "lsq/parameter_names.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

std::vector<std::string> refined_parameter_names(ModelStore& store) {
  const RunSettings& s = store.settings();
  // A job with |Job| of 2 or more, no cycles or no parameters gets an empty list. parameter_table
  // turns that into no lines, and parameter_name_line into "".
  if (std::abs(s.Job) >= 2 || s.NCY < 1 || s.NPAR < 1) return {};
  return parameter_names(store, build_parameter_map(store));
}

std::vector<std::string> parameter_table(const std::vector<std::string>& names) {
  // A list of size 0 or 1 holds no parameter, since entry 0 is unused.
  if (names.size() < 2) return {};
  std::vector<std::string> lines = {
      "", " => Refined parameters, by number, and what they move:", "", "  No.  Moves"};
  for (size_t n = 1; n < names.size(); ++n)
    lines.push_back(text::fmt_i(static_cast<long long>(n), 5) + "  " + names[n]);
  lines.push_back("");
  return lines;
}

std::string parameter_name_line(int parameter, const std::vector<std::string>& names) {
  // Numbers outside 1..names.size() - 1 give "", so a message citing such a number gets no extra
  // line.
  if (parameter < 1 || static_cast<size_t>(parameter) >= names.size()) return "";
  return " => Parameter" + text::fmt_i(parameter, 5) + ": " + names[static_cast<size_t>(parameter)];
}

}  // namespace kestovar
