// Input files for other crystallographic programs made from the refined structure of the first
// phase: the crystallographic instruction file (cell, lattice, symmetry, scattering factors and
// atoms in the instruction format of single-crystal refinement programs; |Fou| 2) and the
// template of a Fourier-synthesis program (|Fou| 3 or 4). Both are written to CODE.inp.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace kestovar {

struct ModelStore;

// An atom as these files give it.
struct FileAtom {
  std::string label;  // up to four characters
  float x = 0, y = 0, z = 0;
  float Biso = 0, Occ = 0;
};

// A scattering entry: the type's label, its nine X-ray coefficients (a1 b1 a2 b2 a3 b3 a4 b4 c)
// and its anomalous-dispersion terms.
struct ScatteringTerms {
  std::string label;
  std::array<float, 9> coeff{};
  float fp = 0, fpp = 0;
};

struct InstructionInput {
  std::string title;
  float wavelength = 0;
  std::array<float, 6> cell{};
  char lattice = 'P';  // centring letter; 'P' also for a cell without centring vectors
  bool centrosymmetric = false;
  int multiplicity = 1;                // operators of the general position
  std::vector<std::string> operators;  // the stored operators except the identity, as text
  std::vector<FileAtom> atoms;
  std::vector<ScatteringTerms> entries;  // one per atom, in the order of the atoms
};

// The lattice code of the instruction format: P 1, I 2, R 3, F 4, A 5, B 6, C 7, negative for a
// group without a centre of symmetry.
int instruction_lattice_code(char lattice, bool centrosymmetric);

// The lines of the instruction file.
std::vector<std::string> instruction_file_lines(const InstructionInput& in);

struct FourierTemplateInput {
  std::string title;
  std::array<float, 6> cell{};
  std::vector<FileAtom> atoms;
  std::string symbol;
  std::string code;  // control-file code: the reflection file is CODE.fou
  int Fou = 3;       // 3: h k l A B Fo; 4: h k l Fo Fc phase
};

// The lines of the Fourier-synthesis template.
std::vector<std::string> fourier_template_lines(const FourierTemplateInput& in);

// The input of both files from phase 1 of the store.
InstructionInput instruction_input(const ModelStore& store);
FourierTemplateInput fourier_template_input(const ModelStore& store);

// Writes CODE.inp (|Fou| 2: the instruction file; 3 or 4: the Fourier template); nothing for
// other values of Fou. A phase without atoms (pattern matching) gives cell and symmetry only.
void write_structure_input_file(ModelStore& store);

}  // namespace kestovar
