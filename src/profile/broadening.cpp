/*
 * Computes the broadening terms of one reflection and turns them into peak widths.
 * strain_broadening (scaled by strain_scale) gives the strain term E and its derivatives,
 * size_broadening the Lorentzian size term F, and peak_shift the hkl-dependent shift; each returns
 * a value type with the derivatives needed for refinement. The E and F terms feed WidthInput for
 * peak_widths, or tof_widths for time of flight, and peak_shape gives the mixing and side-peak
 * parameters. The stop functions report a non-positive width and end the run through stop_box.
 */
#include "profile/broadening.h"

#include <cmath>
#include <cstdlib>

#include "base/capacities.h"
#include "base/messages.h"
#include "base/numeric.h"
#include "base/report.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

float sq(float x) {
  return x * x;
}

bool odd(int n) {
  return (n % 2) != 0;
}

// E = K (S1 f)^2 with its derivative.
void single(StrainTerm& t, float K, float S1, float f) {
  // E = K S1^2 f^2, so dE/dS1 = 2 K S1 f^2; only dE[0] is written.
  t.E = K * sq(S1 * f);
  t.dE[0] = 2.0f * K * S1 * f * f;
}

// The generalised strain: E = K Var(Q)/Q^2 with Var(Q) from the spreads of the cell.
void generalised_strain(StrainTerm& t, const PhaseProfile& p, const BroadeningInput& r, float K) {
  std::array<float, 10> par = p.Strain;
  // Str 2 keeps only the first three spreads, so the beta spread and all correlation angles drop
  // out of the general branch.
  if (p.Str == 2)
    for (size_t i = 3; i < par.size(); ++i) par[i] = 0.0f;
  const CellSensitivity c = cell_sensitivity(p, r);
  const float kq = K / (r.Q * r.Q);
  // For Laue classes 6 to 12 only the a and c spreads are used, with one correlation angle whose
  // sine acts as the correlation coefficient. Its derivative carries DEG_TO_RAD because the angle
  // is refined in degrees.
  if (p.Laue >= 6 && p.Laue <= 12) {
    const float Sa = par[0], Sc = par[1], phi = par[2] * DEG_TO_RAD;
    const float sn = std::sin(phi), cs = std::cos(phi);
    const float var = sq(Sa * c.Qa) + sq(Sc * c.Qc) + 2.0f * Sa * Sc * c.Qa * c.Qc * sn;
    t.E = kq * var;
    t.dE[0] = kq * (2.0f * Sa * c.Qa * c.Qa + 2.0f * Sc * c.Qa * c.Qc * sn);
    t.dE[1] = kq * (2.0f * Sc * c.Qc * c.Qc + 2.0f * Sa * c.Qa * c.Qc * sn);
    t.dE[2] = kq * 2.0f * Sa * Sc * c.Qa * c.Qc * cs * DEG_TO_RAD;
    return;
  }
  // Spreads of a, b, c, beta and the correlation angles of the pairs.
  const float S[4] = {par[0], par[1], par[2], par[3]};
  const float Qs[4] = {c.Qa, c.Qb, c.Qc, c.Qbeta};
  // Pair n joins spreads i and j and uses correlation angle par[4 + n]; for example n = 2 joins a
  // with beta through par[6].
  static constexpr int kPair[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  float var = 0.0f;
  for (int i = 0; i < 4; ++i) {
    var += sq(S[i] * Qs[i]);
    // dE[i] is assigned here before the pair loop adds to it, so this loop must run first.
    t.dE[static_cast<size_t>(i)] = 2.0f * S[i] * Qs[i] * Qs[i];
  }
  for (int n = 0; n < 6; ++n) {
    const int i = kPair[n][0], j = kPair[n][1];
    const float phi = par[static_cast<size_t>(4 + n)] * DEG_TO_RAD;
    const float sn = std::sin(phi);
    const float qq = Qs[i] * Qs[j];
    var += 2.0f * S[i] * S[j] * qq * sn;
    t.dE[static_cast<size_t>(i)] += 2.0f * S[j] * qq * sn;
    t.dE[static_cast<size_t>(j)] += 2.0f * S[i] * qq * sn;
    t.dE[static_cast<size_t>(4 + n)] = 2.0f * S[i] * S[j] * qq * std::cos(phi) * DEG_TO_RAD;
  }
  t.E = kq * var;
  // The common factor K/Q^2 is applied once to all ten entries; entries that were never written
  // stay zero.
  for (float& d : t.dE) d *= kq;
}

}  // namespace

