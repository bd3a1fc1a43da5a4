// Damping of oscillating shifts, the convergence and divergence tests, and what follows a cycle.
#include "lsq/cycle_control.h"

#include <gtest/gtest.h>

#include "lsq/lsq_test_support.h"

namespace kestovar {
namespace {

// A shift that reverses sign and whose magnitude lies within 20 % of the previous accepted shift
// is halved, and the history keeps the old shift. Any other shift is accepted as is and recorded.
// For example, after 1.0, a shift of -1.1 lies inside 0.8..1.2 and gives -0.55, while -1.3 and
// -0.7 fall outside that band.
TEST(DampShifts, OscillationsAreHalvedAndKeepTheirHistory) {
  struct Case {
    const char* name;
    double last, shift;  // accepted shift of the previous cycle, new shift
    double damped, history;
  };
  const Case cases[] = {
      {"reversal within 20 %", 1.0, -1.1, -0.55, 1.0},
      {"reversal larger by more than 20 %", 1.0, -1.3, -1.3, -1.3},
      {"reversal smaller by more than 20 %", 1.0, -0.7, -0.7, -0.7},
      {"same sign", 1.0, 1.1, 1.1, 1.1},
      {"zero counts as positive", 0.0, 0.0, 0.0, 0.0},
      {"reversal from negative", -1.0, 1.0, 0.5, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShiftHistory h;
    // Sized for one parameter; shifts[0] is the unused element of the 1-based array.
    h.reset(1);
    h.last[1] = c.last;
    double shifts[2] = {0.0, c.shift};
    // false marks a cycle after the first.
    damp_shifts(shifts, 1, h, false);
    EXPECT_DOUBLE_EQ(shifts[1], c.damped);
    EXPECT_DOUBLE_EQ(h.last[1], c.history);
  }
}

TEST(DampShifts, FirstCycleAcceptsEveryShiftAndTheSequenceFollows) {
  ShiftHistory h;
  h.reset(2);
  h.last = {0.0, 5.0, 5.0};  // whatever a previous job left
  double s1[3] = {0.0, 1.0, -2.0};
  // On the first cycle every shift is taken and overwrites the history, whatever values it held.
  damp_shifts(s1, 2, h, true);
  EXPECT_EQ(h.last, (std::vector<double>{0.0, 1.0, -2.0}));
  // +1.0 then -1.1: halved, the history stays +1.0; then -1.3 against +1.0 is accepted.
  double s2[3] = {0.0, -1.1, -2.1};
  damp_shifts(s2, 2, h, false);
  EXPECT_DOUBLE_EQ(s2[1], -0.55);
  // -2.1 after -2.0 keeps the sign and is accepted.
  EXPECT_DOUBLE_EQ(s2[2], -2.1);
  double s3[3] = {0.0, -1.3, 0.0};
  damp_shifts(s3, 2, h, false);
  EXPECT_DOUBLE_EQ(s3[1], -1.3);
  EXPECT_DOUBLE_EQ(h.last[1], -1.3);
}

// The shifts go into the 1-based vector and the variances onto the diagonal, where
// convergence_test reads sigma.
NormalEquations shifts_and_variances(std::vector<double> shifts, std::vector<double> var) {
  NormalEquations ne;
  ne.reset(static_cast<int>(shifts.size()));
  for (size_t i = 0; i < shifts.size(); ++i) {
    ne.vector[i + 1] = shifts[i];
    ne.at(int(i) + 1, int(i) + 1) = var[i];
  }
  return ne;
}

TEST(ConvergenceTest, FirstParameterAboveItsToleranceNamesTheLine) {
  // Tolerances 0.1 * sqrt(var): 0.1, 0.2, 0.1; the second shift is the first above its own.
  const NormalEquations ne = shifts_and_variances({0.05, -0.3, 0.5}, {1.0, 4.0, 1.0});
  // The arguments are eps 0.1, cycle 2 and 10 cycles. The ratio is -0.3 / 0.2 = -1.5. The third
  // parameter, at 5.0, also exceeds its tolerance, but only the first one above is named.
  const ConvergenceResult r = convergence_test(ne, 0.1f, 2, 10);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.parameter, 2);
  EXPECT_EQ(r.line, " Convergence not reached because Shift-Par(  2)/(eps*Sigma)=   -1.50 abs> 1");
  EXPECT_TRUE(r.show);
}

TEST(ConvergenceTest, ToleranceHasAFloorAndSmallShiftsConverge) {
  EXPECT_TRUE(
      convergence_test(shifts_and_variances({1e-8, 0.09}, {0.0, 1.0}), 0.1f, 3, 10).converged);
  // With zero variance the tolerance falls back to a floor: 1e-8 passes, and 2e-7 gives ratio 2, a
  // floor of 1e-7.
  const ConvergenceResult r = convergence_test(shifts_and_variances({2e-7}, {0.0}), 0.1f, 3, 10);
  EXPECT_FALSE(r.converged);
  EXPECT_NEAR(r.ratio, 2.0, 1e-9);
}

TEST(ConvergenceTest, AtTheLastCycleTheLineIsBuiltButNotShown) {
  const ConvergenceResult r =
      convergence_test(shifts_and_variances({0.01, 0.01}, {1.0, 1.0}), 0.1f, 10, 10);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.parameter, 1);
  EXPECT_EQ(r.line, " Convergence not reached because Shift-Par(  1)/(eps*Sigma)=    0.10 abs> 1");
  EXPECT_FALSE(r.show);

