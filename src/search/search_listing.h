// The texts of the starting-configuration search: its heading, the lines of the text window as
// the ranking improves, the status line of its progress, and the listing of the ranking.
#pragma once

#include <string>
#include <vector>

#include "search/starting_search.h"

namespace kestovar {

// " **** MONTECARLO SEARCH FOR STARTING CONFIGURATION ****" (Cry 2) or the GRID heading (-2).
std::string search_heading(int Cry);

// " => RF2-Factor for the best" k "th solution: " RF2.
std::string improvement_line(int rank, float RF2);
// " -> Parameters of configuration no.: " trial.
std::string configuration_line(long long trial);
// " => RF2-Factor for the best solution (all reflections): " RF2.
std::string final_solution_line(float RF2);

// " => Configurations:" tried "of" total, the best RF2 so far and the rate.
std::string progress_line(long long tried, long long total, float best, double per_second);

// The ranking of phase n: the heading, "     => BEST STARTING CONFIGURATIONS FOR PHASE:",
// " -> Configuration parameters (" Num_Ref " reflections):", then per rank " Sol#:" k " RF2="
// RF2 " ::" and the parameters in groups of eight, a line of their numbers (in increasing
// order) and a line of their values.
std::vector<std::string> ranking_lines(const std::string& heading, int n,
                                       const SearchProblem& problem, const SearchResult& result);

}  // namespace kestovar
