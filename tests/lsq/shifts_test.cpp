// The limit logic, the direct cell from the reciprocal metric with its standard deviations,
// moment magnitudes and the restraint derivatives.
#include "lsq/shifts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "base/report.h"
#include "base/stop.h"
#include "lsq/restraints.h"
#include "model/model_store.h"
#include "symmetry/cell.h"
#include "ui/console_ui.h"

namespace kestovar {
namespace {

// Formats a value in exponent form with two decimals, so 0.0000123 becomes "1.23e-05"; the text is
// stored with RecordProperty, so it shows up in the test report.
std::string scientific(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2e", v);
  return buf;
}

// Puts limits on parameter n only; the second test below relies on parameter 1 then moving without
// any limit.
ParameterLimits limits_of(int n, float low, float high) {
  ParameterLimits l;
  l.HasLimits[static_cast<size_t>(n)] = 1;
  l.Low[static_cast<size_t>(n)] = low;
  l.High[static_cast<size_t>(n)] = high;
  return l;
}

// The second quantity follows the shift that the first one actually made, not the shift that was
// asked for. For "upper limit": 0.9 + 0.3 = 1.2 is clamped to 1.0, so the real shift is 0.1, and
// 0.2 + 0.5 * 0.1 = 0.25. For "lower limit": 0.1 - 0.3 is clamped to 0.0, so the shift is -0.1,
// and the second quantity goes to 0.0 - 0.1 = -0.1.
TEST(ApplyOneShift, LimitsClampTheFirstQuantityAndTieTheOthers) {
  struct Case {
    const char* name;
    float v1, m1, v2, m2;  // two quantities of parameter 1
    double d;              // shift of the parameter
    float want1, want2;
    std::vector<int> listed;
  };
  const Case cases[] = {
      {"inside", 0.5f, 1.0f, 0.2f, 0.5f, 0.1, 0.6f, 0.25f, {}},
      {"upper limit, half multiplier", 0.9f, 1.0f, 0.2f, 0.5f, 0.3, 1.0f, 0.25f, {1}},
      {"lower limit set exactly", 0.1f, 1.0f, 0.0f, 1.0f, -0.3, 0.0f, -0.1f, {-1}},
      // Occupancies coded 41 and -41 keep their sum when the first is clamped.
      {"opposite multipliers", 0.9f, 1.0f, 0.1f, -1.0f, 0.3, 1.0f, 0.0f, {1}},
      {"opposite multipliers inside", 0.5f, -1.0f, 0.5f, 1.0f, 0.1, 0.4f, 0.6f, {}},
      // A first quantity that cannot move leaves the whole shift to the others.
      {"zero multiplier first", 0.5f, 0.0f, 0.2f, 1.0f, 0.3, 0.5f, 0.5f, {}},
  };
  // Each case starts a new LimitState, so a clamp in one case cannot reach the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ParameterLimits lim = limits_of(1, 0.0f, 1.0f);
    LimitState st;
    st.reset(2);
    float v1 = c.v1, v2 = c.v2;
    // The order matters: the first call sets the clamp and the shift it leaves behind, and the
    // second call reads them from st.
    apply_one_shift(v1, c.d, c.m1, 1, lim, st);
    apply_one_shift(v2, c.d, c.m2, 1, lim, st);
    EXPECT_FLOAT_EQ(v1, c.want1);
    // The second value comes from float arithmetic such as 0.2 + 0.5 * 0.1, so it is compared
    // within a tolerance and not exactly.
    EXPECT_NEAR(v2, c.want2, 1e-6);
    // The listed entry is signed by the bound that was hit: 1 for the upper limit, -1 for the
    // lower one, and nothing when no clamp happened.
    EXPECT_EQ(st.out_of_limits, c.listed);
  }
}

TEST(ApplyOneShift, ParametersWithoutLimitsMoveFreelyAndTheWarningLists) {
  ParameterLimits lim = limits_of(2, -1.0f, 1.0f);
  LimitState st;
  st.reset(3);
  float v = 5.0f;
  // Parameter 1 has no limits, so it takes the full shift: 5 + 0.5 * 10 = 10.
  apply_one_shift(v, 10.0, 0.5f, 1, lim, st);
  EXPECT_FLOAT_EQ(v, 10.0f);
  float w = 0.0f;
  // Parameter 2 is limited to -1..1, so 0 + 1 * (-3) = -3 is fixed to -1 and put on the warning
  // list.
  apply_one_shift(w, -3.0, 1.0f, 2, lim, st);
  // The warning has a blank line, a heading and another blank line, then one line per parameter
  // with its fixed value, then a line holding a single space. A name is looked up by the parameter
  // number, so index 2 gives "Zero".
  EXPECT_EQ(out_of_limits_lines(st, lim),
            (std::vector<std::string>{
                "", " => WARNING!! the following parameters have gone out of limits!", "",
                "  -> Parameter no.:   2 Fixed to:    -1.0000", " "}));
  // With the names of the parameters, each is named after its line.
  EXPECT_EQ(out_of_limits_lines(st, lim, {"", "Scale  phase 1", "Zero"}),
            (std::vector<std::string>{
                "", " => WARNING!! the following parameters have gone out of limits!", "",
                "  -> Parameter no.:   2 Fixed to:    -1.0000", "     (Zero)", " "}));
  // With no clamped parameter, the function returns no lines at all, not even the heading.
  LimitState none;
  none.reset(3);
  EXPECT_TRUE(out_of_limits_lines(none, lim).empty());
}

// The six coefficients of a cell.
std::array<double, 6> metric_of(const CellParameters& cell) {
  const ReciprocalMetric m = reciprocal_metric(cell);
  return {m.A, m.B, m.C, m.D, m.E, m.F};
}

// Independent route from the coefficients to the direct cell: the numerical inverse of the
// reciprocal metric tensor, lengths and angles from its elements.
std::array<double, 6> cell_by_inversion(const std::array<double, 6>& x) {
  // The six coefficients are those of A h² + B k² + C l² + D kl + E hl + F hk. So the symmetric
  // tensor holds half of D, E and F off the diagonal: D couples k and l, E couples h and l, F
  // couples h and k.
  const double g[3][3] = {
      {x[0], x[5] / 2, x[4] / 2}, {x[5] / 2, x[1], x[3] / 2}, {x[4] / 2, x[3] / 2, x[2]}};
  // The determinant is expanded along the first row. The cofactors below are divided by it to give
  // the inverse.
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) -
                     g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  double h[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Cyclic indices pick the 2×2 minor with the right sign for each element. Because g is
      // symmetric, it does not matter that the adjugate is transposed.
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      h[i][j] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
    }
  // The inverse is the direct metric: its diagonal holds a², b² and c², and an off-diagonal
  // element holds, for example, b c cos α.
  const double a = std::sqrt(h[0][0]), b = std::sqrt(h[1][1]), c = std::sqrt(h[2][2]);
  const double k = 180.0 / M_PI;
  return {a,
          b,
          c,
          std::acos(h[1][2] / (b * c)) * k,
          std::acos(h[0][2] / (a * c)) * k,
          std::acos(h[0][1] / (a * b)) * k};
}

