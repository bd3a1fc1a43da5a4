// The refined structure of every crystal phase as a CIF (CODE.cif), one data block per phase,
// in the names of the CIF 1.1 core and powder dictionaries: cell and volume, space-group symbol
// and every operator of the general position, the atom sites with their occupancies as site
// fractions, isotropic or anisotropic displacement parameters, standard deviations in the
// parenthesis notation, and the agreement factors when they are known.
#pragma once

#include <array>
#include <string>

#include "base/capacities.h"

namespace kestovar {

struct ModelStore;

// Agreement factors of the last cycle. Profile factors and Bragg factors in percent, as the
// listings give them; the CIF holds them as fractions.
struct AgreementFactors {
  float Rp = 0.0f, Rwp = 0.0f, Rexp = 0.0f;
  float Chi2 = 0.0f;                           // reduced chi-square
  std::array<float, NPHT + 1> RBragg{}, RF{};  // per phase
};

// A value with its standard deviation in the parenthesis notation: the deviation rounded to
// two significant digits when they are 19 or less, to one otherwise, and the value given to the
// same decimal place (8.4801(3), 0.12345(15), 123(2)). Without a deviation (0) the value is
// written with `decimals` decimals and no parenthesis.
std::string cif_number(double value, double sigma, int decimals);

// The phases the CIF describes: crystal structures (Jbt 0) and the crystal part of crystal and
// magnetic structures (|Jbt| 10) that have atoms.
bool cif_phase(const ModelStore& store, int n);

// The text of CODE.cif; empty when no phase has a crystal structure. `factors` may be null.
std::string structure_cif(const ModelStore& store, const AgreementFactors* factors);

// Writes CODE.cif through a replacement of the old file (nothing when no phase has a crystal
// structure). A failed write stops the job and leaves the old file.
void write_structure_cif(ModelStore& store, const AgreementFactors* factors = nullptr);

}  // namespace kestovar
