/*
 * Moves each refined quantity by its least-squares shift, scaled by its multiplier and a
 * relaxation factor, and optionally clamps it to that parameter's limits. It then repairs values
 * that left their allowed ranges and derives each phase's direct cell and standard deviations from
 * the metric coefficients and their covariance. apply_shifts runs the steps in order: it records
 * the shifts, moves the quantities, repairs and updates every phase, repairs the globals, and
 * writes the listing. The standard deviations replaced by repairs are gathered in the
 * PassContext's RepairedSigmas for the listing. In the final pass zero shifts are recorded and
 * nothing is moved, but every later step still runs.
 */
#include "lsq/shifts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "base/numeric.h"
#include "controlfile/parameters.h"
#include "lsq/parameter_names.h"
#include "lsq/reliability.h"
#include "lsq/results_listing.h"
#include "lsq/solution.h"
#include "lsq/unit_metric.h"
#include "model/model_store.h"
#include "model/slots.h"
#include "text/fortran_format.h"

namespace kestovar {

// Both arrays get npar + 1 entries so they can be indexed by parameter number 1..npar. Without
// this call `done` stays empty, and apply_one_shift then moves every quantity without limits.
void LimitState::reset(int npar) {
  done.assign(static_cast<size_t>(npar) + 1, 0);
  effective.assign(static_cast<size_t>(npar) + 1, 0.0);
  out_of_limits.clear();
}

// The first quantity of a limited parameter decides the clamp, and the later quantities of that
// parameter reuse its effective shift. Example: v = 1.0, d = 0.5, mr = 2 gives t = 2.0; with High
// = 1.5, next = 1.5 and effective = (1.5 - 1.0) / 2 = 0.25, so a second quantity with mr = 4 moves
// by 1.0.
void apply_one_shift(float& v, double d, float mr, int n, const ParameterLimits& limits,
                     LimitState& state) {
  const size_t k = static_cast<size_t>(n);
  if (n < 1 || k >= state.done.size() || !limits.HasLimits[k]) {
    v = static_cast<float>(v + d * mr);
    return;
  }
  if (state.done[k]) {
    v = static_cast<float>(v + state.effective[k] * mr);
    return;
  }
  // The parameter is marked before the bounds check, so it is judged and reported at most once per
  // pass.
  state.done[k] = 1;
  const float t = static_cast<float>(v + d * mr);
  float next = t;
  if (t < limits.Low[k]) {
    // The sign records which bound was hit (negative for Low, positive for High);
    // out_of_limits_lines reads it back to pick the fixed value.
    state.out_of_limits.push_back(-n);
    next = limits.Low[k];
  } else if (t > limits.High[k]) {
    state.out_of_limits.push_back(n);
    next = limits.High[k];
  }
  // A first quantity with a zero multiplier does not move; the others then take the whole shift.
  state.effective[k] = (mr != 0.0f && next != t) ? (static_cast<double>(next) - v) / mr : d;
  v = next;
}

// The order of `relax` maps the group index to its factor: groups 0 and 3 use R_at, 1 and 2 use
// R_an, 4 uses R_pr and 5 uses R_gl. `state` is dereferenced only when `limits` is given, and `d`
// is indexed by parameter number.
void move_quantities(const ParameterMap& map, const double* d, int npar, const RelaxationFactors& r,
                     const ParameterLimits* limits, LimitState* state) {
  const std::array<float, 6> relax = {r.R_at, r.R_an, r.R_an, r.R_at, r.R_pr, r.R_gl};
  for (const Quantity& q : map.quantities) {
    // Skipping parameters above npar keeps d from being read past the solved parameters.
    if (q.ParNo > npar) continue;
    const double shift = d[q.ParNo];
    const float mr = q.Mult * relax[static_cast<size_t>(q.group)];
    if (limits)
      apply_one_shift(q.slot->value, shift, mr, q.ParNo, *limits, *state);
    else
      q.slot->value = static_cast<float>(q.slot->value + shift * mr);
  }
}

// Returns nothing when no parameter was clamped. The name line is added only when `names` reaches
// that index, and apply_shifts fills `names` only in that case.
std::vector<std::string> out_of_limits_lines(const LimitState& state, const ParameterLimits& limits,
                                             const std::vector<std::string>& names) {
  if (state.out_of_limits.empty()) return {};
  std::vector<std::string> lines = {
      "", " => WARNING!! the following parameters have gone out of limits!", ""};
  for (int e : state.out_of_limits) {
    const size_t n = static_cast<size_t>(std::abs(e));
    lines.push_back("  -> Parameter no.: " + text::fmt_i(std::abs(e), 3) +
                    " Fixed to: " + text::fmt_f(e < 0 ? limits.Low[n] : limits.High[n], 10, 4));
    if (n < names.size()) lines.push_back("     (" + names[n] + ")");
  }
  lines.push_back(" ");
  return lines;
}

// With the reciprocal form matrix M = [[2A,F,E],[F,2B,D],[E,D,2C]], det M = 2P, the direct lengths
// are sqrt(N[k]/P) and the volume is 2/sqrt(P). Example: A = B = C = 0.01 and D = E = F = 0 give P
// = 4e-6 and N = 4e-4, so a = b = c = 10, all angles are 90 and the volume is 1000.
DirectCellResult direct_cell_from_metric(const std::array<double, 6>& x, const Covariance6& cov,
                                         const std::array<bool, 3>& angle_refined) {
  using Grad = std::array<double, 6>;
  const double A = x[0], B = x[1], C = x[2], D = x[3], E = x[4], F = x[5];
  DirectCellResult r;
  const double P = 4 * A * B * C + D * E * F - A * D * D - B * E * E - C * F * F;
  const double N[3] = {4 * B * C - D * D, 4 * A * C - E * E, 4 * A * B - F * F};
  // A degenerate or non-positive metric returns r without setting ok to true.
  if (!(P > 0.0) || !std::isfinite(P) || !(N[0] > 0.0) || !(N[1] > 0.0) || !(N[2] > 0.0)) return r;
  const Grad dP = {N[0], N[1], N[2], E * F - 2 * A * D, D * F - 2 * B * E, D * E - 2 * C * F};
  const Grad dN[3] = {{0, 4 * C, 4 * B, -2 * D, 0, 0},
                      {4 * C, 0, 4 * A, 0, -2 * E, 0},
                      {4 * B, 4 * A, 0, 0, 0, -2 * F}};
  // Numerators of the off-diagonal direct-metric elements g23, g13, g12 (times P).
  const double X[3] = {dP[3], dP[4], dP[5]};
  const Grad dX[3] = {
      {-2 * D, 0, 0, -2 * A, F, E}, {0, -2 * E, 0, F, -2 * B, D}, {0, 0, -2 * F, E, D, -2 * C}};
  // This is gᵀ·cov·g, the first-order variance of a derived value. It is clamped at zero so that
  // rounding cannot give a negative variance under the square root.
  auto variance = [&](const Grad& g) {
    double v = 0.0;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) v += g[i] * g[j] * cov[i][j];
    return std::max(v, 0.0);
  };