// Uni 1 is time of flight and Uni 2 is energy-dispersive; any other value gets the two-theta
// constant.
float strain_scale(int Uni, float Dtt1) {
  if (Uni == 1) return Dtt1 * Dtt1 * 1.0e-6f;
  if (Uni == 2) return 1.0e-6f * Dtt1;
  return 0.018203745f;
}

float cos2_to_axis(const ReciprocalMetric& m, float h, float k, float l,
                   const std::array<float, 3>& axis) {
  const float hh = m.dot(h, k, l, {h, k, l});
  const float aa = m.dot(axis[0], axis[1], axis[2], axis);
  // The negated tests also reject NaN. A zero result makes size and shift model 1 give 0, and
  // model -1 give 1.
  if (!(hh > 0.0f) || !(aa > 0.0f)) return 0.0f;
  const float c = m.dot(h, k, l, axis);
  return c * c / (hh * aa);
}

CellSensitivity cell_sensitivity(const PhaseProfile& p, const BroadeningInput& r) {
  CellSensitivity s;
  const float a = p.cell[0], b = p.cell[1], c = p.cell[2];
  const float h = r.h, k = r.k, l = r.l;
  if (p.Laue >= 6 && p.Laue <= 12) {
    // Hexagonal Q = 4(h^2+hk+k^2)/(3a^2) + l^2/c^2, differentiated in a and c; Qb and Qbeta stay
    // 0.
    s.Qa = -8.0f * (h * h + h * k + k * k) / (3.0f * a * a * a);
    s.Qc = -2.0f * l * l / (c * c * c);
    return s;
  }
  const float beta = p.cell[4] * DEG_TO_RAD;
  const float cb = std::cos(beta), sb = std::sin(beta);
  const float s2 = sb * sb;
  s.Qa = (2.0f * h * l * cb / (a * a * c) - 2.0f * h * h / (a * a * a)) / s2;
  s.Qb = -2.0f * k * k / (b * b * b);
  s.Qc = (2.0f * h * l * cb / (c * c * a) - 2.0f * l * l / (c * c * c)) / s2;
  // Q = (h^2/a^2 + l^2/c^2 - 2hl cos(beta)/(ac))/sin^2(beta) + k^2/b^2, differentiated with
  // respect to beta in degrees.
  const float Q = r.Q;
  // The bracket over sin^2(beta) is taken as r.Q - k^2/b^2, so r.Q must come from this same cell.
  // This gives 2hl/(ac sin(beta)) - 2(Q - k^2/b^2) cot(beta), scaled to degrees.
  s.Qbeta = 2.0f * DEG_TO_RAD * (h * l / (a * c * sb) - (Q - k * k / (b * b)) * cb / sb);
  return s;
}

