/*
 * Tests the line-broadening functions of a phase profile: strain, size, peak shift, Caglioti-type
 * widths, shape mixing, time-of-flight widths and the stop conditions. Two helpers build every
 * fixture: one turns a cell and Laue class into a `PhaseProfile` with its reciprocal metric, and
 * the other turns h k l into a `BroadeningInput` whose Q comes from that metric. Each test then
 * sets the model selectors and coefficients on the phase and compares the result with hand-worked
 * numbers, with central differences through `test::check_derivatives`, or with values at
 * symmetry-equivalent reflections. The last test checks that the failure paths raise `StopError`
 * with an exact message text.
 */
#include "profile/broadening.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "base/messages.h"
#include "base/stop.h"
#include "finite_difference.h"
#include "model/model_store.h"
#include "reflections/equivalents.h"
#include "support/test_support.h"
#include "symmetry/expansion.h"

namespace kestovar {
namespace {

using test::FdCase;
using test::Params;

// Passed as the strain scale to every `strain_broadening` call; `TimeOfFlightWidths` checks that
// `strain_scale(0, ...)` returns exactly this value.
constexpr float K2THETA = 0.018203745f;

// Only cell, metric and Laue class are set. Because the metric is derived once here, any later
// change to `cell` needs a new call to `reciprocal_metric`, as `q_with` below does.
PhaseProfile phase_with_cell(CellParameters cell, int laue) {
  PhaseProfile p;
  p.cell = cell;
  p.metric = reciprocal_metric(cell);
  p.Laue = laue;
  return p;
}

PhaseProfile cubic() {
  return phase_with_cell({4, 4, 4, 90, 90, 90}, LAUE_M3M);
}
PhaseProfile hexagonal() {
  return phase_with_cell({3, 3, 5, 90, 90, 120}, LAUE_6MMM);
}
PhaseProfile monoclinic() {
  return phase_with_cell({5.1f, 6.3f, 7.2f, 90, 104.5f, 90}, LAUE_2M);
}

// The indices are stored both as integers and as floats because the broadening code reads both.
BroadeningInput reflection(const PhaseProfile& p, int h, int k, int l, int ivk = 0) {
  BroadeningInput r;
  r.ih = h;
  r.ik = k;
  r.il = l;
  r.h = static_cast<float>(h);
  r.k = static_cast<float>(k);
  r.l = static_cast<float>(l);
  r.ivk = ivk;
  const ReciprocalMetric& m = p.metric;
  // Q is the quadratic form of the reciprocal metric, so it is 1/d^2. `ShiftModels` relies on this
  // through sin^2(theta) = Q lambda^2/4. For the cubic a = 4 cell and 1 1 0, Q = 2/16 = 0.125.
  r.Q = m.A * r.h * r.h + m.B * r.k * r.k + m.C * r.l * r.l + m.D * r.k * r.l + m.E * r.h * r.l +
        m.F * r.h * r.k;
  r.lambda = 1.5406f;
  return r;
}

// Widths worked by hand for a cubic cell (a = 4) and a hexagonal one (a = 3, c = 5).
TEST(Broadening, StrainOfCubicAndHexagonalReflectionsByHand) {
  PhaseProfile c = cubic();
  c.Strain[0] = 1.5f;
  c.StrainModel = 2;  // along a: K (S1 2 h^2/(a^2 Q))^2
  // Worked case: Q = 0.125, so 2 h^2/(a^2 Q) = 2/(16 * 0.125) = 1, and E = K2THETA * 1.5^2 =
  // 0.0409584.
  EXPECT_NEAR(strain_broadening(c, reflection(c, 1, 1, 0), K2THETA).E, 0.0409584f, 1e-6f);
  EXPECT_EQ(strain_broadening(c, reflection(c, 0, 1, 1), K2THETA).E, 0.0f);
  c.StrainModel = 1;  // tetragonal: K (S1 2 |h^2 - k^2|/(a^2 Q))^2
  // Worked case for 2 0 0: Q = 0.25 and 2 * 4/(16 * 0.25) = 2, so E = K2THETA * (1.5 * 2)^2 = 9
  // K2THETA = 0.1638337. Reflections with h^2 = k^2, or with h = k = 0, give zero.
  EXPECT_NEAR(strain_broadening(c, reflection(c, 2, 0, 0), K2THETA).E, 0.1638337f, 1e-6f);
  EXPECT_EQ(strain_broadening(c, reflection(c, 1, 1, 0), K2THETA).E, 0.0f);
  EXPECT_EQ(strain_broadening(c, reflection(c, 0, 0, 3), K2THETA).E, 0.0f);

  // Generalised strain: spreads of a and b of 0.01 with correlation angle 30 degrees.
  c.Str = 1;
  c.Strain = {0.01f, 0.01f, 0.01f, 0.0f, 30.0f, 0, 0, 0, 0, 0};
  EXPECT_NEAR(strain_broadening(c, reflection(c, 1, 1, 0), K2THETA).E, 3.4132022e-7f, 1e-12f);

  PhaseProfile h = hexagonal();
  h.StrainModel = 8;
  h.Strain[0] = 1.0f;
  h.Strain[1] = 2.0f;
  h.Strain[2] = 0.5f;
  struct Case {
    int h, k, l;
    float model8, general, size;
  };
  // Each case holds three expected values for one reflection: model 8, the generalised hexagonal
  // strain (Str = 2), and the quadratic size form.
  for (const Case& t : {Case{1, 0, 1, 3.5996385f, 6.6544540e-7f, 59.734152f},
                        Case{1, 1, 0, 0.8294081f, 8.0905533e-7f, 25.287458f},
                        Case{0, 0, 2, 45.509363f, 1.1650397e-6f, 210.72881f}}) {
    const BroadeningInput r = reflection(h, t.h, t.k, t.l);
    // The loop body changes `Str` and `Strain`, so both are reset on every pass before model 8 is
    // evaluated.
    h.Str = 0;
    h.Strain = {1.0f, 2.0f, 0.5f, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_NEAR(strain_broadening(h, r, K2THETA).E, t.model8, 2e-6f * t.model8)
        << t.h << t.k << t.l;
    // Spreads of a and c, 0.01 and 0.02, correlation angle 20 degrees.
    h.Str = 2;
    h.Strain = {0.01f, 0.02f, 20.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
    EXPECT_NEAR(strain_broadening(h, r, K2THETA).E, t.general, 2e-6f * t.general);
    // The quadratic form of the size: (L h^2 + S30 k^2 + S31 l^2 + 2 S32 hk) lambda 180/pi^2/Q.
    h.Size = {0.1f, 0.2f, 0.3f, 0.05f, 0.0f, 0.0f};
    // Worked case for 0 0 2: Q = 4/25 = 0.16, and only the l^2 term survives, giving 0.3 * 4 *
    // 1.5406 * 180/pi^2/0.16 = 210.73.
    EXPECT_NEAR(size_broadening(h, r).F, t.size, 2e-6f * t.size);
  }
}

// The sensitivities of Q to the cell, against differences of Q computed from the cell.
TEST(Broadening, CellSensitivitiesAreDerivativesOfQ) {
  // A non-orthogonal cell (beta = 104.5) and a cubic one are both used, so the cross terms of the
  // metric are exercised.
  for (const PhaseProfile& base : {monoclinic(), cubic()}) {
    for (const auto& hkl : std::vector<std::array<int, 3>>{{1, 2, 3}, {2, 0, -1}, {1, 1, 0}}) {
      const BroadeningInput r = reflection(base, hkl[0], hkl[1], hkl[2]);
      const CellSensitivity s = cell_sensitivity(base, r);
      auto q_with = [&](int i, double dx) {
        CellParameters cell = base.cell;
        cell[static_cast<size_t>(i)] += static_cast<float>(dx);
        const ReciprocalMetric m = reciprocal_metric(cell);
        return m.A * r.h * r.h + m.B * r.k * r.k + m.C * r.l * r.l + m.D * r.k * r.l +
               m.E * r.h * r.l + m.F * r.h * r.k;
      };
      // The lengths are stepped by 1e-3. Beta (cell index 4, in degrees) is stepped by 0.05, so
      // `Qbeta` is compared with a derivative per degree.
      const double d = 1e-3;
      const float fd[4] = {static_cast<float>((q_with(0, d) - q_with(0, -d)) / (2 * d)),
                           static_cast<float>((q_with(1, d) - q_with(1, -d)) / (2 * d)),
                           static_cast<float>((q_with(2, d) - q_with(2, -d)) / (2 * d)),
                           static_cast<float>((q_with(4, 0.05) - q_with(4, -0.05)) / 0.1)};
      const float an[4] = {s.Qa, s.Qb, s.Qc, s.Qbeta};
      // The small absolute term lets sensitivities that vanish, such as Qbeta of a cubic cell,
      // pass.
      for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(an[i], fd[i], 2e-3f * std::fabs(fd[i]) + 2e-6f)
            << "parameter " << i << " of " << hkl[0] << hkl[1] << hkl[2];
    }
  }
}

// Every selected reflection is expected to get F = Size[0] exactly and a derivative of 1, and
// every other reflection zero. Model 8 is the only one that depends on `ivk`.
TEST(Broadening, SizeModelsBroadenTheirClassesOfReflections) {
  PhaseProfile p = cubic();
  p.Size[0] = 0.7f;
  struct Case {
    int model;
    int h, k, l, ivk;
    bool broadened;
  };
  const Case cases[] = {
      {2, 0, 0, 3, 0, true},   {2, 1, 0, 3, 0, false},  {3, 0, 2, 0, 0, true},
      {4, 2, 0, 0, 0, true},   {4, 0, 2, 0, 0, false},  {5, 1, 2, 0, 0, true},
      {5, 2, 0, 0, 0, false},  {5, 0, 2, 0, 0, false},  {6, 1, 0, 1, 0, true},
      {7, 0, 1, 1, 0, true},   {7, 1, 1, 1, 0, false},  {8, 1, 1, 0, 1, true},
      {8, 1, 1, 0, 0, false},  {9, 1, 3, 2, 0, true},   {9, 1, 2, 2, 0, false},
      {10, 1, 0, 1, 0, true},  {10, 1, 0, 2, 0, false}, {10, 1, 1, 1, 0, false},
      {11, 1, 2, 0, 0, true},  {11, 2, 2, 1, 0, false}, {12, 3, 0, 0, 0, true},
      {12, 2, 1, 1, 0, false}, {13, 2, 1, 0, 0, true},  {13, 1, 1, 0, 0, false},
      {14, 1, 2, 1, 0, true},  {14, 2, 2, 1, 0, false}, {14, 1, 0, 2, 0, false},
  };
  for (const Case& c : cases) {
    p.SizeModel = c.model;
    const SizeTerm t = size_broadening(p, reflection(p, c.h, c.k, c.l, c.ivk));
    EXPECT_FLOAT_EQ(t.F, c.broadened ? 0.7f : 0.0f)
        << "model " << c.model << " " << c.h << c.k << c.l;
    EXPECT_FLOAT_EQ(t.dSize[0], c.broadened ? 1.0f : 0.0f);
  }
  // Platelets and needles along [001]: cos and sin of the angle to the axis.
  p.SizeAxis = {0, 0, 1};
  p.SizeModel = 1;
  EXPECT_FLOAT_EQ(size_broadening(p, reflection(p, 0, 0, 2)).F, 0.7f);
  EXPECT_NEAR(size_broadening(p, reflection(p, 1, 0, 1)).F, 0.7f * std::sqrt(0.5f), 1e-6f);
  EXPECT_NEAR(size_broadening(p, reflection(p, 1, 1, 0)).F, 0.0f, 1e-6f);
  p.SizeModel = -1;
  EXPECT_NEAR(size_broadening(p, reflection(p, 0, 0, 2)).F, 0.0f, 1e-6f);
  EXPECT_NEAR(size_broadening(p, reflection(p, 1, 1, 0)).F, 0.7f, 1e-6f);
}

// The equivalents of h k l in a space group, Friedel mates included.
std::vector<std::array<int, 3>> equivalents(const std::string& symbol, std::array<int, 3> h) {
  // The set removes duplicates, including the Friedel mates that coincide with listed equivalents,
  // and returns them sorted.
  SpaceGroup g;
  EXPECT_TRUE(space_group_from_symbol(symbol, g)) << symbol;
  std::set<std::array<int, 3>> all;
  for (const EquivalentReflection& e : reflection_symmetry(g, h).equivalents) {
    all.insert(e.hkl);
    all.insert({-e.hkl[0], -e.hkl[1], -e.hkl[2]});
  }
  return {all.begin(), all.end()};
}

// The harmonics of a direction are the same for every reflection equivalent to it under the
// Laue class of their lattice. The hexagonal set holds sin(3 phi) terms (Y43-, Y63-, phi from
// a*): they suit -3 and -31m; under the mirrors of -3m1 they change sign.
TEST(Broadening, SphericalHarmonicsRespectTheLaueClass) {
  struct Case {
    int model;
    const char* symbol;
    PhaseProfile phase;
    size_t count;
  };
  // Only the first `count` harmonics are compared for each model: 9 for model 15 and 7 for model
  // 16.
  for (const Case& c : {Case{15, "P 1 2/m 1", monoclinic(), 9},
                        Case{16, "P -3 1 m", hexagonal(), 7}, Case{16, "P -3", hexagonal(), 7}}) {
    for (const auto& hkl :
         std::vector<std::array<int, 3>>{{1, 2, 3}, {3, 1, 2}, {2, 0, 1}, {1, 4, 0}}) {
      const auto eq = equivalents(c.symbol, hkl);
      // At least two equivalents are required, so a reflection is never compared only with itself.
      ASSERT_GE(eq.size(), 2u);
      const auto ref = size_harmonics(c.model, c.phase.metric, static_cast<float>(hkl[0]),
                                      static_cast<float>(hkl[1]), static_cast<float>(hkl[2]));
      for (const auto& e : eq) {
        const auto y = size_harmonics(c.model, c.phase.metric, static_cast<float>(e[0]),
                                      static_cast<float>(e[1]), static_cast<float>(e[2]));
        for (size_t i = 0; i < c.count; ++i)
          EXPECT_NEAR(y[i], ref[i], 1e-5f) << c.symbol << " Y" << i << " of " << e[0] << e[1]
                                           << e[2] << " vs " << hkl[0] << hkl[1] << hkl[2];
      }
    }
  }
  // Y00 is 1 and the direction cosines are those of the reciprocal vector: along b* in the
  // monoclinic setting Y20 = 1, along c* in the hexagonal one Y20 = Y40 = Y60 = 1.
  const auto b = size_harmonics(15, monoclinic().metric, 0, 1, 0);
  EXPECT_FLOAT_EQ(b[0], 1.0f);
  EXPECT_NEAR(b[3], 1.0f, 1e-6f);
  EXPECT_NEAR(b[8], 1.0f, 1e-6f);
  const auto c = size_harmonics(16, hexagonal().metric, 0, 0, 1);
  EXPECT_NEAR(c[1], 1.0f, 1e-6f);
  EXPECT_NEAR(c[2], 1.0f, 1e-6f);
  EXPECT_NEAR(c[4], 1.0f, 1e-6f);
  // Index 3 must vanish along c*.
  EXPECT_NEAR(c[3], 0.0f, 1e-6f);
  // F is the sum of coefficient times harmonic, its derivatives the harmonics.
  PhaseProfile p = monoclinic();
  p.SizeModel = 15;
  // Nine nonzero and zero coefficients make F a plain weighted sum, which is checked against the
  // harmonics returned for the same reflection.
  p.Harmonic = {0.3f, 0.1f, -0.05f, 0.02f, 0.01f, 0.0f, 0.04f, -0.02f, 0.03f};
  const BroadeningInput r = reflection(p, 1, 2, 3);
  const SizeTerm t = size_broadening(p, r);
  const auto y = size_harmonics(15, p.metric, 1, 2, 3);
  float F = 0;
  for (size_t i = 0; i < 9; ++i) {
    F += p.Harmonic[i] * y[i];
    EXPECT_FLOAT_EQ(t.dHarmonic[i], y[i]);
  }
  EXPECT_NEAR(t.F, F, 1e-6f);
}

// Every strain and size model: derivatives with respect to its parameters.
TEST(Broadening, ModelDerivativesAgainstCentralDifferences) {
  struct Model {
    const char* name;
    PhaseProfile phase;
    int strain, size, Str;
    std::array<int, 3> hkl;
  };
  // The orthorhombic phase gets a [111] strain axis for the models that use one, and the
  // monoclinic phase has its angle on gamma (95 degrees) instead of beta.
  PhaseProfile ortho = phase_with_cell({4.2f, 5.1f, 6.3f, 90, 90, 90}, LAUE_MMM);
  ortho.StrainAxis = {1, 1, 1};
  PhaseProfile mono_c = phase_with_cell({4.2f, 5.1f, 6.3f, 90, 90, 95.0f}, LAUE_2M);
  const Model models[] = {
      {"strain 1", ortho, 1, 0, 0, {2, 1, 1}},
      {"strain 2", ortho, 2, 0, 0, {2, 1, 1}},
      {"strain 3", mono_c, 3, 0, 0, {2, 1, 1}},
      {"strain 4", mono_c, 4, 0, 0, {2, 1, 1}},
      {"strain 5", ortho, 5, 0, 0, {2, 1, 1}},
      {"strain 6", ortho, 6, 0, 0, {2, 1, 1}},
      {"strain 7", ortho, 7, 0, 0, {2, 1, 1}},
      {"strain 8", hexagonal(), 8, 0, 0, {2, 1, 1}},
      {"strain 9", ortho, 9, 0, 0, {2, 1, 3}},
      {"strain 10", ortho, 10, 0, 0, {2, 1, 3}},
      {"strain 11", mono_c, 11, 0, 0, {2, 1, 3}},
      {"generalised, monoclinic", monoclinic(), 0, 0, 1, {2, 1, -3}},
      {"generalised, hexagonal", hexagonal(), 0, 0, 1, {2, 1, 3}},
      {"size, quadratic form", monoclinic(), 0, 0, 3, {2, 1, -3}},
      {"size, harmonics 15", monoclinic(), 0, 15, 0, {2, 1, -3}},
      {"size, harmonics 16", hexagonal(), 0, 16, 0, {2, 1, 3}},
  };
  // Ten strain coefficients. In the generalised set, the entries from index 4 onward are of the
  // size of angles in degrees.
  const Params strain = {1.3, 0.7, -0.4, 0.25, 0.6, -0.3, 0.45, 0.2, 12.0, -20.0};
  const Params generalised = {0.01, 0.02, 0.015, 0.3, 25.0, -15.0, 10.0, 40.0, -5.0, 30.0};
  for (const Model& m : models) {
    // A nonzero size model or a Str above 1 routes the case to `size_broadening`. In the table
    // this means the harmonic models and the Str = 3 quadratic form.
    const bool size = m.size != 0 || m.Str > 1;
    FdCase c;
    c.name = m.name;
    c.logarithmic = false;
    c.p = size ? Params{0.3, 0.1, -0.05, 0.02, 0.01, 0.06, 0.04, -0.02, 0.03}
               : (m.Str != 0 ? generalised : strain);
    for (size_t i = 0; i < c.p.size(); ++i) {
      c.names.push_back("p" + std::to_string(i));
      // Each step is 1 % of its parameter, with a floor of 1e-3, so parameters at zero still get a
      // finite difference.
      c.step.push_back(std::max(1e-2 * std::fabs(c.p[i]), 1e-3));
    }
    // The same parameter vector is written into `Strain`, `Size` and `Harmonic` up to each array's
    // length, so the selected model reads its own coefficients whichever array it uses.
    auto phase = [m](const Params& p) {
      PhaseProfile ph = m.phase;
      ph.StrainModel = m.strain;
      ph.SizeModel = m.size;
      ph.Str = m.Str;
      for (size_t i = 0; i < p.size(); ++i) {
        if (i < ph.Strain.size()) ph.Strain[i] = static_cast<float>(p[i]);
        if (i < ph.Size.size()) ph.Size[i] = static_cast<float>(p[i]);
        if (i < ph.Harmonic.size()) ph.Harmonic[i] = static_cast<float>(p[i]);
      }
      return ph;
    };
    c.value = [m, phase, size](const Params& p) {
      const PhaseProfile ph = phase(p);
      const BroadeningInput r = reflection(ph, m.hkl[0], m.hkl[1], m.hkl[2]);
      return static_cast<double>(size ? size_broadening(ph, r).F
                                      : strain_broadening(ph, r, K2THETA).E);
    };
    c.derivative = [m, phase, size](const Params& p) {
      const PhaseProfile ph = phase(p);
      const BroadeningInput r = reflection(ph, m.hkl[0], m.hkl[1], m.hkl[2]);
      Params d(p.size(), 0.0);
      if (size) {
        const SizeTerm t = size_broadening(ph, r);
        for (size_t i = 0; i < d.size(); ++i)
          d[i] = m.size != 0 ? t.dHarmonic[i] : (i < 6 ? t.dSize[i] : 0.0);
      } else {
        const StrainTerm t = strain_broadening(ph, r, K2THETA);
        for (size_t i = 0; i < d.size(); ++i) d[i] = t.dE[i];
      }
      return d;
    };
    test::check_derivatives(c);
  }
}

TEST(Broadening, ShiftModels) {
  PhaseProfile p = cubic();
  p.Shift1 = 0.08f;
  p.ShiftAxis = {1, 0, 0};
  p.ModS = 1;
  EXPECT_NEAR(peak_shift(p, reflection(p, 2, 0, 0)).s, 0.08f, 1e-7f);
  EXPECT_NEAR(peak_shift(p, reflection(p, 0, 1, 1)).s, 0.0f, 1e-7f);
  // 1 1 0 lies at 45 degrees to [100], so both the shift and its derivative with respect to Shift1
  // carry a factor cos 45 = sqrt(0.5).
  const ShiftTerm diag = peak_shift(p, reflection(p, 1, 1, 0));
  EXPECT_NEAR(diag.s, 0.08f * std::sqrt(0.5f), 1e-7f);
  EXPECT_NEAR(diag.dShift1, std::sqrt(0.5f), 1e-7f);
  p.ModS = -1;  // parallel reflections are not shifted
  EXPECT_NEAR(peak_shift(p, reflection(p, 2, 0, 0)).s, 0.0f, 1e-7f);
  EXPECT_NEAR(peak_shift(p, reflection(p, 0, 1, 1)).s, 0.08f, 1e-7f);
  p.ModS = 2;  // Shift1 c(hkl) tan(theta)
  BroadeningInput r = reflection(p, 1, 1, 1);
  r.shift_coeff = 1.5f;
  // s2 is sin^2(theta) from Bragg's law. For 1 1 1, Q = 3/16 gives s2 = 0.1113 and tan(theta) =
  // 0.3538, so the shift is 0.12 * 0.3538 = 0.0425.
  const double s2 = 0.25 * r.Q * 1.5406 * 1.5406;
  EXPECT_NEAR(peak_shift(p, r).s, 0.08 * 1.5 * std::sqrt(s2 / (1 - s2)), 1e-7);
  p.ModS = 0;
  EXPECT_EQ(peak_shift(p, r).s, 0.0f);
}

TEST(Broadening, WidthsOfTheProfiles) {
  PhaseProfile p = cubic();
  p.U = 0.02f;
  p.V = -0.01f;
  p.W = 0.005f;
  p.GauSiz = 0.001f;
  p.X = 0.03f;
  p.Y = 0.02f;
  const float theta = 20.0f * 0.017453292f;
  WidthInput w;
  w.t = std::tan(theta);
  w.sec2 = 1.0f / (std::cos(theta) * std::cos(theta));
  w.sec = 1.0f / std::cos(theta);
  w.E = 0.004f;
  w.F = 0.01f;
  w.instrG = 0.0002f;
  w.instrL = 0.003f;
  w.position = 40.0f;
  // The expected Gaussian width squared is (U + E) tan^2 + V tan + W + GauSiz sec^2 + instrG. The
  // 0.024 is U = 0.02 plus E = 0.004.
  const float hg2 = 0.001f * w.sec2 + (0.024f * w.t - 0.01f) * w.t + 0.005f + 0.0002f;
  p.code = PROFILE_PSEUDO_VOIGT;
  PeakWidths r = peak_widths(p, w);
  EXPECT_NEAR(r.HG2, hg2, 1e-7f);
  EXPECT_FLOAT_EQ(r.H, std::sqrt(hg2));
  // TCH: HL = X tan + (Y + F)/cos + instrumental, and the combination.
  p.code = PROFILE_TCH;
  r = peak_widths(p, w);
  // The 0.03 on sec is Y = 0.02 plus the size term F = 0.01.
  const float hl = 0.03f * w.t + 0.03f * w.sec + 0.003f;
  EXPECT_NEAR(r.HL, hl, 1e-7f);
  EXPECT_FLOAT_EQ(r.H, tch_mix(std::sqrt(hg2), hl).H);
  // With X = -1, HL would be about -0.33 at this angle. The expected result is the floor of 1e-6.
  p.X = -1.0f;
  EXPECT_FLOAT_EQ(peak_widths(p, w).HL, 1e-6f);
  // The second wavelength uses its own Caglioti terms when they were given.
  p.U2 = 0.05f;
  p.V2 = p.V;
  p.W2 = p.W;
  w.wave = 2;
  // While `Lambda2Widths` is off, U2 is ignored. Once it is on, the extra 0.03 of U2 over U shows
  // up as 0.03 tan^2.
  EXPECT_FLOAT_EQ(peak_widths(p, w).HG2, r.HG2);
  p.Lambda2Widths = true;
  EXPECT_NEAR(peak_widths(p, w).HG2, hg2 + 0.03f * w.t * w.t, 1e-6f);
  w.wave = 1;
  // Split pseudo-Voigt: SHP1/tan^2 on the left below 90 degrees, SHP2/tan^2 on the right above.
  p.code = PROFILE_SPLIT_PV;
  p.Ur = 0.03f;
  p.Vr = -0.01f;
  p.Wr = 0.006f;
  p.SHP1 = 0.0004f;
  p.SHP2 = 0.0007f;
  r = peak_widths(p, w);
  EXPECT_NEAR(r.HG2, hg2 + 0.0004f / (w.t * w.t), 1e-6f);
  // The right-hand width uses Ur + E = 0.034, Vr, Wr and the same GauSiz sec^2 term.
  EXPECT_NEAR(r.HR2, (0.034f * w.t - 0.01f) * w.t + 0.006f + 0.001f * w.sec2, 1e-6f);
  // Only `position` changes here and tan is still that of 20 degrees. The side that receives the
  // SHP term is therefore chosen by the position alone: SHP1 on the left below 90 degrees, SHP2 on
  // the right above.
  w.position = 120.0f;
  r = peak_widths(p, w);
  EXPECT_NEAR(r.HG2, hg2, 1e-6f);
  EXPECT_NEAR(r.HR2,
              (0.034f * w.t - 0.01f) * w.t + 0.006f + 0.001f * w.sec2 + 0.0007f / (w.t * w.t),
              1e-6f);
  // A squared width that is not positive.
  p.W = -1.0f;
  EXPECT_FALSE(peak_widths(p, w).ok);
}

TEST(Broadening, ShapeParametersAtThePosition) {
  PhaseProfile p;
  p.Shape1 = 0.3f;
  p.X = 0.002f;
  p.Y = 0.5f;
  p.EtaR0 = 0.5f;
  p.Xr = -0.001f;
  p.SHP1 = 0.01f;
  p.SHP2 = 0.2f;
  p.code = PROFILE_PSEUDO_VOIGT;
  PeakShape s = peak_shape(p, 50.0f, 0.466f);
  // The expected values follow eta = Shape1 + X * 50 and etaR = EtaR0 + Xr * 50 = 0.5 - 0.05. The
  // m value adds 100 X/50 and 10000 Y/50^2 to Shape1, which gives 2.304.
  EXPECT_FLOAT_EQ(s.eta, 0.3f + 0.1f);
  EXPECT_FLOAT_EQ(s.etaR, 0.45f);
  EXPECT_FLOAT_EQ(s.m, 0.3f + 100 * 0.002f / 50 + 10000 * 0.5f / 2500);
  p.code = PROFILE_TRIPLED_PV;
  s = peak_shape(p, 50.0f, 0.466f);
  // For the tripled pseudo-Voigt, eta is Shape1 unchanged, w1 is X, and w2 is SHP2 times the third
  // argument plus Y. The side term converts SHP1 times that argument from radians with 57.29578.
  EXPECT_FLOAT_EQ(s.eta, 0.3f);
  EXPECT_FLOAT_EQ(s.w1, 0.002f);
  EXPECT_FLOAT_EQ(s.w2, 0.2f * 0.466f + 0.5f);
  EXPECT_FLOAT_EQ(s.side, 0.01f * 0.466f * 57.29578f);
}

TEST(Broadening, TimeOfFlightWidths) {
  PhaseProfile p;
  p.U = 2.0f;   // Sig-2
  p.V = 10.0f;  // Sig-1
  p.W = 3.0f;   // Sig-0
  p.GauSiz = 0.5f;
  p.Ur = 0.1f;     // Gam-2
  p.Vr = 1.0f;     // Gam-1
  p.Wr = 0.2f;     // Gam-0
  p.EtaR0 = 0.3f;  // LStr
  const TofWidths w = tof_widths(p, 1.5f, 4.0f, 0.05f);
  // With d = 1.5 (d^2 = 2.25, d^4 = 5.0625), the expected sigma squared is (Sig-2 + GauSiz) d^4 +
  // (Sig-1 + 4) d^2 + Sig-0. The 4 comes from the call's second argument.
  EXPECT_FLOAT_EQ(w.s2, 2.5f * 5.0625f + 14.0f * 2.25f + 3.0f);
  // The expected gamma is (Gam-2 + 0.05) d^2 + (Gam-1 + LStr) d + Gam-0, where 0.05 is the call's
  // third argument.
  EXPECT_FLOAT_EQ(w.gamma, 0.15f * 2.25f + 1.3f * 1.5f + 0.2f);
  EXPECT_FLOAT_EQ(w.mix.H, tof_tch_mix(w.s2, w.gamma).H);
  p.Wr = -5.0f;
  EXPECT_FALSE(tof_widths(p, 1.5f, 4.0f, 0.05f).ok_gamma);
  p.W = -100.0f;
  EXPECT_FALSE(tof_widths(p, 1.5f, 4.0f, 0.05f).ok_s2);
  // Strain scales of the abscissas.
  EXPECT_FLOAT_EQ(strain_scale(0, 0.0f), K2THETA);
  EXPECT_FLOAT_EQ(strain_scale(1, 5000.0f), 25.0f);
  EXPECT_FLOAT_EQ(strain_scale(2, 30.0f), 3e-5f);
}

TEST(Broadening, FailuresStopTheRun) {
  test::TestStore store;
  // 8000 reflections are accepted and one more stops the run.
  EXPECT_NO_THROW(check_broadening_reflection(*store, 8000));
  try {
    check_broadening_reflection(*store, 8001);
    // `FAIL()` is reached only if no exception is thrown. The message is compared exactly, leading
    // spaces included.
    FAIL();
  } catch (const StopError& e) {
    EXPECT_EQ(e.text(), "  Too many reflections passed to STRAIN!");
  }
  try {
    stop_negative_width(*store, 12.5f, 2);
    FAIL();
  } catch (const StopError& e) {
    EXPECT_EQ(e.text(), " Square of FWHM <0");
  }
}

}  // namespace
}  // namespace kestovar
