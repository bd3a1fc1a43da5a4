/*
 * Fills the pure structure-factor inputs from the job records and computes one reflection's |F|^2,
 * with derivatives with respect to refined parameters. read_phase_structure builds a
 * PhaseStructure: the phase model, one AtomModel per atom read by a format chosen from |Jbt|,
 * rigid-group placements, and a list of refined values (atom, AtomParam, ParNo, Mult).
 * structure_factor decodes the reflection's phase, builds a ReflectionPoint, dispatches through
 * phase_fsq to the nuclear, magnetic or conical calculation, and stores the result on the
 * reflection. accumulate_parameter_derivatives then spreads the per-atom gradients over parameter
 * numbers; the s^2 variants recompute without derivatives.
 */
#include "structure/structure_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "model/model_store.h"
#include "tables/element_tables.h"

namespace kestovar {

namespace {

// The atom formats of the phase section, by the magnitude of Jbt.
enum class AtomFormat { Crystal, Magnetic, Conical, CrystalMagnetic, UserModel };

// Only the magnitude of Jbt matters; any magnitude not listed, 0 included, reads as the crystal
// format.
AtomFormat atom_format(int jbt) {
  switch (std::abs(jbt)) {
    case 1:
      return AtomFormat::Magnetic;
    case 5:
      return AtomFormat::Conical;
    case 10:
      return AtomFormat::CrystalMagnetic;
    case 4:
      return AtomFormat::UserModel;
    default:
      return AtomFormat::Crystal;
  }
}

// The structure-factor parameter of an atom quantity of the slot table; a form-factor slot is
// parameter (slot - first form-factor slot) of the object.
constexpr AtomParam atom_param(AtomQuantity q, int slot) {
  // Relies on the AtomQuantity enumerators from X onward having the same order as AtomParam from
  // AP_X; a form-factor slot maps by offset, e.g. FORM_FIRST + 13 gives AP_OBJECT + 13, the last
  // object parameter.
  if (q == AtomQuantity::FormFactor)
    return static_cast<AtomParam>(AP_OBJECT + (slot - atom_slot::FORM_FIRST));
  return static_cast<AtomParam>(AP_X + (static_cast<int>(q) - static_cast<int>(AtomQuantity::X)));
}
// These checks stop compilation if the AtomQuantity order drifts away from AtomParam at any of the
// sampled points.
static_assert(atom_param(AtomQuantity::Occ, 0) == AP_OCC);
static_assert(atom_param(AtomQuantity::Beta23, 0) == AP_B23);
static_assert(atom_param(AtomQuantity::I3, 0) == AP_I3);
static_assert(atom_param(AtomQuantity::MagPh, 0) == AP_MAGPH);
static_assert(atom_param(AtomQuantity::AxisTheta, 0) == AP_AXIS_THETA);
static_assert(atom_param(AtomQuantity::Internal3, 0) == AP_U3);
static_assert(atom_param(AtomQuantity::FormFactor, atom_slot::FORM_FIRST + 13) ==
              AP_OBJECT + N_OBJECT_PARAMS - 1);

// Element (i, j) of the integer rotation goes to index 3 i + j, the row-major layout
// OperatorModel.R and MagneticMatrixModel.M use.
std::array<float, 9> float_matrix(int rotation) {
  const IntMatrix3 R = rotation_matrix(rotation);
  std::array<float, 9> m{};
  for (size_t i = 0; i < 3; ++i)
    for (size_t j = 0; j < 3; ++j) m[3 * i + j] = static_cast<float>(R[i][j]);
  return m;
}

// Operators and magnetic matrices are 1-based; the counts are clamped to NEQV and NMAGM so the
// loops below stay inside the op and mag arrays.
void read_phase_model(const JobRecords& job, int n, PhaseModel& m) {
  const Phase& ph = job.phases[static_cast<size_t>(n)];
  const SpaceGroup& g = job.groups[static_cast<size_t>(n)];
  m.Jbt = ph.Jbt;
  m.centro = g.Cen == 2;
  m.nop = std::clamp(g.Nop, 0, NEQV);
  for (int k = 1; k <= m.nop; ++k) {
    OperatorModel& op = m.op[static_cast<size_t>(k)];
    op.R = float_matrix(g.op[static_cast<size_t>(k)].rotation);
    op.t = g.op[static_cast<size_t>(k)].t;
  }
  m.mag_mat = std::clamp(g.MagMat, 0, NMAGM);
  for (int k = 1; k <= m.nop; ++k)
    for (int s = 1; s <= m.mag_mat; ++s) {
      const MagneticMatrix& mm = g.mag[static_cast<size_t>(k)][static_cast<size_t>(s)];
      m.mag[static_cast<size_t>(k)][static_cast<size_t>(s)] = {float_matrix(mm.rotation), mm.phase};
    }
  // A centric group gets InversionReversed only for |Jbt| 10 with a negative MagInversionSign;
  // centric phases of |Jbt| 1 or 5 are always Centric.
  if (!m.centro)
    m.treatment = MagneticTreatment::Acentric;
  else if (std::abs(ph.Jbt) == 10 && g.MagInversionSign < 0)
    m.treatment = MagneticTreatment::InversionReversed;
  else
    m.treatment = MagneticTreatment::Centric;
  m.cell = cell_model(ph.DirectCell);
  m.Hel = ph.Hel;
  m.nvk = std::clamp(ph.Nvk, 0, NEQV);
  m.kvec_augmented = ph.KvecAugmented;
  m.kvec_equivalent = ph.KvecEquivalent;
  m.species = &job.species;
  // Single-crystal X-ray intensities are not averaged over the Friedel pair; the kind of an
  // intensity file is not recorded yet, so every phase is averaged.
  m.friedel_unaveraged = false;
  // Fixed partial structure factors are added for Irf of 3, -3 or -4.
  m.partials = std::abs(ph.Irf) == 3 || ph.Irf == -4;
}

// The object number is 1-based, as it indexes kObjectNames at object - 1; being noreturn, the
// caller never goes on to use an unsupported object.
[[noreturn]] void object_not_available(Report& report, const AtomSite& at, int object) {
  show_message(report, " => Atom " + at.Label + ": the form factor of the object " +
                           std::string(kObjectNames[static_cast<size_t>(object - 1)]) +
                           " is not available (SPHS only)");
  stop_box(report, " Object form factor not available ");
}

}  // namespace

// The phase model is read first because place_rigid_atom needs its cell; the derivative scratch is
// sized once here for the phase's atom count.
void read_phase_structure(Report& report, const JobRecords& job, int n, PhaseStructure& ps) {
  const Phase& ph = job.phases[static_cast<size_t>(n)];
  ps.phase = n;
  read_phase_model(job, n, ps.model);
  const AtomFormat format = atom_format(ph.Jbt);
  const AtomSlotTable& layout = atom_slot_table(atom_layout(ph.Jbt));
  // A pattern-matching phase has no atoms, so atoms, rigid and refined stay empty and every later
  // loop over them does nothing.
  const int nat = is_pattern_matching_job(ph.Jbt) ? 0 : std::max(ph.Nat, 0);
  ps.atoms.assign(static_cast<size_t>(nat), AtomModel{});
  ps.rigid.assign(format == AtomFormat::UserModel ? static_cast<size_t>(nat) : 0, RigidJacobian{});
  ps.refined.clear();
  ps.deriv.reset(static_cast<size_t>(nat));

  for (int i = 0; i < nat; ++i) {
    // The phase's atoms are contiguous in job.atoms, starting at FirstAtom.
    const AtomSite& at = job.atoms[static_cast<size_t>(ph.FirstAtom + i)];
    auto v = [&](int slot) { return at.slot[static_cast<size_t>(slot)].value; };
    namespace as = atom_slot;
    AtomModel& m = ps.atoms[static_cast<size_t>(i)];
    m.x = {v(as::X), v(as::Y), v(as::Z)};
    m.Biso = v(as::BISO);
    m.Occ = v(as::OCC);
    m.first_op = at.In;
    m.last_op = at.Fin;
    m.mag_set = at.MagType;
    m.vek = at.Vek;
    // The magnetic format keeps only the first three betas and takes MagPh from its own field; the
    // conical format sets no species, so it stays 0; the crystal-magnetic format carries a moment
    // unless N_t is 0 or 2.
    switch (format) {
      case AtomFormat::Crystal:
      case AtomFormat::UserModel:
        m.species = at.Species;
        for (size_t q = 0; q < m.beta.size(); ++q)
          m.beta[q] = v(as::BETA_FIRST + static_cast<int>(q));
        for (size_t q = 0; q < N_OBJECT_PARAMS; ++q)
          m.object[q] = v(as::FORM_FIRST + static_cast<int>(q));
        break;
      case AtomFormat::Magnetic:
        m.magnetic = true;
        m.mag_species = at.Species;
        m.R = {v(as::RX), v(as::RY), v(as::RZ)};
        m.I = {v(as::IX), v(as::IY), v(as::IZ)};
        m.beta = {
            v(as::BETA_FIRST), v(as::BETA_FIRST + 1), v(as::BETA_FIRST + 2), 0.0f, 0.0f, 0.0f};
        m.MagPh = at.MagPh.value;
        break;
      case AtomFormat::Conical:
        m.magnetic = true;
        m.mag_species = at.Species;
        m.cone_moment = v(as::CONE_MOMENT);
        m.cone_angle = v(as::CONE_ANGLE);
        m.cone_phase = v(as::CONE_PHASE);
        m.axis_phi = v(as::AXIS_PHI);
        m.axis_theta = v(as::AXIS_THETA);
        break;
      case AtomFormat::CrystalMagnetic:
        m.species = at.Species;
        m.magnetic = at.N_t != 0 && at.N_t != 2;
        m.mag_species = at.MagSpecies;
        m.R = {v(as::RX), v(as::RY), v(as::RZ)};
        m.I = {v(as::IX), v(as::IY), v(as::IZ)};
        m.MagPh = v(as::MAGPH);
        for (size_t q = 0; q < m.beta.size(); ++q)
          m.beta[q] = v(as::BETA_FIRST + static_cast<int>(q));
        break;
    }
    // Here the X, Y, Z slots hold the group centre; the placed position replaces m.x, and the
    // Jacobian is kept in ps.rigid[i] for chain_rigid_derivatives after each nuclear sum.
    if (format == AtomFormat::UserModel) {
      RigidAtomValues rv;
      rv.centre = m.x;
      rv.angles = {v(as::ROTATION_FIRST), v(as::ROTATION_FIRST + 1), v(as::ROTATION_FIRST + 2)};
      rv.internal = {v(as::INTERNAL_FIRST), v(as::INTERNAL_FIRST + 1), v(as::INTERNAL_FIRST + 2)};
      m.x = place_rigid_atom(ps.model.cell, rv, &ps.rigid[static_cast<size_t>(i)]);
    }
    // A negative species denotes an object; an unsupported one ends the run here.
    if (m.species < 0 && !object_supported(-m.species))
      object_not_available(report, at, -m.species);

    // aniso becomes true when any beta slot is nonzero or refined; every slot with a positive
    // ParNo adds a refined value, and several atoms may share one ParNo.
    for (int k = 1; k <= NAT_P; ++k) {
      const AtomQuantity q = layout[static_cast<size_t>(k)].quantity;
      if (q == AtomQuantity::None) continue;
      const ParamSlot& s = at.slot[static_cast<size_t>(k)];
      if (q >= AtomQuantity::Beta11 && q <= AtomQuantity::Beta23 &&
          (s.value != 0.0f || s.ParNo > 0))
        m.aniso = true;
      if (s.ParNo > 0) ps.refined.push_back({i, atom_param(q, k), s.ParNo, s.Mult});
    }
    // The magnetic phase of the magnetic format has its own slot (its codeword is kept, and
    // refined only if a reader decodes it).
    if (format == AtomFormat::Magnetic && at.MagPh.ParNo > 0)
      ps.refined.push_back({i, AP_MAGPH, at.MagPh.ParNo, at.MagPh.Mult});
  }
}

// Phases are numbered 1..Nph, with Nph clamped to NPHT.
void read_structure_models(Report& report, const JobRecords& job, StructureModels& models) {
  const int nph = std::clamp(job.settings.Nph, 0, NPHT);
  for (int n = 1; n <= nph; ++n)
    read_phase_structure(report, job, n, models.phase[static_cast<size_t>(n)]);
}

// h is the integer indices plus the propagation vector Ivk when Ivk is 1..NEQV; e.g. H (1, 0, 0)
// with k (0, 0, 0.5) gives h (1, 0, 0.5), and s2 is a quarter of the metric's Q at h.
ReflectionPoint reflection_point(const Phase& ph, const Reflection& r) {
  const ReflectionCode c = unpack_reflection_code(r.Code);
  ReflectionPoint p;
  p.H = {c.h, c.k, c.l};
  p.h = {static_cast<float>(c.h), static_cast<float>(c.k), static_cast<float>(c.l)};
  p.ivk = r.Ivk;
  if (r.Ivk > 0 && r.Ivk <= NEQV)
    for (size_t i = 0; i < 3; ++i) p.h[i] += ph.kvec[static_cast<size_t>(r.Ivk)][i].value;
  p.s2 = 0.25f * phase_metric(ph).q(p.h[0], p.h[1], p.h[2]);
  p.Apart = r.Apart;
  p.Bpart = r.Bpart;
  return p;
}

// Adds Mult times the atom's derivative into dfsq[ParNo]; it never clears dfsq, so atoms sharing a
// ParNo sum, and a ParNo outside the span is skipped.
void accumulate_parameter_derivatives(const PhaseStructure& ps, std::span<float> dfsq) {
  const size_t size = dfsq.size();
  for (const RefinedValue& rv : ps.refined) {
    if (static_cast<size_t>(rv.ParNo) >= size) continue;
    dfsq[static_cast<size_t>(rv.ParNo)] +=
        rv.Mult * ps.deriv.atom[static_cast<size_t>(rv.atom)].d[static_cast<size_t>(rv.param)];
  }
}

namespace {

// The nuclear and magnetic parts of |F|^2 of a reflection of phase `ps` (absolute Jbt `aj`, not
// 2 or 3), with their derivatives in `d` when it is given. False for a job type without a model.
bool phase_fsq(PhaseStructure& ps, int aj, const ReflectionPoint& pt, StructureDerivatives* d,
               NuclearResult& nuc, float& mag) {
  // mag starts at 0; nuc is left as the caller passed it when only a magnetic part is formed.
  const std::span<const AtomModel> atoms(ps.atoms);
  mag = 0.0f;
  switch (aj) {
    case 0:
    case 4:
      nuc = nuclear_fsq(ps.model, atoms, pt, d);
      // nuclear_fsq sees the placed positions, so the rigid chain turns their coordinate
      // derivatives into those of the angles and internal coordinates afterwards.
      if (aj == 4 && d)
        for (size_t i = 0; i < ps.atoms.size(); ++i)
          chain_rigid_derivatives(ps.rigid[i], d->atom[i]);
      return true;
    case 1:
      mag = magnetic_fsq(ps.model, atoms, pt, d);
      return true;
    case 5:
      mag = conical_fsq(ps.model, atoms, pt, d);
      return true;
    case 10:
      // Nuclear reflections of |Jbt| 10 add a magnetic part only when magnetic matrices exist and
      // there is no propagation vector; satellites are magnetic only. Both parts add into the same
      // d->atom.
      if (pt.ivk == 0) {
        nuc = nuclear_fsq(ps.model, atoms, pt, d);
        if (ps.model.mag_mat > 0 && ps.model.nvk == 0) mag = magnetic_fsq(ps.model, atoms, pt, d);
      } else {
        mag = magnetic_fsq(ps.model, atoms, pt, d);
      }
      return true;
    default:
      return false;
  }
}

}  // namespace

// False for a slot outside 1..NAT_P or one the layout leaves empty; otherwise param gets the
// slot's AtomParam.
bool atom_slot_value(int Jbt, int slot, AtomParam& param) {
  if (slot < 1 || slot > NAT_P) return false;
  const AtomQuantity q = atom_slot_table(atom_layout(Jbt))[static_cast<size_t>(slot)].quantity;
  if (q == AtomQuantity::None) return false;
  param = atom_param(q, slot);
  return true;
}

// Returns a default result (computed false) for a phase number out of range, a pattern-matching
// phase or a rejected job type. The gradients are cleared before the parts add into them, and only
// when dfsq is given.
StructureFactorResult structure_factor(ModelStore& store, StructureModels& models, int k,
                                       std::span<float> dfsq) {
  StructureFactorResult res;
  Reflection& rf = store.job->reflections.refl[static_cast<size_t>(k)];
  const int n = unpack_reflection_code(rf.Code).phase;
  if (n < 1 || n > NPHT) return res;
  PhaseStructure& ps = models.phase[static_cast<size_t>(n)];
  const Phase& ph = store.job->phases[static_cast<size_t>(n)];
  const int aj = std::abs(ph.Jbt);
  if (is_pattern_matching_job(ph.Jbt)) return res;

  const ReflectionPoint pt = reflection_point(ph, rf);
  StructureDerivatives* d = nullptr;
  if (!dfsq.empty()) {
    d = &ps.deriv;
    d->reset(ps.atoms.size());
  }
  NuclearResult nuc;
  float mag = 0.0f;
  if (!phase_fsq(ps, aj, pt, d, nuc, mag)) return res;
  res.computed = true;
  res.nuclear = nuc.Fsq;
  res.magnetic = mag;
  res.Fsq = nuc.Fsq + mag;
  // For magnetic-only job types nuc is default-constructed, so ReF and ImF are stored as 0.
  rf.FsqRaw = res.Fsq;
  rf.ReF = nuc.ReF;
  rf.ImF = nuc.ImF;
  // The phase angle is updated only when Fou is nonzero.
  if (store.settings().Fou != 0) rf.PhaseAngle = phase_angle(nuc.ReF, nuc.ImF, ps.model.centro);
  if (d) accumulate_parameter_derivatives(ps, dfsq);
  return res;
}

// Same computation at the given s2 without derivatives; for a pattern-matching phase or a rejected
// job type the stored FsqRaw is returned, which does not vary with s2.
float structure_fsq_at(const ModelStore& store, StructureModels& models, int k, float s2) {
  const Reflection& rf = store.job->reflections.refl[static_cast<size_t>(k)];
  const int n = unpack_reflection_code(rf.Code).phase;
  if (n < 1 || n > NPHT) return 0.0f;
  const Phase& ph = store.job->phases[static_cast<size_t>(n)];
  if (is_pattern_matching_job(ph.Jbt)) return rf.FsqRaw;
  const int aj = std::abs(ph.Jbt);
  ReflectionPoint pt = reflection_point(ph, rf);
  pt.s2 = s2;
  NuclearResult nuc;
  float mag = 0.0f;
  if (!phase_fsq(models.phase[static_cast<size_t>(n)], aj, pt, nullptr, nuc, mag)) return rf.FsqRaw;
  return nuc.Fsq + mag;
}

// When phase_fsq would form the nuclear part alone, nuclear_fsq_pair forms the operator sums once
// for both s2 values; no rigid chain is needed since no derivatives are formed. Every other case
// makes two full calls.
std::array<float, 2> structure_fsq_pair(const ModelStore& store, StructureModels& models, int k,
                                        float s2a, float s2b) {
  const Reflection& rf = store.job->reflections.refl[static_cast<size_t>(k)];
  const int n = unpack_reflection_code(rf.Code).phase;
  if (n >= 1 && n <= NPHT) {
    const Phase& ph = store.job->phases[static_cast<size_t>(n)];
    const PhaseStructure& ps = models.phase[static_cast<size_t>(n)];
    const int aj = std::abs(ph.Jbt);
    const ReflectionPoint pt = reflection_point(ph, rf);
    // The cases of phase_fsq with the nuclear part alone.
    const bool nuclear = aj == 0 || aj == 4 ||
                         (aj == 10 && pt.ivk == 0 && !(ps.model.mag_mat > 0 && ps.model.nvk == 0));
    if (!is_pattern_matching_job(ph.Jbt) && nuclear) {
      const std::array<float, 2> f = nuclear_fsq_pair(ps.model, ps.atoms, pt, s2a, s2b);
      return {f[0] + 0.0f, f[1] + 0.0f};
    }
  }
  return {structure_fsq_at(store, models, k, s2a), structure_fsq_at(store, models, k, s2b)};
}

// Reads only phase n into a local StructureModels on each call, so each reflection rereads its
// whole phase before the main overload runs.
StructureFactorResult structure_factor(ModelStore& store, int k, std::span<float> dfsq) {
  const int n =
      unpack_reflection_code(store.job->reflections.refl[static_cast<size_t>(k)].Code).phase;
  if (n < 1 || n > NPHT) return {};
  StructureModels models;
  read_phase_structure(store, *store.job, n, models.phase[static_cast<size_t>(n)]);
  return structure_factor(store, models, k, dfsq);
}

}  // namespace kestovar
