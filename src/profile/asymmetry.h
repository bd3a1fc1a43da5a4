// Asymmetry of low-angle peaks chosen run-wide: the correction factor of Berar & Baldinozzi
// (J. Appl. Cryst. 26 (1993) 128), and the five-term integration of the pseudo-Voigt over a
// divergence-shifted position after Howard (J. Appl. Cryst. 15 (1982) 615).
#pragma once

#include <array>
#include <cmath>

#include "profile/profile_functions.h"

namespace kestovar {

// Fa = 2 z exp(-z^2) and Fb = (4 z^2 - 3) Fa.
struct BerarFunctions {
  float Fa = 0, Fb = 0;
};
BerarFunctions berar_functions(float z);

// 1/tan(2theta) from sin^2 and cos^2 of theta; 0 at 2theta = 90 degrees.
float inverse_tan_2theta(float sin2, float cos2);

// The factor A = 1 - S that multiplies the profile, S = (Asy1 Fa + Asy2 Fb)/tan(theta) +
// (Asy3 Fa + Asy4 Fb)/tan(2theta) at z = Delta/H; A is 1e-4 (and its derivatives 0) when not
// positive. Derivatives of ln A: with respect to the peak position, H times that to the
// width, and with respect to Asy1..Asy4. Beyond |z| = sqrt(30) S is below 1e-11 and A is 1.
struct AsymmetryFactor {
  float A = 1.0f;
  float dpos = 0, dH = 0;
  std::array<float, 4> dasy{};
  float s1 = 0, s2 = 0;  // the sums Asy1 Fa + Asy2 Fb and Asy3 Fa + Asy4 Fb
};
// (Inline: the point stage calls it for every point of every peak below the limit.)
inline AsymmetryFactor berar_correction(float delta, float H, const std::array<float, 4>& asy,
                                        float inv_tan_t, float inv_tan_2t) {
  AsymmetryFactor r;
  const float z = delta / H;
  if (z * z > 30.0f) return r;
  const float e = std::exp(-z * z);
  const float Fa = 2.0f * z * e, Fb = (4.0f * z * z - 3.0f) * Fa;
  r.s1 = asy[0] * Fa + asy[1] * Fb;
  r.s2 = asy[2] * Fa + asy[3] * Fb;
  const float S = r.s1 * inv_tan_t + r.s2 * inv_tan_2t;
  r.A = 1.0f - S;
  if (!(r.A > 0.0f)) {
    r.A = 1.0e-4f;
    return r;
  }
  const float dFa = 2.0f * e * (1.0f - 2.0f * z * z);
  const float dFb = 8.0f * z * Fa + (4.0f * z * z - 3.0f) * dFa;
  const float dS = (asy[0] * dFa + asy[1] * dFb) * inv_tan_t +
                   (asy[2] * dFa + asy[3] * dFb) * inv_tan_2t;  // dS/dz
  const float invA = 1.0f / r.A;
  r.dpos = dS * invA / H;
  r.dH = z * dS * invA;
  r.dasy = {-Fa * inv_tan_t * invA, -Fb * inv_tan_t * invA, -Fa * inv_tan_2t * invA,
            -Fb * inv_tan_2t * invA};
  return r;
}

// The pseudo-Voigt integrated by Boole's rule over the positions Delta + s u^2, u = 0, 1/4,
// 1/2, 3/4, 1, with s = Asy1/tan(2theta). `dasy` is d(ln Omega)/d(Asy1); `der` the weighted
// slope of the five terms.
ProfileValue multi_term_profile(float delta, float H, float eta, float asy1, float inv_tan_2t);

}  // namespace kestovar
