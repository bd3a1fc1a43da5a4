// The normal equations of a twelve-term polynomial background over 4001 points: accumulated in
// double precision they solve to the coefficients that generated the pattern; the same sums
// accumulated point by point in single precision lose so many digits that their solution is far
// from them. The pattern is the background plus the Bragg peaks of silicon, calculated by the
// program and read back as observed data; only the twelve coefficients are refined, so that one
// solution reaches them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "calc/pattern_job.h"
#include "lsq/solution.h"

namespace kestovar {
namespace {

constexpr std::array<double, 12> kTrue = {300, -50, 80, 30, -20, 10, 5, -4, 3, 2, -1.5, 1};

// Si from 20 to 100 degrees, the background polynomial B0..B11 (Nba -3) around 60 degrees.
std::string polynomial_pcr(int job, const std::array<double, 12>& b, bool refine) {
  // A line of six values, or of the codewords of parameters first..first+5 (none when first is 0).
  auto row = [](const double* v, bool codes, int first) {
    std::string line;
    for (int k = 0; k < 6; ++k)
      line += codes ? text::fmt_f(first ? static_cast<float>(10 * (first + k) + 1) : 0.0f, 12, 2)
                    : text::fmt_f(static_cast<float>(v[k]), 12, 4);
    return line + "\n";
  };
  std::string pcr =
      "COMM Si with a twelve-term polynomial background\n"
      "   " +
      std::to_string(job) +
      "   5   1  -3   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      "   0   0   1   0   0   0   0   0   0   0   0   0   0   0   0   0   0\n"
      " 1.540560 1.544390  0.5000 60.0000  8.0000  0.8000  0.0000   40.00    0.0000\n"
      "  1  0.10  1.00  1.00  1.00  1.00    20.0000     0.0200   100.0000   0.000   0.000\n" +
      std::string(refine ? "      12" : "       0") +
      "    !Number of refined parameters\n"
      "  0.0000    0.00  0.0000    0.00  0.0000    0.00 0.000000    0.00   0\n";
  pcr += row(b.data(), false, 0);
  pcr += row(nullptr, true, refine ? 1 : 0);
  pcr += row(b.data() + 6, false, 0);
  pcr += row(nullptr, true, refine ? 7 : 0);
  pcr +=
      "Si\n"
      "   1   0   0 0.0 0.0 1.0   0   0   0   0   0        0.00   0   5   0\n"
      "F d 3 m\n"
      "Si   SI     0.12500  0.12500  0.12500  0.50000  0.04167   0   0   0\n"
      "                0.00     0.00     0.00     0.00     0.00\n"
      "  0.20000E-02   0.5000   0.0000   0.0000   0.0000   0.0000       0\n"
      "      0.00000     0.00     0.00     0.00     0.00     0.00\n"
      "   0.01000  -0.00500   0.00500   0.00000   0.00000   0.00000   0.00000   0\n"
      "      0.00      0.00      0.00      0.00      0.00      0.00      0.00\n"
      "   5.431000   5.431000   5.431000  90.000000  90.000000  90.000000\n"
      "    0.00000    0.00000    0.00000    0.00000    0.00000    0.00000\n"
      "  0.00000 0.00000 0.00000 0.00000 0.00000 0.00000\n"
      "     0.00    0.00    0.00    0.00    0.00    0.00\n";
  return pcr;
}

// Solves the upper triangle (mirrored here) for the shifts.
std::vector<double> solve(std::vector<double> m, std::vector<double> v, int n) {
  const int stride = n + 1;
  for (int p = 1; p <= n; ++p)
    for (int q = p + 1; q <= n; ++q)
      m[static_cast<size_t>(q * stride + p)] = m[static_cast<size_t>(p * stride + q)];
  SolverWorkspace ws;
  EXPECT_EQ(invert_normal_matrix(m.data(), stride, v.data(), n, ws).singular_column, 0);
  return v;
}

TEST(NormalEquations, DoubleAccumulationSolvesATwelveTermBackground) {
  // The observed pattern: background plus Bragg peaks, as the program calculates them.
  std::string data;
  {
    test::ReadJob gen = test::read_job(polynomial_pcr(2, kTrue, false));
    ASSERT_EQ(gen.stop(), "");
    ASSERT_EQ(gen.calculate(), "");
    const Pattern& p = gen.pattern();
    data = "  20.0000   0.0200 100.0000\n";
    for (int i = 1; i <= p.NPTS; ++i) data += text::fmt_f(p.Ycalc[i] + p.Backg[i], 16, 6) + "\n";
  }
  // A start with only B0: one solution of the normal equations is the answer.
  std::array<double, 12> start{};
  start[0] = 250;
  test::ReadJob job = test::read_job(polynomial_pcr(0, start, true), data);
  ASSERT_EQ(job.stop(), "");
  ModelStore& store = job.store();
  ASSERT_EQ(job.calculate(), "");
  const NormalEquations& ne = store.job->normal;
  ASSERT_EQ(ne.NPAR, 12);

  // The same sums accumulated in single precision, point by point, from the same derivatives.
  const int n = 12, stride = n + 1;
  std::vector<float> mf(static_cast<size_t>(stride * stride), 0.0f),
      vf(static_cast<size_t>(stride), 0.0f);
  const Pattern& p = store.pattern();
  for (int i = 1; i <= p.NPTS; ++i) {
    const calc_test::PointDerivatives d = calc_test::point_derivatives(store, job.work(), i);
    const float r = static_cast<float>(p.Yobs[i] - d.y), w = 1.0f / p.Variance[i];
    for (int a = 1; a <= n; ++a) {
      const float g = static_cast<float>(d.D[static_cast<size_t>(a)]) * w;
      vf[static_cast<size_t>(a)] += g * r;
      for (int b = a; b <= n; ++b)
        mf[static_cast<size_t>(a * stride + b)] +=
            g * static_cast<float>(d.D[static_cast<size_t>(b)]);
    }
  }
  const std::vector<double> shifts = solve(ne.matrix, ne.vector, n);
  const std::vector<double> shifts_float = solve(std::vector<double>(mf.begin(), mf.end()),
                                                 std::vector<double>(vf.begin(), vf.end()), n);

  // The background curves of the two solutions against the generating one, point by point (the
  // highest coefficients, which act on t^11 <= 0.012, are held only by the data's single
  // precision; the curve is what the data determine).
  auto curve = [&](const std::vector<double>* shift, double x) {
    const double t = x / 60.0 - 1.0;
    double v = 0, tk = 1;
    for (size_t k = 0; k < 12; ++k, tk *= t)
      v += (start[k] + (shift ? (*shift)[k + 1] : kTrue[k] - start[k])) * tk;
    return v;
  };
  double worst = 0, worst_float = 0;
  for (int i = 1; i <= p.NPTS; ++i) {
    const double truth = curve(nullptr, p.X[i]);
    worst = std::max(worst, std::fabs(curve(&shifts, p.X[i]) - truth) / truth);
    worst_float = std::max(worst_float, std::fabs(curve(&shifts_float, p.X[i]) - truth) / truth);
  }
  for (int k = 0; k < 6; ++k)
    EXPECT_NEAR(start[static_cast<size_t>(k)] + shifts[static_cast<size_t>(k) + 1],
                kTrue[static_cast<size_t>(k)], 1e-3 * std::fabs(kTrue[static_cast<size_t>(k)]))
        << "B" << k;
  // The coefficients of the single-precision sums are far off, their curve a thousand times
  // further from the data than that of the double-precision sums.
  double coeff_float = 0;
  for (size_t k = 0; k < 12; ++k)
    coeff_float = std::max(
        coeff_float, std::fabs(start[k] + shifts_float[k + 1] - kTrue[k]) / std::fabs(kTrue[k]));
  EXPECT_LT(worst, 1e-6);
  EXPECT_GT(worst_float, 1e3 * worst);
  EXPECT_GT(coeff_float, 1.0);
  std::printf(
      "twelve-term background, 4001 points: largest relative error of the solved background "
      "%.1e accumulated in double, %.1e in single precision (coefficients off by up to %.0f "
      "times themselves)\n",
      worst, worst_float, coeff_float);
}

}  // namespace
}  // namespace kestovar
