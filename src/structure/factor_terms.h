// Terms shared by the structure-factor calculations of one reflection (internal).
#pragma once

#include <array>
#include <cmath>

#include "base/numeric.h"
#include "structure/structure_factor.h"

namespace kestovar::factor_terms {

// h' = h R and h . t of every operator, once per reflection.
struct OperatorTerms {
  std::array<std::array<float, 3>, NEQV + 1> hp{};
  std::array<float, NEQV + 1> ht{};
};

inline void operator_terms(const PhaseModel& ph, const Vec3& h, OperatorTerms& o) {
  for (int j = 1; j <= ph.nop; ++j) {
    const OperatorModel& op = ph.op[static_cast<size_t>(j)];
    auto& hp = o.hp[static_cast<size_t>(j)];
    for (int m = 0; m < 3; ++m)
      hp[static_cast<size_t>(m)] = h[0] * op.R[static_cast<size_t>(m)] +
                                   h[1] * op.R[static_cast<size_t>(3 + m)] +
                                   h[2] * op.R[static_cast<size_t>(6 + m)];
    o.ht[static_cast<size_t>(j)] = h[0] * op.t[0] + h[1] * op.t[1] + h[2] * op.t[2];
  }
}

// The six products h'1^2, h'2^2, h'3^2, h'1 h'2, h'1 h'3, h'2 h'3.
inline std::array<float, 6> beta_products(const std::array<float, 3>& hp) {
  return {hp[0] * hp[0], hp[1] * hp[1], hp[2] * hp[2], hp[0] * hp[1], hp[0] * hp[2], hp[1] * hp[2]};
}

inline float aniso_exponent(const std::array<float, 6>& beta, const std::array<float, 6>& p) {
  return beta[0] * p[0] + beta[1] * p[1] + beta[2] * p[2] +
         2.0f * (beta[3] * p[3] + beta[4] * p[4] + beta[5] * p[5]);
}

// 2 pi u with u reduced to [0, 1) first, so that the argument of the cosine stays small.
inline float turn_angle(float u) {
  return TWO_PI * (u - std::floor(u));
}

// cos and sin of the phase angle 2 pi `turns` of an atom for one operator, times its anisotropic
// displacement factor; p receives the products of h' that the derivatives take (zero for an
// isotropic atom).
struct OperatorPhase {
  float c = 0, s = 0;
  std::array<float, 6> p{};
};
inline OperatorPhase operator_phase(const AtomModel& at, const std::array<float, 3>& hp,
                                    float turns) {
  OperatorPhase o;
  const float phi = turn_angle(turns);
  float T = 1.0f;
  if (at.aniso) {
    o.p = beta_products(hp);
    T = std::exp(-aniso_exponent(at.beta, o.p));
  }
  o.c = std::cos(phi) * T;
  o.s = std::sin(phi) * T;
  return o;
}

// Scattering factors of the species of a phase at one s^2, each computed once.
struct SpeciesCache {
  std::array<float, N_SPE + 1> f{}, fpp{};
  std::array<bool, N_SPE + 1> done{};
};

}  // namespace kestovar::factor_terms
