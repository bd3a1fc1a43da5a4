// The intensities of a profile-matching phase (Jbt 2 or -2), which has no structure: each
// reflection's |F|^2 is taken from the observed pattern by partitioning the net counts of every
// point among the peaks that reach it in proportion to their calculated contributions, the
// whole-pattern decomposition of A. Le Bail, H. Duroy and J. L. Fourquet, Mat. Res. Bull. 23
// (1988) 447-452. Repeated after every cycle, the partition converges to the intensities that
// fit the pattern.
#pragma once

#include <map>
#include <tuple>
#include <vector>

#include "calc/apportion.h"

namespace kestovar {

struct ModelStore;
struct PatternWork;
struct ReflectionList;

// Gives the reflections of a profile-matching phase their |F|^2 from their apportioned observed
// intensity: |F|^2 = Iobs / (Scale LpMult CorrK). The reflections of one (h, k, l, vector) (the
// second wavelength's) share the value of the first one taken.
class MatchingIntensities {
 public:
  void take(ReflectionList& list, int k, double iobs, double scale);

 private:
  std::map<std::tuple<int, int, int, int>, int> first_;
};

// A profile-matching phase given no intensities (no reflection file with them: every |F|^2 is
// 0) starts from equal intensities: every |F|^2 is set to the one value that makes the calculated
// peaks hold the net observed counts left to the phase, then one partition of the observed
// pattern gives each reflection its own. Without this the first cycle has no peak to fit.
// Returns the phases so started (none: nothing is calculated).
std::vector<int> start_matching_intensities(ModelStore& store, PatternWork& work);

}  // namespace kestovar
