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
  if (std::fabs(c) < 1.0e-7f) return 0.0f;
  return c / (2.0f * std::sqrt(cos2 * sin2));
}

AsymmetryFactor berar_correction(float delta, float H, const std::array<float, 4>& asy,
                                 float inv_tan_t, float inv_tan_2t) {
  AsymmetryFactor r;
  const float z = delta / H;
  const float e = std::exp(-z * z);
  const float Fa = 2.0f * z * e, Fb = (4.0f * z * z - 3.0f) * Fa;
  const float S =
      (asy[0] * Fa + asy[1] * Fb) * inv_tan_t + (asy[2] * Fa + asy[3] * Fb) * inv_tan_2t;
  r.A = 1.0f - S;
  if (!(r.A > 0.0f)) {
    r.A = 1.0e-4f;
    return r;
  }
  const float dFa = 2.0f * e * (1.0f - 2.0f * z * z);
  const float dFb = 8.0f * z * Fa + (4.0f * z * z - 3.0f) * dFa;
  const float dS = (asy[0] * dFa + asy[1] * dFb) * inv_tan_t +
                   (asy[2] * dFa + asy[3] * dFb) * inv_tan_2t;  // dS/dz
  r.dpos = dS / (r.A * H);
  r.dH = z * dS / r.A;
  r.dasy = {-Fa * inv_tan_t / r.A, -Fb * inv_tan_t / r.A, -Fa * inv_tan_2t / r.A,
            -Fb * inv_tan_2t / r.A};
  return r;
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
  v.omega = sum / (90.0f * H);
  if (sum == 0.0f) return v;
  v.der = slope / sum;
  v.dpos = dpos / (H * sum);
  v.dH = dH / sum - 1.0f;
  v.dshape = deta / sum;
  v.dasy = ds / (H * sum) * inv_tan_2t;
  return v;
}

}  // namespace kestovar