StrainTerm strain_broadening(const PhaseProfile& p, const BroadeningInput& r, float K) {
  StrainTerm t;
  // Any non-zero Str selects the generalised strain and ignores StrainModel.
  if (p.Str != 0) {
    generalised_strain(t, p, r, K);
    return t;
  }
  const float h = r.h, k = r.k, l = r.l, Q = r.Q;
  const float a = p.cell[0], b = p.cell[1], c = p.cell[2];
  const float S1 = p.Strain[0], S2 = p.Strain[1], S3 = p.Strain[2];
  const float h2 = h * h, k2 = k * k, l2 = l * l;
  const float kq = K / (Q * Q);
  switch (p.StrainModel) {
    case 1:
      single(t, K, S1, 2.0f * std::fabs(h2 - k2) / (a * a * Q));
      break;
    case 2:
      single(t, K, S1, 2.0f * h2 / (a * a * Q));
      break;
    case 3: {
      // g is half of cell[5] in radians.
      const float g = 0.5f * p.cell[5] * DEG_TO_RAD;
      single(t, K, S1, sq((h + k) / (a * std::cos(g))) / (2.0f * Q));
      break;
    }
    case 4: {
      const float g = 0.5f * p.cell[5] * DEG_TO_RAD;
      const float A4 = sq(sq((h + k) / (a * std::cos(g))));
      const float B4 = sq(sq((h - k) / (b * std::sin(g))));
      t.E = kq * (S1 * S1 * A4 + S2 * S2 * B4) / 16.0f;
      t.dE[0] = kq * 2.0f * S1 * A4 / 16.0f;
      t.dE[1] = kq * 2.0f * S2 * B4 / 16.0f;
      break;
    }
    case 5: {
      const float u2 = sq(h / a), v2 = sq(k / b);
      const float f = 4.0f * kq;
      t.E = f * (S1 * S1 * u2 * u2 + S2 * S2 * v2 * v2 + 2.0f * S3 * S1 * S2 * u2 * v2);
      t.dE[0] = f * (2.0f * S1 * u2 * u2 + 2.0f * S3 * S2 * u2 * v2);
      t.dE[1] = f * (2.0f * S2 * v2 * v2 + 2.0f * S3 * S1 * u2 * v2);
      t.dE[2] = f * 2.0f * S1 * S2 * u2 * v2;
      break;
    }
    case 6: {
      const float u2 = sq(h / a), v2 = sq(k / b), w2 = sq(l / c);
      const float f = 4.0f * kq;
      t.E = f * (S1 * S1 * u2 * u2 + S2 * S2 * v2 * v2 + S3 * S3 * w2 * w2 -
                 2.0f * S1 * S2 * u2 * v2 + 2.0f * S1 * S3 * u2 * w2);
      t.dE[0] = f * (2.0f * S1 * u2 * u2 - 2.0f * S2 * u2 * v2 + 2.0f * S3 * u2 * w2);
      t.dE[1] = f * (2.0f * S2 * v2 * v2 - 2.0f * S1 * u2 * v2);
      t.dE[2] = f * (2.0f * S3 * w2 * w2 + 2.0f * S1 * u2 * w2);
      break;
    }
    case 7:
      single(t, K, S1, cos2_to_axis(p.metric, h, k, l, p.StrainAxis));
      break;
    case 8: {
      const float m2 = h2 + h * k + k2;
      t.E = kq * (S1 * S1 * m2 * m2 + S2 * S2 * l2 * l2 + 2.0f * S1 * S2 * S3 * m2 * l2);
      t.dE[0] = kq * (2.0f * S1 * m2 * m2 + 2.0f * S2 * S3 * m2 * l2);
      t.dE[1] = kq * (2.0f * S2 * l2 * l2 + 2.0f * S1 * S3 * m2 * l2);
      t.dE[2] = kq * 2.0f * S1 * S2 * m2 * l2;
      break;
    }
    case 9: {
      // Quartic terms over (h^2 + k^2 + l^2)^2, so that E depends on the direction only.
      const float n2 = sq(h2 + k2 + l2);
      if (n2 > 0.0f) {
        t.dE = {1.0f, l2 * l2 / n2, (h2 * k2 + k2 * l2) / n2, h2 * k2 / n2};
      } else {
        t.dE[0] = 1.0f;
      }
      for (size_t i = 0; i < 4; ++i) t.E += p.Strain[i] * t.dE[i];
      break;
    }
    case 10: {
      const float S4 = p.Strain[3], S5 = p.Strain[4], S6 = p.Strain[5];
      const float hk = h2 * k2, hl = h2 * l2, kl = k2 * l2;
      t.E = kq * (S1 * S1 * h2 * h2 + S2 * S2 * k2 * k2 + S3 * S3 * l2 * l2 +
                  2.0f * S1 * S2 * S4 * hk + 2.0f * S1 * S3 * S5 * hl + 2.0f * S2 * S3 * S6 * kl);
      t.dE[0] = kq * (2.0f * S1 * h2 * h2 + 2.0f * S2 * S4 * hk + 2.0f * S3 * S5 * hl);
      t.dE[1] = kq * (2.0f * S2 * k2 * k2 + 2.0f * S1 * S4 * hk + 2.0f * S3 * S6 * kl);
      t.dE[2] = kq * (2.0f * S3 * l2 * l2 + 2.0f * S1 * S5 * hl + 2.0f * S2 * S6 * kl);
      t.dE[3] = kq * 2.0f * S1 * S2 * hk;
      t.dE[4] = kq * 2.0f * S1 * S3 * hl;
      t.dE[5] = kq * 2.0f * S2 * S3 * kl;
      break;
    }
    case 11: {
      const float S4 = p.Strain[3], S5 = p.Strain[4], S6 = p.Strain[5], S7 = p.Strain[6],
                  S8 = p.Strain[7];
      const float hk = h2 * k2, hl = h2 * l2, kl = k2 * l2, hkl = h * k * l2;
      t.E = kq * (S1 * S1 * h2 * h2 + S2 * S2 * k2 * k2 + S3 * S3 * l2 * l2 + S4 * S4 * hk +
                  2.0f * S1 * S2 * S5 * hk + 2.0f * S1 * S3 * S6 * hl + 2.0f * S2 * S3 * S7 * kl +
                  2.0f * S3 * S4 * S8 * hkl);
      t.dE[0] = kq * (2.0f * S1 * h2 * h2 + 2.0f * S2 * S5 * hk + 2.0f * S3 * S6 * hl);
      t.dE[1] = kq * (2.0f * S2 * k2 * k2 + 2.0f * S1 * S5 * hk + 2.0f * S3 * S7 * kl);
      t.dE[2] = kq * (2.0f * S3 * l2 * l2 + 2.0f * S1 * S6 * hl + 2.0f * S2 * S7 * kl +
                      2.0f * S4 * S8 * hkl);
      t.dE[3] = kq * (2.0f * S4 * hk + 2.0f * S3 * S8 * hkl);
      t.dE[4] = kq * 2.0f * S1 * S2 * hk;
      t.dE[5] = kq * 2.0f * S1 * S3 * hl;
      t.dE[6] = kq * 2.0f * S2 * S3 * kl;
      t.dE[7] = kq * 2.0f * S3 * S4 * hkl;
      break;
    }
    // An unknown model number leaves E and every derivative at 0.
    default:
      break;
  }
  return t;
}

