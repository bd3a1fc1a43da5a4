/*
 * Builds the table of refined quantities. Each phase's atom slots, profile slots and
 * propagation-vector components are visited in a fixed order, then the global slots. Every slot
 * whose ParNo lies in 1..npar is recorded with its multiplier, relaxation group, owner and
 * position. phase_begin marks each phase's range. A counting sort over ParNo fills first and
 * by_parameter, so the quantities of one parameter are listed without a search. The relaxation
 * helpers map a group to one of the four factors of RunSettings.
 */
#include "lsq/parameter_map.h"

#include <algorithm>
#include <cstdlib>

#include "model/model_store.h"
#include "model/slots.h"

namespace kestovar {

bool atom_slot_group(int jbt, int n_t, int k, ShiftGroup& group) {
  // Pattern-matching jobs refine no atom slots, and slot numbers outside 1..NAT_P are never
  // refined.
  if (is_pattern_matching_job(jbt) || k < 1 || k > NAT_P) return false;
  switch (atom_slot_use(jbt, k).group) {
    case AtomSlotGroup::Atom:
      group = ShiftGroup::Atom;
      return true;
    case AtomSlotGroup::Moment:
      // An atom of a magnetic job without moment lines (N_t 0 or 2) has no moments.
      if (n_t == 0 || n_t == 2) return false;
      group = ShiftGroup::Moment;
      return true;
    case AtomSlotGroup::Anisotropic:
      group = ShiftGroup::Anisotropic;
      return true;
    case AtomSlotGroup::FormFactor:
      group = ShiftGroup::FormFactor;
      return true;
    case AtomSlotGroup::None:
      break;
  }
  return false;
}

float RelaxationFactors::of(ShiftGroup g) const {
  switch (g) {
    case ShiftGroup::Atom:
    case ShiftGroup::Moment:
      return R_at;
    case ShiftGroup::Anisotropic:
    case ShiftGroup::FormFactor:
      return R_an;
    case ShiftGroup::Profile:
      return R_pr;
    case ShiftGroup::Global:
      return R_gl;
  }
  // Reached only for a value outside the enumeration, and then the shift is left unscaled.
  return 1.0f;
}

RelaxationFactors relaxation_factors(const RunSettings& s) {
  return {s.R_at, s.R_an, s.R_pr, s.R_gl};
}

float relaxation_factor(const RunSettings& s, ShiftGroup g) {
  return relaxation_factors(s).of(g);
}

ParameterMap build_parameter_map(ModelStore& store) {
  JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  ParameterMap map;
  // Clamping NPAR to 0..MSZ bounds the sizes of first and next below.
  map.npar = std::clamp(s.NPAR, 0, MSZ);
  const int npar = map.npar;
  auto add = [&](ParamSlot& slot, ShiftGroup g, SlotOwner owner, int phase, int index, int number) {
    // Slots with ParNo 0 or above npar are not refined and are skipped, so every stored ParNo lies
    // in 1..npar and can index first.
    if (slot.ParNo < 1 || slot.ParNo > npar) return;
    map.quantities.push_back({&slot, slot.ParNo, slot.Mult, g, owner,
                              static_cast<std::int16_t>(phase), static_cast<std::int16_t>(index),
                              static_cast<std::int16_t>(number)});
  };

  const int nph = std::clamp(s.Nph, 0, NPHT);
  // Size nph + 2: index 0 is unused, 1..nph hold the start of each phase, and nph + 1 marks the
  // end of the last phase, which is also where the globals begin.
  map.phase_begin.assign(static_cast<size_t>(nph) + 2, 0);
  for (int n = 1; n <= nph; ++n) {
    map.phase_begin[static_cast<size_t>(n)] = static_cast<int>(map.quantities.size());
    Phase& ph = job.phases[static_cast<size_t>(n)];
    const bool atoms = !is_pattern_matching_job(ph.Jbt);
    const int a0 = ph.FirstAtom, a1 = ph.FirstAtom + ph.Nat;
    // Atom groups in the order of the pass: coordinates, thermal and occupancy factors; then
    // the anisotropic (or user) slots; the form factors; the moments.
    for (ShiftGroup g :
         {ShiftGroup::Atom, ShiftGroup::Anisotropic, ShiftGroup::FormFactor, ShiftGroup::Moment})
      for (int a = a0; a < a1 && atoms; ++a) {
        AtomSite& at = job.atoms[static_cast<size_t>(a)];
        for (int k = 1; k <= NAT_P; ++k) {
          ShiftGroup slot_group;
          // Each slot is tested in every group pass but added only in the pass of its own group,
          // so all Atom slots of a phase's atoms come before any of its Anisotropic slots.
          if (atom_slot_group(ph.Jbt, at.N_t, k, slot_group) && slot_group == g)
            add(at.slot[static_cast<size_t>(k)], g, SlotOwner::Atom, n, a, k);
        }
      }
    for (int k = 1; k <= MPAR; ++k)
      add(ph.slot[static_cast<size_t>(k)], ShiftGroup::Profile, SlotOwner::Phase, n, 0, k);
    // The sign of Nvk is ignored; at most NEQV vectors with three components each are mapped.
    for (int v = 1; v <= std::min(std::abs(ph.Nvk), NEQV); ++v)
      for (int c = 0; c < 3; ++c)
        add(ph.kvec[static_cast<size_t>(v)][static_cast<size_t>(c)], ShiftGroup::Profile,
            SlotOwner::PropagationVector, n, v, c);
  }
  map.phase_begin[static_cast<size_t>(nph) + 1] = static_cast<int>(map.quantities.size());
  // The global slots enter the map only when Cry is 0.
  if (s.Cry == 0)
    for (int k = 1; k <= NGL; ++k)
      add(job.settings.Global[static_cast<size_t>(k)], ShiftGroup::Global, SlotOwner::Global, 0, 0,
          k);

  // Index by parameter number (counting sort keeps the order of application).
  map.first.assign(static_cast<size_t>(npar) + 2, 0);
  // Each count goes one index above its parameter, so the prefix sum below turns first[n] into the
  // start of parameter n. Counts of 2 for parameter 1 and 1 for parameter 2 give first = 0, 0, 2,
  // 3.
  for (const Quantity& q : map.quantities) ++map.first[static_cast<size_t>(q.ParNo) + 1];
  for (int n = 1; n <= npar + 1; ++n)
    map.first[static_cast<size_t>(n)] += map.first[static_cast<size_t>(n) - 1];
  map.by_parameter.resize(map.quantities.size());
  // next starts as a copy of the starts and advances with each placement. Because quantities are
  // visited in order, each parameter's list keeps the order of application.
  std::vector<int> next(map.first.begin(), map.first.end());
  for (size_t i = 0; i < map.quantities.size(); ++i)
    map.by_parameter[static_cast<size_t>(next[static_cast<size_t>(map.quantities[i].ParNo)]++)] =
        static_cast<int>(i);
  return map;
}

}  // namespace kestovar
