// The table from least-squares parameter numbers to the refinable quantities that carry them:
// every parameter slot of the globals, the phases, the atoms and the propagation vectors whose
// codeword names a parameter 1..NPAR, with its multiplier and relaxation group. Built once per
// job after the codewords have been decoded; the slots it points to must stay where they are
// (the job records are not moved while the table is used).
#pragma once

#include <cstdint>
#include <vector>

#include "model/codeword.h"

namespace kestovar {

struct ModelStore;
struct RunSettings;

// Relaxation groups: the factor R_at, R_an, R_pr or R_gl of the cycle line applies.
enum class ShiftGroup : std::uint8_t { Atom, Anisotropic, FormFactor, Moment, Profile, Global };

// Where a quantity lives.
enum class SlotOwner : std::uint8_t { Global, Phase, Atom, PropagationVector };

struct Quantity {
  ParamSlot* slot = nullptr;
  int ParNo = 0;
  float Mult = 0.0f;
  ShiftGroup group = ShiftGroup::Atom;
  SlotOwner owner = SlotOwner::Global;
  std::int16_t phase = 0;   // 1..NPHT (0 for globals)
  std::int16_t index = 0;   // atom number in the atom table, or propagation vector 1..NEQV
  std::int16_t number = 0;  // slot number (1-based), or vector component 0..2
};

struct ParameterMap {
  int npar = 0;
  // Every refined quantity in the order the shifts are applied: per phase its atoms (slots 1-5,
  // or 1-8 outside magnetic phases), their anisotropic or user slots, their form-factor slots,
  // the moments of magnetic atoms, then the phase's profile slots and propagation vectors; the
  // global slots last. A parameter with limits is limited on its first quantity in this order.
  std::vector<Quantity> quantities;
  // The quantities of parameter n are quantities[by_parameter[k]] for k in
  // first[n] .. first[n + 1] - 1.
  std::vector<int> first;
  std::vector<int> by_parameter;
  // Quantities of each phase: [phase_begin[p], phase_begin[p + 1]); the globals follow the last
  // phase.
  std::vector<int> phase_begin;
};

// The relaxation group of atom slot `k` in a phase of job `jbt` for an atom of kind `n_t`, or
// false when the slot is not refined in such a phase.
bool atom_slot_group(int jbt, int n_t, int k, ShiftGroup& group);

// Builds the table of the store's job (after decoding and the parameter-number check).
ParameterMap build_parameter_map(ModelStore& store);

// The relaxation factors of the cycle line: R_at for atoms and moments, R_an for anisotropic,
// user and form-factor slots, R_pr for the profile, R_gl for the globals.
struct RelaxationFactors {
  float R_at = 1.0f, R_an = 1.0f, R_pr = 1.0f, R_gl = 1.0f;
  float of(ShiftGroup g) const;
};
RelaxationFactors relaxation_factors(const RunSettings& s);

// The relaxation factor of a group.
float relaxation_factor(const RunSettings& s, ShiftGroup g);

}  // namespace kestovar