TEST(DirectCell, ValuesAndSigmasAgainstFiniteDifferencesOfAnIndependentInversion) {
  // All three angles differ from 90, so each of the six coefficients is nonzero and each
  // derivative is exercised.
  const CellParameters cell = {5.1f, 6.7f, 8.3f, 81.0f, 97.5f, 104.0f};
  const std::array<double, 6> x = metric_of(cell);
  // A positive definite covariance with correlations: J J' / 10 scaled to the coefficients.
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  double jm[6][6];
  for (auto& row : jm)
    for (double& v : row) v = u(gen);
  Covariance6 cov{};
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) {
      for (int k = 0; k < 6; ++k) cov[i][j] += jm[i][k] * jm[j][k];
      // Scaling by (1e-4 |A|)² gives deviations of the order of 1e-4 of A. That is small enough
      // for the first-order propagation to hold.
      cov[i][j] *= 1e-4 * std::fabs(x[0]) * 1e-4 * std::fabs(x[0]);
    }
  // The triclinic cell passes true for all three flags; the cells below with fixed right angles
  // pass false.
  const DirectCellResult r = direct_cell_from_metric(x, cov, {true, true, true});
  ASSERT_TRUE(r.ok);
  const std::array<double, 6> ref = cell_by_inversion(x);
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.cell[k], ref[k], 1e-9 * ref[k]) << k;
  // This tolerance is looser because the reference cell was given in float.
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.cell[k], cell[size_t(k)], 2e-5 * cell[size_t(k)]) << k;

  double worst = 0.0;
  for (int k = 0; k < 6; ++k) {
    std::array<double, 6> grad{};
    for (int i = 0; i < 6; ++i) {
      // The step is relative to each coefficient, with an absolute floor of 1e-9, so a zero
      // coefficient still gets a nonzero step.
      const double h = 1e-6 * std::fabs(x[size_t(i)]) + 1e-9;
      std::array<double, 6> xp = x, xm = x;
      xp[size_t(i)] += h;
      xm[size_t(i)] -= h;
      grad[size_t(i)] =
          (cell_by_inversion(xp)[size_t(k)] - cell_by_inversion(xm)[size_t(k)]) / (2 * h);
    }
    double var = 0.0;
    for (int i = 0; i < 6; ++i)
      for (int j = 0; j < 6; ++j) var += grad[size_t(i)] * grad[size_t(j)] * cov[i][j];
    const double want = std::sqrt(var);
    // The worst relative error is kept only for the report property below. The assertion on the
    // next line checks each deviation on its own.
    worst = std::max(worst, std::fabs(r.sigma[size_t(k)] - want) / want);
    EXPECT_NEAR(r.sigma[size_t(k)], want, 1e-5 * want) << k;
  }
  RecordProperty("largest_relative_sigma_error", scientific(worst));
  // The volume, and its deviation propagated through the whole covariance (angles included).
  EXPECT_NEAR(r.volume, cell_volume(cell), 1e-4 * r.volume);
  // The general triclinic volume, written as a b c times the square root of the angle factor.
  auto volume = [](const std::array<double, 6>& c) {
    const double ca = std::cos(c[3] * M_PI / 180), cb = std::cos(c[4] * M_PI / 180),
                 cg = std::cos(c[5] * M_PI / 180);
    return c[0] * c[1] * c[2] * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  };
  std::array<double, 6> gv{};
  for (int i = 0; i < 6; ++i) {
    const double h = 1e-6 * std::fabs(x[size_t(i)]) + 1e-9;
    std::array<double, 6> xp = x, xm = x;
    xp[size_t(i)] += h;
    xm[size_t(i)] -= h;
    // The volume gradient is taken through the independent inversion, so the derivatives of the
    // angles enter the propagated deviation.
    gv[size_t(i)] = (volume(cell_by_inversion(xp)) - volume(cell_by_inversion(xm))) / (2 * h);
  }
  double vv = 0.0;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) vv += gv[size_t(i)] * gv[size_t(j)] * cov[i][j];
  EXPECT_NEAR(r.volume_sigma, std::sqrt(vv), 1e-5 * std::sqrt(vv));
}

