// A phase and the atoms of all phases. Parameter slots are 1-based: phase slots 1..MPAR,
// atom slots 1..NAT_P; propagation vectors 1..NEQV with three components each.
#pragma once

#include <array>
#include <string>

#include "base/capacities.h"
#include "model/codeword.h"
#include "model/slots.h"
#include "symmetry/cell.h"

namespace kestovar {

// One atom of the asymmetric unit. What its slots hold depends on the phase's job (Jbt): the
// names are in atom_slot:: and the layout of each job in atom_slot_table (model/slots.h).
struct AtomSite {
  std::string Label = std::string(LABEL_LEN, ' ');
  std::string Type = std::string(LABEL_LEN, ' ');  // scattering type
  int phase = 0;                                   // phase number 1..NPHT
  int N_t = 0;  // 0 isotropic, 2 betas, 4 form factors; magnetic formats: kind of extra lines
  int In = 0, Fin = 0;  // first and last symmetry operator used (crystal format)
  int MagType = 0;      // label Mag: the magnetic-matrix set acting on the moment
  int Vek = 0;          // propagation-vector index
  ParamSlot MagPh{};  // magnetic phase (formats of Jbt 1, -1, 5); its codeword is kept, not decoded
  int Species = 0, MagSpecies = 0;  // species index (negative: object); magnetic species
  std::array<ParamSlot, NAT_P + 1> slot{};
};

// A soft distance restraint: the distance between the first atom and the image of the second
// under a rotation of the fixed rotation table (negative: times the inversion) plus a
// translation.
struct DistanceRestraint {
  std::string Label1 = std::string(LABEL_LEN, ' ');
  std::string Label2 = std::string(LABEL_LEN, ' ');
  int Op = 1;
  std::array<float, 3> Trans{};
  float Dist = 0.0f, Sigma = 0.0f;
};

// A soft moment restraint on the atoms whose label begins with Prefix.
struct MomentRestraint {
  std::string Prefix = std::string(2, ' ');
  float Moment = 0.0f, Sigma = 0.0f;
};

// Jobs of a phase by the absolute value of its Jbt: pattern matching (2 and 3) has no atoms
// and no structure factors; the magnetic jobs (1, 5 and 10) have moments and magnetic
// matrices.
inline bool is_pattern_matching_job(int Jbt) {
  const int a = Jbt < 0 ? -Jbt : Jbt;
  return a == 2 || a == 3;
}
inline bool is_magnetic_job(int Jbt) {
  const int a = Jbt < 0 ? -Jbt : Jbt;
  return a == 1 || a == 5 || a == 10;
}

struct Phase {
  std::string PhaseName = std::string(PHASE_NAME_LEN, ' ');
  std::string SpaceGroupSymbol = std::string(SYMBOL_LEN, ' ');  // columns 1-20 of its line
  bool MagneticGroup = false;  // "Mag" after the symbol (crystal and magnetic phases)

  // First flag line.
  int Nat = 0;                      // atoms of the phase
  int FirstAtom = 0;                // index of its first atom in ModelStore::atoms
  int Dis = 0;                      // distance restraints
  int Mom = 0;                      // moment restraints
  float Pr1 = 0, Pr2 = 0, Pr3 = 0;  // preferred-orientation direction
  int Jbt = 0;
  int Irf = 0;
  int Isy = 0;
  int Str = 0;
  int Furth = 0;
  float ATZ = 0;
  int Nvk = 0;                 // propagation vectors (positive; doubled when augmented)
  bool KvecAugmented = false;  // the file gave Nvk negative: -k follows every k
  int PhaseNpr = 0;            // profile function, file value + 1
  int More = 0;

  // Second flag line.
  int Jvi = 0, Jdi = 0, Hel = 0, Sol = 0;
  int Mom2 = 0;  // the Mom of the second flag line (output flag)
  int Ter = 0;
  float Brind = 0, RMua = 0, RMub = 0, RMuc = 0;
  int Jtyp = 0;  // radiation of the phase: 0 X-ray, 1 neutron, -1 time of flight

  int AtomExtras = 0;
  int AtomicRefined = 0;  // atomic parameters refined in the phase

  // Parameter slots (PhasePar with PhaseCode): after the cell line slots 6-11 hold the
  // reciprocal metric A..F and DirectCell the direct cell.
  std::array<ParamSlot, MPAR + 1> slot{};
  std::array<std::array<ParamSlot, 3>, NEQV + 1> kvec{};
  std::array<bool, NEQV + 1> KvecEquivalent{};  // k equivalent to -k (2k on the lattice)
  std::array<float, 6> DirectCell{};            // a, b, c, alpha, beta, gamma
  std::array<float, 6> DirectCellSigma{};       // their standard deviations after a cycle
  float CellVolume = 0;
  int FurtherBase = phase_slot::FURTHER_BASE;
  std::array<std::string, MPAR + 1> FurthLabel{};  // labels of the further parameters, 1..Furth

  // Models of the profile lines.
  int StrainModel = 0, SizeModel = 0;
  int ModA = 0, ModS = 0;  // hkl-dependent asymmetry and shift models
  std::array<float, 3> SizeAxis{}, StrainAxis{}, ShiftAxis{};

  // Restraints, 1..Dis and 1..Mom.
  std::array<DistanceRestraint, NCONST + 1> Distance{};
  std::array<MomentRestraint, NCONST + 1> Moment{};

  int NObjects = 0;  // atoms whose type is an extended object

  float RBragg = 0.0f;  // Bragg R-factor of the last cycle (written above the phase)
};

// The control-file value of a phase's profile function (PhaseNpr is the file value plus 1).
inline int npr_file_value(const Phase& ph) {
  return ph.PhaseNpr - 1;
}

// Puts the reciprocal metric A, B, C, D, E, F in the phase's metric slots.
inline void set_metric_slots(Phase& ph, const ReciprocalMetric& m) {
  const float coeff[phase_slot::METRIC_COUNT] = {m.A, m.B, m.C, m.D, m.E, m.F};
  for (int k = 0; k < phase_slot::METRIC_COUNT; ++k)
    ph.slot[static_cast<size_t>(phase_slot::METRIC_FIRST + k)].value = coeff[k];
}

}  // namespace kestovar
