// Input files of structure-drawing programs for a phase (CODE<n>.sch): the cell, the symmetry
// and the atoms of the refined structure, in one of two layouts chosen by the phase's Jvi
// (1: operators as rows with DUPL lines for the inversion and the centring; 2: the symbol with
// fixed drawing settings and the atom labels split into element and number).
#pragma once

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "output/instruction_file.h"
#include "symmetry/space_group.h"

namespace kestovar {

struct ModelStore;

struct DrawingInput {
  int phase = 1;
  std::string name;    // phase name
  std::string symbol;  // space-group symbol (20 characters)
  std::array<float, 6> cell{};
  std::vector<FileAtom> atoms;
  // The stored operators: rotation rows and translation.
  std::vector<std::pair<IntMatrix3, Vec3>> operators;
  bool centrosymmetric = false;
  std::vector<Vec3> centring;  // the centring translations other than 0, 0, 0
};

// The text of a centring translation for a DUPL line: "1/2+X, Y, 1/2+Z".
std::string centring_text(const Vec3& t);

// The label of an atom split into the two fields of the second layout (before and from its
// first digit, looked for in characters 2 and 3; a label with neither gets " 1" in characters
// 3 and 4): "Fe1" -> "Fe", "1 "; "O12" -> "O", "12 "; "Oxy" -> "Ox", " 1".
std::pair<std::string, std::string> split_atom_label(const std::string& label);

std::vector<std::string> drawing_lines_jvi1(const DrawingInput& in);
std::vector<std::string> drawing_lines_jvi2(const DrawingInput& in);

// The input from phase n of the store.
DrawingInput drawing_input(const ModelStore& store, int phase);

// Writes CODE<n>.sch for a phase whose Jvi is 1 or 2 (on its further-options line).
void write_drawing_file(ModelStore& store, int phase);

}  // namespace kestovar
