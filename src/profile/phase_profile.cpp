#include "profile/phase_profile.h"

#include "model/model_store.h"

namespace kestovar {

PhaseProfile phase_profile(const ModelStore& store, int phase) {
  const Phase& ph = store.job->phases[phase];
  const SpaceGroup& g = store.job->groups[phase];
  PhaseProfile p;
  p.phase = phase;
  p.code = ph.PhaseNpr;

  auto take = [&](float& value, ParamRef& ref, int slot) {
    const ParamSlot& s = ph.slot[static_cast<size_t>(slot)];
    value = s.value;
    ref = {s.ParNo, s.Mult};
  };
  ProfileFields<ParamRef>& r = p.ref;
  take(p.Scale, r.Scale, 1);
  take(p.Bov, r.Bov, 2);
  take(p.U, r.U, 3);
  take(p.V, r.V, 4);
  take(p.W, r.W, 5);
  take(p.Pref1, r.Pref1, 12);
  take(p.Pref2, r.Pref2, 13);
  take(p.Asy[0], r.Asy[0], 14);
  take(p.X, r.X, 15);
  take(p.Y, r.Y, 16);
  take(p.Shape1, r.Shape1, 17);
  for (size_t i = 0; i < p.Strain.size(); ++i)
    take(p.Strain[i], r.Strain[i], 18 + static_cast<int>(i));
  take(p.GauSiz, r.GauSiz, 28);
  for (size_t i = 0; i < p.Size.size(); ++i) take(p.Size[i], r.Size[i], 29 + static_cast<int>(i));
  for (size_t i = 1; i < p.Asy.size(); ++i) take(p.Asy[i], r.Asy[i], 34 + static_cast<int>(i));
  take(p.AsyP, r.AsyP, 38);
  take(p.Shift1, r.Shift1, 39);
  take(p.Shift2, r.Shift2, 40);
  take(p.SHP1, r.SHP1, 41);
  take(p.SHP2, r.SHP2, 42);
  take(p.U2, r.U2, 43);
  take(p.V2, r.V2, 44);
  take(p.W2, r.W2, 45);
  take(p.Ur, r.Ur, 46);
  take(p.Vr, r.Vr, 47);
  take(p.Wr, r.Wr, 48);
  take(p.EtaR0, r.EtaR0, 49);
  take(p.Xr, r.Xr, 50);
  for (size_t i = 0; i < p.Harmonic.size(); ++i)
    take(p.Harmonic[i], r.Harmonic[i], 51 + static_cast<int>(i));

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
  p.PrefActive = p.Pref1 != 0.0f || p.Pref2 != 0.0f || r.Pref1.ParNo != 0 || r.Pref2.ParNo != 0;
  p.Lambda2Widths = store.job->settings.RatioNegative != 0;

  p.metric = phase_metric(ph);
  p.cell = ph.DirectCell;
  p.CellVolume = ph.CellVolume;
  p.IntensityFactor = g.IntensityFactor;
  return p;
}

}  // namespace kestovar