TEST(DirectCell, CubicVolumeDeviationCountsTheTiedLengths) {
  // One parameter carries A = B = C: V = a^3, so sigma(V) = 3 a^2 sigma(a), not sqrt(3) a^2
  // sigma(a).
  const std::array<double, 6> x = metric_of({5.64f, 5.64f, 5.64f, 90.0f, 90.0f, 90.0f});
  Covariance6 cov{};
  // All nine entries of the top-left block are equal, which makes A, B and C fully correlated: one
  // refined quantity. Independent variances would instead give the sqrt(3) result.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) cov[size_t(i)][size_t(j)] = 1e-12;
  const DirectCellResult r = direct_cell_from_metric(x, cov, {false, false, false});
  ASSERT_TRUE(r.ok);
  // With a = 5.64, the expected value is 3 * 31.81 * sigma(a), about 95.4 * sigma(a).
  EXPECT_NEAR(r.volume_sigma, 3.0 * r.cell[0] * r.cell[0] * r.sigma[0], 1e-6 * r.volume_sigma);
}

TEST(DirectCell, ConstrainedCellsAndSpecialAngles) {
  // Tetragonal: A and B carry one parameter (covariance all equal), C another; D, E, F fixed.
  const std::array<double, 6> x = metric_of({4.0f, 4.0f, 9.0f, 90.0f, 90.0f, 90.0f});
  Covariance6 cov{};
  // A and B are fully correlated with variance 1e-10, so sigma(A) = 1e-5. Here A = 1/16 and a = 4,
  // so sigma(a) = 64/2 * 1e-5 = 3.2e-4.
  cov[0][0] = cov[0][1] = cov[1][0] = cov[1][1] = 1e-10;
  cov[2][2] = 4e-11;
  const DirectCellResult t = direct_cell_from_metric(x, cov, {false, false, false});
  ASSERT_TRUE(t.ok);
  // Because A and B move as one, the deviations of a and b must come out exactly equal, not just
  // close.
  EXPECT_EQ(t.sigma[0], t.sigma[1]);
  EXPECT_GT(t.sigma[0], 0.0);
  for (int k = 3; k < 6; ++k) {
    // With the false flags, each angle comes back as exactly 90 with no deviation.
    EXPECT_EQ(t.cell[size_t(k)], 90.0);
    EXPECT_EQ(t.sigma[size_t(k)], 0.0);
  }
  // sigma(a) = a^3/2 sigma(A) for a = 1/sqrt(A).
  EXPECT_NEAR(t.sigma[0], 0.5 * std::pow(4.0, 3) * 1e-5, 1e-9);

  // Hexagonal: gamma comes back as exactly 120; an angle 5e-5 from 90 becomes 90.
  const DirectCellResult h = direct_cell_from_metric(
      metric_of({3.0f, 3.0f, 5.0f, 90.0f, 90.0f, 120.0f}), Covariance6{}, {true, true, true});
  EXPECT_EQ(h.cell[5], 120.0);
  const DirectCellResult n = direct_cell_from_metric(
      metric_of({3.0f, 4.0f, 5.0f, 90.00005f, 90.0f, 90.0f}), Covariance6{}, {true, true, true});
  // The snapping threshold is wider than 5e-5 degrees, so this angle is reported as 90.
  EXPECT_EQ(n.cell[3], 90.0);
  // A metric that cannot be inverted.
  EXPECT_FALSE(direct_cell_from_metric({1, 1, 1, 2, 2, 2}, Covariance6{}, {true, true, true}).ok);
  // The first metric has every tensor element equal to 1, so its determinant is 0. This one has B
  // = -1, which gives determinant -1 and a negative b². Both are reported with ok false.
  EXPECT_FALSE(direct_cell_from_metric({1, -1, 1, 0, 0, 0}, Covariance6{}, {true, true, true}).ok);
}