std::array<float, 9> size_harmonics(int model, const ReciprocalMetric& m, float h, float k,
                                    float l) {
  std::array<float, 9> Y{};
  const float Q = m.q(h, k, l);
  // A non-positive or NaN Q returns all harmonics as 0, so F becomes 0.
  if (!(Q > 0.0f)) return Y;
  const float d = std::sqrt(Q);
  const float g11 = m.A, g22 = m.B, g33 = m.C, g13 = 0.5f * m.E;
  if (model == 15) {
    // x, y, z are the direction cosines of the reciprocal vector in a Cartesian frame with z along
    // b*; g13 is half the metric cross term E. fmax clamps a slightly negative argument caused by
    // rounding.
    const float z = std::sqrt(g22) * k / d;
    const float x = (g13 * h + g33 * l) / (std::sqrt(g33) * d);
    const float y = std::sqrt(std::fmax(g11 * g33 - g13 * g13, 0.0f)) * h / (std::sqrt(g33) * d);
    const float x2 = x * x, y2 = y * y, z2 = z * z;
    Y[0] = 1.0f;
    Y[1] = x2 - y2;
    Y[2] = 2.0f * x * y;
    Y[3] = 0.5f * (3.0f * z2 - 1.0f);
    Y[4] = 8.0f * x2 * x2 - 8.0f * x2 * (1.0f - z2) + 1.0f;
    Y[5] = 2.0f * (x2 - y2) * (2.0f * x * y);
    Y[6] = 0.77778f * (7.0f * z2 - 1.0f) * (x2 - y2);
    Y[7] = 0.77778f * (7.0f * z2 - 1.0f) * (2.0f * x * y);
    Y[8] = 0.125f * (35.0f * z2 * z2 - 30.0f * z2 + 3.0f);
  } else if (model == 16) {
    // The hexagonal setting puts z along c*; only Y[0] to Y[6] are filled, and Y[7], Y[8] stay 0.
    const float z = std::sqrt(g33) * l / d;
    const float x = std::sqrt(g11) * (h + 0.5f * k) / d;
    const float y = std::sqrt(g22) * k * 0.8660254f / d;
    const float x2 = x * x, y2 = y * y, z2 = z * z;
    Y[0] = 1.0f;
    Y[1] = 0.5f * (3.0f * z2 - 1.0f);
    Y[2] = 0.125f * (35.0f * z2 * z2 - 30.0f * z2 + 3.0f);
    Y[3] = 3.0792f * z * y * (3.0f * x2 - y2);
    Y[4] = 0.0625f * (231.0f * z2 * z2 * z2 - 315.0f * z2 * z2 + 105.0f * z2 - 5.0f);
    Y[5] = 1.41685f * (11.0f * z2 - 3.0f) * y * z * (3.0f * x2 - y2);
    Y[6] = (x2 - y2) * (x2 * x2 - 14.0f * x2 * y2 + y2 * y2);
  }
  return Y;
}

