/*
 * Derives from a Laue class code which of the six reciprocal-metric coefficients must stay equal
 * and which must stay zero, averages a metric onto those rules, and describes them by cell names.
 * laue_metric_ties fills the tie and zero arrays of a MetricTies. project_metric and
 * metric_ties_text only read those arrays. In every case built here, each tied coefficient points
 * at the lowest index of its group, and that lead points at itself.
 */
#include "symmetry/laue_constraints.h"

#include <vector>

#include "symmetry/space_group.h"

namespace kestovar {

namespace {

// Slot indices of the coefficients A..F, in the order of the tie and zero arrays; kCellNames gives
// the cell value that drives each slot.
constexpr int A = 0, B = 1, C = 2, D = 3, E = 4, F = 5;
const char* const kCellNames[6] = {"a", "b", "c", "alpha", "beta", "gamma"};

// Joins cell names with ", " and puts " and " before the last: {0, 1, 5} gives "a, b and gamma",
// one entry gives its name alone, and an empty list gives "".
std::string list_text(const std::vector<int>& k) {
  std::string t;
  for (size_t i = 0; i < k.size(); ++i) {
    if (i > 0) t += i + 1 == k.size() ? " and " : ", ";
    t += kCellNames[k[i]];
  }
  return t;
}

}  // namespace

// True only for the starting state, where every coefficient leads itself and none is zeroed.
bool MetricTies::none() const {
  for (int k = 0; k < 6; ++k)
    if (tie[static_cast<size_t>(k)] != k || zero[static_cast<size_t>(k)]) return false;
  return true;
}

MetricTies laue_metric_ties(int laue, int unique_axis, bool laue_from_symbol) {
  MetricTies t;
  // A unique axis above 3 leaves all six coefficients untied and free.
  if (unique_axis > 3) return t;
  auto fix = [&](std::initializer_list<int> ks) {
    for (int k : ks) t.zero[static_cast<size_t>(k)] = true;
  };
  auto tie = [&](int lead, std::initializer_list<int> ks) {
    for (int k : ks) t.tie[static_cast<size_t>(k)] = lead;
  };
  switch (laue) {
    case LAUE_2M:
      // The angles that the unique axis makes 90 degrees: beta and gamma for a, alpha and
      // gamma for b, alpha and beta for c.
      if (!laue_from_symbol) break;
      if (unique_axis == 1) fix({E, F});
      if (unique_axis == 2) fix({D, F});
      if (unique_axis == 3) fix({D, E});
      break;
    case LAUE_MMM:
      fix({D, E, F});
      break;
    case LAUE_4M:
    case LAUE_4MMM:
      tie(A, {B});
      fix({D, E, F});
      break;
    case LAUE_3R:
    case LAUE_3MR:
      tie(A, {B, C});
      // Rhombohedral: the three lengths move together and the three angle terms move together,
      // with none held at zero.
      tie(D, {E, F});
      break;
    case LAUE_3:
    case LAUE_3M1:
    case LAUE_31M:
    case LAUE_6M:
    case LAUE_6MMM:
      // a* = b*, gamma* = 60 degrees: F = 2 a* b* cos(gamma*) = a*^2 = A.
      tie(A, {B, F});
      fix({D, E});
      break;
    case LAUE_M3:
    case LAUE_M3M:
      tie(A, {B, C});
      fix({D, E, F});
      break;
    default:
      break;
  }
  return t;
}

ReciprocalMetric project_metric(const MetricTies& ties, const ReciprocalMetric& m) {
  std::array<double, 6> v = {m.A, m.B, m.C, m.D, m.E, m.F};
  std::array<double, 6> sum{};
  std::array<int, 6> count{};
  // Sums each value into its lead's slot and counts the members. A coefficient always counts
  // toward its own lead, so count[lead] is at least 1 in the division below. Hexagonal example: A
  // = 1.0, B = 1.2 and F = 1.1 all tied to A give sum 3.3 and count 3, so each becomes 1.1.
  for (size_t k = 0; k < 6; ++k) {
    const size_t lead = static_cast<size_t>(ties.tie[k]);
    sum[lead] += v[k];
    ++count[lead];
  }
  std::array<float, 6> out{};
  for (size_t k = 0; k < 6; ++k) {
    const size_t lead = static_cast<size_t>(ties.tie[k]);
    // A zeroed slot gives 0 even when it is also tied; the mean is narrowed to float.
    out[k] = ties.zero[k] ? 0.0f : static_cast<float>(sum[lead] / count[lead]);
  }
  return {out[0], out[1], out[2], out[3], out[4], out[5]};
}

std::string metric_ties_text(const MetricTies& ties) {
  std::string text;
  // Each lead with at least two members that are not zeroed gives one "... move together" clause,
  // and the clauses are joined by "; ".
  for (int lead = 0; lead < 6; ++lead) {
    std::vector<int> group;
    for (int k = 0; k < 6; ++k)
      if (ties.tie[static_cast<size_t>(k)] == lead && !ties.zero[static_cast<size_t>(k)])
        group.push_back(k);
    // A lone coefficient is free and produces no text, so a MetricTies for which none() is true
    // yields an empty string.
    if (group.size() < 2) continue;
    text += (text.empty() ? "" : "; ") + list_text(group) + " move together";
  }
  std::vector<int> fixed;
  for (int k = 0; k < 6; ++k)
    if (ties.zero[static_cast<size_t>(k)]) fixed.push_back(k);
  if (!fixed.empty())
    text += (text.empty() ? "" : "; ") + list_text(fixed) + (fixed.size() > 1 ? " are" : " is") +
            " fixed";
  return text;
}

}  // namespace kestovar
