// The resolution of the atom types of a phase to the chemical species of the run: the user
// scattering entries of the control file first, then the internal element tables for the
// radiation of the phase, each species found once and listed with its coefficients.
#pragma once

#include <functional>

#include "tables/species.h"

namespace kestovar {

struct ModelStore;
struct AtomSite;

enum class Radiation { Xray, Neutron };

// What the resolution of a phase needs besides the phase record.
struct ScatteringOptions {
  Radiation radiation = Radiation::Xray;
  int column = 3;  // wavelength column 1..5 of the dispersion table (X-rays)
  // For phases with |Jbt| 10: true for the atoms that carry a magnetic moment.
  std::function<bool(const AtomSite&)> magnetic;
};

// Prepares the tables for a new run: the species list becomes empty. The four element
// tables themselves are constant data (tables/element_tables.h).
void initialise_tables(ModelStore& store);

// Copies the |Nsc| user scattering entries of the run settings into species 1..|Nsc|, once
// per run. resolve_scattering_types calls it itself.
void load_user_species(ModelStore& store);

// Assigns a species to each of the `nat` atoms of `phase` (from Phase::FirstAtom), extending
// the species list, writes the coefficients found to the listing and counts the object atoms
// of the phase. Stops when a type is found nowhere or the list would exceed N_SPE.
void resolve_scattering_types(ModelStore& store, int phase, int nat,
                              const ScatteringOptions& options);

// User entry `entry` (kind 2): copies the nine internal X-ray coefficients of its label;
// stops when the label is not a key of the X-ray table.
void lookup_user_xray(ModelStore& store, int entry);

// User entry `entry`: fits its nine coefficients to its first `npoints` tabulated points.
void fit_user_table(ModelStore& store, int entry, int npoints);

}  // namespace kestovar
