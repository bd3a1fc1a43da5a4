// The analysis of a refinement, written to the summary at the end of a refining job: the
// agreement to expect from counting statistics, the balance of the residuals over the pattern,
// the range and resolution of the reflections, the classes of the refined parameters, the
// effective number of independent reflections against the intensity-dependent parameters, the
// factors by which standard deviations may be multiplied, the parameters used in several places,
// a verdict in plain words, and the sharpest reflection of every phase.
//
// analyse_refinement is a pure function of an AnalysisInput; the lines of the summary and of
// the refinement-parameter file are rendered from its result.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kestovar {

// The three overlap levels of the effective numbers, in this order: p = 1 (pessimistic),
// 1/2 (eclectic), 1/4 (optimistic).
inline constexpr std::array<double, 3> OVERLAP_LEVELS = {1.0, 0.5, 0.25};
using Levels = std::array<double, 3>;

// Where a refined parameter is used, by class.
enum class PlaceClass { Global, Profile, Intensity };

struct ParameterPlace {
  int ParNo = 0;
  PlaceClass kind = PlaceClass::Global;
  int phase = 0;  // 1..Nph; 0 for a global slot
  // Order of the search that decides the class of a parameter: the global slots, then per
  // phase its profile slots, its propagation vectors, its atoms.
  int rank = 0;
  std::string name;  // e.g. "Biso  O3  phase 1"
};

// The slots searched for a parameter, in this order: the global slots, then per phase its
// profile slots, its propagation vectors, its atoms.
enum class SlotGroup { Globals, ProfileSlots, PropagationVectors, Atoms };
// The rank of a place in that search.
int place_rank(SlotGroup group, int phase);

// One reflection of the position-ordered list of all phases.
struct AnalysisReflection {
  int phase = 1;
  int wavelength = 1;
  float Tk = 0.0f;        // position before the zero and instrumental shifts
  float position = 0.0f;  // observed position (with the shifts)
  float Hfwhm = 0.0f;     // full width at half maximum
  // The reflections of the contribution window of the point under the reflection (numbers into
  // the list, 1-based; 0: none).
  int first = 0, last = 0;
};

struct AnalysisPhase {
  double SumIobs = 0.0;  // sum of the observed integrated intensities
  double RBragg = 0.0, RF = 0.0;
  double Chi2 = 0.0;  // sum ((Iobs - Icalc) / sigma)^2 of its reflections
  int Nop = 1;        // operators of the reduced list
  double Volume = 0.0;
};

// 1-based per-point arrays (index 0 unused), points 1..npts.
struct AnalysisPoints {
  int npts = 0;
  std::span<const float> yobs, ycalc, variance;
  std::span<const int> contrib;
};

struct AnalysisInput {
  int Uni = 0;  // 0 2theta, 1 time of flight, 2 energy
  double Lambda1 = 1.0, Dtt1 = 1.0;
  int Job = 0;
  int npar = 0;
  // The agreement of the pattern: observed Rp and cRp and their sums, over the points with
  // Bragg contributions (bragg_only) or over all non-excluded points.
  bool bragg_only = true;
  double Rp = 0.0, cRp = 0.0, SumYobs = 0.0, SumYnet = 0.0;
  double Chi2B = 0.0, ResidualB = 0.0;  // of the points with Bragg contributions
  int NBragg = 0;
  double Scor = 0.0;
  double Step = 1.0;  // the step, or the mean step of a variable step
  // Excluded regions, widened by Wdt x H of a reflection when `widen`.
  std::vector<std::array<float, 2>> excluded;
  bool widen = false;
  double Wdt = 0.0;
  AnalysisPoints points;
  std::vector<AnalysisReflection> reflections;  // reflection k at index k - 1
  std::vector<AnalysisPhase> phases;            // phase p at index p - 1
  std::vector<ParameterPlace> places;
  bool preferred_orientation_refined = false;  // Pref1 or Pref2 of some phase
  std::uint64_t seed = 0;                      // of the Poisson draws
};

// Class of a parameter and the places that use it.
struct ParameterUse {
  PlaceClass kind = PlaceClass::Global;
  int places = 0;
  bool mixed = false;  // some place of another class uses it too
  bool used = false;
};

// One end of the reflection range.
struct RangeEnd {
  double position = 0.0, s = 0.0, d = 0.0, stl = 0.0, Q = 0.0;
};

struct SharpestReflection {
  bool found = false;
  double P = 0.0, H = 0.0, Q = 0.0, DQ = 0.0, Delta = 0.0, Ddd = 0.0;
};

struct PhaseAnalysis {
  double fraction = 0.0;  // share of the summed observed intensities
  int Nprofp = 0, Nintdp = 0;
  int Nref = 0;  // its reflections examined
  Levels Enref{}, R{}, DoF{}, ChiI{}, ModifiedScor{};
  SharpestReflection sharpest;
};

// The verdict: the lines and the warning count W with the grades G and K.
struct Verdict {
  int W = 0, G = 0, K = 0;
  std::vector<std::string> lines;
};

struct RefinementAnalysis {
  double AvRBragg = 0.0, AvRF = 0.0;
  // Expected agreement.
  int used_points = 0;
  double ExpRp = 0.0, ExpcRp = 0.0, RpRatio = 0.0;
  // Sums of yobs - ycalc over the four quarters of the points and in total.
  std::array<double, 4> quarter{};
  double total_difference = 0.0;
  // Reflection range.
  bool has_range = false;
  RangeEnd first, last;
  double FwhmAv = 0.0, FwhmStep = 0.0;
  // Parameters, 1..npar (index 0 unused).
  std::vector<ParameterUse> uses;
  int Nglobal = 0, Nprofile = 0, Nintensity = 0;
  // Effective reflections.
  int Nindependent = 0;
  Levels Enref{}, R{};
  std::vector<PhaseAnalysis> phases;  // phase p at index p - 1
  // Standard-deviation factors.
  long long M = 0;
  Levels Scor2{}, ExpectedSi{};
  double Scor = 0.0, Pawley = 0.0;
  int correlated = 0;
  Verdict verdict;
};

RefinementAnalysis analyse_refinement(const AnalysisInput& in);

// The verdict from the reduced chi-square of the Bragg points, the weighted average Bragg
// R-factor, whether a preferred orientation is refined in a neutron job, the eclectic ratio and
// the warning count W0 of the parameters of distinct kinds.
Verdict judge_refinement(double Chi2B, double AvRBragg, bool preferred_orientation_warning,
                         double eclectic_ratio, int W0);

// The lines of the summary; `names` of the places come from in.places.
std::vector<std::string> analysis_lines(const AnalysisInput& in, const RefinementAnalysis& a);
// The keyword lines of the refinement-parameter file.
std::vector<std::string> analysis_rpa_lines(const RefinementAnalysis& a);

}  // namespace kestovar