TEST(UpdateCell, StoresTheDerivedCellWithItsChangeAndStopsOnABadMetric) {
  ui::RecordingUi window;
  Report report(window);
  Phase ph;
  const std::array<double, 6> x = metric_of({5.65, 5.65, 5.65, 90, 90, 90});
  // The six metric coefficients of the phase are read from slots 6 to 11.
  for (int i = 0; i < 6; ++i) ph.slot[static_cast<size_t>(6 + i)].value = static_cast<float>(x[i]);
  // The stored direct cell starts at 5.6, so the reported change can be checked: 5.65 - 5.6, about
  // 0.05.
  for (size_t k = 0; k < 6; ++k) ph.DirectCell[k] = k < 3 ? 5.6f : 90.0f;
  NormalEquations ne;  // nothing refined: every deviation is 0
  CellResult out;
  update_cell(report, ph, out, ne);
  EXPECT_NEAR(ph.DirectCell[0], 5.65f, 2e-6);
  EXPECT_EQ(out.change[0], ph.DirectCell[0] - 5.6f);
  EXPECT_EQ(out.change[3], 0.0f);
  EXPECT_EQ(out.sigma[0], 0.0f);
  EXPECT_NEAR(ph.CellVolume, std::pow(5.65, 3), 1e-3);

  // A negative A has no real direct cell, so update_cell throws StopError instead of storing a
  // result.
  ph.slot[6].value = -0.01f;
  try {
    update_cell(report, ph, out, ne);
    // Reaching this line means update_cell returned normally, which this test counts as a failure.
    ADD_FAILURE() << "no stop";
  } catch (const StopError& e) {
    EXPECT_EQ(e.text(), "Bad cell parameters!");
  }
}