  for (int k = 0; k < 3; ++k) {
    const double len = std::sqrt(N[k] / P);
    Grad g{};
    // d sqrt(N/P) = (dN·P − N·dP) / (2·len·P²).
    for (int i = 0; i < 6; ++i) g[i] = (dN[k][i] * P - N[k] * dP[i]) / (2.0 * len * P * P);
    r.cell[k] = len;
    r.sigma[k] = std::sqrt(variance(g));
  }
  // Angle alpha from g23 with g22, g33; beta from g13 with g11, g33; gamma from g12 with g11, g22.
  const int other[3][2] = {{1, 2}, {0, 2}, {0, 1}};
  double cosines[3];
  for (int k = 0; k < 3; ++k) {
    const int i1 = other[k][0], i2 = other[k][1];
    const double den = N[i1] * N[i2];
    const double c2 = X[k] * X[k] / den;
    double angle = 90.0, sigma = 0.0;
    // c2 = cos² of the angle; when it is 0 the angle stays exactly 90 with deviation 0.
    if (c2 != 0.0) {
      // atan(sqrt((1−c2)/c2)) gives the acute angle, and a negative numerator X[k] turns it
      // obtuse.
      angle = std::atan(std::sqrt(std::max(0.0, (1.0 - c2) / c2))) * RAD_TO_DEG_DOUBLE;
      if (X[k] < 0.0) angle = 180.0 - angle;
      // The deviation of an angle is computed only when its off-diagonal coefficient is refined.
      // d(angle) = d(c2) / (2·sqrt(c2(1−c2))), converted to degrees.
      if (angle_refined[k] && c2 < 1.0) {
        Grad g{};
        for (int i = 0; i < 6; ++i)
          g[i] = 2.0 * X[k] * dX[k][i] / den - c2 * (dN[i1][i] / N[i1] + dN[i2][i] / N[i2]);
        sigma = std::sqrt(variance(g)) / (2.0 * std::sqrt(c2 * (1.0 - c2))) * RAD_TO_DEG_DOUBLE;
      }
    }
    // Angles within 1e-4 degree of 90 or 120 are snapped, so rounding does not list values such as
    // 119.99999.
    if (std::fabs(angle - 90.0) < 1.0e-4) angle = 90.0;
    if (std::fabs(angle - 120.0) < 1.0e-4) angle = 120.0;
    r.cell[3 + k] = angle;
    r.sigma[3 + k] = sigma;
    cosines[k] = angle == 90.0 ? 0.0 : std::cos(angle * DEG_TO_RAD_DOUBLE);
  }
  // When a and b agree within 8e-5, a takes b's deviation, so lengths tied by symmetry are listed
  // with the same deviation.
  if (std::fabs(r.cell[0] - r.cell[1]) < 8.0e-5) r.sigma[0] = r.sigma[1];

