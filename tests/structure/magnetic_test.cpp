// The magnetic interaction vector: moments along the scattering vector, zero moments, the
// selection of atoms by propagation vector, the signs and factors of satellites, spherical
// moments, the conical model, and the crystal-and-magnetic phases of a magnetic space group
// against an independent sum over every atom of the cell.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "base/numeric.h"
#include "model/reflection.h"
#include "structure/structure_factor.h"
#include "structure/structure_model.h"
#include "structure_test_support.h"
#include "symmetry/expansion.h"

namespace kestovar {
namespace {

const std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// A phase of the identity alone (its magnetic matrix the identity) and one magnetic species
// of form factor 1.
struct OneOperator {
  SpeciesList species;
  PhaseModel ph;
  explicit OneOperator(std::array<float, 6> cell = {5, 6, 7, 90, 90, 90}) {
    species.N = 1;
    species.entry[1].Kind = SpeciesKind::Magnetic;
    species.entry[1].Coeff[7] = 1.0f;  // D = 1
    ph.Jbt = 1;
    ph.nop = 1;
    ph.op[1].R = kIdentity;
    ph.mag_mat = 1;
    ph.mag[1][1].M = kIdentity;
    ph.treatment = MagneticTreatment::Acentric;
    ph.cell = cell_model(cell);
    ph.species = &species;
  }
};

AtomModel moment_atom(Vec3 x, Vec3 R, Vec3 I = {0, 0, 0}, int vek = 0) {
  AtomModel a;
  a.x = x;
  a.Occ = 1.0f;
  a.magnetic = true;
  a.mag_species = 1;
  a.mag_set = 1;
  a.vek = vek;
  a.R = R;
  a.I = I;
  return a;
}

ReflectionPoint point(const PhaseModel& ph, Vec3 h, int ivk = 0) {
  ReflectionPoint r;
  r.h = h;
  r.ivk = ivk;
  // s^2 = 1/(4 d^2) from the fractional-to-Cartesian transpose: q = F^T h.
  const auto& F = ph.cell.to_fractional;
  double q2 = 0;
  for (int j = 0; j < 3; ++j) {
    double q = 0;
    for (int i = 0; i < 3; ++i) q += h[static_cast<size_t>(i)] * F[static_cast<size_t>(3 * i + j)];
    q2 += q * q;
  }
  r.s2 = static_cast<float>(q2 / 4.0);
  return r;
}

TEST(MagneticStructureFactor, MomentAlongTheScatteringVectorIsInvisible) {
  // In an oblique cell (gamma = 100) the scattering vector of 1 0 0 lies along a*, whose
  // components along the unit cell axes are (1/sin(gamma), -cos(gamma)/sin(gamma), 0).
  OneOperator o({5.0f, 6.0f, 7.0f, 90.0f, 90.0f, 100.0f});
  const float sg = std::sin(100.0f * DEG_TO_RAD), cg = std::cos(100.0f * DEG_TO_RAD);
  const ReflectionPoint r = point(o.ph, {1, 0, 0});
  const Vec3 along = {2.0f / sg, -2.0f * cg / sg, 0.0f};
  const float parallel = magnetic_fsq(
      o.ph, std::vector<AtomModel>{moment_atom({0.1f, 0.2f, 0.3f}, along)}, r, nullptr);
  // A moment of the same size along c is wholly perpendicular: p^2 |m|^2 = (0.2696 x 2)^2.
  const float across = magnetic_fsq(
      o.ph, std::vector<AtomModel>{moment_atom({0.1f, 0.2f, 0.3f}, {0, 0, 2.0f})}, r, nullptr);
  EXPECT_NEAR(across, 4.0f * MAGNETIC_LENGTH * MAGNETIC_LENGTH, 1e-6f);
  EXPECT_NEAR(parallel, 0.0f, 1e-6f * across);
  // The imaginary part counts the same way.
  const float imaginary = magnetic_fsq(
      o.ph, std::vector<AtomModel>{moment_atom({0.1f, 0.2f, 0.3f}, {0, 0, 0}, along)}, r, nullptr);
  EXPECT_NEAR(imaginary, 0.0f, 1e-6f * across);
}

TEST(MagneticStructureFactor, ZeroMomentsGiveNothing) {
  OneOperator o;
  std::vector<AtomModel> atoms = {moment_atom({0.1f, 0.2f, 0.3f}, {0, 0, 0}),
                                  moment_atom({0.6f, 0.1f, 0.8f}, {0, 0, 0})};
  atoms[1].aniso = true;
  atoms[1].beta = {0.01f, 0.01f, 0.01f, 0.0f, 0.0f, 0.0f};
  StructureDerivatives d;
  d.reset(atoms.size());
  EXPECT_EQ(magnetic_fsq(o.ph, atoms, point(o.ph, {1, 2, 3}), &d), 0.0f);
  for (const AtomGradient& g : d.atom)
    for (float v : g.d) EXPECT_EQ(v, 0.0f);
}

TEST(MagneticStructureFactor, AtomsBelongToTheirVectors) {
  PhaseModel ph;
  ph.nvk = 4;  // k1, k2, -k1, -k2
  ph.kvec_augmented = true;
  struct Case {
    int vek, ivk;
    bool selected;
  } cases[] = {{0, 0, true},  {0, 1, false}, {1, 1, true},   {1, 3, false}, {2, 1, false},
               {-1, 1, true}, {-1, 3, true}, {-1, 4, false}, {-2, 4, true}, {1, 0, false}};
  for (const Case& c : cases) {
    AtomModel a;
    a.magnetic = true;
    a.vek = c.vek;
    EXPECT_EQ(atom_selected(ph, a, c.ivk), c.selected) << c.vek << " " << c.ivk;
  }
  // Without the augmented list a negative number is its vector alone.
  ph.kvec_augmented = false;
  AtomModel a;
  a.magnetic = true;
  a.vek = -1;
  EXPECT_TRUE(atom_selected(ph, a, 1));
  EXPECT_FALSE(atom_selected(ph, a, 3));
  a.magnetic = false;
  a.vek = 1;
  EXPECT_FALSE(atom_selected(ph, a, 1));
}

TEST(MagneticStructureFactor, SatelliteSignsAndFactors) {
  PhaseModel ph;
  ph.nvk = 4;
  ph.kvec_augmented = true;
  EXPECT_EQ(vector_sign(ph, 1), -1.0f);
  EXPECT_EQ(vector_sign(ph, 2), -1.0f);
  EXPECT_EQ(vector_sign(ph, 3), 1.0f);
  EXPECT_EQ(vector_sign(ph, 4), 1.0f);
  ph.kvec_augmented = false;
  EXPECT_EQ(vector_sign(ph, 4), -1.0f);
  // Half the moment for a vector not equivalent to its opposite or for Fourier coefficients.
  ph.kvec_equivalent[1] = true;
  EXPECT_EQ(moment_factor(ph, 0), 1.0f);
  EXPECT_EQ(moment_factor(ph, 1), 1.0f);
  EXPECT_EQ(moment_factor(ph, 2), 0.5f);
  ph.Hel = 1;
  EXPECT_EQ(moment_factor(ph, 1), 0.5f);

  // One atom with a complex moment R + iI seen at h + k and at h - k (its opposite vector):
  // the satellites of k and -k carry opposite signs of the imaginary part and of the phase, so
  // that F(-k) is the conjugate of F(k); |F_perp|^2 of two atoms differs when either sign is
  // wrong.
  OneOperator o;
  o.ph.nvk = 2;
  o.ph.kvec_augmented = true;
  std::vector<AtomModel> atoms = {
      moment_atom({0.1f, 0.2f, 0.3f}, {1.0f, 0.5f, 0.2f}, {0.3f, -0.7f, 0.4f}, -1),
      moment_atom({0.6f, 0.3f, 0.7f}, {-0.4f, 0.9f, 0.1f}, {0.2f, 0.1f, -0.8f}, -1)};
  atoms[0].MagPh = 0.17f;
  const Vec3 k = {0.3f, 0.0f, 0.1f};
  // F at H + k from vector 1 and F at -H - k from vector 2 (= -k) are complex conjugates.
  const Vec3 H = {1, 2, 0};
  const float at_k =
      magnetic_fsq(o.ph, atoms, point(o.ph, {H[0] + k[0], H[1] + k[1], H[2] + k[2]}, 1), nullptr);
  const float at_minus_k = magnetic_fsq(
      o.ph, atoms, point(o.ph, {-H[0] - k[0], -H[1] - k[1], -H[2] - k[2]}, 2), nullptr);
  EXPECT_GT(at_k, 0.0f);
  EXPECT_NEAR(at_minus_k, at_k, 1e-5f * at_k);
  // With the same sign for both vectors the two would differ.
  o.ph.kvec_augmented = false;
  const float same_sign = magnetic_fsq(
      o.ph, atoms, point(o.ph, {-H[0] - k[0], -H[1] - k[1], -H[2] - k[2]}, 2), nullptr);
  EXPECT_GT(std::fabs(same_sign - at_k), 0.01f * at_k);
}

TEST(MagneticStructureFactor, SphericalMoments) {
  struct Case {
    std::array<float, 6> cell;
    Vec3 spherical;  // modulus, phi, theta
    Vec3 axes;       // components along the unit cell axes
  } cases[] = {
      {{5, 6, 7, 90, 90, 90}, {2.0f, 0.0f, 90.0f}, {2.0f, 0.0f, 0.0f}},
      {{5, 6, 7, 90, 90, 90}, {2.0f, 90.0f, 90.0f}, {0.0f, 2.0f, 0.0f}},
      {{5, 6, 7, 90, 90, 90}, {3.0f, 30.0f, 0.0f}, {0.0f, 0.0f, 3.0f}},
      // gamma = 120: the Cartesian (0, 2, 0) is 2/sqrt(3) a + 4/sqrt(3) b (unit vectors).
      {{5, 5, 7, 90, 90, 120}, {2.0f, 90.0f, 90.0f}, {1.1547005f, 2.3094011f, 0.0f}},
  };
  for (const Case& c : cases) {
    const Vec3 m = spherical_moment(cell_model(c.cell), c.spherical, nullptr);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(m[i], c.axes[i], 2e-6f) << i;
  }
}

TEST(ConicalModel, FundamentalAndSatelliteWorkedByHand) {
  OneOperator o;
  o.ph.Jbt = 5;
  o.ph.nvk = 1;
  AtomModel a = moment_atom({0, 0, 0}, {0, 0, 0});
  a.cone_moment = 2.0f;
  a.cone_angle = 30.0f;
  a.axis_phi = 0.0f;
  a.axis_theta = 0.0f;  // cone axis along c
  const std::vector<AtomModel> atoms = {a};
  const float g = MAGNETIC_LENGTH * 2.0f;  // f = 1, B = 0, Occ = 1
  // 1 0 0 is perpendicular to the axis: O = 1, amplitude cos 30.
  EXPECT_NEAR(conical_fsq(o.ph, atoms, point(o.ph, {1, 0, 0}), nullptr), g * g * 0.75f, 1e-6f);
  // 1 0 1 at 45 degrees... in this cell: cos^2(omega) = (1/7)^2 / (1/25 + 1/49).
  const float c2 = (1.0f / 49.0f) / (1.0f / 25.0f + 1.0f / 49.0f);
  EXPECT_NEAR(conical_fsq(o.ph, atoms, point(o.ph, {1, 0, 1}), nullptr), g * g * 0.75f * (1 - c2),
              1e-6f);
  // The satellite 0 0 1 + k along the axis: O = 0.25 (1 + 1), amplitude sin 30.
  ReflectionPoint sat = point(o.ph, {0, 0, 1.2f}, 1);
  sat.H = {0, 0, 1};
  EXPECT_NEAR(conical_fsq(o.ph, atoms, sat, nullptr), g * g * 0.25f * 0.5f, 1e-6f);
}

TEST(RigidGroup, AtomsPlacedFromTheCentre) {
  const CellModel cell = cell_model({4.0f, 5.0f, 8.0f, 90, 90, 90});
  struct Case {
    Vec3 angles, internal, x;
  } cases[] = {
      {{0, 0, 0}, {2.0f, 0, 0}, {0.6f, 0.2f, 0.3f}},
      // 90 degrees about z turns x into y.
      {{90, 0, 0}, {2.0f, 0, 0}, {0.1f, 0.6f, 0.3f}},
      {{0, 0, 90}, {2.0f, 0, 0}, {0.1f, 0.6f, 0.3f}},
      // 90 about y turns x into -z.
      {{0, 90, 0}, {2.0f, 0, 0}, {0.1f, 0.2f, 0.05f}},
      // z, then y, then z: (0, 0, 4) -> y: (4, 0, 0) -> z by 90: (0, 4, 0).
      {{90, 90, 0}, {0, 0, 4.0f}, {0.1f, 1.0f, 0.3f}},
  };
  for (const Case& c : cases) {
    RigidAtomValues v;
    v.centre = {0.1f, 0.2f, 0.3f};
    v.angles = c.angles;
    v.internal = c.internal;
    const Vec3 x = place_rigid_atom(cell, v, nullptr);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(x[i], c.x[i], 1e-6f) << c.angles[0] << c.angles[1];
  }
}

// Crystal and magnetic phases of a magnetic group given by its symbol (P n m a with time
// reversals): the magnetic part of each nuclear reflection, times the intensity factor, equals
// |F_perp|^2 summed over every atom of the cell, its moment turned by det(R) R times the time
// reversal, and projected in Cartesian coordinates. Phase 3 has no time reversal on the
// inversion, phase 4 has it.
TEST(MagneticStructureFactor, MagneticGroupAgainstTheWholeCell) {
  structure_test::Job job(structure_test::fixture_text("deriv_magnetic.pcr"));
  ASSERT_EQ(job.stop, "");
  ModelStore& store = job.store();
  for (int n : {3, 4}) {
    const Phase& ph = store.phase(n);
    const SpaceGroup& g = store.job->groups[n];
    ASSERT_EQ(std::abs(ph.Jbt), 10);
    ASSERT_EQ(g.Cen, 2);
    PhaseStructure ps;
    read_phase_structure(store, *store.job, n, ps);
    // A moment of k = 0 is real.
    for (AtomModel& a : ps.atoms) {
      a.I = {0, 0, 0};
      a.MagPh = 0;
    }
    const CellModel& cell = ps.model.cell;
    // Fractional -> Cartesian (inverse of to_fractional, upper triangular) and q = F^T h.
    const auto& F = cell.to_fractional;
    const double O00 = 1 / F[0], O11 = 1 / F[4], O22 = 1 / F[8];
    const double O01 = -F[1] * O00 * O11, O12 = -F[5] * O11 * O22;
    const double O02 = -(F[2] * O00 + F[5] * O01) * O22;
    const double O[3][3] = {{O00, O01, O02}, {0, O11, O12}, {0, 0, O22}};

    // Every operator of the cell with its time reversal: the stored ones, then their products
    // with the inversion (general_positions keeps that order).
    const std::vector<SymmetryOperator> all = general_positions(g);
    ASSERT_EQ(static_cast<int>(all.size()), 2 * g.Nop);
    std::vector<int> reversal;
    for (int j = 1; j <= g.Nop; ++j)
      reversal.push_back((g.mag[j][1].rotation > 0) == (g.op[j].rotation > 0) ? 1 : -1);
    for (int j = 1; j <= g.Nop; ++j) reversal.push_back(reversal[j - 1] * g.MagInversionSign);

    const ReflectionList& list = store.job->reflections;
    int compared = 0;
    for (int k = list.first_of(n) + 1; k <= list.first_of(n) + list.Nref[n]; ++k) {
      const Reflection& rf = list.refl[k];
      const ReflectionPoint pt = reflection_point(ph, rf);
      const float magnetic = magnetic_fsq(ps.model, ps.atoms, pt, nullptr);
      std::array<std::complex<double>, 3> Fc{};  // Cartesian
      for (const AtomModel& a : ps.atoms) {
        if (!a.magnetic) continue;
        const double f = magnetic_form_factor(store.job->species.entry[a.mag_species], pt.s2);
        const double w = MAGNETIC_LENGTH * f * a.Occ * std::exp(-a.Biso * pt.s2);
        for (size_t j = 0; j < all.size(); ++j) {
          const auto& R = all[j].R;
          const int det = R[0][0] * (R[1][1] * R[2][2] - R[1][2] * R[2][1]) -
                          R[0][1] * (R[1][0] * R[2][2] - R[1][2] * R[2][0]) +
                          R[0][2] * (R[1][0] * R[2][1] - R[1][1] * R[2][0]);
          double phase = 0, exponent = 0;
          std::array<double, 3> hp{};
          for (int i = 0; i < 3; ++i) {
            double xi = all[j].t[static_cast<size_t>(i)];
            for (int l = 0; l < 3; ++l) xi += R[i][l] * a.x[static_cast<size_t>(l)];
            phase += pt.h[static_cast<size_t>(i)] * xi;
            for (int l = 0; l < 3; ++l)
              hp[static_cast<size_t>(l)] += pt.h[static_cast<size_t>(i)] * R[i][l];
          }
          const auto& b = a.beta;
          exponent = b[0] * hp[0] * hp[0] + b[1] * hp[1] * hp[1] + b[2] * hp[2] * hp[2] +
                     2 * (b[3] * hp[0] * hp[1] + b[4] * hp[0] * hp[2] + b[5] * hp[1] * hp[2]);
          const std::complex<double> e = std::polar(w * std::exp(-exponent), 2 * M_PI * phase);
          // The moment in the basis of the cell vectors (components along the unit axes
          // divided by the lengths), turned as an axial vector, then in Cartesian coordinates.
          std::array<double, 3> u{};
          for (int i = 0; i < 3; ++i)
            for (int l = 0; l < 3; ++l)
              u[static_cast<size_t>(i)] += det * reversal[j] * R[i][l] *
                                           a.R[static_cast<size_t>(l)] /
                                           cell.abc[static_cast<size_t>(l)];
          for (int i = 0; i < 3; ++i) {
            double c = 0;
            for (int l = 0; l < 3; ++l) c += O[i][l] * u[static_cast<size_t>(l)];
            Fc[static_cast<size_t>(i)] += e * c;
          }
        }
      }
      std::array<double, 3> q{};
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
          q[static_cast<size_t>(j)] +=
              pt.h[static_cast<size_t>(i)] * F[static_cast<size_t>(3 * i + j)];
      const double qn = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
      std::complex<double> along = 0;
      for (int i = 0; i < 3; ++i)
        along += Fc[static_cast<size_t>(i)] * q[static_cast<size_t>(i)] / qn;
      double perp = 0;
      for (int i = 0; i < 3; ++i)
        perp += std::norm(Fc[static_cast<size_t>(i)] - along * q[static_cast<size_t>(i)] / qn);
      const double ours = static_cast<double>(g.IntensityFactor) * magnetic;
      EXPECT_NEAR(ours, perp, 1e-5 * (perp + 1.0)) << "phase " << n << " reflection " << k;
      compared += perp > 1e-3;
    }
    EXPECT_GT(compared, 5) << n;
  }
}

}  // namespace
}  // namespace kestovar
