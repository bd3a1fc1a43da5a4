// Every derivative of |F|^2 against a central finite difference of the single-precision
// calculation (differences formed in double precision), through the store: each parameter
// number is moved in every slot that carries it, with its multiplier, and the reflection's
// |F|^2 is computed again. Phases: centro- and non-centrosymmetric X-ray phases with
// anomalous scattering, anisotropic atoms and In/Fin limits; neutrons with a negative
// scattering length, a sphere and a rigid group with tied parameters; magnetic phases with
// an augmented vector list, spherical moments in an oblique cell, crystal and magnetic phases
// with and without time reversal on the inversion, and the conical model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "model/reflection.h"
#include "structure/structure_model.h"
#include "structure_test_support.h"

namespace kestovar {
namespace {

// Step of the finite difference by kind of value (one sixteenth of it): powers of two, so
// that value + step is exact in single precision.
float step_of(AtomParam p) {
  switch (p) {
    case AP_X:
    case AP_Y:
    case AP_Z:
    case AP_MAGPH:
    case AP_CONE_PHASE:
      return std::ldexp(1.0f, -14);
    case AP_BISO:
    case AP_R1:
    case AP_R2:
    case AP_R3:
    case AP_I1:
    case AP_I2:
    case AP_I3:
    case AP_CONE_MOMENT:
      return std::ldexp(1.0f, -8);
    case AP_OCC:
      return std::ldexp(1.0f, -12);
    case AP_B11:
    case AP_B22:
    case AP_B33:
    case AP_B12:
    case AP_B13:
    case AP_B23:
      return std::ldexp(1.0f, -16);
    case AP_U1:
    case AP_U2:
    case AP_U3:
    case AP_OBJECT:
      return std::ldexp(1.0f, -10);
    default:  // angles in degrees
      return std::ldexp(1.0f, -6);
  }
}

const char* kind_name(AtomParam p) {
  static const char* names[] = {
      "x",           "y",          "z",          "Biso",     "Occ",        "beta11",
      "beta22",      "beta33",     "beta12",     "beta13",   "beta23",     "R1",
      "R2",          "R3",         "I1",         "I2",       "I3",         "MagPh",
      "cone moment", "cone angle", "cone phase", "axis phi", "axis theta", "angle 1",
      "angle 2",     "angle 3",    "u1",         "u2",       "u3",         "object radius"};
  return p <= AP_OBJECT ? names[p] : "object";
}

struct Worst {
  double rel = 0;
  int count = 0;
};

// Moves parameter p by delta in every atom slot of the phase that carries it.
void move(ModelStore& store, const Phase& ph, int p, float delta) {
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
    for (ParamSlot& s : store.job->atoms[a].slot)
      if (s.ParNo == p) s.value += s.Mult * delta;
}

class Derivatives : public ::testing::TestWithParam<const char*> {};

TEST_P(Derivatives, MatchCentralDifferences) {
  structure_test::Job job(structure_test::fixture_text(GetParam()));
  ASSERT_EQ(job.stop, "");
  ModelStore& store = job.store();
  StructureModels models;
  read_structure_models(store, *store.job, models);
  std::map<std::string, Worst> worst;

  for (int n = 1; n <= store.settings().Nph; ++n) {
    const Phase& ph = store.phase(n);
    const PhaseStructure& ps = models.phase[n];
    ASSERT_FALSE(ps.refined.empty()) << n;
    // The kind of each parameter number (that of its first slot).
    std::map<int, AtomParam> kind;
    int npar = 0;
    for (const RefinedValue& rv : ps.refined) {
      kind.emplace(rv.ParNo, rv.param);
      npar = std::max(npar, rv.ParNo);
    }
    const ReflectionList& list = store.job->reflections;
    const int first = list.first_of(n) + 1, count = list.Nref[n];
    ASSERT_GT(count, 0) << n;
    // Up to 24 reflections spread over the list, and the strongest |F|^2 among them.
    std::vector<int> picked;
    for (int j = 0; j < std::min(count, 24); ++j)
      picked.push_back(first + j * count / std::min(count, 24));
    double strongest = 0;
    for (int k : picked)
      strongest = std::max(strongest, double(structure_factor(store, k, {}).Fsq));
    ASSERT_GT(strongest, 0.0) << n;

    for (int k : picked) {
      std::vector<float> dfsq(static_cast<size_t>(npar) + 1, 0.0f);
      const double fsq = structure_factor(store, models, k, dfsq).Fsq;
      for (const auto& [p, param] : kind) {
        // Central differences at h and h/2, combined (Richardson) to cancel the h^2 term.
        const float h = 32.0f * step_of(param);
        auto central = [&](float step) {
          move(store, ph, p, step);
          const double up = structure_factor(store, k, {}).Fsq;
          move(store, ph, p, -2.0f * step);
          const double down = structure_factor(store, k, {}).Fsq;
          move(store, ph, p, step);
          return (up - down) / (2.0 * step);
        };
        const double fd = (4.0 * central(0.5f * h) - central(h)) / 3.0;
        const double an = dfsq[static_cast<size_t>(p)];
        const ReflectionCode c = unpack_reflection_code(list.refl[k].Code);
        // Agreement to 0.2 %, or within the single-precision noise of |F|^2 over the step.
        EXPECT_LE(std::fabs(an - fd), 2e-3 * std::fabs(fd) + 2e-6 * strongest / h)
            << GetParam() << " phase " << n << " " << kind_name(param) << " (parameter " << p
            << ") reflection " << c.h << " " << c.k << " " << c.l << " vector " << list.refl[k].Ivk
            << ": " << an << " against " << fd;
        if (fsq > 0.05 * strongest && std::fabs(fd) * h > 1e-3 * fsq) {
          Worst& w = worst[kind_name(param)];
          w.rel = std::max(w.rel, std::fabs(an - fd) / std::fabs(fd));
          ++w.count;
        }
      }
    }
  }
  for (const auto& [name, w] : worst)
    std::printf("%s %-13s largest relative error %.1e over %d derivatives\n", GetParam(),
                name.c_str(), w.rel, w.count);
}

INSTANTIATE_TEST_SUITE_P(Phases, Derivatives,
                         ::testing::Values("deriv_xray.pcr", "deriv_neutron.pcr",
                                           "deriv_magnetic.pcr"));

}  // namespace
}  // namespace kestovar
