// Observations of integrated intensities in the normal equations: peak clusters closed by their
// last line, the threshold of an observation, the weights, against sums worked by hand.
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
  EXPECT_FLOAT_EQ(intensity_variance(ml, 5.0f, -3.0f), 3.0f);
  EXPECT_FLOAT_EQ(intensity_variance(ml, 5.0f, 0.0f), 1e-10f);
}

}  // namespace
}  // namespace kestovar
