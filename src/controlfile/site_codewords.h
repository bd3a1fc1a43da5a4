// The codewords and values of an atom made to follow the symmetry of its site: a coordinate
// (beta, moment component) that the site fixes keeps its value and no codeword; components
// that the site relates move with one parameter, each with its own factor; the values are
// put exactly on the site.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "symmetry/site_symmetry.h"

namespace kestovar {

struct ModelStore;
struct AtomSite;

// What following the rules changed.
struct RuleChanges {
  std::vector<int> codes;     // components whose codeword was changed (0-based)
  std::vector<int> values;    // components whose value moved by more than `tolerance`
  std::vector<int> released;  // parameter numbers that a changed codeword no longer carries
};

// Makes the values and codewords (raw, as read: 10 x parameter + factor) of N components
// follow the rules. Codewords that already follow them are kept. Otherwise the first
// component of a related set that carries a parameter leads: the others take its parameter
// with their factor times its factor. The values follow the leading component (the free one
// when none is refined). Rules that a codeword per component cannot express leave everything
// as it is.
template <size_t N>
RuleChanges follow_site_rules(const ComponentRules<N>& rules, std::array<float, N>& values,
                              std::array<float, N>& codes, float tolerance);

// Codewords that follow the rules, the free components numbered from `next_parameter` on
// (which is advanced), with factor 1 for them.
template <size_t N>
std::array<float, N> site_codewords(const ComponentRules<N>& rules, int& next_parameter);

// The reader's step after an atom line (its first line at `line`): finds the site of the atom
// among the operators of its phase and makes its coordinates, betas and moment components
// follow it; codewords that did not follow it get one warning naming the atom and the line.
// Atoms summed over part of the operators (In, Fin) and atoms of a user model are left alone.
void constrain_atom_to_site(ModelStore& store, int phase, AtomSite& atom, int line);

}  // namespace kestovar