SizeTerm size_broadening(const PhaseProfile& p, const BroadeningInput& r) {
  SizeTerm t;
  // Str above 1 uses the six-coefficient quadratic form with f = lambda (degrees)/(pi Q) and
  // returns before SizeModel is looked at.
  if (p.Str > 1) {
    const float h = r.h, k = r.k, l = r.l;
    const float f = r.lambda * RAD_TO_DEG / (PI * r.Q);
    t.dSize = {h * h * f,        k * k * f,        l * l * f,
               2.0f * h * k * f, 2.0f * k * l * f, 2.0f * h * l * f};
    for (size_t i = 0; i < t.dSize.size(); ++i) t.F += p.Size[i] * t.dSize[i];
    return t;
  }
  // Models 2 to 14 test the stored integer indices, while models 1 and -1 use the indices with the
  // propagation vector. Each of these gives factor 1 for reflections of its class and 0 otherwise;
  // for example model 10 with (2,0,4) has k = 0 and h + l = 6 even, so the factor is 1.
  const int h = r.ih, k = r.ik, l = r.il;
  float factor = 0.0f;  // F = LorSiz * factor for the models by number
  switch (p.SizeModel) {
    case 1:
      factor = std::sqrt(cos2_to_axis(p.metric, r.h, r.k, r.l, p.SizeAxis));
      break;
    case -1:
      factor = std::sqrt(std::fabs(1.0f - cos2_to_axis(p.metric, r.h, r.k, r.l, p.SizeAxis)));
      break;
    case 2:
      factor = (h == 0 && k == 0 && l != 0) ? 1.0f : 0.0f;
      break;
    case 3:
      factor = (h == 0 && l == 0 && k != 0) ? 1.0f : 0.0f;
      break;
    case 4:
      factor = (k == 0 && l == 0 && h != 0) ? 1.0f : 0.0f;
      break;
    case 5:
      factor = (l == 0 && h != 0 && k != 0) ? 1.0f : 0.0f;
      break;
    case 6:
      factor = (k == 0 && h != 0 && l != 0) ? 1.0f : 0.0f;
      break;
    case 7:
      factor = (h == 0 && k != 0 && l != 0) ? 1.0f : 0.0f;
      break;
    case 8:
      factor = r.ivk != 0 ? 1.0f : 0.0f;
      break;
    case 9:
      factor = (odd(h) && odd(k)) ? 1.0f : 0.0f;
      break;
    case 10:
      factor = (k == 0 && !odd(h + l)) ? 1.0f : 0.0f;
      break;
    case 11:
      factor = h != k ? 1.0f : 0.0f;
      break;
    case 12:
      factor = odd(h) ? 1.0f : 0.0f;
      break;
    case 13:
      factor = (!odd(h) && odd(k)) ? 1.0f : 0.0f;
      break;
    case 14:
      factor = (odd(l) && (odd(h) || odd(k))) ? 1.0f : 0.0f;
      break;
    case 15:
    case 16: {
      t.dHarmonic = size_harmonics(p.SizeModel, p.metric, r.h, r.k, r.l);
      // Model 15 sums nine coefficients and model 16 seven; both return with dSize left at 0.
      const size_t n = p.SizeModel == 15 ? 9 : 7;
      for (size_t i = 0; i < n; ++i) t.F += p.Harmonic[i] * t.dHarmonic[i];
      return t;
    }
    default:
      // Model 0 and unknown numbers give F = 0 with no derivatives.
      return t;
  }
  t.dSize[0] = factor;
  t.F = p.Size[0] * factor;
  return t;
}

