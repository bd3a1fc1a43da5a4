// The nuclear structure factor on small hand-made phases: values worked by hand, the
// centrosymmetric and anomalous cases, the operators of an atom, scattering factors of every
// kind, the phase angle, the unaveraged Friedel pair and the extinction factor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "structure/structure_factor.h"

namespace kestovar {
namespace {

OperatorModel op(std::array<float, 9> R, Vec3 t) {
  return {R, t};
}
const std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
const std::array<float, 9> kTwoFoldZ = {-1, 0, 0, 0, -1, 0, 0, 0, 1};

// A phase with the identity and a 2-fold screw along z through (1/4, 0, z): -x+1/2, -y, z+1/2.
PhaseModel two_operator_phase(const SpeciesList& species, bool centro = false) {
  PhaseModel ph;
  ph.nop = 2;
  ph.op[1] = op(kIdentity, {0, 0, 0});
  ph.op[2] = op(kTwoFoldZ, {0.5f, 0.0f, 0.5f});
  ph.centro = centro;
  ph.species = &species;
  return ph;
}

Species neutron(float b) {
  Species s;
  s.Kind = SpeciesKind::Neutron;
  s.Dfp = b;
  return s;
}

AtomModel atom(int species, Vec3 x, float occ, float biso = 0.0f) {
  AtomModel a;
  a.species = species;
  a.x = x;
  a.Occ = occ;
  a.Biso = biso;
  return a;
}

ReflectionPoint reflection(Vec3 h, float s2) {
  ReflectionPoint r;
  r.h = h;
  r.H = {static_cast<int>(h[0]), static_cast<int>(h[1]), static_cast<int>(h[2])};
  r.s2 = s2;
  return r;
}

TEST(NuclearStructureFactor, TwoAtomsWorkedByHand) {
  SpeciesList sp;
  sp.N = 2;
  sp.entry[1] = neutron(0.6f);
  sp.entry[2] = neutron(-0.4f);  // a negative length, as for H
  const PhaseModel ph = two_operator_phase(sp);
  // Atom 1 at (0.1, 0.2, 0.3), B = 1; its image is (0.4, -0.2, 0.8). Atom 2 at (1/4, 0, 0),
  // occupancy 1/2; its image is (1/4, 0, 1/2).
  const std::vector<AtomModel> atoms = {atom(1, {0.1f, 0.2f, 0.3f}, 1.0f, 1.0f),
                                        atom(2, {0.25f, 0.0f, 0.0f}, 0.5f)};
  struct Case {
    Vec3 h;
    float s2, A, B;
  } cases[] = {
      // 1 0 0: atom 1 at 36 and 144 degrees: A1 = 0, B1 = 2 sin 36 = 1.1755705; atom 2 at 90
      // and 90 degrees: B2 = 2. B = 0.6 exp(-0.01) 1.1755705 - 0.4 x 0.5 x 2.
      {{1, 0, 0}, 0.01f, 0.0f, 0.29832403f},
      // 0 1 1: atom 1 at 180 and 216 degrees: A1 = -1 + cos 216 = -1.8090170,
      // B1 = sin 216 = -0.5877853; atom 2 at 0 and 180 degrees: nothing.
      {{0, 1, 1}, 0.02f, -1.0639176f, -0.34568779f},
      // 1 1 1: atom 1 at 216 and 360 degrees: A1 = 0.1909830, B1 = -0.5877853; atom 2 at 90
      // and 270 degrees: nothing.
      {{1, 1, 1}, 0.05f, 0.10900119f, -0.33547118f},
  };
  for (const Case& c : cases) {
    const NuclearResult r = nuclear_fsq(ph, atoms, reflection(c.h, c.s2), nullptr);
    EXPECT_NEAR(r.A, c.A, 2e-6f) << c.h[0] << c.h[1] << c.h[2];
    EXPECT_NEAR(r.B, c.B, 2e-6f) << c.h[0] << c.h[1] << c.h[2];
    EXPECT_NEAR(r.Fsq, c.A * c.A + c.B * c.B, 4e-6f);
    EXPECT_FLOAT_EQ(r.ReF, r.A);
    EXPECT_FLOAT_EQ(r.ImF, r.B);
  }
}

// An X-ray species with f'' and a centrosymmetric phase: B = B'' = 0, |F|^2 = A^2 + A''^2.
TEST(NuclearStructureFactor, CentrosymmetricPhaseHasNoSineTerms) {
  SpeciesList sp;
  sp.N = 1;
  Species& fe = sp.entry[1];
  fe.Kind = SpeciesKind::Xray;
  fe.Coeff = {0,       11.7695f, 4.7611f, 7.3573f,  0.3072f,
              3.5222f, 15.3535f, 2.3045f, 76.8805f, 1.0369f};
  fe.Dfp = -1.179f;
  fe.Dfpp = 3.204f;
  const std::vector<AtomModel> atoms = {atom(1, {0.13f, 0.27f, 0.61f}, 1.0f, 0.5f)};
  const ReflectionPoint r = reflection({1, 2, 3}, 0.12f);
  const NuclearResult acentric = nuclear_fsq(two_operator_phase(sp, false), atoms, r, nullptr);
  const NuclearResult centric = nuclear_fsq(two_operator_phase(sp, true), atoms, r, nullptr);
  EXPECT_NE(acentric.B, 0.0f);
  EXPECT_NE(acentric.Bpp, 0.0f);
  EXPECT_EQ(centric.B, 0.0f);
  EXPECT_EQ(centric.Bpp, 0.0f);
  EXPECT_FLOAT_EQ(centric.A, acentric.A);
  EXPECT_FLOAT_EQ(centric.App, acentric.App);
  EXPECT_FLOAT_EQ(centric.Fsq, centric.A * centric.A + centric.App * centric.App);
  // f'' is the same fraction of f for A'' and B'': A''/A = f''/f.
  float fpp = 0;
  const float f = scattering_factor(fe, r.s2, &fpp);
  EXPECT_NEAR(acentric.App / acentric.A, fpp / f, 1e-5f);
  EXPECT_FLOAT_EQ(acentric.ReF, acentric.A - acentric.Bpp);
  EXPECT_FLOAT_EQ(acentric.ImF, acentric.B + acentric.App);
}

TEST(NuclearStructureFactor, OperatorsOfAnAtom) {
  struct Case {
    int In, Fin;
    std::vector<int> ops;
  } cases[] = {
      {0, 0, {1, 2, 3, 4, 5, 6}},
      {0, 3, {1, 2, 3, 4, 5, 6}},
      {3, 0, {1, 2, 3, 4, 5, 6}},
      {3, 4, {1, 3, 4}},
      {1, 2, {1, 2}},
      {2, 2, {1, 2}},
      {6, 6, {1, 6}},
  };
  for (const Case& c : cases) {
    AtomModel a;
    a.first_op = c.In;
    a.last_op = c.Fin;
    std::array<int, NEQV + 1> list{};
    const int n = atom_operators(a, 6, list);
    EXPECT_EQ(std::vector<int>(list.begin(), list.begin() + n), c.ops) << c.In << " " << c.Fin;
  }
}

// An atom limited to the identity and operator 2 gives what a phase of those two gives.
TEST(NuclearStructureFactor, InAndFinLimitTheSum) {
  SpeciesList sp;
  sp.N = 1;
  sp.entry[1] = neutron(0.5f);
  PhaseModel four = two_operator_phase(sp);
  four.nop = 4;
  four.op[3] = op({-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0.0f, 0.5f, 0.0f});
  four.op[4] = op({1, 0, 0, 0, -1, 0, 0, 0, -1}, {0.5f, 0.5f, 0.5f});
  AtomModel limited = atom(1, {0.11f, 0.23f, 0.37f}, 1.0f);
  limited.first_op = 2;
  limited.last_op = 2;
  const ReflectionPoint r = reflection({2, 1, 3}, 0.1f);
  const float two =
      nuclear_fsq(two_operator_phase(sp), std::vector<AtomModel>{limited}, r, nullptr).Fsq;
  EXPECT_FLOAT_EQ(nuclear_fsq(four, std::vector<AtomModel>{limited}, r, nullptr).Fsq, two);
  limited.first_op = 0;
  EXPECT_NE(nuclear_fsq(four, std::vector<AtomModel>{limited}, r, nullptr).Fsq, two);
}

TEST(NuclearStructureFactor, PartialStructureFactorIsAdded) {
  SpeciesList sp;
  sp.N = 1;
  sp.entry[1] = neutron(0.6f);
  PhaseModel ph = two_operator_phase(sp);
  const std::vector<AtomModel> atoms = {atom(1, {0.1f, 0.2f, 0.3f}, 1.0f)};
  ReflectionPoint r = reflection({0, 1, 1}, 0.02f);
  r.Apart = 0.3f;
  r.Bpart = -0.2f;
  const NuclearResult without = nuclear_fsq(ph, atoms, r, nullptr);
  ph.partials = true;
  const NuclearResult with = nuclear_fsq(ph, atoms, r, nullptr);
  EXPECT_FLOAT_EQ(with.A, without.A + 0.3f);
  EXPECT_FLOAT_EQ(with.B, without.B - 0.2f);
  EXPECT_FLOAT_EQ(with.Fsq, with.A * with.A + with.B * with.B);
}

TEST(ScatteringFactors, EveryKind) {
  // X-rays: f' + c + sum a_i exp(-b_i s^2); f'' apart.
  Species o;
  o.Coeff = {0, 3.0485f, 13.2771f, 2.2868f, 5.7011f, 1.5463f, 0.3239f, 0.867f, 32.9089f, 0.2508f};
  o.Dfp = 0.047f;
  o.Dfpp = 0.032f;
  float fpp = 0;
  EXPECT_NEAR(scattering_factor(o, 0.0f, &fpp), 7.9994f + 0.047f, 1e-5f);
  EXPECT_FLOAT_EQ(fpp, 0.032f);
  const float s2 = 0.25f;  // sin(theta)/lambda = 0.5
  EXPECT_NEAR(scattering_factor(o, s2, nullptr),
              0.047f + 0.2508f + 3.0485f * std::exp(-13.2771f * s2) +
                  2.2868f * std::exp(-5.7011f * s2) + 1.5463f * std::exp(-0.3239f * s2) +
                  0.867f * std::exp(-32.9089f * s2),
              1e-5f);
  // Neutrons: the length, whatever s.
  EXPECT_FLOAT_EQ(scattering_factor(neutron(-0.3739f), 0.3f, nullptr), -0.3739f);
  // A user table at sin(theta)/lambda, plus f': first value below the table, last beyond.
  Species t;
  t.NTab = 3;
  t.TabS = {0, 0.1f, 0.3f, 0.5f};
  t.TabF = {0, 10.0f, 6.0f, 2.0f};
  t.Dfp = 0.5f;
  struct TableCase {
    float s, f;
  } table[] = {{0.0f, 10.5f}, {0.1f, 10.5f}, {0.2f, 8.5f},
               {0.4f, 4.5f},  {0.5f, 2.5f},  {0.9f, 2.5f}};
  for (const TableCase& c : table)
    EXPECT_NEAR(scattering_factor(t, c.s * c.s, nullptr), c.f, 1e-5f) << c.s;
  // Magnetic: A exp(-a s^2) + B exp(-b s^2) + C exp(-c s^2) + D (coefficients of Sc0).
  Species m;
  m.Coeff = {0, 0.2512f, 90.0296f, 0.329f, 39.4021f, 0.4235f, 14.3222f, -0.0043f, 0, 0};
  EXPECT_NEAR(magnetic_form_factor(m, 0.0f), 0.2512f + 0.329f + 0.4235f - 0.0043f, 1e-6f);
  EXPECT_NEAR(magnetic_form_factor(m, 0.01f),
              0.2512f * std::exp(-0.900296f) + 0.329f * std::exp(-0.394021f) +
                  0.4235f * std::exp(-0.143222f) - 0.0043f,
              1e-6f);
}

TEST(ScatteringFactors, SphereObject) {
  std::array<float, N_OBJECT_PARAMS> p{};
  std::array<float, N_OBJECT_PARAMS> dw{};
  // Radius 0: a point.
  EXPECT_FLOAT_EQ(object_weight(1, p, 0.2f, &dw), 1.0f);
  EXPECT_FLOAT_EQ(dw[0], 0.0f);
  // x = 4 pi s R = pi: w = 3 pi / pi^3.
  p[0] = 2.0f;
  const float s = PI / (4.0f * PI * p[0]);
  EXPECT_NEAR(object_weight(1, p, s * s, &dw), 3.0f / (PI * PI), 1e-6f);
  // The series below x = 0.5 joins the closed form, value and slope.
  for (float x : {0.01f, 0.4999f, 0.5001f, 2.0f}) {
    const float sx = x / (4.0f * PI * p[0]);
    const double xd = x;
    const double w = 3.0 * (std::sin(xd) - xd * std::cos(xd)) / (xd * xd * xd);
    EXPECT_NEAR(object_weight(1, p, sx * sx, &dw), w, 1e-6) << x;
    const double dwdx = 3.0 * std::sin(xd) / (xd * xd) - 3.0 * w / xd;
    EXPECT_NEAR(dw[0], dwdx * 4.0 * PI * sx, 1e-6 + 1e-5 * std::fabs(dwdx * 4.0 * PI * sx)) << x;
  }
  // Objects other than the sphere are not modelled.
  EXPECT_TRUE(object_supported(1));
  EXPECT_FALSE(object_supported(2));
}

TEST(PhaseAngle, QuadrantsAndCentrosymmetricPhases) {
  struct Case {
    float re, im;
    bool centro;
    float phi;
  } cases[] = {
      {1.0f, 0.0f, false, 0.0f},        {1.0f, 1.0f, false, 0.25f * PI},
      {-1.0f, 1.0f, false, 0.75f * PI}, {-1.0f, -1.0f, false, 1.25f * PI},
      {1.0f, -1.0f, false, 1.75f * PI}, {0.0f, 0.0f, false, 0.0f},
      {-2.0f, 0.0f, false, PI},         {-0.5f, 0.3f, true, PI},
      {0.5f, 0.3f, true, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(phase_angle(c.re, c.im, c.centro), c.phi, 1e-6f) << c.re << " " << c.im;
}

// Single-crystal X-ray intensities: |F(h)|^2 = (A - B'')^2 + (B + A'')^2, and its derivatives.
TEST(NuclearStructureFactor, UnaveragedFriedelPair) {
  SpeciesList sp;
  sp.N = 2;
  Species& fe = sp.entry[1];
  fe.Coeff = {0,       11.7695f, 4.7611f, 7.3573f,  0.3072f,
              3.5222f, 15.3535f, 2.3045f, 76.8805f, 1.0369f};
  fe.Dfp = -1.179f;
  fe.Dfpp = 3.204f;
  Species& o = sp.entry[2];
  o.Coeff = {0, 3.0485f, 13.2771f, 2.2868f, 5.7011f, 1.5463f, 0.3239f, 0.867f, 32.9089f, 0.2508f};
  o.Dfpp = 0.032f;
  PhaseModel ph = two_operator_phase(sp);
  ph.friedel_unaveraged = true;
  std::vector<AtomModel> atoms = {atom(1, {0.13f, 0.27f, 0.61f}, 1.0f, 0.4f),
                                  atom(2, {0.31f, 0.07f, 0.19f}, 0.8f, 0.9f)};
  atoms[1].aniso = true;
  atoms[1].beta = {0.01f, 0.012f, 0.008f, 0.002f, -0.001f, 0.003f};
  const ReflectionPoint r = reflection({1, 2, 3}, 0.11f);
  StructureDerivatives d;
  d.reset(atoms.size());
  const NuclearResult res = nuclear_fsq(ph, atoms, r, &d);
  const float expected =
      (res.A - res.Bpp) * (res.A - res.Bpp) + (res.B + res.App) * (res.B + res.App);
  EXPECT_NEAR(res.Fsq, expected, 1e-5f * expected);
  ph.friedel_unaveraged = false;
  EXPECT_GT(std::fabs(res.Fsq - nuclear_fsq(ph, atoms, r, nullptr).Fsq), 0.01f * res.Fsq);
  ph.friedel_unaveraged = true;

  // Derivatives against central differences (step, value).
  struct Value {
    AtomParam p;
    int atom;
    float step;
  } values[] = {{AP_X, 0, 1e-3f},   {AP_Y, 1, 1e-3f},   {AP_Z, 0, 1e-3f},  {AP_BISO, 1, 0.02f},
                {AP_OCC, 0, 0.01f}, {AP_B12, 1, 2e-4f}, {AP_B33, 1, 2e-4f}};
  for (const Value& v : values) {
    auto value = [&](std::vector<AtomModel>& a) -> float& {
      AtomModel& m = a[static_cast<size_t>(v.atom)];
      switch (v.p) {
        case AP_X:
        case AP_Y:
        case AP_Z:
          return m.x[v.p - AP_X];
        case AP_BISO:
          return m.Biso;
        case AP_OCC:
          return m.Occ;
        default:
          return m.beta[static_cast<size_t>(v.p - AP_B11)];
      }
    };
    std::vector<AtomModel> up = atoms, down = atoms;
    value(up) += v.step;
    value(down) -= v.step;
    const double fd = (double(nuclear_fsq(ph, up, r, nullptr).Fsq) -
                       double(nuclear_fsq(ph, down, r, nullptr).Fsq)) /
                      (double(value(up)) - double(value(down)));
    const double an = d.atom[static_cast<size_t>(v.atom)].d[v.p];
    EXPECT_NEAR(an, fd, 2e-3 * std::fabs(fd) + 1e-4) << v.p;
  }
}

TEST(Extinction, FactorAndDerivatives) {
  const float lambda = 0.71f, s2 = 0.09f, fsq = 2500.0f, ext = 0.4f;
  // sin(theta) = 0.213, sin(2 theta) = 2 sin cos.
  const double st = lambda * 0.3, s2t = 2.0 * st * std::sqrt(1.0 - st * st);
  const double x = 0.001 * fsq * std::pow(lambda, 3) / s2t;
  const ExtinctionFactor e = extinction_factor(fsq, lambda, s2, ext);
  EXPECT_NEAR(e.y, 1.0 / std::sqrt(1.0 + ext * x), 1e-6);
  EXPECT_NEAR(e.dy_dext, -0.5 * x * std::pow(1.0 + ext * x, -1.5), 1e-6);
  const double h = 1.0;
  const double fd = (extinction_factor(fsq + h, lambda, s2, ext).y -
                     extinction_factor(fsq - h, lambda, s2, ext).y) /
                    (2.0 * h);
  EXPECT_NEAR(e.dy_dfsq, fd, 1e-3 * std::fabs(fd));
  // No extinction: y = 1; a reflection without a position keeps 1.
  EXPECT_FLOAT_EQ(extinction_factor(fsq, lambda, s2, 0.0f).y, 1.0f);
  EXPECT_FLOAT_EQ(extinction_factor(fsq, lambda, 0.0f, ext).y, 1.0f);
}

}  // namespace
}  // namespace kestovar
