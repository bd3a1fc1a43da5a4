/*
 * Builds the PhaseProfile view of one phase. Each parameter slot's value goes into a float field,
 * and its parameter number and multiplier go into the parallel ParamRef field. Model selectors,
 * axes, cell data and the space group's intensity factor are then copied in. Every field is copied
 * by value, so the view does not follow later changes to the store until phase_profile is called
 * again. The static_asserts keep the array lengths equal to the slot counts, so the index loops
 * stay inside their slot ranges.
 */
#include "profile/phase_profile.h"

#include <tuple>

#include "model/model_store.h"

namespace kestovar {

// The ranges of the view are those of the phase's slots.
static_assert(std::tuple_size_v<decltype(ProfileFields<float>::Strain)> ==
              phase_slot::STRAIN_COUNT);
static_assert(std::tuple_size_v<decltype(ProfileFields<float>::Size)> == phase_slot::SIZE_COUNT);
static_assert(std::tuple_size_v<decltype(ProfileFields<float>::Harmonic)> ==
              phase_slot::HARMONIC_COUNT);

// Precondition: store.job must point to a job, and phase must be a valid index into both its
// phases and its groups.
PhaseProfile phase_profile(const ModelStore& store, int phase) {
  const Phase& ph = store.job->phases[phase];
  const SpaceGroup& g = store.job->groups[phase];
  PhaseProfile p;
  p.phase = phase;
  p.code = ph.PhaseNpr;

  // Every value and its ParamRef come from the same slot in one step, so the two views cannot
  // disagree about a parameter.
  auto take = [&](float& value, ParamRef& ref, int slot) {
    const ParamSlot& s = ph.slot[static_cast<size_t>(slot)];
    value = s.value;
    ref = {s.ParNo, s.Mult};
  };
  ProfileFields<ParamRef>& r = p.ref;
  namespace ps = phase_slot;
  take(p.Scale, r.Scale, ps::SCALE);
  take(p.Bov, r.Bov, ps::BOV);
  take(p.U, r.U, ps::U);
  take(p.V, r.V, ps::V);
  take(p.W, r.W, ps::W);
  take(p.Pref1, r.Pref1, ps::PREF1);
  take(p.Pref2, r.Pref2, ps::PREF2);
  // The Asy elements come from the separate slots ASY1 to ASY4, not from a contiguous range, so
  // each one is taken individually.
  take(p.Asy[0], r.Asy[0], ps::ASY1);
  take(p.X, r.X, ps::X);
  take(p.Y, r.Y, ps::Y);
  take(p.Shape1, r.Shape1, ps::SHAPE1);
  // STRAIN_FIRST + i runs over exactly STRAIN_COUNT slots, which the static_assert ties to the
  // array size. The same holds for the size and harmonic loops.
  for (size_t i = 0; i < p.Strain.size(); ++i)
    take(p.Strain[i], r.Strain[i], ps::STRAIN_FIRST + static_cast<int>(i));
  take(p.GauSiz, r.GauSiz, ps::GAUSIZ);
  for (size_t i = 0; i < p.Size.size(); ++i)
    take(p.Size[i], r.Size[i], ps::SIZE_FIRST + static_cast<int>(i));
  take(p.Asy[1], r.Asy[1], ps::ASY2);
  take(p.Asy[2], r.Asy[2], ps::ASY3);
  take(p.Asy[3], r.Asy[3], ps::ASY4);
  take(p.AsyP, r.AsyP, ps::ASYP);
  take(p.Shift1, r.Shift1, ps::SHIFT1);
  take(p.Shift2, r.Shift2, ps::SHIFT2);
  take(p.SHP1, r.SHP1, ps::SHP1);
  take(p.SHP2, r.SHP2, ps::SHP2);
  take(p.U2, r.U2, ps::U2);
  take(p.V2, r.V2, ps::V2);
  take(p.W2, r.W2, ps::W2);
  take(p.Ur, r.Ur, ps::UR);
  take(p.Vr, r.Vr, ps::VR);
  take(p.Wr, r.Wr, ps::WR);
  take(p.EtaR0, r.EtaR0, ps::ETAR0);
  take(p.Xr, r.Xr, ps::XR);
  for (size_t i = 0; i < p.Harmonic.size(); ++i)
    take(p.Harmonic[i], r.Harmonic[i], ps::HARMONIC_FIRST + static_cast<int>(i));

  p.StrainModel = ph.StrainModel;
  p.SizeModel = ph.SizeModel;
  p.Str = ph.Str;
  p.ModA = ph.ModA;
  p.ModS = ph.ModS;
  p.Laue = g.Laue;
  p.SizeAxis = ph.SizeAxis;
  p.StrainAxis = ph.StrainAxis;
  p.ShiftAxis = ph.ShiftAxis;
  p.PrefAxis = {ph.Pr1, ph.Pr2, ph.Pr3};
  // Counts as active when either value is non-zero or either one is refined. For example, Pref1 =
  // Pref2 = 0 with Pref1 refined as parameter 5 is still active.
  p.PrefActive = p.Pref1 != 0.0f || p.Pref2 != 0.0f || r.Pref1.ParNo != 0 || r.Pref2.ParNo != 0;
  // This is a run-wide setting copied into each phase. Any non-zero RatioNegative sets it.
  p.Lambda2Widths = store.job->settings.RatioNegative != 0;

  p.metric = phase_metric(ph);
  p.cell = ph.DirectCell;
  p.CellVolume = ph.CellVolume;
  p.IntensityFactor = g.IntensityFactor;
  return p;
}

}  // namespace kestovar
