// The structure factor of a reflection of the store by the job type of its phase, what it
// leaves in the reflection record, and the derivative vector by parameter number.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "model/reflection.h"
#include "structure/structure_model.h"
#include "structure_test_support.h"

namespace kestovar {
namespace {

// The first reflection of phase n whose propagation vector is (or is not) 0.
int first_reflection(ModelStore& store, int n, bool satellite) {
  const ReflectionList& list = store.job->reflections;
  for (int k = list.first_of(n) + 1; k <= list.first_of(n) + list.Nref[n]; ++k)
    if ((list.refl[k].Ivk != 0) == satellite) return k;
  return 0;
}

TEST(StructureFactorOfTheStore, ByJobType) {
  structure_test::Job job(structure_test::fixture_text("deriv_magnetic.pcr"));
  ASSERT_EQ(job.stop, "");
  ModelStore& store = job.store();
  StructureModels models;
  read_structure_models(store, *store.job, models);
  Reflection* refl = store.job->reflections.refl.data();

  // Magnetic phase (1): no nuclear part; the record keeps F of the nuclear part, 0.
  int k = first_reflection(store, 1, true);
  ASSERT_GT(k, 0);
  StructureFactorResult r = structure_factor(store, models, k, {});
  EXPECT_TRUE(r.computed);
  EXPECT_EQ(r.nuclear, 0.0f);
  EXPECT_GT(r.magnetic, 0.0f);
  EXPECT_EQ(refl[k].FsqRaw, r.magnetic);
  EXPECT_EQ(refl[k].ReF, 0.0f);

  // Crystal and magnetic phase without vectors (3): nuclear plus magnetic on every
  // reflection; ReF and ImF of the nuclear part; the phase angle (Fou is set) 0 or pi.
  bool both = false;
  const ReflectionList& list = store.job->reflections;
  for (k = list.first_of(3) + 1; k <= list.first_of(3) + list.Nref[3]; ++k) {
    r = structure_factor(store, models, k, {});
    EXPECT_FLOAT_EQ(refl[k].FsqRaw, r.nuclear + r.magnetic);
    EXPECT_FLOAT_EQ(refl[k].ReF * refl[k].ReF + refl[k].ImF * refl[k].ImF, r.nuclear);
    EXPECT_EQ(refl[k].PhaseAngle, refl[k].ReF < 0.0f ? PI : 0.0f);
    both = both || (r.nuclear > 0.0f && r.magnetic > 0.0f);
  }
  EXPECT_TRUE(both);

  // With a propagation vector the nuclear reflections lose the magnetic part and the
  // satellites have nothing else.
  Phase& ph = store.phase(3);
  ph.Nvk = 1;
  ph.kvec[1][2].value = 0.5f;
  read_phase_structure(store, *store.job, 3, models.phase[3]);
  k = first_reflection(store, 3, false);
  r = structure_factor(store, models, k, {});
  EXPECT_EQ(r.magnetic, 0.0f);
  EXPECT_GT(r.nuclear, 0.0f);
  refl[k].Ivk = 1;
  for (AtomModel& a : models.phase[3].atoms) a.vek = 1;
  r = structure_factor(store, models, k, {});
  EXPECT_EQ(r.nuclear, 0.0f);
  EXPECT_GT(r.magnetic, 0.0f);

  // Without the Fou flag the phase angle (a value read from a reflection file) stays.
  store.settings().Fou = 0;
  refl[k].PhaseAngle = 1.25f;
  structure_factor(store, models, k, {});
  EXPECT_EQ(refl[k].PhaseAngle, 1.25f);

  // Pattern matching: FsqRaw is the intensity read or refined, left alone.
  store.phase(2).Jbt = 2;
  k = first_reflection(store, 2, true);
  refl[k].FsqRaw = 123.5f;
  r = structure_factor(store, models, k, {});
  EXPECT_FALSE(r.computed);
  EXPECT_EQ(refl[k].FsqRaw, 123.5f);
}

TEST(StructureFactorOfTheStore, DerivativesByParameterNumber) {
  structure_test::Job job(structure_test::fixture_text("deriv_neutron.pcr"));
  ASSERT_EQ(job.stop, "");
  ModelStore& store = job.store();
  StructureModels models;
  read_structure_models(store, *store.job, models);
  const int k = first_reflection(store, 2, false);  // the rigid group, parameters tied
  const PhaseStructure& ps = models.phase[2];
  int npar = 0;
  for (const RefinedValue& v : ps.refined) npar = std::max(npar, v.ParNo);

  // Added, not stored: twice the call gives twice the vector.
  std::vector<float> once(static_cast<size_t>(npar) + 1, 0.0f), twice = once;
  structure_factor(store, models, k, once);
  structure_factor(store, models, k, twice);
  structure_factor(store, models, k, twice);
  for (size_t p = 1; p < once.size(); ++p) EXPECT_FLOAT_EQ(twice[p], 2.0f * once[p]) << p;
  // The x of the centre is one parameter carried by the three atoms: the sum of their slots.
  const int centre = ps.refined.front().ParNo;
  ASSERT_EQ(ps.refined.front().param, AP_X);
  float sum = 0;
  int carriers = 0;
  for (const RefinedValue& v : ps.refined) {
    if (v.ParNo != centre) continue;
    sum += v.Mult * ps.deriv.atom[static_cast<size_t>(v.atom)].d[v.param];
    ++carriers;
  }
  EXPECT_EQ(carriers, 3);
  EXPECT_FLOAT_EQ(once[static_cast<size_t>(centre)], sum);
  // A vector shorter than the parameter numbers keeps its own entries; the others are ignored.
  const size_t size = static_cast<size_t>(centre) + 2;
  std::vector<float> short_vector(size, 0.0f);
  structure_factor(store, models, k, short_vector);
  for (size_t p = 1; p < size; ++p) EXPECT_FLOAT_EQ(short_vector[p], once[p]);
  EXPECT_EQ(short_vector[0], 0.0f);
}

// The slope of |F|^2 with the cell takes |F|^2 at two values of s^2 with the sums over the
// operators formed once: each value must be the one the whole structure factor gives, to the last
// bit, for anisotropic and isotropic atoms, a subset of operators, a centrosymmetric and an
// acentric group, a sphere, a rigid group and a magnetic phase (which takes the whole path).
TEST(StructureFactorOfTheStore, FsqAtTwoValuesOfS2) {
  for (const char* fixture : {"deriv_xray.pcr", "deriv_neutron.pcr", "deriv_magnetic.pcr"}) {
    SCOPED_TRACE(fixture);
    structure_test::Job job(structure_test::fixture_text(fixture));
    ASSERT_EQ(job.stop, "");
    ModelStore& store = job.store();
    StructureModels models;
    read_structure_models(store, *store.job, models);
    const ReflectionList& list = store.job->reflections;
    ASSERT_GT(list.profile_total(), 20);
    for (int k = 1; k <= list.profile_total(); ++k) {
      const float s2 = 0.25f * list.refl[static_cast<size_t>(k)].Q;
      const float a = s2 * 1.002f, b = s2 * 0.998f;
      const std::array<float, 2> pair = structure_fsq_pair(store, models, k, a, b);
      EXPECT_EQ(pair[0], structure_fsq_at(store, models, k, a)) << k;
      EXPECT_EQ(pair[1], structure_fsq_at(store, models, k, b)) << k;
    }
  }
}

}  // namespace
}  // namespace kestovar