ShiftTerm peak_shift(const PhaseProfile& p, const BroadeningInput& r) {
  ShiftTerm t;
  switch (p.ModS) {
    case 1:
      t.dShift1 = std::sqrt(cos2_to_axis(p.metric, r.h, r.k, r.l, p.ShiftAxis));
      break;
    case -1:
      t.dShift1 = std::sqrt(std::fabs(1.0f - cos2_to_axis(p.metric, r.h, r.k, r.l, p.ShiftAxis)));
      break;
    case 2: {
      // s2 = Q lambda^2/4 is sin^2(theta), so sqrt(s2/(1-s2)) is tan(theta). Outside 0 < s2 < 1
      // the derivative stays 0.
      const float s2 = 0.25f * r.Q * r.lambda * r.lambda;
      if (s2 > 0.0f && s2 < 1.0f) t.dShift1 = r.shift_coeff * std::sqrt(s2 / (1.0f - s2));
      break;
    }
    default:
      // With no shift model, s and dShift1 both stay 0.
      return t;
  }
  t.s = p.Shift1 * t.dShift1;
  return t;
}

void check_broadening_reflection(Report& report, int reflection) {
  if (reflection > IRS) stop_box(report, "  Too many reflections passed to STRAIN!");
}

// ---------------------------------------------------------------------------------------

PeakWidths peak_widths(const PhaseProfile& p, const WidthInput& w) {
  PeakWidths r;
  // The second set of U, V, W applies only to reflections of wavelength 2 in a phase with separate
  // widths for it.
  const bool second = w.wave == 2 && p.Lambda2Widths;
  const float U = second ? p.U2 : p.U, V = second ? p.V2 : p.V, W = second ? p.W2 : p.W;
  const float t = w.t;
  // Example: U = 0.01, V = -0.01, W = 0.02, t = 0.5, no other terms: HG^2 = 0.0025 - 0.005 + 0.02
  // = 0.0175, so HG is about 0.1323.
  r.HG2 = p.GauSiz * w.sec2 + ((U + w.E) * t + V) * t + W + w.instrG;
  const bool split = p.code == PROFILE_SPLIT_PV;
  // SHP1/t^2 widens only the left width at positions up to 90; SHP2 widens the right width only
  // above 90. The t test avoids division by zero.
  if (split && w.position <= 90.0f && t != 0.0f) r.HG2 += p.SHP1 / (t * t);
  // A non-positive HG^2 leaves ok false and HG 0, which callers can test.
  r.ok = r.HG2 > 0.0f;
  r.HG = r.ok ? std::sqrt(r.HG2) : 0.0f;
  r.H = r.HG;
  if (p.code == PROFILE_TCH) {
    r.HL = p.X * t + (p.Y + w.F) * w.sec + w.instrL;
    // The Lorentzian width is raised to 1e-6 so that tch_mix gets a positive value.
    if (r.HL < 0.0f) r.HL = 1.0e-6f;
    r.tch = tch_mix(r.HG, r.HL);
    r.H = r.tch.H;
  }
  if (split) {
    // The right side uses Ur, Vr, Wr with the same strain and size terms but no instrumental term.
    r.HR2 = ((w.E + p.Ur) * t + p.Vr) * t + p.Wr + p.GauSiz * w.sec2;
    if (w.position > 90.0f && t != 0.0f) r.HR2 += p.SHP2 / (t * t);
    r.okR = r.HR2 > 0.0f;
    r.HR = r.okR ? std::sqrt(r.HR2) : 0.0f;
  }
  return r;
}

