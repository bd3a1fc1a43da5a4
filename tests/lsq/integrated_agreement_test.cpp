// Observations of integrated intensities: peak clusters closed by their last line, the
// threshold of an observation, the weights, the normal equations of the groups and the
// agreement factors of a phase, against sums worked by hand.
#include "lsq/integrated_agreement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kestovar {
namespace {

// Two parameters; row k holds d Icalc_k / d p at p = 1, 2 (index 0 unused).
constexpr size_t kStride = 3;

NormalEquations accumulate(const std::vector<IntensityTerm>& t, const std::vector<float>& rows,
                           const IntensityWeighting& w) {
  NormalEquations ne;
  ne.reset(2);
  accumulate_intensity_observations(t, rows, kStride, w, ne);
  return ne;
}

// Three lines -1, -1, 90 form one observation: 90 is compared with the sum of the three
// calculated intensities, with the summed derivatives.
TEST(IntegratedObservations, ClusterClosedByItsLastLine) {
  const std::vector<IntensityTerm> t = {{-1, 1, 20}, {-1, 1, 30}, {90, 3, 25}};
  const std::vector<float> rows = {0, 1, 0, 0, 2, 1, 0, 0, 3};
  IntensityWeighting w;
  const NormalEquations ne = accumulate(t, rows, w);
  // Ic = 75, delta = 15, v = 9, G = (3, 4).
  EXPECT_DOUBLE_EQ(ne.vector[1], 15.0 * 3.0 / 9.0);
  EXPECT_DOUBLE_EQ(ne.vector[2], 15.0 * 4.0 / 9.0);
  EXPECT_DOUBLE_EQ(ne.at(1, 1), 9.0 / 9.0);
  EXPECT_DOUBLE_EQ(ne.at(1, 2), 12.0 / 9.0);
  EXPECT_DOUBLE_EQ(ne.at(2, 2), 16.0 / 9.0);
  EXPECT_DOUBLE_EQ(ne.at(2, 1), 0.0);  // the upper triangle only

  const IntensityAgreement a = intensity_agreement(t, w, 0.0f, 0.0f, 0);
  ASSERT_EQ(a.groups.size(), 1u);
  EXPECT_EQ(a.groups[0].last, 2);
  EXPECT_FLOAT_EQ(a.groups[0].Io, 90.0f);
  EXPECT_FLOAT_EQ(a.groups[0].Ic, 75.0f);
}

// An intensity below RMub sigma adds nothing and does not carry its calculated intensity into
// the next group; RMua scales the weight; RMuc above 0.9 divides it by the chi-square.
TEST(IntegratedObservations, ThresholdAndWeights) {
  const std::vector<IntensityTerm> t = {{2, 1, 5}, {40, 2, 36}};
  const std::vector<float> rows = {0, 1, 1, 0, 2, 0};
  IntensityWeighting w;
  w.RMub = 3.0f;
  const NormalEquations one = accumulate(t, rows, w);
  // Only the second: delta 4, v 4, G = (2, 0).
  EXPECT_DOUBLE_EQ(one.vector[1], 4.0 * 2.0 / 4.0);
  EXPECT_DOUBLE_EQ(one.vector[2], 0.0);
  EXPECT_DOUBLE_EQ(one.at(1, 1), 1.0);
  EXPECT_DOUBLE_EQ(one.at(2, 2), 0.0);

  w.RMua = 2.0f;
  EXPECT_DOUBLE_EQ(accumulate(t, rows, w).at(1, 1), 2.0);
  w.RMuc = 1.0f;
  w.Chi2 = 4.0f;
  EXPECT_DOUBLE_EQ(accumulate(t, rows, w).at(1, 1), 0.5);
  // Maximum likelihood: the variance is the calculated intensity.
  IntensityWeighting ml;
  ml.Iwg = 1;
  ml.RMub = 3.0f;
  EXPECT_DOUBLE_EQ(accumulate(t, rows, ml).vector[1], 4.0 * 2.0 / 36.0);
  ml.Iwg = 2;
  EXPECT_DOUBLE_EQ(accumulate(t, rows, ml).vector[1], 8.0);
  EXPECT_FLOAT_EQ(intensity_variance(ml, 5.0f, 0.0f), 1.0f);
  ml.Iwg = 1;
  EXPECT_FLOAT_EQ(intensity_variance(ml, 5.0f, -3.0f), 1e-10f);
}

TEST(IntegratedObservations, AgreementFactors) {
  // Groups: 100 (calc 90, sigma 5); -1 and 49 (calc 20 + 16, sigma 7); 1 (calc 4, sigma 2,
  // below 2 sigma: excluded).
  const std::vector<IntensityTerm> t = {{100, 5, 90}, {-1, 1, 20}, {49, 7, 16}, {1, 2, 4}};
  IntensityWeighting w;
  w.RMub = 2.0f;
  const IntensityAgreement a = intensity_agreement(t, w, 0.0f, 0.0f, 1);
  ASSERT_EQ(a.groups.size(), 3u);
  EXPECT_FALSE(a.groups[2].observed);
  EXPECT_FLOAT_EQ(a.groups[2].variance, 1e20f);
  EXPECT_EQ(a.observations, 2);
  // delta: 10 and 13; deltaF: 10 - sqrt(90) and 7 - 6.
  const double dF = (10.0 - std::sqrt(90.0)) + 1.0;
  const double chi = 100.0 / 25.0 + 169.0 / 49.0, obs = 10000.0 / 25.0 + 2401.0 / 49.0;
  EXPECT_NEAR(a.RF2, 100.0 * 23.0 / 149.0, 1e-4);
  EXPECT_NEAR(a.RF, 100.0 * dF / 17.0, 1e-4);
  EXPECT_NEAR(a.RF2w, 100.0 * std::sqrt(chi / obs), 1e-4);
  EXPECT_NEAR(a.Chi2, chi / 1.0, 1e-5);
  // The sums of the file are the denominators when given.
  const IntensityAgreement b = intensity_agreement(t, w, 200.0f, 20.0f, 0);
  EXPECT_NEAR(b.RF2, 100.0 * 23.0 / 200.0, 1e-4);
  EXPECT_NEAR(b.RF, 100.0 * dF / 20.0, 1e-4);
  EXPECT_NEAR(b.Chi2, chi / 2.0, 1e-5);
}

}  // namespace
}  // namespace kestovar
