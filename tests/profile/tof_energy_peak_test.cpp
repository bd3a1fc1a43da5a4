// Time-of-flight and energy-dispersive peaks: positions, widths, exponentials, the peak value
// and the intensity factors against the 30-digit values of fixtures/tof_energy_reference.py
// (which also checks its closed forms against numerical convolutions), and every derivative
// against central differences.
#include "profile/tof_energy_peak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "finite_difference.h"
#include "model/run_settings.h"
#include "profile/broadening.h"
#include "profile/intensity_factor.h"
#include "support/reference_table.h"

namespace kestovar {
namespace {

using test::FdCase;
using test::Params;

// Narrows a double to the single precision the peak functions take; every fixture value and every
// finite-difference parameter passes through it, so the tolerances below must allow for this
// rounding.
float f(double x) {
  return static_cast<float>(x);
}

using test::ReferenceLine;

// Returns the fixture lines carrying the given tag; each test reads the in and out arrays of a
// line by position, so the index layout is fixed per tag.
std::vector<ReferenceLine> reference(const std::string& tag) {
  return test::reference_lines("profile/fixtures/tof_energy_reference.txt", tag);
}

// Code 1 selects the time-of-flight formula and any other code the energy-dispersive one, the same
// convention as Uni in IntensityFactors.
DspacingPosition position_of(int uni, const DspacingInstrument& inst, float Q, float s) {
  return uni == 1 ? tof_position(inst, Q, s) : energy_position(inst, Q, s);
}

TEST(TofEnergyReference, Positions) {
  for (const ReferenceLine& r : reference("position")) {
    // The instrument is built from in[1], in[2], in[3] and in[6]; in[4] is the spacing d and in[5]
    // the shift, so the fourth instrument field sits last on the line.
    const DspacingInstrument inst{f(r.in[1]), f(r.in[2]), f(r.in[3]), f(r.in[6])};
    const double d = r.in[4];
    // Positions are asked for through Q = 1/d^2 rather than d: d = 1.234 gives Q = 0.656716, the Q
    // used in the derivative test below.
    const DspacingPosition p =
        position_of(static_cast<int>(r.in[0]), inst, f(1.0 / (d * d)), f(r.in[5]));
    ASSERT_TRUE(p.ok);
    // A relative bound of 3e-7, a few single-precision units, since float results are compared
    // with 30-digit references.
    EXPECT_NEAR(p.Tk, r.out[0], 3e-7 * r.out[0]) << r.in[0] << " d " << d;
    EXPECT_NEAR(p.P, r.out[1], 3e-7 * r.out[1]) << r.in[0] << " d " << d;
  }
}

TEST(TofEnergyReference, WidthsAndMixing) {
  for (const ReferenceLine& r : reference("widths")) {
    PhaseProfile p;
    p.U = f(r.in[0]);
    p.V = f(r.in[1]);
    p.W = f(r.in[2]);
    p.GauSiz = f(r.in[3]);
    p.Ur = f(r.in[5]);
    p.Vr = f(r.in[6]);
    p.Wr = f(r.in[7]);
    p.EtaR0 = f(r.in[8]);
    // The spacing d is in[10] and goes first, followed by in[4] and in[9], the order named d, E, F
    // in the width-slope test.
    const TofWidths w = tof_widths(p, f(r.in[10]), f(r.in[4]), f(r.in[9]));
    ASSERT_TRUE(w.ok_s2 && w.ok_gamma);
    EXPECT_NEAR(w.s2, r.out[0], 1e-5 * r.out[0]);
    // An absolute term is added so that a zero or tiny reference value does not leave a zero-width
    // bound.
    EXPECT_NEAR(w.gamma, r.out[1], 1e-5 * r.out[1] + 1e-6);
    EXPECT_NEAR(w.mix.H, r.out[2], 1e-5 * r.out[2]);
    EXPECT_NEAR(w.mix.eta, r.out[3], 2e-5 * r.out[3] + 1e-7);
  }
}

TEST(TofEnergyReference, Exponentials) {
  for (const ReferenceLine& r : reference("exponentials")) {
    const TofExponentials e =
        tof_exponentials(f(r.in[0]), f(r.in[1]), f(r.in[2]), f(r.in[3]), f(r.in[4]));
    EXPECT_NEAR(e.alpha, r.out[0], 1e-6 * r.out[0]);
    EXPECT_NEAR(e.beta, r.out[1], 1e-6 * r.out[1]);
  }
}

TEST(TofEnergyReference, PeakValue) {
  for (const ReferenceLine& r : reference("profile")) {
    TofPeak peak;
    peak.alpha = f(r.in[1]);
    peak.beta = f(r.in[2]);
    peak.s2 = f(r.in[3]);
    peak.gamma = f(r.in[4]);
    peak.eta = f(r.in[5]);
    // false asks for the value alone; the derivatives are checked in PeakAtAPoint.
    const TofPointValue v = tof_point(peak, f(r.in[0]), false);
    // The erfc of the profile is a Chebyshev fit (relative error near 1e-7 of erfc).
    EXPECT_NEAR(v.omega, r.out[0], 2e-5 * r.out[0]) << "Delta " << r.in[0];
  }
}

TEST(TofEnergyReference, IntensityFactors) {
  for (const ReferenceLine& r : reference("intensity")) {
    RunSettings s;
    s.Uni = static_cast<int>(r.in[0]);
    s.Global[global_slot::LAMBDA].value = f(r.in[1]);
    s.Global[global_slot::SHIFT1].value = f(r.in[2]);
    const double d = r.in[3];
    // T is derived from the spacing: with time of flight it is the shift times d, with energy the
    // shift divided by d.
    const float T = f(s.Uni == 1 ? r.in[2] * d : r.in[2] / d);
    EXPECT_NEAR(intensity_factor(s, 0.0f, 1.0f, T), r.out[0], 2e-6 * r.out[0]) << s.Uni;
  }
}

TEST(TofEnergyReference, ExponentialIntegral) {
  for (const ReferenceLine& r : reference("expe1")) {
    const std::complex<double> v = exp_e1({r.in[0], r.in[1]});
    // Both parts are judged against the modulus of the reference, so a part near zero is not held
    // to a bound relative to itself.
    const double size = std::hypot(r.out[0], r.out[1]);
    EXPECT_NEAR(v.real(), r.out[0], 1e-10 * size) << r.in[0] << " " << r.in[1];
    EXPECT_NEAR(v.imag(), r.out[1], 1e-10 * size) << r.in[0] << " " << r.in[1];
  }
}

// ---------------------------------------------------------------------------------------
// Derivatives.

TEST(TofEnergyDerivatives, Positions) {
  // Both instrument codes with a zero and a nonzero shift, so the shift's slope is checked both
  // with and without a contribution.
  for (int uni : {1, 2}) {
    for (double shift : {0.0, 3.0}) {
      const bool tof = uni == 1;
      FdCase c;
      c.name = (tof ? "time of flight, shift " : "energy, shift ") + std::to_string(shift);
      c.names = {"Dtt1", "Dtt2", "Zero", "Q", "shift", "DttInv"};
      // Q of d = 1.234 A; time of flight with a term in 1/d (energy has none).
      c.p = tof ? Params{22598.59, 0.6085, -51.9, 0.656716, shift, 43.7}
                : Params{71.13, 0.5, 0.05, 0.656716, 0.01 * shift, 0.0};
      // Steps are scaled to each parameter; the energy instrument's constants are smaller, so its
      // steps are too.
      c.step =
          tof ? Params{20.0, 2.0, 1.0, 1e-3, 1.0, 2.0} : Params{0.5, 0.5, 0.1, 1e-3, 0.05, 1.0};
      c.logarithmic = false;
      c.rtol = 1e-3;
      c.value = [uni](const Params& q) {
        return position_of(uni, {f(q[0]), f(q[1]), f(q[2]), f(q[5])}, f(q[3]), f(q[4])).P;
      };
      c.derivative = [uni](const Params& q) {
        const DspacingPosition p =
            position_of(uni, {f(q[0]), f(q[1]), f(q[2]), f(q[5])}, f(q[3]), f(q[4]));
        // Zero enters P additively, hence the constant slope 1; the slope in the shift is taken
        // from dP_dTk.
        return Params{p.dP_dDtt1, p.dP_dDtt2, 1.0, p.dP_dQ, p.dP_dTk, p.dP_dDttInv};
      };
      test::check_derivatives(c);
      // dTk/dQ on its own.
      c.names = {"Dtt1", "Dtt2", "Zero", "Q", "shift"};
      const DspacingPosition p0 =
          position_of(uni, {f(c.p[0]), f(c.p[1]), f(c.p[2])}, f(c.p[3]), f(c.p[4]));
      const float h = 1e-3f;
      // Tk is not among the values the case compares, so dTk/dQ gets its own central difference
      // with shift 0 and h = 1e-3 around Q = 0.656716.
      const double fd = (position_of(uni, {f(c.p[0]), f(c.p[1]), f(c.p[2])}, f(c.p[3]) + h, 0).Tk -
                         position_of(uni, {f(c.p[0]), f(c.p[1]), f(c.p[2])}, f(c.p[3]) - h, 0).Tk) /
                        (2.0 * h);
      EXPECT_NEAR(p0.dTk_dQ, fd, 2e-3 * std::fabs(fd)) << c.name;
    }
  }
}

TEST(TofEnergyDerivatives, ExponentialsAndWidthSlopes) {
  FdCase e;
  e.name = "exponentials";
  e.names = {"alpha1", "beta1", "d"};
  e.p = {0.114, 0.0696, 0.83};
  e.step = {1e-3, 1e-3, 1e-3};
  e.logarithmic = false;
  // One case is reused for alpha and beta; alpha has no slope in beta1 and beta none in alpha1,
  // hence the zeros.
  for (int which : {0, 1}) {
    e.name = which == 0 ? "alpha" : "beta";
    e.value = [which](const Params& q) {
      // The first and third arguments stay fixed at 0.01 and 0.019; only alpha1, beta1 and d vary.
      const TofExponentials x = tof_exponentials(0.01f, f(q[0]), 0.019f, f(q[1]), f(q[2]));
      return which == 0 ? x.alpha : x.beta;
    };
    e.derivative = [which](const Params& q) {
      const TofExponentials x = tof_exponentials(0.01f, f(q[0]), 0.019f, f(q[1]), f(q[2]));
      return which == 0 ? Params{x.dalpha_dalpha1, 0.0, x.dalpha_dd}
                        : Params{0.0, x.dbeta_dbeta1, x.dbeta_dd};
    };
    test::check_derivatives(e);
  }

  PhaseProfile p;
  p.U = 84.5f;
  p.V = -316.0f;
  p.W = 359.6f;
  p.GauSiz = 2.0f;
  p.Ur = 1.5f;
  p.Vr = 2.0f;
  p.Wr = 0.5f;
  p.EtaR0 = 0.7f;
  for (int which : {0, 1}) {
    FdCase w;
    w.name = which == 0 ? "s2" : "gamma";
    w.names = {"d", "E", "F"};
    w.p = {1.37, 6.0, 0.4};
    w.step = {1e-3, 0.1, 0.1};
    w.logarithmic = false;
    w.value = [p, which](const Params& q) {
      const TofWidths x = tof_widths(p, f(q[0]), f(q[1]), f(q[2]));
      return which == 0 ? x.s2 : x.gamma;
    };
    w.derivative = [p, which](const Params& q) {
      const TofWidthSlopes s = tof_width_slopes(p, f(q[0]), f(q[1]), f(q[2]));
      // The same slope field serves as ds2/dE and dgamma/dF; s2 has no slope in F and gamma none
      // in E, hence the zeros.
      return which == 0 ? Params{s.ds2_dd, s.d2, 0.0} : Params{s.dgamma_dd, 0.0, s.d2};
    };
    test::check_derivatives(w);
  }

  // Energy-dispersive widths through the reflection energy E0 (t = E0, sec = 1).
  PhaseProfile e2;
  // PROFILE_TCH makes peak_widths yield both HG^2 and HL, the two values checked here.
  e2.code = PROFILE_TCH;
  e2.U = 2e-5f;
  e2.V = 1e-3f;
  e2.W = 0.02f;
  e2.X = 0.002f;
  e2.Y = 0.05f;
  for (int which : {0, 1}) {
    FdCase w;
    w.name = which == 0 ? "energy HG^2" : "energy HL";
    w.names = {"E0"};
    w.p = {42.0};
    w.step = {0.05};
    w.logarithmic = false;
    w.value = [e2, which](const Params& q) {
      WidthInput in;
      // Only t is set, as the reflection energy E0; the slope function receives the same E0 with 0
      // and false for its other arguments.
      in.t = f(q[0]);
      const PeakWidths x = peak_widths(e2, in);
      return which == 0 ? x.HG2 : x.HL;
    };
    w.derivative = [e2, which](const Params& q) {
      const EnergyWidthSlopes s = energy_width_slopes(e2, f(q[0]), 0.0f, false);
      return Params{which == 0 ? s.dHG2_dE0 : s.dHL_dE0};
    };
    test::check_derivatives(w);
  }
}

// d(ln Omega) with respect to the position, the variance, the Lorentzian width (each with the
// TCH eta following) and the two exponentials, on the rise, the top and the decay.
TEST(TofEnergyDerivatives, PeakAtAPoint) {
  // Delta runs from far on the rising side through the top to far along the decay, once for a
  // narrow and once for a wide Lorentzian width.
  for (double delta : {-40.0, -8.0, 0.0, 12.0, 60.0, 180.0}) {
    for (double gamma : {0.3, 6.0}) {
      FdCase c;
      c.name = "time-of-flight peak, Delta " + std::to_string(delta) + ", gamma " +
               std::to_string(gamma);
      c.names = {"P", "s2", "gamma", "alpha", "beta"};
      c.p = {0.0, 130.0, gamma, 0.11, 0.03};
      c.step = {0.05, 0.5, 0.05, 2e-4, 1e-4};
      auto peak = [](const Params& q) {
        TofPeak k;
        k.P = f(q[0]);
        k.s2 = f(q[1]);
        k.gamma = f(q[2]);
        k.alpha = f(q[3]);
        k.beta = f(q[4]);
        // eta is recomputed from s2 and gamma in every evaluation, so the differences in s2 and
        // gamma include eta following them, as the analytic slopes through deta_ds2 and
        // deta_dgamma must.
        const TofMix m = tof_tch_mix(k.s2, k.gamma);
        k.eta = m.eta;
        k.deta_ds2 = m.deta_ds2;
        k.deta_dgamma = m.deta_dgamma;
        return k;
      };
      const float x = f(delta);
      // The point x is fixed and the peak moves by P, so Delta = x - P and the position slope
      // carries the sign of that subtraction.
      c.value = [peak, x](const Params& q) {
        const TofPeak k = peak(q);
        return tof_point(k, x - k.P, false).omega;
      };
      c.derivative = [peak, x](const Params& q) {
        const TofPeak k = peak(q);
        const TofPointValue v = tof_point(k, x - k.P, true);
        return Params{v.dpos, v.ds2, v.dgamma, v.dalpha, v.dbeta};
      };
      // Looser than the default because the profile's erfc is a fitted approximation whose error
      // enters the differences.
      c.rtol = 3e-3;
      test::check_derivatives(c);
    }
  }
}

TEST(TofEnergyPeak, NoPositionWithoutASpacing) {
  // A zero Q, or an energy instrument with all coefficients zero, must report no position rather
  // than return a value.
  EXPECT_FALSE(tof_position({5000.0f, 0.0f, 0.0f}, 0.0f, 0.0f).ok);
  EXPECT_FALSE(energy_position({0.0f, 0.0f, 0.0f}, 1.0f, 0.0f).ok);
  // Far beyond the peak the value underflows: no derivatives, no division by zero.
  TofPeak k;
  k.alpha = 0.1f;
  k.beta = 0.03f;
  k.s2 = 100.0f;
  // With s2 = 100, Delta = -5000 is far on the rising side where the value underflows; the slopes
  // must come back as exact zeros, with no division by the vanished value.
  const TofPointValue v = tof_point(k, -5000.0f, true);
  EXPECT_EQ(v.dpos, 0.0f);
  EXPECT_EQ(v.ds2, 0.0f);
  // Without a Lorentzian width the centre of the peak has finite slopes.
  const TofMix m = tof_tch_mix(k.s2, 0.0f);
  k.eta = m.eta;
  k.deta_ds2 = m.deta_ds2;
  k.deta_dgamma = m.deta_dgamma;
  const TofPointValue c = tof_point(k, 0.0f, true);
  for (float x : {c.omega, c.dpos, c.ds2, c.dgamma, c.dalpha, c.dbeta})
    EXPECT_TRUE(std::isfinite(x)) << x;
}

}  // namespace
}  // namespace kestovar
