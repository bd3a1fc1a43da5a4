// Central finite differences (Richardson-extrapolated) of single-precision functions: each
// parameter is rounded to float on both sides of the step, and the difference quotient uses the
// step that the rounding leaves.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace kestovar::test {

using Params = std::vector<double>;

struct FdCase {
  std::string name;
  std::vector<std::string> names;  // one per parameter
  Params p;                        // where the derivatives are taken
  Params step;                     // central-difference step per parameter
  std::function<double(const Params&)> value;
  // Analytic derivatives: d(ln f)/dp_i when `logarithmic`, else df/dp_i.
  std::function<Params(const Params&)> derivative;
  bool logarithmic = true;
  double rtol = 2e-3;  // relative tolerance of a derivative
};

// Largest |fd - analytic| / (|analytic| + floor) seen by check_derivatives.
inline double& largest_fd_error() {
  static double e = 0.0;
  return e;
}

// Rounds every parameter to float, as the functions see them.
inline Params as_float(Params p) {
  for (double& x : p) x = static_cast<float>(x);
  return p;
}

// Compares every analytic derivative of `c` with a central difference. The floor of the
// tolerance is the rounding noise of a single-precision value over the step.
inline void check_derivatives(const FdCase& c) {
  const Params p = as_float(c.p);
  const double f0 = c.value(p);
  const Params an = c.derivative(p);
  ASSERT_EQ(an.size(), p.size()) << c.name;
  for (size_t i = 0; i < p.size(); ++i) {
    // Richardson extrapolation of two central differences removes the h^2 term.
    auto central = [&](double step) {
      Params lo = p, hi = p;
      hi[i] = static_cast<float>(p[i] + step);
      lo[i] = static_cast<float>(p[i] - step);
      return (c.value(hi) - c.value(lo)) / (hi[i] - lo[i]);
    };
    const double h = c.step[i];
    const double fd = (4.0 * central(0.5 * h) - central(h)) / 3.0;
    const double a = c.logarithmic ? an[i] * f0 : an[i];
    const double noise = 10.0 * 1.2e-7 * std::max(std::fabs(f0), 1e-30) / h;
    const double tol = c.rtol * std::max(std::fabs(a), std::fabs(fd)) + noise;
    const double err = std::fabs(fd - a);
    const double rel = err / (std::max(std::fabs(a), std::fabs(fd)) + noise);
    if (std::getenv("FD_VERBOSE") && rel > 1e-3)
      std::printf("%s d/d%s rel %.2e a %.4e fd %.4e noise %.2e\n", c.name.c_str(),
                  c.names[i].c_str(), rel, a, fd, noise);
    largest_fd_error() = std::max(largest_fd_error(), rel);
    EXPECT_LE(err, tol) << c.name << ", d/d" << c.names[i] << ": analytic " << a
                        << ", central difference " << fd << " (value " << f0 << ")";
  }
}

}  // namespace kestovar::test