TEST(RepairGlobals, RefinedWavelengthIsReturnedAndRepairedDeviationsListed) {
  struct Case {
    const char* name;
    int Uni, ParNo;
    float lambda, want;
  };
  // Slot 26 holds the wavelength. It is returned only when ParNo is nonzero, the value is positive
  // and Uni is 0; every other case gives 0.
  const Case cases[] = {
      {"refined", 0, 3, 1.5406f, 1.5406f},
      {"not refined", 0, 0, 1.5406f, 0.0f},
      {"not positive", 0, 3, -0.1f, 0.0f},
      {"time of flight", 1, 3, 1.5406f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::RecordingUi window;
    Report report(window);
    std::array<ParamSlot, NGL + 1> g{};
    g[26].ParNo = c.ParNo;
    g[26].value = c.lambda;
    RepairedSigmas sigmas;
    EXPECT_EQ(repair_globals(report, g, {.Uni = c.Uni}, sigmas).wavelength, c.want);
  }
  // A background file shifted by more than 3 is put back, and its deviation listed as 0.9999;
  // microabsorption repairs give their listing lines and their messages.
  ui::RecordingUi window;
  Report report(window);
  std::array<ParamSlot, NGL + 1> g{};
  // A value of 4 in slot 25 is above 3, so the slot is put back to 0.
  g[25].value = 4.0f;
  // A value of 1.5 in slot 27 is above 1, so it is fixed to 0.5.
  g[27].value = 1.5f;
  RepairedSigmas sigmas;
  const GlobalRepairs r = repair_globals(report, g, {.Nba = 1, .More = 1}, sigmas);
  EXPECT_EQ(g[25].value, 0.0f);
  EXPECT_EQ(sigmas.listed(g[25], 0.01), 0.9999f);
  // An untouched slot passes the given deviation through unchanged; only a repaired slot is listed
  // as 0.9999.
  EXPECT_EQ(sigmas.listed(g[24], 0.01), 0.01);
  EXPECT_EQ(g[27].value, 0.5f);
  // The listing lines and the window message differ in spacing and wording, so each is compared in
  // full.
  EXPECT_EQ(r.micro_lines,
            (std::vector<std::string>{" ----> Warning! Microabsorption parameter P0 >1 !",
                                      "       Program is fixing P0 to 0.5 (s.d. unreliable)"}));
  EXPECT_EQ(window.lines,
            (std::vector<std::string>{" => Warning! Microabsorption parameter P0 > 1 !"}));
}

TEST(MomentMagnitude, MetricAndPropagatedSigma) {
  // Monoclinic axes (beta 100): M^2 = Mx^2 + Mz^2 + 2 Mx Mz cos(beta).
  const std::array<double, 6> cell = {5, 6, 7, 90, 100, 90};
  // Here M² = 4 + 0.25 + 2.25 + 2 * 2 * 1.5 * cos 100°, which is about 6.5 - 1.042 = 5.458, so M
  // is about 2.336. My does enter M, just without any coupling term.
  const std::array<double, 3> m = {2.0, 0.5, 1.5};
  Covariance3 cov{};
  cov[0][0] = 0.01;
  cov[2][2] = 0.04;
  // Only Mx and Mz are correlated, which is the same pair that the cos(beta) term couples.
  cov[0][2] = cov[2][0] = 0.005;
  const MomentMagnitude r = moment_magnitude(m, cell, cov);
  const double cb = std::cos(100.0 * M_PI / 180.0);
  auto length = [&](std::array<double, 3> v) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + 2 * v[0] * v[2] * cb);
  };
  EXPECT_NEAR(r.M, length(m), 1e-12);
  // Finite differences of the length.
  std::array<double, 3> g{};
  for (int i = 0; i < 3; ++i) {
    std::array<double, 3> p = m, q = m;
    p[size_t(i)] += 1e-6;
    q[size_t(i)] -= 1e-6;
    g[size_t(i)] = (length(p) - length(q)) / 2e-6;
  }
  double var = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) var += g[size_t(i)] * g[size_t(j)] * cov[i][j];
  EXPECT_NEAR(r.sigma, std::sqrt(var), 1e-8);
  EXPECT_FALSE(r.warning);
  // A zero moment is not a fault; its magnitude is floored.
  const MomentMagnitude z = moment_magnitude({0, 0, 0}, cell, Covariance3{});
  EXPECT_FALSE(z.warning);
  // The magnitude of a zero moment comes back as 1e-5, not 0.
  EXPECT_NEAR(z.M, 1e-5, 1e-12);
}

