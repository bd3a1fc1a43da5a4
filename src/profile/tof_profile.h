// The time-of-flight peak: back-to-back exponentials (rise alpha, decay beta) convoluted with
// a pseudo-Voigt of Gaussian variance s2 and Lorentzian width gamma, after Von Dreele, Jorgensen
// & Windsor (J. Appl. Cryst. 15 (1982) 581) and its Lorentzian extension, with the complex
// exponential integral; and the TCH mixing of its two widths.
#pragma once

#include <complex>

namespace kestovar {

// Complementary error function, the Chebyshev fit of Press et al. (Numerical Recipes, erfcc)
// with its coefficients to seven figures (fractional error below 1e-6).
float erfc_approx(float x);

// exp(z) E1(z) for complex z: power series for |z| <= 1.5 (or Re z < 0 and |z| < 20),
// otherwise the continued fraction, to a relative 1e-14 (a depth of 120 at most); 1e300 at
// z = 0. Off the negative real axis it agrees with the series to 1e-10.
std::complex<double> exp_e1(std::complex<double> z);

struct TofArgs {
  float delta = 0;  // time of flight of the point minus the corrected position (microseconds)
  float alpha = 0, beta = 0;  // rise and decay
  float s2 = 0;               // Gaussian variance
  float gamma = 0;            // Lorentzian FWHM
  float eta = 0;              // Lorentzian fraction
};

// Omega and, when asked, its derivatives (not logarithmic) with respect to Delta and to the
// five parameters.
struct TofValue {
  float omega = 0;
  float d_delta = 0, d_alpha = 0, d_beta = 0, d_s2 = 0, d_gamma = 0, d_eta = 0;
};
TofValue tof_profile(const TofArgs& a, bool derivatives);

// The TCH mixing for the Gaussian variance s2 (HG = sqrt(8 ln 2 s2)) and the Lorentzian width
// gamma, with the total derivatives of eta.
struct TofMix {
  float HG = 0, H = 0, eta = 0;
  float deta_ds2 = 0, deta_dgamma = 0;
};
TofMix tof_tch_mix(float s2, float gamma);

}  // namespace kestovar
