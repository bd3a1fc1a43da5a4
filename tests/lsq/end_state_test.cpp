// The end-state line of the cycles and the table of the refined parameters by name.
#include "lsq/end_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lsq/parameter_table.h"
#include "model/normal_equations.h"

namespace kestovar {
namespace {

// Normal equations with the shifts `shift` and the variances `variance` (1-based, entry 0
// unused) on the diagonal of the inverse.
NormalEquations solved(const std::vector<double>& shift, const std::vector<double>& variance) {
  // The parameter count is one less than the size of `shift`, since entry 0 is unused. A vector of
  // n + 1 entries gives n parameters, and `{0}` gives none, so the loop below never runs.
  NormalEquations ne;
  ne.reset(static_cast<int>(shift.size()) - 1);
  // Only the diagonal of the inverse is filled. Every off-diagonal entry keeps whatever `reset`
  // left in it, so each case's ratio depends only on that parameter's own shift and variance.
  for (int p = 1; p <= ne.NPAR; ++p) {
    ne.vector[static_cast<size_t>(p)] = shift[static_cast<size_t>(p)];
    ne.at(p, p) = variance[static_cast<size_t>(p)];
  }
  return ne;
}

// Each case builds the equations and checks which parameter `largest_shift` picks and the ratio it
// reports. The first case traces as 0.5/1 = 0.5, |-0.3|/sqrt(0.04) = 1.5 and 0.01/1 = 0.01, so
// parameter 2 wins. A negative variance is taken by magnitude, so 0.2/sqrt(0.01) = 2.0.
TEST(LargestShift, RatioOfTheShiftToItsSigma) {
  struct Case {
    const char* name;
    std::vector<double> shift, variance;
    int parameter;
    double ratio;
  };
  const Case cases[] = {
      // 0.3/sqrt(0.04) = 1.5 beats 0.5/1, whatever the signs.
      {"largest ratio, not largest shift", {0, 0.5, -0.3, 0.01}, {0, 1.0, 0.04, 1.0}, 2, 1.5},
      {"negative variance by its magnitude", {0, 0.2}, {0, -0.01}, 1, 2.0},
      {"all zero shifts: the first", {0, 0.0, 0.0}, {0, 1.0, 4.0}, 1, 0.0},
      {"a shift without sigma", {0, 0.1, 1e-9}, {0, 1.0, 0.0}, 2, HUGE_VAL},
      {"no shift and no sigma", {0, 0.0, 0.1}, {0, 0.0, 1.0}, 2, 0.1},
      {"nothing solved", {0}, {0}, 0, 0.0},
  };
  // The cases with no sigma show the zero-variance rules. A nonzero shift over a zero variance
  // gives an infinite ratio. With a zero shift over a zero variance in parameter 1, parameter 2
  // (0.1/1) is picked.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LargestShift l = largest_shift(solved(c.shift, c.variance));
    EXPECT_EQ(l.parameter, c.parameter);
    // An infinite expected ratio is checked with `isinf`. `EXPECT_NEAR` would subtract infinity
    // from infinity, get NaN, and fail.
    if (std::isinf(c.ratio)) {
      EXPECT_TRUE(std::isinf(l.ratio));
    } else {
      EXPECT_NEAR(l.ratio, c.ratio, 1e-12);
    }
  }
}

// The ratio prints with two decimals, so 0.0449 shows as 0.04 and 1.3549 as 1.35. 123456 switches
// to exponent form, 1.235e+05. An infinite ratio prints "(no standard deviation)". An empty name
// falls back to "(parameter N)", and Singular drops the shift part altogether.
TEST(EndStateLine, EachEnd) {
  struct Case {
    EndState e;
    std::string line;
  };
  const std::string o3 = "Biso  O3  phase 1";
  const Case cases[] = {
      {{EndKind::Converged, 8, 20, {28, 0.0449}, o3},
       " => Converged at cycle 8 of 20: largest shift/sigma 0.04 (Biso  O3  phase 1)"},
      {{EndKind::CycleLimit, 20, 20, {28, 1.3549}, o3},
       " => Cycle limit reached (20 of 20) without convergence: largest shift/sigma 1.35 "
       "(Biso  O3  phase 1)"},
      {{EndKind::Diverged, 2, 10, {1, 123456.0}, "Scale  phase 1"},
       " => Stopped by divergence at cycle 2 of 10: largest shift/sigma 1.235e+05 "
       "(Scale  phase 1)"},
      {{EndKind::Untested, 1, 10, {3, 0.5}, ""},
       " => Ended at cycle 1 of 10 without a convergence test: largest shift/sigma 0.50 "
       "(parameter 3)"},
      {{EndKind::CycleLimit, 5, 5, {4, HUGE_VAL}, "Zero"},
       " => Cycle limit reached (5 of 5) without convergence: largest shift/sigma (no standard "
       "deviation) (Zero)"},
      {{EndKind::Singular, 1, 10, {}, ""}, " => Stopped by a singular matrix at cycle 1 of 10"},
  };
  // Whole lines are compared, so any change in spacing or wording of the line fails the test.
  for (const Case& c : cases) EXPECT_EQ(end_state_line(c.e), c.line);
}

// The names are 1-based with entry 0 unused. The table is a blank line, the heading, a blank line,
// the column heading, one row per parameter with its number right-aligned in five columns, then a
// trailing blank line.
TEST(ParameterTable, NumbersBesideNames) {
  const std::vector<std::string> names = {"", "Scale  phase 1", "Zero", "Biso  O3  phase 1"};
  const std::vector<std::string> table = {"",
                                          " => Refined parameters, by number, and what they move:",
                                          "",
                                          "  No.  Moves",
                                          "    1  Scale  phase 1",
                                          "    2  Zero",
                                          "    3  Biso  O3  phase 1",
                                          ""};
  EXPECT_EQ(parameter_table(names), table);
  // A list holding only the unused entry, or nothing at all, names no parameter and gives no
  // table.
  EXPECT_TRUE(parameter_table({""}).empty());
  EXPECT_TRUE(parameter_table({}).empty());

  struct Case {
    int parameter;
    std::string line;
  };
  // The number is right-aligned in five columns, as in the table. Parameter 0, one past the last
  // name (4) and a negative number each give an empty line.
  const Case cases[] = {{3, " => Parameter    3: Biso  O3  phase 1"},
                        {1, " => Parameter    1: Scale  phase 1"},
                        {0, ""},
                        {4, ""},
                        {-1, ""}};
  for (const Case& c : cases) EXPECT_EQ(parameter_name_line(c.parameter, names), c.line);
}

}  // namespace
}  // namespace kestovar
