// The pseudo-Voigt convoluted with the axial-divergence weight function of Finger, Cox &
// Jephcoat (J. Appl. Cryst. 27 (1994) 892), after Howard (J. Appl. Cryst. 15 (1982) 615),
// integrated by Gauss-Legendre quadrature over the divergence angle. The weights of the
// quadrature depend on the reflection only (position, S_L, D_L): axial_weights prepares them
// once per reflection and axial_pv_sum evaluates the profile at a point.
#pragma once

#include <array>

#include "profile/profile_functions.h"

namespace kestovar {

// Gauss-Legendre orders of the convolution, from the coarsest.
inline constexpr std::array<int, 14> AXIAL_ORDERS = {6,   10,  20,  40,  60,  80,  100,
                                                     150, 200, 300, 400, 600, 800, 1000};
inline constexpr int AXIAL_MAX_NODES = 500;  // positive nodes of the largest order

// The positive nodes and their weights of the Gauss-Legendre rule of `order` on [-1, 1]
// (computed once by Newton iteration on the Legendre polynomial, double precision).
struct GaussLegendreRule {
  const double* x = nullptr;
  const double* w = nullptr;
  int n = 0;  // order / 2
};
GaussLegendreRule gauss_legendre(int order);

// The quadrature of one reflection. Angles in degrees of 2theta.
struct AxialWeights {
  bool plain = true;  // no convolution (S_L = D_L = 0, or outside the asymmetry range)
  float T = 0;        // Bragg position
  double two_phi_min = 0, two_phi_infl = 0;
  int order = 0, n = 0;
  // Per node: T - angle, weight times W, and the derivatives of both.
  std::array<double, AXIAL_MAX_NODES> offset{}, wW{}, wW_T{}, wW_S{}, wW_D{}, phi_T{}, phi_SD{};
  double N = 0, N_T = 0, N_S = 0, N_D = 0;  // sum of wW and its derivatives
};

// Prepares the quadrature for Bragg position T (degrees), S_L and D_L; `axial` false (the
// reflection lies above the asymmetry limit) or S_L = D_L = 0 give the plain function.
// The order is the first of AXIAL_ORDERS not below 400 |T - 2phi_min|.
void axial_weights(float T, float SL, float DL, bool axial, AxialWeights& w);

// The profile at Delta = x - T for width H and mixing eta, with d(ln Omega)/dT (x fixed) in
// dpos, H d(ln Omega)/dH, d(ln Omega)/d(eta), d(ln Omega)/dS_L and d(ln Omega)/dD_L.
ProfileValue axial_pv_sum(const AxialWeights& w, float delta, float H, float eta);

// Both steps at once.
ProfileValue fcj_profile(float delta, float T, float H, float eta, float SL, float DL, bool axial);

}  // namespace kestovar
