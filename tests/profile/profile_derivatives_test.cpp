// Every analytic derivative of the peak functions against central differences: one table
// over functions, their parameters and points at the centre, on the flanks and in the tail.
#include <gtest/gtest.h>

#include <cstdio>

#include "finite_difference.h"
#include "profile/asymmetry.h"
#include "profile/axial_divergence.h"
#include "profile/profile_functions.h"
#include "profile/tof_profile.h"

namespace kestovar {
namespace {

using test::FdCase;
using test::Params;

float f(double x) {
  return static_cast<float>(x);
}

// A function of (Delta, H, further parameters) returning a ProfileValue, with the mapping
// of its fields onto d(ln Omega)/dp.
struct Family {
  std::string name;
  std::vector<std::string> names;
  Params p;  // with Delta first (replaced by each point) and H second
  std::function<ProfileValue(const Params&)> eval;
  std::function<Params(const ProfileValue&, const Params&)> dlog;
  double rtol = 2e-3;
  // The two sides of the split function meet at the centre with different curvatures; a
  // difference quotient there straddles them.
  bool two_sided = false;
};

Params width_and_position(const ProfileValue& v, const Params& p) {
  return {-v.dpos, v.dH / p[1]};
}

std::vector<Family> families() {
  std::vector<Family> fam;
  auto simple = [&](std::string name, ProfileValue (*fn)(float, float)) {
    fam.push_back({name,
                   {"Delta", "H"},
                   {0, 0.12},
                   [fn](const Params& p) { return fn(f(p[0]), f(p[1])); },
                   width_and_position});
  };
  simple("Gaussian", gaussian_profile);
  simple("Lorentzian", lorentzian_profile);
  simple("modified Lorentzian", mod_lorentzian_profile);
  simple("intermediate Lorentzian", inter_lorentzian_profile);

  fam.push_back({"pseudo-Voigt",
                 {"Delta", "H", "eta"},
                 {0, 0.12, 0.4},
                 [](const Params& p) { return pseudo_voigt_profile(f(p[0]), f(p[1]), f(p[2])); },
                 [](const ProfileValue& v, const Params& p) {
                   return Params{-v.dpos, v.dH / p[1], v.dshape};
                 }});

  // The exponent derivative uses the interpolated table of d(ln C)/dm; its agreement with
  // the interpolated C is that of the 0.02 grid.
  for (double m : {1.5, 3.3}) {
    fam.push_back({"Pearson VII m=" + std::to_string(m),
                   {"Delta", "H", "m"},
                   {0, 0.12, m},
                   [](const Params& p) {
                     return pearson7_profile(f(p[0]), f(p[1]), pearson7_constants(f(p[2])));
                   },
                   [](const ProfileValue& v, const Params& p) {
                     return Params{-v.dpos, v.dH / p[1], v.dshape};
                   },
                   1e-2});
  }

  // TCH: the pseudo-Voigt through H(HG, HL) and eta(q), the chain of the reflection stage.
  fam.push_back({"TCH",
                 {"Delta", "HG", "HL"},
                 {0, 0.1, 0.06},
                 [](const Params& p) {
                   const TchMix m = tch_mix(f(p[1]), f(p[2]));
                   return pseudo_voigt_profile(f(p[0]), m.H, m.eta);
                 },
                 [](const ProfileValue& v, const Params& p) {
                   const TchMix m = tch_mix(f(p[1]), f(p[2]));
                   const double dq_dHG = -m.q / m.H * m.dH_dHG;
                   const double dq_dHL = (1.0 - m.q * m.dH_dHL) / m.H;
                   return Params{-v.dpos, v.dH / m.H * m.dH_dHG + v.dshape * m.deta_dq * dq_dHG,
                                 v.dH / m.H * m.dH_dHL + v.dshape * m.deta_dq * dq_dHL};
                 }});

  fam.push_back({"tripled pseudo-Voigt",
                 {"Delta", "H", "eta", "w1", "w2", "d"},
                 {0, 0.12, 0.3, 0.1, 0.15, 0.2},
                 [](const Params& p) {
                   return tripled_pv_profile(f(p[0]), f(p[1]), f(p[2]), f(p[3]), f(p[4]), f(p[5]));
                 },
                 [](const ProfileValue& v, const Params& p) {
                   return Params{-v.dpos, v.dH / p[1], v.dshape, v.dw1, v.dw2, v.dside};
                 }});

  fam.push_back({"split pseudo-Voigt",
                 {"Delta", "H", "eta", "HR", "etaR"},
                 {0, 0.12, 0.3, 0.2, 0.6},
                 [](const Params& p) {
                   return split_pv_profile(f(p[0]), f(p[1]), f(p[2]), f(p[3]), f(p[4]));
                 },
                 [](const ProfileValue& v, const Params& p) {
                   return Params{-v.dpos, v.dH / p[1], v.dshape, v.dHR / p[3], v.dshapeR};
                 },
                 2e-3,
                 true});

  const float inv_tan_2t = inverse_tan_2theta(0.0301537f, 0.9698463f);  // 2theta 20 degrees
  fam.push_back({"five-term asymmetry",
                 {"Delta", "H", "eta", "Asy1"},
                 {0, 0.12, 0.4, 0.02},
                 [inv_tan_2t](const Params& p) {
                   return multi_term_profile(f(p[0]), f(p[1]), f(p[2]), f(p[3]), inv_tan_2t);
                 },
                 [](const ProfileValue& v, const Params& p) {
                   return Params{-v.dpos, v.dH / p[1], v.dshape, v.dasy};
                 }});

  // The Berar-Baldinozzi factor A as a function of its own.
  fam.push_back({"Berar-Baldinozzi factor",
                 {"Delta", "H", "Asy1", "Asy2", "Asy3", "Asy4"},
                 {0, 0.12, 0.05, -0.02, 0.03, 0.01},
                 [](const Params& p) {
                   const AsymmetryFactor a =
                       berar_correction(f(p[0]), f(p[1]), {f(p[2]), f(p[3]), f(p[4]), f(p[5])},
                                        1.0f / std::tan(0.0872665f), 2.7474774f);
                   ProfileValue v;
                   v.omega = a.A;
                   v.dpos = a.dpos;
                   v.dH = a.dH;
                   v.dw1 = a.dasy[0];
                   v.dw2 = a.dasy[1];
                   v.dside = a.dasy[2];
                   v.dasy = a.dasy[3];
                   return v;
                 },
                 [](const ProfileValue& v, const Params& p) {
                   return Params{-v.dpos, v.dH / p[1], v.dw1, v.dw2, v.dside, v.dasy};
                 }});
  return fam;
}

TEST(ProfileDerivatives, AgainstCentralDifferences) {
  for (const Family& fam : families()) {
    const double H = fam.p[1];
    for (double at : {0.0, 0.3, -0.7, 1.5, -2.5, 4.0}) {
      if (fam.two_sided && at == 0.0) at = -0.05;
      FdCase c;
      c.name = fam.name + " at Delta/H = " + std::to_string(at);
      c.names = fam.names;
      c.p = fam.p;
      c.p[0] = at * H;
      for (double x : c.p) c.step.push_back(std::max(1e-2 * std::fabs(x), 1e-3));
      c.step[0] = 1e-2 * H;
      c.value = [&fam](const Params& p) { return static_cast<double>(fam.eval(p).omega); };
      c.derivative = [&fam](const Params& p) { return fam.dlog(fam.eval(p), p); };
      c.rtol = fam.rtol;
      test::check_derivatives(c);
    }
  }
}

// The axial-divergence convolution: derivatives with respect to the position, the width,
// eta, S_L and D_L, at low angle and above 90 degrees.
TEST(ProfileDerivatives, AxialDivergenceAgainstCentralDifferences) {
  struct Setting {
    double T, SL, DL, H;
  };
  for (const Setting& s : {Setting{10.0, 0.03, 0.02, 0.08}, Setting{31.0, 0.05, 0.01, 0.1},
                           Setting{150.0, 0.04, 0.03, 0.2}}) {
    for (double off : {-0.6, -0.25, -0.08, 0.0, 0.07, 0.3}) {
      const double x = s.T + off * (s.T > 90 ? -1.0 : 1.0);
      FdCase c;
      c.name = "axial divergence T=" + std::to_string(s.T) + " x-T=" + std::to_string(x - s.T);
      c.names = {"T", "H", "eta", "S_L", "D_L"};
      c.p = {s.T, s.H, 0.35, s.SL, s.DL};
      c.step = {5e-4, 5e-4, 1e-2, 2e-4, 2e-4};
      c.value = [x](const Params& p) {
        return static_cast<double>(
            fcj_profile(f(x - p[0]), f(p[0]), f(p[1]), f(p[2]), f(p[3]), f(p[4]), true).omega);
      };
      c.derivative = [x](const Params& p) {
        const ProfileValue v =
            fcj_profile(f(x - p[0]), f(p[0]), f(p[1]), f(p[2]), f(p[3]), f(p[4]), true);
        return Params{v.dpos, v.dH / p[1], v.dshape, v.dSL, v.dDL};
      };
      test::check_derivatives(c);
    }
  }
}

// The time-of-flight function: derivatives of Omega itself.
TEST(ProfileDerivatives, TimeOfFlightAgainstCentralDifferences) {
  struct Setting {
    double alpha, beta, s2, gamma, eta;
  };
  for (const Setting& s : {Setting{0.3, 0.05, 40.0, 3.0, 0.3}, Setting{0.08, 0.03, 9.0, 0.5, 0.7},
                           Setting{2.0, 0.4, 100.0, 1.0, 0.1}}) {
    for (double delta : {-25.0, -6.0, -1.0, 0.0, 2.5, 12.0, 40.0}) {
      FdCase c;
      c.name =
          "time of flight alpha=" + std::to_string(s.alpha) + " Delta=" + std::to_string(delta);
      c.names = {"Delta", "alpha", "beta", "s2", "gamma", "eta"};
      c.p = {delta, s.alpha, s.beta, s.s2, s.gamma, s.eta};
      c.step = {2e-2, 1e-3 * s.alpha, 1e-3 * s.beta, 1e-2 * s.s2, 1e-2 * s.gamma, 1e-2};
      c.logarithmic = false;
      auto args = [](const Params& p) {
        TofArgs a;
        a.delta = f(p[0]);
        a.alpha = f(p[1]);
        a.beta = f(p[2]);
        a.s2 = f(p[3]);
        a.gamma = f(p[4]);
        a.eta = f(p[5]);
        return a;
      };
      c.value = [args](const Params& p) {
        return static_cast<double>(tof_profile(args(p), false).omega);
      };
      c.derivative = [args](const Params& p) {
        const TofValue v = tof_profile(args(p), true);
        return Params{v.d_delta, v.d_alpha, v.d_beta, v.d_s2, v.d_gamma, v.d_eta};
      };
      test::check_derivatives(c);
    }
  }
}

// The mixing of the time-of-flight widths, with its total derivatives.
TEST(ProfileDerivatives, TimeOfFlightMixingAgainstCentralDifferences) {
  for (double s2 : {4.0, 40.0})
    for (double gamma : {0.5, 6.0}) {
      FdCase c;
      c.name = "time-of-flight TCH";
      c.names = {"s2", "gamma"};
      c.p = {s2, gamma};
      c.step = {1e-3 * s2, 1e-3 * gamma};
      c.logarithmic = false;
      c.value = [](const Params& p) {
        return static_cast<double>(tof_tch_mix(f(p[0]), f(p[1])).eta);
      };
      c.derivative = [](const Params& p) {
        const TofMix m = tof_tch_mix(f(p[0]), f(p[1]));
        return Params{m.deta_ds2, m.deta_dgamma};
      };
      test::check_derivatives(c);
    }
}

// Prints the largest discrepancy seen, for the record of a run (only in runs that checked a
// derivative: the test program holds the tests of every folder).
class DiscrepancyReport : public ::testing::Environment {
 public:
  void TearDown() override {
    if (test::largest_fd_error() > 0.0)
      std::printf("largest relative finite-difference discrepancy: %.2e\n",
                  test::largest_fd_error());
  }
};
[[maybe_unused]] const ::testing::Environment* const kReport =
    ::testing::AddGlobalTestEnvironment(new DiscrepancyReport);

}  // namespace
}  // namespace kestovar