  // The volume is abc·sqrt(1 − Σcos² + 2·cosα·cosβ·cosγ), computed from the listed cell; only its
  // deviation comes from P.
  const double shape = 1.0 - cosines[0] * cosines[0] - cosines[1] * cosines[1] -
                       cosines[2] * cosines[2] + 2.0 * cosines[0] * cosines[1] * cosines[2];
  r.volume = r.cell[0] * r.cell[1] * r.cell[2] * std::sqrt(std::max(shape, 0.0));
  // The volume is 1/sqrt(det G*) = 2/sqrt(P); its variance comes from the whole covariance of
  // the metric, so that lengths tied by symmetry (a = b = c of a cubic cell) and refined angles
  // count with their correlations. The sum of (sigma(x)/x)^2 over the three lengths alone treats
  // them as independent and gives sqrt(3) too small a deviation for a cubic cell.
  Grad gv{};
  // d(2·P^(-1/2)) = −P^(-3/2)·dP.
  for (int i = 0; i < 6; ++i) gv[i] = -dP[i] / (P * std::sqrt(P));
  r.volume_sigma = std::sqrt(variance(gv));
  r.ok = true;
  return r;
}

// |M|² = mᵀ·g·m in the unit metric of the cell. Its gradient c = g·m gives var(|M|) = cᵀ·cov·c /
// |M|².
MomentMagnitude moment_magnitude(const std::array<double, 3>& m, const std::array<double, 6>& cell,
                                 const Covariance3& cov) {
  const UnitMetric g = unit_metric(cell);
  double c[3] = {0, 0, 0}, m2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) c[i] += g[i][j] * m[j];
    m2 += m[i] * c[i];
  }
  double var = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) var += c[i] * c[j] * cov[i][j];
  MomentMagnitude r;
  // The warning flags a negative square or variance; absolute values are used afterwards.
  r.warning = m2 < 0.0 || var < 0.0;
  // The floor keeps a zero moment from dividing by zero: M becomes 1e-5 rather than 0.
  m2 = std::max(std::fabs(m2), 1.0e-10);
  var = std::fabs(var) / m2;
  r.M = std::sqrt(m2);
  r.sigma = std::sqrt(var);
  return r;
}