TEST(SphericalComponents, ValuesAndSigmasByFiniteDifferences) {
  const double gamma = 120.0;
  auto axes = [&](double mod, double phi, double theta) {
    // With a zero covariance only the values are used, which serves as the function for the finite
    // differences.
    return spherical_axis_components(mod, phi, theta, gamma, Covariance3{}).value;
  };
  // Along a: phi 0, theta 90; along b of a hexagonal cell: phi 120 (b at 120 degrees from a).
  const auto a = axes(2.0, 0.0, 90.0);
  EXPECT_NEAR(a[0], 2.0, 1e-12);
  EXPECT_NEAR(a[1], 0.0, 1e-12);
  // The components are along the crystal axes, not Cartesian ones. A Cartesian frame would give
  // about (-1.5, 2.6) for b at 120 degrees; here it gives (0, 3).
  const auto b = axes(3.0, 120.0, 90.0);
  EXPECT_NEAR(b[0], 0.0, 1e-12);
  EXPECT_NEAR(b[1], 3.0, 1e-12);
  Covariance3 cov{};
  cov[0][0] = 0.01;
  cov[1][1] = 4.0;
  cov[2][2] = 9.0;
  // Phi and theta are correlated, so the cross terms of the propagation are checked too.
  cov[1][2] = cov[2][1] = 1.0;
  const double v[3] = {2.5, 33.0, 71.0};
  const AxisComponents r = spherical_axis_components(v[0], v[1], v[2], gamma, cov);
  for (int c = 0; c < 3; ++c) {
    double g[3];
    for (int i = 0; i < 3; ++i) {
      double p[3] = {v[0], v[1], v[2]}, q[3] = {v[0], v[1], v[2]};
      p[i] += 1e-5;
      q[i] -= 1e-5;
      g[i] = (axes(p[0], p[1], p[2])[size_t(c)] - axes(q[0], q[1], q[2])[size_t(c)]) / 2e-5;
    }
    double var = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) var += g[i] * g[j] * cov[i][j];
    EXPECT_NEAR(r.sigma[size_t(c)], std::sqrt(var), 1e-7) << c;
  }
}

TEST(ReduceTurns, WholeTurnsTowardZero) {
  // Whole turns are removed toward zero, so -370 gives -10 and not 350, while 359 is kept as it
  // is.
  EXPECT_DOUBLE_EQ(reduce_turns(370.0), 10.0);
  EXPECT_DOUBLE_EQ(reduce_turns(-370.0), -10.0);
  EXPECT_DOUBLE_EQ(reduce_turns(359.0), 359.0);
}

