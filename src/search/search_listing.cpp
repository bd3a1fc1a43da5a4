/*
 * Turns the numbers of the starting-configuration search into listing lines, with fields from
 * fmt_i and fmt_f at the widths given. ranking_lines pairs the parameters of a SearchProblem with
 * the ranked solutions of a SearchResult, whose value vectors follow the order of
 * problem.parameters.
 */
#include "search/search_listing.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "text/fortran_format.h"

namespace kestovar {

using text::fmt_f;
using text::fmt_i;

// Any negative Cry gives the grid heading, and every other value (not only 2) gives the Monte
// Carlo one.
std::string search_heading(int Cry) {
  return Cry < 0 ? " **** GRID SEARCH FOR STARTING CONFIGURATION ****"
                 : " **** MONTECARLO SEARCH FOR STARTING CONFIGURATION ****";
}

std::string improvement_line(int rank, float RF2) {
  return " => RF2-Factor for the best" + fmt_i(rank, 3) + "th solution: " + fmt_f(RF2, 10, 4);
}

std::string configuration_line(long long trial) {
  return " -> Parameters of configuration no.: " + fmt_i(trial, 10);
}

std::string final_solution_line(float RF2) {
  return " => RF2-Factor for the best solution (all reflections): " + fmt_f(RF2, 10, 4);
}

std::string progress_line(long long tried, long long total, float best, double per_second) {
  return " => Configurations:" + fmt_i(tried, 11) + " of" + fmt_i(total, 11) +
         "   best RF2:" + fmt_f(best, 10, 4) + "  " +
         std::to_string(std::llround(std::max(per_second, 0.0))) + " per second";
}

std::vector<std::string> ranking_lines(const std::string& heading, int n,
                                       const SearchProblem& problem, const SearchResult& result) {
  std::vector<std::string> out = {
      heading, "     => BEST STARTING CONFIGURATIONS FOR PHASE:" + fmt_i(n, 3),
      " -> Configuration parameters (" + fmt_i(result.Num_Ref, 6) + " reflections):"};
  // The parameters in increasing order of their numbers.
  std::vector<size_t> order(problem.parameters.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // The stable sort keeps the problem's order among equal ParNo. order holds indices into
  // problem.parameters, which also index each solution's value vector.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return problem.parameters[a].ParNo < problem.parameters[b].ParNo;
  });
  for (size_t k = 0; k < result.ranked.size(); ++k) {
    const RankedSolution& sol = result.ranked[k];
    out.push_back(" Sol#:" + fmt_i(static_cast<long long>(k) + 1, 3) +
                  " RF2=" + fmt_f(sol.RF2, 10, 4) + " ::");
    // There are eight parameters per pair of lines: 19 parameters give groups starting at 0, 8 and
    // 16, and the last group holds three.
    for (size_t g = 0; g < order.size(); g += 8) {
      std::string numbers = "     ", values = "     ";
      for (size_t j = g; j < std::min(order.size(), g + 8); ++j) {
        numbers += fmt_i(problem.parameters[order[j]].ParNo, 11);
        values += fmt_f(sol.value[order[j]], 11, 5);
      }
      out.push_back(numbers);
      out.push_back(values);
    }
  }
  return out;
}

}  // namespace kestovar