// Converts a moment given as modulus with angles phi and theta into components along cell axes at
// angle gamma: (mx − cot γ·my, my / sin γ, mz). The deviations come from the Jacobian of that map
// composed with dm.
AxisComponents spherical_axis_components(double modulus, double phi, double theta, double gamma_deg,
                                         const Covariance3& cov) {
  const double k = DEG_TO_RAD_DOUBLE;
  const double sp = std::sin(phi * k), cp = std::cos(phi * k), st = std::sin(theta * k),
               ct = std::cos(theta * k), sg = std::sin(gamma_deg * k), cg = std::cos(gamma_deg * k);
  const double mx = modulus * st * cp, my = modulus * st * sp, mz = modulus * ct;
  // d(mx, my, mz)/d(modulus, phi, theta), angles per degree.
  const double dm[3][3] = {{st * cp, -modulus * st * sp * k, modulus * ct * cp * k},
                           {st * sp, modulus * st * cp * k, modulus * ct * sp * k},
                           {ct, 0.0, -modulus * st * k}};
  AxisComponents r;
  r.value = {mx - cg * my / sg, my / sg, mz};
  double J[3][3];
  for (int j = 0; j < 3; ++j) {
    J[0][j] = dm[0][j] - cg * dm[1][j] / sg;
    J[1][j] = dm[1][j] / sg;
    J[2][j] = dm[2][j];
  }
  for (int i = 0; i < 3; ++i) {
    double v = 0.0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) v += J[i][a] * J[i][b] * cov[a][b];
    r.sigma[i] = std::sqrt(std::max(v, 0.0));
  }
  return r;
}

// Slots are matched by address, a later entry overrides an earlier one, and with no match the
// given sigma is returned unchanged.
double RepairedSigmas::listed(const ParamSlot& slot, double sigma) const {
  for (const auto& [p, v] : entries)
    if (p == &slot) sigma = v;
  return sigma;
}

// A null `d` stores zeros; apply_shifts passes null in the final pass.
void keep_shifts(RefinedParameter& refined, const double* d, int npar) {
  for (int n = 1; n <= npar; ++n)
    refined.Shift[static_cast<size_t>(n)] = d ? static_cast<float>(d[n]) : 0.0f;
}

// Phases with Irf = ±4 reset only their negative integrated scales to 1e-15. Other phases repair
// the scale, the extinction (only when Uni == 1), PREF2 (clamped to [0, 1]), PREF1 (set to 1 when
// Nor == 1) and X and Y. X and Y are set to 0.0001 with a listed deviation of 1, only for file
// profiles 4 or 7 and when `unlimited` holds.
void repair_profile(Report& report, Phase& ph, int n, const ProfileRepairOptions& o,
                    RepairedSigmas& sigmas) {
  namespace ps = phase_slot;
  auto sl = [&](int k) -> ParamSlot& { return ph.slot[static_cast<size_t>(k)]; };
  const char* fixing_scale = " Program is fixing SCALE to 1.E-15 ";
  if (std::abs(ph.Irf) == 4) {
    for (size_t j = 0; j < ps::INTEGRATED_SCALES.size(); ++j)
      if (sl(ps::INTEGRATED_SCALES[j]).value < 0.0f) {
        sl(ps::INTEGRATED_SCALES[j]).value = 1.0e-15f;
        show_value(report, " WARNING, Negative Scale factor number:", static_cast<int>(j) + 1, 0,
                   1);
        show_message(report, fixing_scale);
      }
    return;
  }
  if (sl(ps::SCALE).value < 0.0f) {
    sl(ps::SCALE).value = 1.0e-15f;
    show_value(report, " WARNING, Negative Scale factor for phase:", n, 0, 1);
    show_message(report, fixing_scale);
  }
  if (o.Uni == 1 && sl(ps::EXTINC).value < 0.0f) {
    sl(ps::EXTINC).value = 0.0001f;
    show_value(report, " WARNING, Negative Extinction for phase:", n, 0, 1);
    show_message(report, " Program is fixing Extinction to 0.0001");
  }
  sl(ps::PREF2).value = std::clamp(sl(ps::PREF2).value, 0.0f, 1.0f);
  if (o.Nor == 1 && sl(ps::PREF1).value < 0.0f) sl(ps::PREF1).value = 1.0f;
  // Profiles 4 and 7 of the control file take X and Y as Lorentzian widths.
  const int file_npr = npr_file_value(ph);
  if ((file_npr == 4 || file_npr == 7) && o.unlimited) {
    if (sl(ps::X).value < 0.0f) {
      sl(ps::X).value = 0.0001f;
      show_message(report, " WARNING, parameter X < 0, fixed to 0.0001");
      sigmas.set(sl(ps::X), 1.0f);
    }
    if (sl(ps::Y).value < 0.0f) {
      sl(ps::Y).value = 0.0001f;
      show_message(report, " WARNING, parameter Y < 0, fixed to 0.0001");
      sigmas.set(sl(ps::Y), 1.0f);
    }
  }
}

