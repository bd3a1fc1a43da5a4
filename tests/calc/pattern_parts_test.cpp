// The points of a pass are split into parts fixed by the pattern; the parts may run side by side
// on several threads. Every point must be counted once, whatever the split, and the sums must not
// depend on the number of threads, to the last bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "calc/pattern_job.h"
#include "model/normal_equations.h"

namespace kestovar {
namespace {

struct PassNumbers {
  NormalEquations normal;
  std::vector<float> ycalc;
  std::vector<ApportionSums> apportion;
  size_t parts = 0;
};

PassNumbers pass_on(test::ReadJob& job, int threads) {
  job.store().run.Threads = threads;
  EXPECT_EQ(job.calculate({.cycle = 1}), "");
  return {job.store().job->normal, job.store().pattern().Ycalc, job.work().apportion,
          job.work().parts.size()};
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST(PatternParts, OneThreadOrSeveralGiveTheSameBits) {
  test::ReadJob job = calc_test::pbso4_structure_job();
  ASSERT_EQ(job.stop(), "");
  const PassNumbers one = pass_on(job, 1);
  ASSERT_GT(one.parts, 1u) << "the pattern should be split for this check to mean anything";
  for (int threads : {2, 3, 8}) {
    SCOPED_TRACE(threads);
    const PassNumbers other = pass_on(job, threads);
    EXPECT_EQ(other.parts, one.parts);
    EXPECT_TRUE(same_bits(other.normal.matrix, one.normal.matrix));
    EXPECT_TRUE(same_bits(other.normal.vector, one.normal.vector));
    EXPECT_EQ(other.ycalc, one.ycalc);
    ASSERT_EQ(other.apportion.size(), one.apportion.size());
    for (size_t k = 1; k < one.apportion.size(); ++k) {
      EXPECT_EQ(other.apportion[k].Sc, one.apportion[k].Sc) << k;
      EXPECT_EQ(other.apportion[k].So, one.apportion[k].So) << k;
      EXPECT_EQ(other.apportion[k].Sv, one.apportion[k].Sv) << k;
    }
  }
}

// The normal equations of the parts, added, against the sums formed point by point from each
// point's derivative vector: a point lost or counted twice at the border of two parts would show.
// (A point without reflections has the derivatives of a polynomial background only.)
TEST(PatternParts, NormalEquationsCountEveryPointOnce) {
  test::ReadJob job = calc_test::pbso4_structure_job();
  ASSERT_EQ(job.stop(), "");
  const PassNumbers pass = pass_on(job, 2);
  ModelStore& store = job.store();
  const Pattern& p = store.pattern();
  const int n = pass.normal.NPAR;
  ASSERT_GT(n, 10);
  std::vector<double> matrix(static_cast<size_t>(n + 1) * static_cast<size_t>(n + 1), 0.0);
  std::vector<double> vector(static_cast<size_t>(n) + 1, 0.0);
  for (int i = 1; i <= p.NPTS; ++i) {
    const size_t u = static_cast<size_t>(i);
    if (p.Contrib[u] == CONTRIB_EXCLUDED) continue;
    const ContribRange r = unpack_contrib(p.Contrib[u]);
    if ((r.first == 0 || r.last == 0) && !job.work().polynomial_background) continue;
    const calc_test::PointDerivatives d = calc_test::point_derivatives(store, job.work(), i);
    const double w = 1.0 / p.Variance[u], res = p.Yobs[u] - d.y;
    for (int a = 1; a <= n; ++a) {
      vector[static_cast<size_t>(a)] += w * d.D[static_cast<size_t>(a)] * res;
      for (int b = a; b <= n; ++b)
        matrix[static_cast<size_t>(a) * static_cast<size_t>(n + 1) + static_cast<size_t>(b)] +=
            w * d.D[static_cast<size_t>(a)] * d.D[static_cast<size_t>(b)];
    }
  }
  for (int a = 1; a <= n; ++a) {
    const double v = vector[static_cast<size_t>(a)];
    EXPECT_NEAR(pass.normal.vector[static_cast<size_t>(a)], v, 1e-9 * std::fabs(v) + 1e-12) << a;
    for (int b = a; b <= n; ++b) {
      const double m =
          matrix[static_cast<size_t>(a) * static_cast<size_t>(n + 1) + static_cast<size_t>(b)];
      EXPECT_NEAR(pass.normal.at(a, b), m, 1e-9 * std::fabs(m) + 1e-12) << a << "," << b;
    }
  }
}

}  // namespace
}  // namespace kestovar
