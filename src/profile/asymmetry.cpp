/*
 * Out-of-line helpers for the peak asymmetry corrections: the Berar functions at z, 1/tan(2theta)
 * from the squared sine and cosine of theta, and the five-point Boole integration of the
 * pseudo-Voigt together with its logarithmic derivatives.
 */
#include "profile/asymmetry.h"

#include <cmath>

namespace kestovar {

BerarFunctions berar_functions(float z) {
  BerarFunctions f;
  f.Fa = 2.0f * z * std::exp(-z * z);
  f.Fb = (4.0f * z * z - 3.0f) * f.Fa;
  return f;
}

float inverse_tan_2theta(float sin2, float cos2) {
  const float c = cos2 - sin2;  // cos(2theta)
  // Near 2theta = 90 degrees the cosine of 2theta vanishes, and 0 is returned; the denominator 2
  // sin cos of theta equals sin 2theta.
  if (std::fabs(c) < 1.0e-7f) return 0.0f;
  return c / (2.0f * std::sqrt(cos2 * sin2));
}

ProfileValue multi_term_profile(float delta, float H, float eta, float asy1, float inv_tan_2t) {
  static constexpr float kWeight[5] = {7.0f, 32.0f, 12.0f, 32.0f, 7.0f};
  static constexpr float kFraction[5] = {0.0f, 0.0625f, 0.25f, 0.5625f, 1.0f};
  const float s = asy1 * inv_tan_2t;
  float sum = 0, slope = 0, dpos = 0, dH = 0, deta = 0, ds = 0;
  for (int n = 0; n < 5; ++n) {
    const float u = (delta + s * kFraction[n]) / H;
    const float X = u * u;
    const float pv = pv_value(eta, X), ps = pv_slope(eta, X);
    sum += kWeight[n] * pv;
    slope += kWeight[n] * ps;
    dpos += kWeight[n] * ps * 2.0f * u;
    dH += kWeight[n] * ps * 2.0f * X;
    deta += kWeight[n] * pv_eta_slope(X);
    ds -= kWeight[n] * ps * 2.0f * u * kFraction[n];
  }
  ProfileValue v;
  // Dividing by 90, the sum of the weights 7 + 32 + 12 + 32 + 7, averages the five terms; if every
  // term equals p, omega is p/H.
  v.omega = sum / (90.0f * H);
  // A zero sum returns omega 0 with every derivative left at its default, which keeps the
  // divisions below away from zero.
  if (sum == 0.0f) return v;
  v.der = slope / sum;
  v.dpos = dpos / (H * sum);
  v.dH = dH / sum - 1.0f;
  v.dshape = deta / sum;
  v.dasy = ds / (H * sum) * inv_tan_2t;
  return v;
}

}  // namespace kestovar
