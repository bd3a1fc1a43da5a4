// The chemical species of a run: at most N_SPE entries shared by all phases, each holding
// what the structure-factor calculation needs for one scattering type (X-ray form-factor
// coefficients with f' and f'', a neutron scattering length, or magnetic form-factor
// coefficients).
#pragma once

#include <array>
#include <string>

#include "base/capacities.h"

namespace kestovar {

// What a species holds: a user entry of the control file (reused by every lookup that names
// it), or an entry taken from one of the internal tables.
enum class SpeciesKind { User, Xray, Neutron, Magnetic };

struct Species {
  std::string Name = std::string(LABEL_LEN, ' ');
  SpeciesKind Kind = SpeciesKind::User;
  // 1..9: a1 b1 a2 b2 a3 b3 a4 b4 c (X-rays); A a B b C c D in 1..7 (magnetic).
  std::array<float, 10> Coeff{};
  float Dfp = 0.0f;   // f' (X-rays); the scattering length (neutrons); 0 for magnetic species
  float Dfpp = 0.0f;  // f'' (X-rays)
  int NTab = 0;       // points of a user table of (sin(theta)/lambda, f); 0 for coefficients
  std::array<float, N_FORM + 1> TabS{}, TabF{};  // the table, 1-based
};

struct SpeciesList {
  int N = 0;                // species in use
  int NUser = 0;            // the first NUser come from the user entries of the control file
  bool UserLoaded = false;  // the user entries have been copied in
  std::array<Species, N_SPE + 1> entry{};  // 1-based
};

// Dispersion column for a wavelength: the first of the five tabulated wavelengths that is
// smaller than lambda + 0.1 angstrom; 5 (the shortest) for still shorter wavelengths.
int wavelength_column(float lambda);

}  // namespace kestovar
