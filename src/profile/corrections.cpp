/*
 * Computes the multiplicative intensity correction of a reflection, CorrK = exp(-2 Bov s^2) x
 * preferred orientation x (two-theta: surface roughness times the wavelength ratio; time of
 * flight: absorption times extinction). Each derivative is logarithmic, d ln(factor)/d parameter,
 * for refinement. correction_settings gathers the run-wide values once, check_orientation_model
 * validates Nor, and intensity_corrections then runs per reflection.
 */
#include "profile/corrections.h"

#include <cmath>

#include "base/messages.h"
#include "base/numeric.h"
#include "model/run_settings.h"
#include "profile/broadening.h"

namespace kestovar {

CorrectionSettings correction_settings(const RunSettings& s) {
  CorrectionSettings c;
  c.Uni = s.Uni;
  c.Nor = s.Nor;
  // Roughness is applied only when More is set, Ilo is 0 or 3, and the job is X-ray.
  c.roughness = s.More != 0 && (s.Ilo == 0 || s.Ilo == 3) && is_xray_job(s.Job);
  c.P0 = s.Global[global_slot::P0].value;
  c.Cp = s.Global[global_slot::CP].value;
  c.Tau = s.Global[global_slot::TAU].value;
  c.Iabscor = s.Iabscor;
  // Half of the LAMBDA slot is used as sin(theta) of the bank in the time-of-flight absorption and
  // extinction.
  c.sin_bank = 0.5f * s.Global[global_slot::LAMBDA].value;
  c.sin2_bank = c.sin_bank * c.sin_bank;
  c.Dtt1 = s.Global[global_slot::SHIFT1].value;
  c.Ratio = s.Ratio;
  return c;
}

void check_orientation_model(Report& report, int Nor) {
  if (Nor == 2) stop_box(report, " P.Orient. Model not available ");
  // Nor 2 stops with its own message, and any value other than 0 or 1 stops as illegal.
  if (Nor != 0 && Nor != 1) stop_box(report, " Illegal value of NORI  ");
}

OrientationFactor preferred_orientation(const PhaseProfile& p, int Nor, float h, float k, float l) {
  OrientationFactor o;
  if (!p.PrefActive) return o;
  const float c2 = cos2_to_axis(p.metric, h, k, l, p.PrefAxis);
  const float G1 = p.Pref1, G2 = p.Pref2;
  if (Nor == 1) {
    // March-Dollase (Dollase, J. Appl. Cryst. 19 (1986) 267).
    const float s2 = std::fabs(1.0f - c2);
    // P = G2 + (1-G2) q^-1.5 with q = G1^2 cos^2 + sin^2/G1; for example G1 = 1 gives q = 1 and P
    // = 1 for any G2. fabs guards against c2 slightly above 1 from rounding.
    const float q = G1 * G1 * c2 + s2 / G1;
    const float q15 = 1.0f / (q * std::sqrt(q));
    o.P = G2 + (1.0f - G2) * q15;
    o.dPref1 = -(1.0f - G2) * 1.5f * q15 / q * (2.0f * G1 * c2 - s2 / (G1 * G1));
    o.dPref2 = 1.0f - q15;
  } else if (Nor == 0) {
    // Exponential in the squared angle to the orientation vector.
    float alpha2 = 2.4674013f;
    // This value is used when c2 = 0, where the tangent below would divide by zero; otherwise
    // alpha is the angle to the axis in radians.
    if (c2 != 0.0f) {
      const float alpha = std::atan(std::sqrt(std::fabs((1.0f - c2) / c2)));
      alpha2 = alpha * alpha;
    }
    const float e = std::exp(G1 * alpha2);
    o.P = G2 + (1.0f - G2) * e;
    o.dPref1 = (1.0f - G2) * alpha2 * e;
    o.dPref2 = 1.0f - e;
  }
  return o;
}

Corrections intensity_corrections(const PhaseProfile& p, const CorrectionSettings& s,
                                  const CorrectionInput& r) {
  Corrections c;
  // s2 = Q/4 = (sin(theta)/lambda)^2, and dBov is d ln(tb)/dBov.
  const float s2 = 0.25f * r.Q;
  const float tb = std::exp(-2.0f * p.Bov * s2);
  c.dBov = -2.0f * s2;

  const OrientationFactor o = preferred_orientation(p, s.Nor, r.h, r.k, r.l);
  c.P = o.P;
  // The orientation derivatives become logarithmic only when P is non-zero.
  if (o.P != 0.0f) {
    c.dPref1 = o.dPref1 / o.P;
    c.dPref2 = o.dPref2 / o.P;
  }

  float other = 1.0f;
  if (s.Uni == 0) {
    if (s.roughness && r.sin2 > 0.0f) {
      // Surface roughness (Pitschke, Hermann & Mattern, Powder Diffr. 8 (1993) 74).
      const float v = 1.0f / std::sqrt(r.sin2);
      const float t = s.Tau * v;
      c.R = 1.0f - s.P0 - s.Cp * (1.0f - t) * t;
      if (c.R != 0.0f) {
        c.dP0 = -1.0f / c.R;
        c.dCp = -(1.0f - t) * t / c.R;
        c.dTau = -s.Cp * v * (1.0f - 2.0f * t) / c.R;
      }
    }
    other = c.R * (r.wave == 2 ? s.Ratio : 1.0f);
  } else if (s.Uni == 1) {
    // Tk/Dtt1 is d, so lambda = 2 d sin(theta); a zero Dtt1 gives lambda 0.
    const float lambda = s.Dtt1 != 0.0f ? 2.0f * s.sin_bank * r.Tk / s.Dtt1 : 0.0f;
    switch (s.Iabscor) {
      case 1: {
        const float a = p.SHP1 * lambda + p.SHP2;
        float dA = 0.0f;
        // For small a, the series 1 - a + 2a^2/3 replaces (1 - e^-2a)/(2a) to avoid 0/0. For
        // example a = 0.5 gives A = (1 - 0.3679)/1 = 0.6321.
        if (a > 0.001f) {
          const float e = std::exp(-2.0f * a);
          c.A = (1.0f - e) / (2.0f * a);
          dA = (2.0f * a * e - (1.0f - e)) / (2.0f * a * a);
        } else {
          c.A = 1.0f - (1.0f - 2.0f * a / 3.0f) * a;
          dA = -1.0f + 4.0f * a / 3.0f;
        }
        c.dAbs1 = dA * lambda / c.A;
        c.dAbs2 = dA / c.A;
        break;
      }
      case 2: {
        const float x = p.SHP1 * lambda;
        const float b1 = 1.71133f - 0.0368f * s.sin2_bank, b2 = 0.0927f + 0.375f * s.sin2_bank;
        c.A = std::exp(-b1 * x + b2 * x * x);
        c.dAbs1 = lambda * (-b1 + 2.0f * b2 * x);
        break;
      }
      case 3:
        c.A = std::exp(-p.SHP1 * lambda);
        c.dAbs1 = -lambda;
        break;
      default:
        break;
    }
    // Extinction (Sabine, Von Dreele & Jorgensen, Acta Cryst. A44 (1988) 374). A zero
    // parameter leaves E = 1 but keeps its derivative, so that it can be refined from 0.
    const float x0 = p.Shape1;
    // A negative Shape1 or a zero cell volume skips extinction, so E keeps its default value.
    if (x0 >= 0.0f && p.CellVolume > 0.0f) {
      const float scale =
          (lambda / p.CellVolume) * (lambda / p.CellVolume) * static_cast<float>(p.IntensityFactor);
      const float dx_dF = x0 * scale;
      const float dx_dx0 = scale * r.FsqRaw;
      // x = x0 scale FsqRaw is linear in x0 and in FsqRaw, which gives the two partial derivatives
      // computed above.
      const float x = x0 * dx_dx0;
      const float el = 1.0f / std::sqrt(1.0f + x);
      const float del = -0.5f * el / (1.0f + x);
      float eb = 0.0f, deb = 0.0f;
      if (x < 1.0f) {
        eb = 1.0f - x / 2.0f + x * x / 4.0f - 5.0f * x * x * x / 48.0f;
        deb = -0.5f + x / 2.0f - 15.0f * x * x / 48.0f;
      } else {
        const float f = std::sqrt(2.0f / (PI * x));
        const float xi = 1.0f / x;
        const float g = 1.0f - xi / 8.0f - 3.0f * xi * xi / 128.0f - 15.0f * xi * xi * xi / 1024.0f;
        const float dg =
            xi * xi / 8.0f + 6.0f * xi * xi * xi / 128.0f + 45.0f * xi * xi * xi * xi / 1024.0f;
        eb = f * g;
        deb = -0.5f * f * xi * g + f * dg;
      }
      // E blends the Bragg term and the Laue term as Eb (1 - sin^2) + El sin^2. At x = 0 both
      // terms are 1, so E = 1.
      c.E = eb + (el - eb) * s.sin2_bank;
      const float dE = deb + (del - deb) * s.sin2_bank;
      if (c.E != 0.0f) {
        c.dExt = dE * dx_dx0 / c.E;
        c.dFsq = dE * dx_dF / c.E;
      }
    }
    other = c.A * c.E;
  }
  // For Uni values other than 0 and 1, other stays 1.
  c.CorrK = tb * c.P * other;
  return c;
}

}  // namespace kestovar