PeakShape peak_shape(const PhaseProfile& p, float Tk, float tan_t) {
  PeakShape s;
  s.eta = p.Shape1 + p.X * Tk;
  s.etaR = p.EtaR0 + p.Xr * Tk;
  // m is computed only for a non-zero Tk and stays 0 otherwise.
  if (Tk != 0.0f) s.m = p.Shape1 + 100.0f * p.X / Tk + 10000.0f * p.Y / (Tk * Tk);
  // The tripled pseudo-Voigt drops the X Tk term from eta and reuses X and Y as side-peak weights;
  // side is converted to degrees.
  if (p.code == PROFILE_TRIPLED_PV) {
    s.eta = p.Shape1;
    s.w1 = p.X;
    s.w2 = p.SHP2 * tan_t + p.Y;
    s.side = p.SHP1 * tan_t * RAD_TO_DEG;
  }
  return s;
}

TofWidths tof_widths(const PhaseProfile& p, float d, float E, float F) {
  TofWidths r;
  const float d2 = d * d;
  r.s2 = (p.U + p.GauSiz) * d2 * d2 + (p.V + E) * d2 + p.W;
  r.gamma = (p.Ur + F) * d2 + (p.Vr + p.EtaR0) * d + p.Wr;
  r.ok_s2 = r.s2 > 0.0f;
  // gamma may be zero but s2 must be positive; mix is computed only when both hold and keeps its
  // default otherwise.
  r.ok_gamma = r.gamma >= 0.0f;
  if (r.ok_s2 && r.ok_gamma) r.mix = tof_tch_mix(r.s2, r.gamma);
  return r;
}

void stop_negative_width(Report& report, float position, int phase) {
  // The position is written in Fortran F8.3 form and the phase number in I4 form before the stop.
  write_unit(report, unit::OUT,
             " => Square of FWHM <0 at position " + text::fmt_f(position, 8, 3) +
                 " for phase no. " + text::fmt_i(phase, 4));
  show_value(report, " Square of FWHM <0 at 2theta/TOF/E(KeV): ", 0, position, 2);
  stop_box(report, " Square of FWHM <0 ");
}

void stop_negative_tof_variance(Report& report, const PhaseProfile& p, float position) {
  write_unit(report, unit::OUT,
             " => Square of Gaussian-FWHM <0 at position " + text::fmt_f(position, 8, 3) +
                 " for phase no. " + text::fmt_i(p.phase, 4));
  show_value(report, " Square of G-FWHM <0 at TOF:", 0, position, 2);
  show_message(report, "Values of Gaussian-FWHM parameters: " + text::fmt_f(p.U, 8, 3) +
                           text::fmt_f(p.V, 8, 3) + text::fmt_f(p.W, 8, 3));
  stop_box(report, " Square of FWHM <0 ");
}

void stop_negative_tof_gamma(Report& report, const PhaseProfile& p, float position) {
  write_unit(report, unit::OUT,
             " => Lorentzian-FWHM <0 at position " + text::fmt_f(position, 8, 3) +
                 " for phase no. " + text::fmt_i(p.phase, 4));
  show_value(report, " Lorentzian-FWHM <0 at TOF:", 0, position, 2);
  show_message(report, " Lorentzian-FWHM parameters: " + text::fmt_f(p.Ur, 8, 3) +
                           text::fmt_f(p.Vr, 8, 3) + text::fmt_f(p.Wr, 8, 3));
  stop_box(report, " Lorentzian-FWHM <0 ");
}

}  // namespace kestovar
