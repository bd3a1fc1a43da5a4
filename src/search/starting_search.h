// The search for a starting configuration of one phase observed by integrated intensities: many
// random configurations of the parameters that have hard limits, each scored by the agreement
// factor RF2 of its calculated and the observed intensities, and the ranked list of the best.
//
// This is the pure core: it works on a const description of the phase (its symmetry, atoms,
// scales and metric, the quantities that the limited parameters drive, the observations) and
// returns the ranking; it never reads the model store. search/search_stage.h fills the
// description from the store, shows the progress, writes the listing and sets the model to the
// best configuration.
//
// Configuration t (1, 2, ...) draws its values from stream t of the seed (base/uniform_random.h),
// and the ranking takes the scores in the order of t, so the result depends on the seed only,
// not on the number of threads that score the configurations.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/uniform_random.h"
#include "structure/structure_factor.h"

namespace kestovar {

// What a quantity of the model is for the score.
enum class SearchTarget {
  None,           // a value without influence on the calculated intensities
  Atom,           // a value of an atom: `index` is its AtomParam
  RigidCentre,    // user structural model: the centre, the angles or the internal coordinates
  RigidAngles,    // of an atom's rigid group, component `index` (0..2)
  RigidInternal,  //
  Scale,          // the scale of group `index` (1..6)
  Metric          // reciprocal-metric coefficient `index` (0..5: A, B, C, D, E, F)
};

// One quantity of the model that a limited parameter drives.
struct SearchQuantity {
  int parameter = 0;   // index into SearchProblem::parameters
  bool first = false;  // the first quantity met of its parameter: it takes the drawn value
  float Mult = 0.0f;   // the others move by Mult times the change of the first
  float start = 0.0f;  // its value before the search
  SearchTarget target = SearchTarget::None;
  int atom = 0;  // the atom (0-based in the phase) of the atom targets
  int index = 0;
};

// A parameter that has hard limits; its values are drawn uniformly in [Low, High).
struct SearchParameter {
  int ParNo = 0;
  float Low = 0.0f, High = 0.0f;
  float start = 0.0f;  // value of its first quantity before the search
};

// One reflection of the phase in stored order. A negative F2obs marks a member of the peak
// cluster closed by the next reflection whose F2obs is not negative.
struct SearchObservation {
  ReflectionPoint point;  // indices, s^2 for the starting metric, partial structure factor
  float F2obs = 0.0f, SigF2 = 0.0f;
  float CorrK = 1.0f;  // correction factor: multiplicity and Lorentz factor of powder clusters
  int ScaleGroup = 1;  // 1..6
};

struct SearchProblem {
  int Jbt = 0;
  PhaseModel phase;              // refers to the scattering species of the store it was read from
  std::vector<AtomModel> atoms;  // the starting values
  std::vector<RigidAtomValues> rigid;       // user structural model (|Jbt| 4): one per atom
  std::array<float, 7> scale{};             // scale factors of the groups 1..6 (index 0 unused)
  std::array<float, 6> metric{};            // reciprocal metric A..F
  std::vector<SearchParameter> parameters;  // in the order their first quantity is met
  std::vector<SearchQuantity> quantities;   // in the order they are met
  std::vector<SearchObservation> observations;
  float RMub = 0.0f;  // a cluster is observed when SigF2 RMub <= F2obs
};

struct SearchOptions {
  long long Nconfg = 1;        // configurations tried (at least one)
  int Nsolu = 1;               // configurations kept (1..MSZ)
  int Num_Ref = 0;             // reflections scored in the trials; 0 or more than there are: all
  bool compute_scale = false;  // Nscalef: each configuration takes its best overall scale
  std::uint64_t seed = UniformRandom::DEFAULT_SEED;
  int threads = 1;
};

// A kept configuration: the value of every parameter (by index into SearchProblem::parameters).
struct RankedSolution {
  float RF2 = 0.0f;
  long long trial = 0;
  float scale = 1.0f;  // the overall scale it was scored with (1 without compute_scale)
  std::vector<float> value;
};

struct SearchResult {
  int Num_Ref = 0;                     // reflections scored in the trials
  long long tried = 0;                 // configurations tried
  std::vector<RankedSolution> ranked;  // the best first
  // The best configuration scored with every reflection of the phase, and its overall scale.
  float final_RF2 = 0.0f;
  float final_scale = 1.0f;
};

// Told of the course of a search, from the thread that called it, in the order of the trials.
class SearchObserver {
 public:
  virtual ~SearchObserver() = default;
  // Trial `trial` entered the list at `rank` (1-based); `insertion` counts the entries so far.
  virtual void inserted(long long trial, int rank, float RF2, int insertion) = 0;
  // `tried` configurations of `total` have been scored; `best` is the lowest RF2 so far.
  virtual void progress(long long tried, long long total, float best) = 0;
};

// The values of configuration `trial` (one per parameter, in their order): parameter j takes
// Low + (High - Low) r_j, the r_j drawn in order from stream `trial` of `seed`.
void draw_configuration(const SearchProblem& problem, std::uint64_t seed, long long trial,
                        std::span<float> values);

// RF2 (percent) and overall scale of the configuration `values`, over the first `nref`
// reflections: Ical = scale of the group x CorrK x |F|^2, with compute_scale times s = (sum of
// the observed intensities) / (sum of Ical); summed over each cluster; RF2 = 100 x sum over the
// observed clusters of |Io - Ic| / (sum of the positive observed intensities). Evaluates every
// atom (the search itself keeps the sums of the atoms that do not move).
struct ConfigurationScore {
  float RF2 = 0.0f;
  float scale = 1.0f;
};
ConfigurationScore score_configuration(const SearchProblem& problem, std::span<const float> values,
                                       int nref, bool compute_scale);

// The search: options.Nconfg configurations, the best options.Nsolu kept in increasing order of
// RF2 (a configuration enters before a kept one only with a strictly lower RF2), then the best
// one scored with all reflections.
SearchResult search_starting_configuration(const SearchProblem& problem,
                                           const SearchOptions& options,
                                           SearchObserver* observer = nullptr);

}  // namespace kestovar
