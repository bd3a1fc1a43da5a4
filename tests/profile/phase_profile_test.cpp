/*
 * Checks that phase_profile copies each numbered slot of a phase into its named field, together
 * with the slot's parameter reference. It also checks the metric, Laue class, intensity factor,
 * size and strain models, and whether preferred orientation is active.
 */
#include "profile/phase_profile.h"

#include <gtest/gtest.h>

#include "model/model_store.h"
#include "support/test_support.h"

namespace kestovar {
namespace {

// Every slot of the phase holds its own number as value and 100 + it as parameter number,
// so that each field shows which slot it came from.
TEST(PhaseProfile, FieldsComeFromTheirSlots) {
  test::TestStore store;
  Phase& ph = store->phase(2);
  // Slots are indexed from 1 to MPAR.
  for (int k = 1; k <= MPAR; ++k) {
    ph.slot[static_cast<size_t>(k)].value = static_cast<float>(k);
    ph.slot[static_cast<size_t>(k)].ParNo = 100 + k;
    // A Mult of -1 makes it visible that the multiplier, and not just the parameter number, is
    // copied.
    ph.slot[static_cast<size_t>(k)].Mult = -1.0f;
  }
  // PhaseNpr becomes the profile's code.
  ph.PhaseNpr = 8;
  ph.StrainModel = 7;
  ph.SizeModel = -1;
  ph.Pr1 = 1;
  store->job->groups[2].Laue = LAUE_6MMM;
  store->job->groups[2].IntensityFactor = 4;
  const PhaseProfile p = phase_profile(*store, 2);
  EXPECT_EQ(p.phase, 2);
  EXPECT_EQ(p.code, 8);
  struct Field {
    float value;
    ParamRef ref;
    int slot;
  };
  const Field fields[] = {
      {p.Scale, p.ref.Scale, 1},
      {p.Bov, p.ref.Bov, 2},
      {p.U, p.ref.U, 3},
      {p.V, p.ref.V, 4},
      {p.W, p.ref.W, 5},
      {p.Pref1, p.ref.Pref1, 12},
      {p.Pref2, p.ref.Pref2, 13},
      {p.Asy[0], p.ref.Asy[0], 14},
      {p.X, p.ref.X, 15},
      {p.Y, p.ref.Y, 16},
      {p.Shape1, p.ref.Shape1, 17},
      {p.Strain[0], p.ref.Strain[0], 18},
      {p.Strain[9], p.ref.Strain[9], 27},
      {p.GauSiz, p.ref.GauSiz, 28},
      {p.Size[0], p.ref.Size[0], 29},
      {p.Size[5], p.ref.Size[5], 34},
      {p.Asy[1], p.ref.Asy[1], 35},
      {p.Asy[3], p.ref.Asy[3], 37},
      {p.AsyP, p.ref.AsyP, 38},
      {p.Shift1, p.ref.Shift1, 39},
      {p.Shift2, p.ref.Shift2, 40},
      {p.SHP1, p.ref.SHP1, 41},
      {p.SHP2, p.ref.SHP2, 42},
      {p.U2, p.ref.U2, 43},
      {p.W2, p.ref.W2, 45},
      {p.Ur, p.ref.Ur, 46},
      {p.Wr, p.ref.Wr, 48},
      {p.EtaR0, p.ref.EtaR0, 49},
      {p.Xr, p.ref.Xr, 50},
      {p.Harmonic[0], p.ref.Harmonic[0], 51},
      {p.Harmonic[8], p.ref.Harmonic[8], 59},
  };
  for (const Field& f : fields) {
    EXPECT_EQ(f.value, static_cast<float>(f.slot)) << "slot " << f.slot;
    EXPECT_EQ(f.ref.ParNo, 100 + f.slot) << "slot " << f.slot;
    EXPECT_EQ(f.ref.Mult, -1.0f);
  }
  // Because slot k holds k, these values show that the metric entries are read from slots 6 and
  // 11.
  EXPECT_FLOAT_EQ(p.metric.A, 6.0f);
  EXPECT_FLOAT_EQ(p.metric.F, 11.0f);
  EXPECT_EQ(p.Laue, LAUE_6MMM);
  EXPECT_EQ(p.IntensityFactor, 4);
  EXPECT_EQ(p.StrainModel, 7);
  EXPECT_EQ(p.SizeModel, -1);
  // This is active because slot 12 holds a non-zero value. Pr1 = 1 puts the orientation axis along
  // the first index.
  EXPECT_TRUE(p.PrefActive);
  EXPECT_EQ(p.PrefAxis[0], 1.0f);
}

// Preferred orientation acts when a parameter is non-zero or refined.
TEST(PhaseProfile, PreferredOrientationIsActiveWhenGivenOrRefined) {
  test::TestStore store;
  Phase& ph = store->phase(1);
  // The default store has neither a value nor a parameter number on slots 12 and 13. A parameter
  // number on slot 13, or a value on slot 12, is enough on its own to activate orientation.
  EXPECT_FALSE(phase_profile(*store, 1).PrefActive);
  ph.slot[13].ParNo = 5;
  EXPECT_TRUE(phase_profile(*store, 1).PrefActive);
  ph.slot[13].ParNo = 0;
  ph.slot[12].value = 1.0f;
  EXPECT_TRUE(phase_profile(*store, 1).PrefActive);
}

}  // namespace
}  // namespace kestovar
