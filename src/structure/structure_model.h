// The structure factors of the store's reflections: the thin readers that fill the pure core
// of structure/structure_factor.h from the store's slots (phase symmetry, cell, species and the
// slots of every atom), the dispatch over the phase's job type, and the accumulation of the
// per-atom derivatives into the derivative vector indexed by parameter number.
//
// The reflection stage of a cycle reads the models once, after the shifts of the previous
// cycle, and then calls structure_factor for each reflection it prepares:
//
//   StructureModels models;
//   read_structure_models(store, *store.job, models);  // once per cycle
//   ...
//   structure_factor(store, models, k, dfsq);      // per reflection: FsqRaw, ReF, ImF, ...
//
// where dfsq is the point derivative vector: dfsq[p] for p = 1..NPAR (index 0 unused) receives
// the sum over the slots carrying parameter p of Mult x d(FsqRaw)/d(slot value).
#pragma once

#include <array>
#include <span>
#include <vector>

#include "structure/structure_factor.h"

namespace kestovar {

struct JobRecords;
struct ModelStore;
struct Report;
struct Phase;
struct Reflection;

// A refined atom value: the atom (0-based within the phase), the value, and the parameter
// number and multiplier of its slot.
struct RefinedValue {
  int atom = 0;
  AtomParam param = AP_X;
  int ParNo = 0;
  float Mult = 0.0f;
};

// The structure of one phase for one cycle: its model values and the scratch of the
// calculation (sized once, reused by every reflection).
struct PhaseStructure {
  int phase = 0;
  PhaseModel model;
  std::vector<AtomModel> atoms;
  std::vector<RigidJacobian> rigid;   // user structural model: one per atom
  std::vector<RefinedValue> refined;  // every atom value whose slot carries a parameter number
  StructureDerivatives deriv;
};

struct StructureModels {
  std::vector<PhaseStructure> phase = std::vector<PhaseStructure>(NPHT + 1);  // 1..Nph
};

// Reads phase `n` of the job's records through the atom slot table (model/slots.h). Stops
// through `report` when an atom's type is an object whose form factor is not available.
void read_phase_structure(Report& report, const JobRecords& job, int n, PhaseStructure& ps);
// Every phase of the job.
void read_structure_models(Report& report, const JobRecords& job, StructureModels& models);

// The reflection as the core needs it: indices plus its propagation vector, s^2 from the
// phase's current reciprocal metric (its metric slots), fixed partial structure factor.
ReflectionPoint reflection_point(const Phase& ph, const Reflection& r);

struct StructureFactorResult {
  bool computed = false;  // false for pattern-matching phases: FsqRaw kept
  float Fsq = 0.0f;       // what FsqRaw receives
  float nuclear = 0.0f;   // its nuclear and magnetic parts
  float magnetic = 0.0f;
};

// The structure factor of reflection k (1-based, in store.job->reflections): by the magnitude
// of its phase's Jbt, 0 nuclear, 1 magnetic, 4 the rigid-group model, 5 the conical model,
// 10 nuclear plus magnetic (the magnetic part alone for satellites; on nuclear reflections
// only when the phase has magnetic matrices and no propagation vectors); 2 and 3 leave
// FsqRaw unchanged. Sets the reflection's FsqRaw, ReF and ImF (those of the nuclear part),
// and its PhaseAngle when the Fou output flag is set. When `dfsq` is not empty, adds the
// derivatives of FsqRaw into dfsq[p] for the parameter numbers p = 1..dfsq.size()-1 (larger
// numbers are ignored); the caller clears it and passes it empty when nothing is refined and
// in a starting-configuration search (Cry 2). Allocates nothing.
StructureFactorResult structure_factor(ModelStore& store, StructureModels& models, int k,
                                       std::span<float> dfsq);
// The same for a single reflection, reading its phase first (allocates; for tools and tests).
StructureFactorResult structure_factor(ModelStore& store, int k, std::span<float> dfsq);

// |F|^2 of reflection k with the scattering factors taken at `s2` instead of the reflection's
// own (sin(theta)/lambda)^2, the record unchanged: the dependence of |F|^2 on the cell. Pattern-
// matching phases give their FsqRaw.
float structure_fsq_at(const ModelStore& store, StructureModels& models, int k, float s2);
// The same at two values of s^2 (the values structure_fsq_at gives), with the sums over the
// operators formed once for a phase without magnetic contributions.
std::array<float, 2> structure_fsq_pair(const ModelStore& store, StructureModels& models, int k,
                                        float s2a, float s2b);

// The atom value that slot `slot` (1..32) of an atom holds in a phase of job type `Jbt`; false
// for a slot that no calculation reads.
bool atom_slot_value(int Jbt, int slot, AtomParam& param);

// Adds Mult x d|F|^2/d(value) of every refined atom value of the phase into dfsq[ParNo], from
// the gradients left in ps.deriv by the last calculation.
void accumulate_parameter_derivatives(const PhaseStructure& ps, std::span<float> dfsq);

}  // namespace kestovar