  lsq_test::StoreCase c;
  c.store().settings().NCY = 10;
  c.store().settings().Eps = 0.1f;
  c.store().job->normal = shifts_and_variances({5.0}, {1.0});
  // At cycle 10 of 10 nothing is shown. At cycle 9 the line appears with ratio 5 / (0.1 * 1) = 50.
  test_convergence(c.store(), 10);
  EXPECT_TRUE(c.window().lines.empty());
  test_convergence(c.store(), 9);
  EXPECT_TRUE(
      c.shown(" => Convergence not reached because Shift-Par(  1)/(eps*Sigma)=   50.00 abs> 1"));
}

// With the test off, Dum 1 keeps cycling to NCY, and otherwise the final pass comes at once.
TEST(AfterCycle, DecisionsOfTheCycleDriver) {
  ConvergenceResult converged, open;
  open.converged = false;
  struct Case {
    const char* name;
    bool test_on;
    const ConvergenceResult& test;
    int cycle, ncy, dum;
    AfterCycle expected;
  };
  const Case cases[] = {
      {"converged at cycle 3 of 10", true, converged, 3, 10, 0, AfterCycle::FinalPass},
      {"not converged", true, open, 3, 10, 0, AfterCycle::NextCycle},
      {"last cycle without convergence", true, open, 10, 10, 0, AfterCycle::NormalEnd},
      {"test off, Dum 1 runs every cycle", false, open, 3, 10, 1, AfterCycle::NextCycle},
      {"test off, Dum 1, last cycle", false, open, 10, 10, 1, AfterCycle::NormalEnd},
      {"test off without Dum 1", false, open, 1, 10, 0, AfterCycle::FinalPass},
  };
  for (const Case& c : cases)
    EXPECT_EQ(after_cycle(c.test_on, c.test, c.cycle, c.ncy, c.dum), c.expected) << c.name;
}

// Divergence means a reduced chi2 not below the previous one. NO_PREVIOUS_CHI2 never diverges.
TEST(Divergence, EqualOrLargerChi2StopsWithDum2) {
  EXPECT_FALSE(diverged(NO_PREVIOUS_CHI2, 5.0));
  EXPECT_FALSE(diverged(5.0, 4.9));
  EXPECT_TRUE(diverged(5.0, 5.0));
  EXPECT_TRUE(diverged(5.0, 5.1));

  lsq_test::StoreCase c;
  c.store().settings().Dum = 2;
  c.store().job->normal.ReducedChi2 = 3.0f;
  double previous = NO_PREVIOUS_CHI2;
  bool stopped = true;
  // The first check only records 3.0 as previous.
  EXPECT_EQ(c.run([&] { stopped = check_divergence(c.store(), 1, previous); }), "");
  EXPECT_FALSE(stopped);
  EXPECT_EQ(previous, 3.0);
  // An equal chi2 stops: it sets StopFlag and shows the lines without a StopError, so run returns
  // "".
  EXPECT_EQ(c.run([&] { stopped = check_divergence(c.store(), 2, previous); }), "");
  EXPECT_TRUE(stopped);
  EXPECT_EQ(c.store().run.StopFlag, 1);
  EXPECT_TRUE(c.shown(" => STOP at cycle   2"));
  EXPECT_TRUE(c.shown(" => because of divergence"));

  // Here chi2 3.0 exceeds previous 1.0, yet Dum is not 2, so there is no stop.
  lsq_test::StoreCase other;  // without Dum 2 nothing is tested
  other.store().job->normal.ReducedChi2 = 3.0f;
  double p = 1.0;
  EXPECT_EQ(other.run([&] { stopped = check_divergence(other.store(), 2, p); }), "");
  EXPECT_FALSE(stopped);
}

}  // namespace
}  // namespace kestovar
