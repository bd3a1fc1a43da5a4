// The derivatives that the point stage accumulates, for every kind of refined parameter, against
// central finite differences of the calculated intensity: each parameter's values in the store
// are moved, the pattern is calculated again through the same code, and the change of
// Ycalc + background at points on the centre, the flanks and the tail of strong peaks is
// compared with the point derivative vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "calc/pattern_job.h"
#include "profile/profile_functions.h"

namespace kestovar {
namespace {

using calc_test::PointDerivatives;

// One refined parameter, picked by its refinement number; the name only labels messages, and the
// step h is handed to shift_parameter, with the difference later divided by the step that float
// rounding actually leaves.
struct Param {
  int ParNo;
  const char* name;
  double step;  // central-difference step of the parameter
};

struct DerivativeCase {
  const char* name;
  const char* fixture;
  // The data range fixes both the flat data and the line count of the background file: for example
  // 20 to 100 in steps of 0.02 gives round(80 / 0.02) + 1 = 4001 points.
  double thmin, step, thmax;  // the data range of the fixture
  std::vector<Param> params;
  // Applied in order to the fixture text with test::replaced before the job is read.
  std::vector<std::pair<std::string, std::string>> replace{};  // edits of the fixture
  bool background_file = false;  // DATACODE.bac with a linear background
};

// Lets googletest print a case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const DerivativeCase& c) {
  return os << c.name;
}

// A function-local static, so the table is built once and simple_profile_cases can copy an entry
// of it by index.
const std::vector<DerivativeCase>& cases() {
  static const std::vector<DerivativeCase> table = {
      {"tch_xray",
       "deriv_tch.pcr",
       10.0,
       0.02,
       60.0,
       {{1, "Scale", 1e-6},  {2, "Pb x", 2e-4},   {3, "O3 Biso", 0.02}, {4, "S Occ", 2e-3},
        {5, "Bov", 0.02},    {6, "U", 5e-4},      {7, "V", 3e-4},       {8, "W", 2e-4},
        {9, "X", 1e-3},      {10, "Y", 1e-3},     {11, "GauSiz", 2e-4}, {12, "LorSiz", 1e-3},
        {13, "Str1", 0.02},  {14, "Pref1", 5e-3}, {15, "Pref2", 5e-3},  {16, "Asy1", 2e-3},
        {17, "Asy2", 2e-3},  {18, "Asy3", 2e-3},  {19, "Asy4", 2e-3},   {20, "Zero", 4e-3},
        {21, "Sycos", 4e-3}, {22, "Sysin", 4e-3}, {23, "B0", 0.5},      {24, "B1", 0.5},
        {25, "B2", 0.5},     {26, "B3", 0.5},     {27, "B4", 0.5},      {28, "B5", 0.5}}},
      {"pv_neutron_cell",
       "deriv_pv.pcr",
       10.0,
       0.05,
       80.0,
       {{1, "Scale", 1e-3},
        {2, "Pb z", 2e-4},
        {3, "Bov", 0.02},
        {4, "U and Shape1", 2e-3},
        {5, "V", 2e-3},
        {6, "W", 2e-3},
        {7, "X", 2e-4},
        {8, "A (1/a^2)", 1e-5},
        {9, "B (1/b^2)", 2e-5},
        {10, "C (1/c^2)", 2e-5},
        {11, "Lambda", 5e-4},
        {12, "Asy1 five-term", 5e-3},
        {13, "B0", 0.5},
        {14, "B1", 0.5},
        {15, "Debye A1", 0.5},
        {16, "Debye R1", 2e-3},
        {17, "Debye A2", 0.5},
        {18, "Debye R2", 2e-3}}},
      {"split",
       "deriv_split.pcr",
       20.0,
       0.02,
       100.0,
       {{1, "Scale", 2e-6}, {2, "U left", 5e-4},  {3, "V left", 3e-4}, {4, "W left", 2e-4},
        {5, "X", 1e-4},     {6, "EtaL0", 5e-3},   {7, "Ur", 5e-4},     {8, "Vr", 3e-4},
        {9, "Wr", 2e-4},    {10, "EtaR0", 5e-3},  {11, "Xr", 1e-4},    {12, "SHP1", 2e-4},
        {13, "SHP2", 2e-4}, {14, "GauSiz", 2e-4}, {15, "Str1", 0.02},  {16, "Zero", 4e-3},
        {17, "B0", 0.5},    {18, "B1", 0.5},      {19, "B6", 0.5},     {20, "B11", 0.5}}},
      {"tripled_background_file",
       "deriv_tripled.pcr",
       20.0,
       0.02,
       100.0,
       {{1, "Scale", 2e-6},
        {2, "W", 2e-4},
        {3, "Shape1", 5e-3},
        {4, "X (w1)", 2e-3},
        {5, "Y (w2)", 2e-3},
        {6, "SHP1 (side)", 2e-4},
        {7, "SHP2 (w2 slope)", 2e-3},
        {8, "file scale", 5e-3},
        {9, "file constant", 0.5},
        {10, "file abscissa scale", 2e-5},
        {11, "file abscissa shift", 2e-3}},
       {},
       true},
      {"pearson7",
       "deriv_pearson.pcr",
       20.0,
       0.02,
       100.0,
       {{1, "Scale", 2e-6},
        {2, "U", 5e-4},
        {3, "V", 3e-4},
        {4, "W", 2e-4},
        {5, "m0", 0.02},
        {6, "X", 0.01},
        {7, "Y", 1e-3},
        {8, "Zero", 4e-3}}},
      {"axial_divergence",
       "deriv_axial.pcr",
       20.0,
       0.02,
       100.0,
       {{1, "Scale", 2e-6},
        {2, "U", 5e-4},
        {3, "V", 3e-4},
        {4, "W", 2e-4},
        {5, "Shape1", 5e-3},
        {6, "X", 1e-4},
        // Steps that keep the order of the quadrature, which changes with S_L and D_L.
        {7, "S_L", 1e-4},
        {8, "D_L", 1e-4},
        {9, "Zero", 4e-3}}},
      {"time_of_flight",
       "deriv_tof.pcr",
       5000.0,
       5.0,
       15000.0,
       {{1, "Scale", 1e-3},       {2, "Pb x", 2e-4},        {3, "O3 Biso", 0.02},
        {4, "Bov", 0.02},         {5, "Sig-2", 0.05},       {6, "Sig-1", 0.1},
        {7, "Sig-0", 0.1},        {8, "Z1", 0.05},          {9, "Str1", 0.02},
        {10, "Gam-2", 0.02},      {11, "Gam-1", 0.02},      {12, "Gam-0", 0.02},
        {13, "LStr", 0.02},       {14, "Z0 size", 0.02},    {15, "alpha0", 1e-3},
        {16, "beta0", 2e-4},      {17, "alpha1", 1e-3},     {18, "beta1", 2e-4},
        {19, "A", 4e-6},          {20, "B", 1.6e-5},        {21, "C", 1.6e-5},
        {22, "Zero", 0.5},        {23, "Dtt1", 0.5},        {24, "Dtt2", 0.5},
        {25, "extinction", 0.02}, {26, "absorption", 2e-3}, {27, "Pref1", 5e-3},
        {28, "Pref2", 5e-3},      {29, "B0", 0.5},          {30, "B1", 0.5},
        {31, "DttInv", 2.0}}},
      {"energy",
       "deriv_energy.pcr",
       15.0,
       0.02,
       60.0,
       {{1, "Scale", 1e-6},  {2, "Pb x", 2e-4},    {3, "Bov", 0.02},    {4, "U", 5e-7},
        {5, "V", 2e-5},      {6, "W", 2e-4},       {7, "X", 1e-4},      {8, "Y", 1e-3},
        {9, "GauSiz", 2e-4}, {10, "LorSiz", 1e-3}, {11, "A", 4e-5},     {12, "B", 8e-5},
        {13, "Str1", 0.02},  {14, "C", 8e-5},      {15, "Zero", 2e-3},  {16, "StE1", 0.02},
        {17, "StE2", 0.05},  {18, "Pref1", 5e-3},  {19, "Pref2", 5e-3}, {20, "B0", 0.5},
        {21, "B1", 0.5}}},
  };
  return table;
}

// The codes 1 to 4 on the Pearson VII fixture: only the width, position and scale act.
std::vector<DerivativeCase> simple_profile_cases() {
  std::vector<DerivativeCase> out;
  const std::pair<const char*, const char*> codes[] = {{"gaussian", "0"},
                                                       {"lorentzian", "1"},
                                                       {"modified_lorentzian", "2"},
                                                       {"intermediate_lorentzian", "3"}};
  for (const auto& [name, npr] : codes) {
    // Entry 4 is the pearson7 case; its parameter numbers 5 to 7 are dropped, and Zero keeps the
    // fixture's number 8.
    DerivativeCase c = cases()[4];
    c.name = name;
    c.params = {
        {1, "Scale", 2e-6}, {2, "U", 5e-4}, {3, "V", 3e-4}, {4, "W", 2e-4}, {8, "Zero", 4e-3}};
    // Both edits put the code npr where the fixture has profile code 6.
    c.replace = {{"   0   6   1   0", std::string("   0   ") + npr + "   1   0"},
                 {"0.00   0   6   0", std::string("0.00   0   ") + npr + "   0"}};
    out.push_back(c);
  }
  return out;
}

// Points at the centre, the flanks and the tail of the strongest peaks (and of the strongest one
// below the asymmetry limit).
std::vector<int> sample_points(ModelStore& store, const PatternWork& w) {
  const Pattern& p = store.pattern();
  // Peaks are numbered 1 to profile_total(), so w.peaks is indexed from 1.
  const int n = store.job->reflections.profile_total();
  std::vector<std::pair<float, int>> strength;
  for (int k = 1; k <= n; ++k) {
    const PeakData& pd = w.peaks[static_cast<size_t>(k)];
    // J Lp / H grows with the integrated intensity over the width, a rough peak height; inactive
    // peaks are never sampled.
    if (pd.active) strength.push_back({pd.J * pd.Lp / pd.H, k});
  }
  // Reverse iterators sort in descending order, strongest first; equal strengths put the higher
  // peak number first.
  std::sort(strength.rbegin(), strength.rend());
  std::vector<int> chosen;
  // Rejects a candidate whose position lies within 4 of its own widths of any peak already chosen;
  // with nothing chosen it accepts.
  auto far_from_chosen = [&](int k) {
    for (int c : chosen)
      if (std::fabs(w.peaks[c].P - w.peaks[k].P) < 4.0f * w.peaks[k].H) return false;
    return true;
  };
  // Up to three strong, separated peaks, then at most one below the asymmetry limit and at most
  // one above x = 90, so at most five peaks in all.
  for (const auto& [s, k] : strength) {
    if (chosen.size() >= 3) break;
    if (far_from_chosen(k)) chosen.push_back(k);
  }
  for (const auto& [s, k] : strength)
    if (w.peaks[k].P < store.settings().AsyLim && far_from_chosen(k)) {
      chosen.push_back(k);
      break;
    }
  for (const auto& [s, k] : strength)
    if (w.peaks[k].P > 90.0f && far_from_chosen(k)) {
      chosen.push_back(k);
      break;
    }
  // A point where some peak ends (|Delta| = Wdt H) is left out: the peak range cuts the profile
  // there, and a finite difference across the cut is not a derivative.
  auto near_cut = [&](int i) {
    // The loop stops at once when the packed range has first = 0, that is, when no peak reaches
    // the point.
    const ContribRange r = unpack_contrib(p.Contrib[static_cast<size_t>(i)]);
    for (int k = r.first; k >= 1 && k <= r.last; ++k) {
      const PeakData& pd = w.peaks[static_cast<size_t>(k)];
      const float delta = p.X[static_cast<size_t>(i)] - pd.P;
      // A split peak has its right width HR on the high side, so the cut there lies at Wdt HR.
      const float H = delta > 0.0f && pd.split ? pd.HR : pd.H;
      // The tolerance is a tenth of a width: with Wdt 8 and H 0.1, a point at Delta 0.795 gives
      // |7.95 - 8| = 0.05 and is left out.
      if (std::fabs(std::fabs(delta) / H - store.settings().Wdt) < 0.1f) return true;
    }
    return false;
  };
  std::vector<int> points;
  for (int k : chosen) {
    const PeakData& pd = w.peaks[static_cast<size_t>(k)];
    // Offsets in widths: the centre, both near flanks, both far flanks and one tail point on the
    // high side only.
    for (double f : {0.0, -0.35, 0.35, -1.1, 1.1, 3.0}) {
      const double H = f > 0 && pd.split ? pd.HR : pd.H;
      const double x = pd.P + f * H;
      // Points are 1-based: with Thmin 10, Step 0.02 and x 30.013, round(1000.65) = 1001 gives
      // point 1002; indices outside the data are dropped.
      const int i = static_cast<int>(std::lround((x - p.Thmin) / p.Step)) + 1;
      if (i >= 1 && i <= p.NPTS && !near_cut(i)) points.push_back(i);
    }
  }
  return points;
}

std::string case_name(const ::testing::TestParamInfo<DerivativeCase>& p) {
  return p.param.name;
}

class PointDerivatives_ : public ::testing::TestWithParam<DerivativeCase> {};

TEST_P(PointDerivatives_, MatchCentralDifferencesOfTheCalculatedIntensity) {
  const DerivativeCase& c = GetParam();
  std::string pcr = calc_test::fixture(c.fixture);
  for (const auto& [from, to] : c.replace) pcr = test::replaced(pcr, from, to);
  test::JobOptions options;
  if (c.background_file) {
    std::string bac = "Linear background\n";
    // The same count as flat_data gives, so the file has one background value per point, rising
    // from 100.05 by 0.05 a point.
    const int n = static_cast<int>(std::lround((c.thmax - c.thmin) / c.step)) + 1;
    for (int i = 1; i <= n; ++i) bac += text::fmt_f(100.0f + 0.05f * i, 10, 3) + "\n";
    options.files.push_back({"job.bac", bac});
  }
  test::ReadJob job =
      test::read_job(pcr, calc_test::flat_data(c.thmin, c.step, c.thmax, 100.0), options);
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  // The first pass fills the peak data that sample_points reads, and the analytic derivatives are
  // all taken on this unshifted model before any parameter moves.
  ASSERT_EQ(job.calculate({.cycle = 1}), "");
  const std::vector<int> points = sample_points(store, job.work());
  ASSERT_GE(points.size(), 12u);
  std::vector<PointDerivatives> analytic;
  for (int i : points) analytic.push_back(calc_test::point_derivatives(store, job.work(), i));

  // Each trial pass skips the normal equations and returns Ycalc plus background, since background
  // parameters are among those checked.
  auto pass = [&]() {
    std::vector<double> y;
    calculate_pattern(store, job.work(), {.cycle = 2, .normal_equations = false});
    for (int i : points)
      y.push_back(static_cast<double>(store.pattern().Ycalc[i]) + store.pattern().Backg[i]);
    return y;
  };
  double ymax = 0;
  // The largest intensity at the sampled points sets the rounding noise floor below.
  for (const PointDerivatives& a : analytic) ymax = std::max(ymax, std::fabs(a.y));

  double worst = 0;
  std::string worst_name;
  for (const Param& par : c.params) {
    const std::vector<calc_test::ParameterSlot> slots =
        calc_test::parameter_slots(store, par.ParNo);
    ASSERT_FALSE(slots.empty()) << par.name;
    std::vector<float> start;
    for (const auto& s : slots) start.push_back(*s.value);
    // The step that float rounding leaves, measured on the first value.
    auto central = [&](double h) {
      // Every shift starts from the saved values, so the up and down steps never pile on each
      // other.
      calc_test::shift_parameter(slots, start, h);
      const double up = (*slots[0].value - start[0]) / slots[0].Mult;
      const std::vector<double> yp = pass();
      calc_test::shift_parameter(slots, start, -h);
      const double down = (*slots[0].value - start[0]) / slots[0].Mult;
      const std::vector<double> ym = pass();
      std::vector<double> d(yp.size());
      for (size_t j = 0; j < d.size(); ++j) d[j] = (yp[j] - ym[j]) / (up - down);
      return d;
    };
    const std::vector<double> d1 = central(par.step), d2 = central(0.5 * par.step);
    // Restores the starting values; without it the next parameter would be checked around a moved
    // model while its analytic derivatives belong to the unmoved one.
    calc_test::shift_parameter(slots, start, 0.0);
    // Richardson extrapolation removes the h^2 term.
    std::vector<double> fd(d1.size());
    // Scale is the largest magnitude, over the sampled points, of either derivative for this
    // parameter, so a small tail derivative is judged against the parameter's largest one.
    double scale = 0;
    for (size_t j = 0; j < fd.size(); ++j) {
      fd[j] = (4.0 * d2[j] - d1[j]) / 3.0;
      scale = std::max({scale, std::fabs(fd[j]), std::fabs(analytic[j].D[par.ParNo])});
    }
    // A parameter that no sampled point depends on fails here instead of passing with zero against
    // zero.
    ASSERT_GT(scale, 0.0) << par.name << ": no point depends on it";
    // Float rounding of the intensity, about 1.2e-7 of ymax, is divided by the step in the
    // difference: with ymax 1e4 and step 2e-4 the floor is 5 * 1.2e-3 / 2e-4 = 30.
    const double noise = 5.0 * 1.2e-7 * ymax / par.step;
    for (size_t j = 0; j < fd.size(); ++j) {
      const double a = analytic[j].D[par.ParNo];
      const double err = std::fabs(a - fd[j]);
      const double rel = err / (scale + noise);
      // Only the worst ratio over all parameters is kept, for the summary line.
      if (rel > worst) {
        worst = rel;
        worst_name = par.name;
      }
      // The tolerance is 0.2 % of the parameter's largest derivative plus the rounding floor.
      EXPECT_LE(err, 2e-3 * scale + noise)
          << c.name << ", d/d " << par.name << " at point " << points[j] << " (x "
          << store.pattern().X[points[j]] << "): analytic " << a << ", central difference " << fd[j]
          << ", largest " << scale;
    }
  }
  std::printf("%s: largest difference %.2e of the parameter's largest derivative (%s)\n", c.name,
              worst, worst_name.c_str());
}

// Each case runs as its own test, named by case_name after the case's name field.
INSTANTIATE_TEST_SUITE_P(Profiles, PointDerivatives_, ::testing::ValuesIn(cases()), case_name);
INSTANTIATE_TEST_SUITE_P(SimpleProfiles, PointDerivatives_,
                         ::testing::ValuesIn(simple_profile_cases()), case_name);

}  // namespace
}  // namespace kestovar
