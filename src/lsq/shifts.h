// The results pass of a cycle: every refined quantity moves by its share of its parameter's
// shift, damped by the relaxation factor of its group and kept inside the hard limits; values
// without meaning outside a range are repaired; the direct cell and the moment magnitudes are
// derived with their standard deviations; and the cycle's listing is written.
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/capacities.h"
#include "lsq/parameter_map.h"
#include "lsq/results_pass.h"
#include "model/codeword.h"
#include "model/normal_equations.h"

namespace kestovar {

struct CellResult;
struct ModelStore;
struct ParameterLimits;
struct Phase;
struct RefinedParameter;
struct Report;

// The limit logic of one results pass.
struct LimitState {
  std::vector<char> done;          // the parameter's first quantity has been handled
  std::vector<double> effective;   // the parameter's shift as its first quantity took it
  std::vector<int> out_of_limits;  // -n: stopped at the lower limit of n; +n: at the upper
  void reset(int npar);
};

// Moves one quantity v by the shift d of its parameter n (1..npar) times `mr` (its multiplier
// times its relaxation factor). Without limits for n: v + d mr. The first quantity of a limited
// parameter is clamped to [Low, High] (the parameter is listed in out_of_limits) and fixes the
// parameter's effective shift (its change divided by its mr); every later quantity of the same
// parameter moves by its own mr times that effective shift, so that quantities tied with
// different multipliers (signs included) stay tied.
void apply_one_shift(float& v, double d, float mr, int n, const ParameterLimits& limits,
                     LimitState& state);

// Moves every quantity of `map` with a parameter 1..npar by d[ParNo] x Mult x the relaxation
// factor of its group, in the table's order; with `limits` (hard limits read) through
// apply_one_shift and `state`.
void move_quantities(const ParameterMap& map, const double* d, int npar,
                     const RelaxationFactors& relax, const ParameterLimits* limits,
                     LimitState* state);

// The warning block of the parameters stopped at a limit (empty when none was); with `names`
// (entry 0 unused) each parameter's line is followed by its name in parentheses.
std::vector<std::string> out_of_limits_lines(const LimitState& state, const ParameterLimits& limits,
                                             const std::vector<std::string>& names = {});

// The direct cell (a, b, c, alpha, beta, gamma) of the reciprocal metric
// 1/d^2 = A h^2 + B k^2 + C l^2 + D k l + E h l + F h k, with standard deviations propagated to
// first order from the 6 x 6 covariance of A..F (International Tables for Crystallography,
// vol. B, section 1.1.3: the direct metric is the inverse of the reciprocal one). The standard
// deviation of an angle whose off-diagonal coefficient is fixed (`angle_refined` false) is 0;
// angles within 1e-4 of 90 or 120 degrees become exact. The volume's deviation is propagated from
// the same covariance (correlated lengths and angles included).
using Covariance6 = std::array<std::array<double, 6>, 6>;
struct DirectCellResult {
  bool ok = false;  // false: the metric cannot be inverted
  std::array<double, 6> cell{}, sigma{};
  double volume = 0.0, volume_sigma = 0.0;
};
DirectCellResult direct_cell_from_metric(const std::array<double, 6>& coeff, const Covariance6& cov,
                                         const std::array<bool, 3>& angle_refined);

// The magnitude of a moment with components m along the unit vectors of the cell axes and
// its standard deviation from the 3 x 3 covariance of the components. `warning` is set when the
// squared magnitude or its variance came out negative (both are then taken in absolute value).
using Covariance3 = std::array<std::array<double, 3>, 3>;
struct MomentMagnitude {
  double M = 0.0, sigma = 0.0;
  bool warning = false;
};
MomentMagnitude moment_magnitude(const std::array<double, 3>& m, const std::array<double, 6>& cell,
                                 const Covariance3& cov);

// The components along the cell axes of a moment given by its modulus and its spherical angles
// phi and theta (degrees; x along a, y in the a-b plane), with standard deviations from the
// covariance of (modulus, phi, theta).
struct AxisComponents {
  std::array<double, 3> value{}, sigma{};
};
AxisComponents spherical_axis_components(double modulus, double phi, double theta, double gamma_deg,
                                         const Covariance3& cov);

// An angle brought back by whole turns: v - 360 x (v / 360 truncated toward zero).
inline double reduce_turns(double v) {
  return v - 360.0 * static_cast<double>(static_cast<long long>(v / 360.0));
}

// Standard deviations replaced by a repair: the slot and the value listed for it.
struct RepairedSigmas {
  std::vector<std::pair<const ParamSlot*, float>> entries;
  void set(const ParamSlot& slot, float sigma) { entries.emplace_back(&slot, sigma); }
  // The deviation listed for `slot`: the last repair's value, or `sigma` when none replaced it.
  double listed(const ParamSlot& slot, double sigma) const;
};

// The steps of a results pass, in the order apply_shifts runs them.

// 1. The shifts of the parameters 1..npar kept as those of the pass (before relaxation); the
// final pass, `d` null, keeps zeros.
void keep_shifts(RefinedParameter& refined, const double* d, int npar);

// 2. The quantities moved (not in the final pass): move_quantities, with the limit state of the
// pass when hard limits were read (`limits` not null).

// 3. The repairs of phase n. Moments of a magnetic phase: angles brought back by whole turns,
// the moment phase to its fraction, the completed imaginary component recomputed.
void repair_moments(ModelStore& store, int n);

// Profile values without meaning outside a range: negative scale factors (to 1e-15), a negative
// time-of-flight extinction (to 0.0001), Pref2 into [0, 1], a negative March Pref1 (to 1), and,
// for profiles 4 and 7 whose slots moved without the limit logic (`unlimited`), negative X and
// Y (to 0.0001, with deviation 1). Each repair is reported as it is made.
struct ProfileRepairOptions {
  int Uni = 0;             // 1: time of flight
  int Nor = 0;             // 1: the March preferred-orientation model
  bool unlimited = false;  // some profile slot moved without the limit logic
};
void repair_profile(Report& report, Phase& ph, int n, const ProfileRepairOptions& o,
                    RepairedSigmas& sigmas);

// True when the profile slots of `ph` moved without the limit logic: no hard limits, or some
// slot whose parameter lies beyond npar.
bool profile_moved_unlimited(const Phase& ph, bool limited, int npar);

// 4. The direct cell of phase `ph` from its six metric coefficients, with the deviations from
// the covariance of the coefficients in `ne`.
DirectCellResult phase_direct_cell(const Phase& ph, const NormalEquations& ne);
// Stores the direct cell of `ph` derived again (its change for the listing, the deviations and
// the volume); a metric that cannot be inverted stops with "Bad cell parameters!".
void update_cell(Report& report, Phase& ph, CellResult& out, const NormalEquations& ne);

// 5. The repairs of the global values: the refined wavelength, the background read from a file
// (scale beyond 0.1 or shift beyond 3 reset to 0, deviation 0.9999) and the microabsorption
// parameters (P0 above 1 to 0.5, negative ones to 1e-5, reported on the screen).
struct GlobalRepairOptions {
  int Uni = 0;   // 0: the wavelength may be refined
  int Nba = 0;   // 1: a background read from a file
  int More = 0;  // not 0: microabsorption
};
struct GlobalRepairs {
  float wavelength = 0.0f;               // above 0: the refined wavelength for Lambda1 and Lambda2
  std::vector<std::string> micro_lines;  // the lines of the listing on the microabsorption
};
GlobalRepairs repair_globals(Report& report, std::array<ParamSlot, NGL + 1>& g,
                             const GlobalRepairOptions& o, RepairedSigmas& sigmas);

// The results pass `pass`: the derived agreement factors, then the steps above (the final pass
// keeps zero shifts and moves nothing), the listing of the results (write_results) and the
// listing of the agreement factors. Reads the shifts (damped) and the covariance from the store's
// normal equations.
void apply_shifts(ModelStore& store, const ParameterMap& map, const ResultsPass& pass);

}  // namespace kestovar