// True when limits are off or when any slot 1..MPAR of the phase refers to a parameter number
// above npar.
bool profile_moved_unlimited(const Phase& ph, bool limited, int npar) {
  if (!limited) return true;
  for (int k = 1; k <= MPAR; ++k)
    if (ph.slot[static_cast<size_t>(k)].ParNo > npar) return true;
  return false;
}

namespace {

// The covariance of the six metric coefficients of a phase.
Covariance6 metric_covariance(const NormalEquations& ne, const Phase& ph) {
  Covariance6 c{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      const ParamSlot& a = ph.slot[static_cast<size_t>(phase_slot::METRIC_FIRST + i)];
      const ParamSlot& b = ph.slot[static_cast<size_t>(phase_slot::METRIC_FIRST + j)];
      // Each entry goes through quantity_covariance with both slots' parameter numbers and
      // multipliers.
      c[i][j] = quantity_covariance(ne, a.ParNo, a.Mult, b.ParNo, b.Mult);
    }
  return c;
}

}  // namespace

DirectCellResult phase_direct_cell(const Phase& ph, const NormalEquations& ne) {
  std::array<double, 6> coeff{};
  for (int i = 0; i < 6; ++i)
    coeff[i] = ph.slot[static_cast<size_t>(phase_slot::METRIC_FIRST + i)].value;
  // A slot counts as refined when its parameter number lies in 1..NPAR; D, E and F feed alpha,
  // beta and gamma.
  auto refined = [&](int slot) {
    const int p = ph.slot[static_cast<size_t>(slot)].ParNo;
    return p >= 1 && p <= ne.NPAR;
  };
  return direct_cell_from_metric(coeff, metric_covariance(ne, ph),
                                 {refined(phase_slot::METRIC_D), refined(phase_slot::METRIC_E),
                                  refined(phase_slot::METRIC_F)});
}

void update_cell(Report& report, Phase& ph, CellResult& out, const NormalEquations& ne) {
  const DirectCellResult r = phase_direct_cell(ph, ne);
  if (!r.ok) stop_box(report, "Bad cell parameters!");
  for (size_t k = 0; k < 6; ++k) {
    const float v = static_cast<float>(r.cell[k]);
    // The change is taken before DirectCell is overwritten, so it is new minus old.
    out.change[k] = v - ph.DirectCell[k];
    out.sigma[k] = static_cast<float>(r.sigma[k]);
    ph.DirectCell[k] = v;
  }
  ph.CellVolume = static_cast<float>(r.volume);
  out.VolumeSigma = static_cast<float>(r.volume_sigma);
}

// Atoms with N_t equal to 0 or 2 are skipped. For Jbt = ±5 the cone angle and the axis-to-cone
// slots are reduced with reduce_turns. Otherwise the angle slots are reduced only when Jbt is
// negative, and MAGPH keeps its fractional part.
void repair_moments(ModelStore& store, int n) {
  Phase& ph = store.phase(n);
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    AtomSite& at = store.job->atoms[static_cast<size_t>(a)];
    if (at.N_t == 0 || at.N_t == 2) continue;
    auto reduce = [&](int k) {
      float& v = at.slot[static_cast<size_t>(k)].value;
      v = static_cast<float>(reduce_turns(v));
    };
    namespace as = atom_slot;
    if (std::abs(ph.Jbt) == 5) {
      reduce(as::CONE_ANGLE);
      for (int k = as::AXIS_PHI; k <= as::CONE_LAST; ++k) reduce(k);
    } else {
      if (ph.Jbt < 0)
        for (int k : {as::RPHI, as::RTHETA, as::IPHI, as::ITHETA}) reduce(k);
      float& mphas = at.slot[as::MAGPH].value;
      // Subtracting the part truncated toward zero keeps the sign: 2.3 becomes 0.3 and −1.25
      // becomes −0.25.
      mphas -= static_cast<float>(static_cast<long long>(mphas));
    }
  }
  complete_imaginary_moments(store, n);
}