TEST(RestraintDistance, DerivativesAgainstFiniteDifferences) {
  const std::array<double, 6> cell = {5.2, 6.1, 7.3, 84.0, 101.0, 112.0};
  // The translation t is a whole-cell shift that is added to the transformed second atom.
  const std::array<double, 3> x1 = {0.12, 0.34, 0.56}, x2 = {0.71, 0.18, 0.43}, t = {1, 0, -1};
  // A rotation with the inversion: the second atom at -R x2 + t.
  IntMatrix3 R = rotation_matrix(-5);
  const DistanceGeometry g = restraint_distance(x1, x2, R, t, cell);
  // Independent distance: Cartesian coordinates of the difference.
  auto distance = [&](std::array<double, 3> p1, std::array<double, 3> p2) {
    std::array<double, 3> d{};
    for (int k = 0; k < 3; ++k) {
      double img = t[size_t(k)];
      for (int j = 0; j < 3; ++j) img += R[size_t(k)][size_t(j)] * p2[size_t(j)];
      // The difference is x1 - (R x2 + t). The inversion is carried by R itself.
      d[size_t(k)] = p1[size_t(k)] - img;
    }
    const double k2 = M_PI / 180;
    const double ca = std::cos(cell[3] * k2), cb = std::cos(cell[4] * k2),
                 cg = std::cos(cell[5] * k2), sg = std::sin(cell[5] * k2);
    const double vol = std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
    // Orthonormal frame: a along x, b in the x-y plane.
    const double X = cell[0] * d[0] + cell[1] * cg * d[1] + cell[2] * cb * d[2];
    const double Y = cell[1] * sg * d[1] + cell[2] * (ca - cb * cg) / sg * d[2];
    const double Z = cell[2] * vol / sg * d[2];
    return std::sqrt(X * X + Y * Y + Z * Z);
  };
  EXPECT_NEAR(g.D, distance(x1, x2), 1e-10);
  double worst = 0;
  for (int k = 0; k < 3; ++k) {
    std::array<double, 3> p = x1, q = x1;
    p[size_t(k)] += 1e-6;
    q[size_t(k)] -= 1e-6;
    const double fd1 = (distance(p, x2) - distance(q, x2)) / 2e-6;
    p = x2;
    q = x2;
    p[size_t(k)] += 1e-6;
    q[size_t(k)] -= 1e-6;
    const double fd2 = (distance(x1, p) - distance(x1, q)) / 2e-6;
    // Dividing by D turns h into dD/dx. This means h1 and h2 are the derivatives of D²/2, since
    // d(D²/2)/dx = D dD/dx.
    EXPECT_NEAR(g.h1[size_t(k)] / g.D, fd1, 1e-7);
    EXPECT_NEAR(g.h2[size_t(k)] / g.D, fd2, 1e-7);
    // The initializer-list form of std::max takes all three values at once.
    worst = std::max(
        {worst, std::fabs(g.h1[size_t(k)] / g.D - fd1), std::fabs(g.h2[size_t(k)] / g.D - fd2)});
  }
  RecordProperty("largest_distance_derivative_error", scientific(worst));
}

TEST(RestraintMoment, DerivativesAgainstFiniteDifferences) {
  const std::array<double, 6> cell = {5, 5, 8, 90, 90, 120};
  const std::array<double, 3> m = {1.5, -0.7, 2.2};
  const MomentGeometry g = moment_length(m, cell);
  for (int i = 0; i < 3; ++i) {
    std::array<double, 3> p = m, q = m;
    p[size_t(i)] += 1e-6;
    q[size_t(i)] -= 1e-6;
    // In the same way, c is the gradient of M²/2, so c divided by M gives dM/dm.
    EXPECT_NEAR(g.c[size_t(i)] / g.M, (moment_length(p, cell).M - moment_length(q, cell).M) / 2e-6,
                1e-8);
  }
}

TEST(RestraintTerm, EqualParametersSumBeforeTheProducts) {
  NormalEquations ne;
  // The size is 2, so NPAR is 2 and parameter 5 falls outside it.
  ne.reset(2);
  // Parameter 1 carries two derivatives (an atom bonded to its own image), parameter 5 is
  // beyond NPAR and left out.
  add_restraint_term(ne, {{1, 0.5}, {2, -1.0}, {1, 0.25}, {5, 9.0}}, 2.0, 0.1);
  // The two derivatives of parameter 1 are summed to 0.75 before any product. Summing the separate
  // products instead would give 2 * (0.25 + 0.0625) = 0.625 on the diagonal, where 2 * 0.5625 =
  // 1.125 is expected, because the cross term 2 * 0.5 * 0.25 would be lost.
  EXPECT_DOUBLE_EQ(ne.vector[1], 2.0 * 0.1 * 0.75);
  EXPECT_DOUBLE_EQ(ne.vector[2], 2.0 * 0.1 * -1.0);
  EXPECT_DOUBLE_EQ(ne.at(1, 1), 2.0 * 0.75 * 0.75);
  EXPECT_DOUBLE_EQ(ne.at(1, 2), 2.0 * 0.75 * -1.0);
  EXPECT_DOUBLE_EQ(ne.at(2, 1), 0.0);  // upper triangle only, as accumulated
  // The second parameter gets weight times derivative squared: 2 * 1 = 2.
  EXPECT_DOUBLE_EQ(ne.at(2, 2), 2.0);
}

}  // namespace
}  // namespace kestovar