// A refined, positive wavelength is returned only when Uni == 0, and the caller copies it into
// both Lambda1 and Lambda2. The microabsorption checks run only when More is nonzero. P0 > 1 is
// tested first, so the negative test never sees a P0 above 1.
GlobalRepairs repair_globals(Report& report, std::array<ParamSlot, NGL + 1>& g,
                             const GlobalRepairOptions& o, RepairedSigmas& sigmas) {
  namespace gs = global_slot;
  GlobalRepairs r;
  ParamSlot& lambda = g[gs::LAMBDA];
  if (o.Uni == 0 && lambda.ParNo != 0 && lambda.value > 0.0f) r.wavelength = lambda.value;
  if (o.Nba == 1) {
    ParamSlot &xscale = g[gs::FILE_XSCALE], &xshift = g[gs::FILE_XSHIFT];
    // With Nba == 1, a file x-scale above 0.1 or an x-shift above 3 in magnitude is reset to 0 and
    // listed with deviation 0.9999.
    if (std::fabs(xscale.value) > 0.1f) {
      xscale.value = 0.0f;
      sigmas.set(xscale, 0.9999f);
    }
    if (std::fabs(xshift.value) > 3.0f) {
      xshift.value = 0.0f;
      sigmas.set(xshift, 0.9999f);
    }
  }
  if (o.More == 0) return r;
  if (g[gs::P0].value > 1.0f) {
    g[gs::P0].value = 0.5f;
    show_message(report, " Warning! Microabsorption parameter P0 > 1 !");
    r.micro_lines.push_back(" ----> Warning! Microabsorption parameter P0 >1 !");
    r.micro_lines.push_back("       Program is fixing P0 to 0.5 (s.d. unreliable)");
  }
  bool negative = false;
  for (int k : {gs::P0, gs::CP, gs::TAU})
    if (g[static_cast<size_t>(k)].value < 0.0f) {
      g[static_cast<size_t>(k)].value = 1.0e-5f;
      negative = true;
    }
  if (negative) {
    show_message(report, " Warning! Some microabsorption parameter <0");
    show_message(report, " Program is fixing such values! ");
    r.micro_lines.push_back(" ----> Warning! Some microabsorption parameter is negative!");
    r.micro_lines.push_back("    Program is fixing such values to 0.00001 (s.d. unreliables)");
  }
  return r;
}

// The order matters: the shifts are recorded and the quantities moved before any repair, and each
// phase's cell is derived from its metric after the repairs. The per-cycle listing is printed when
// Sho == 0 or at the last cycle.
void apply_shifts(ModelStore& store, const ParameterMap& map, const ResultsPass& pass) {
  JobRecords& job = *store.job;
  RunSettings& s = job.settings;
  const NormalEquations& ne = job.normal;
  PassContext ctx(store, job, pass, s.Sho == 0 || pass.last);
  if (s.Cry == 0) compute_derived_factors(store);

  // The smaller count keeps indexing inside both the map and the solution vector.
  const int npar = std::min(map.npar, ne.NPAR);
  const bool limited = s.Nre != 0;
  LimitState state;
  if (limited) state.reset(npar);
  if (pass.final_pass()) {
    keep_shifts(job.refined, nullptr, npar);
  } else {
    keep_shifts(job.refined, ne.vector.data(), npar);
    move_quantities(map, ne.vector.data(), npar, relaxation_factors(s),
                    limited ? &job.limits : nullptr, &state);
  }

  // The phase count is clamped to 0..NPHT so that a bad Nph cannot index past the phase table.
  const int nph = std::clamp(s.Nph, 0, NPHT);
  for (int n = 1; n <= nph; ++n) {
    Phase& ph = job.phases[static_cast<size_t>(n)];
    if (is_magnetic_job(ph.Jbt)) repair_moments(store, n);
    repair_profile(store, ph, n, {s.Uni, s.Nor, profile_moved_unlimited(ph, limited, npar)},
                   ctx.sigmas);
    update_cell(store, ph, job.results.cell[static_cast<size_t>(n)], ne);
  }
  GlobalRepairs globals = repair_globals(store, s.Global, {s.Uni, s.Nba, s.More}, ctx.sigmas);
  if (globals.wavelength > 0.0f) s.Lambda1 = s.Lambda2 = globals.wavelength;
  ctx.micro_lines = std::move(globals.micro_lines);

  // Names are built only when the warning will cite them.
  if (limited && !state.out_of_limits.empty()) ctx.names = parameter_names(store, map);
  write_results(ctx, limited ? &state : nullptr);
  if (s.Cry == 0) print_reliability(store, ctx.print, pass.last, pass.cycle);
}

}  // namespace kestovar
