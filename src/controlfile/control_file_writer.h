// Writing the control file back from the model store, in the order and layout that the
// control-file reader reads: every value line under a "!" line that names its fields, every
// codeword re-encoded from its parameter number and factor. Also the atom-coordinate file of a
// phase and the solution files of the starting-configuration search.
//
// Every file is written through a replacement (base/atomic_file.h): a write that fails leaves
// the previous file as it was.
#pragma once

#include <string>
#include <vector>

namespace kestovar {

struct ModelStore;

// The values of the last two optional lines of a control file, which the final output has
// read from the tail of the old file: the line-printer plot scales (Ppl 1) and the abscissa
// window of the .sav listing (Rpa 2).
struct ControlFileTail {
  int Iscale = 100, Idif = 100;
  float Th1 = 0.0f, Th2 = 0.0f;
};

// Writes the control file: with Pcr 1 it replaces CODE.pcr itself, otherwise it writes
// CODE.new and leaves CODE.pcr unchanged. Phases with Jdi not 0 also get their atom-coordinate
// file. Re-encodes the codewords in the store and gives pattern-matching phases with fixed
// scale (|Jbt| 2) Irf 2 first. A failed write stops the job; the old file stays.
void write_control_file(ModelStore& store, int Iscale, int Idif, float Th1, float Th2);

// The two changes the writer makes to the store before it writes: the codewords of globals,
// phases, propagation vectors and atoms re-encoded, and Irf 2 for |Jbt| 2 phases.
void prepare_control_file(ModelStore& store);
// The lines of the control file as write_control_file writes them (after prepare_control_file);
// without WriteComments the "!" lines naming the fields are left out.
std::vector<std::string> control_file_lines(const ModelStore& store, const ControlFileTail& tail);

// The lines of the atom-coordinate file of phase n (CODE<n>.atm), and the file itself.
std::vector<std::string> atom_coordinate_lines(const ModelStore& store, int n);
void write_atom_coordinate_file(ModelStore& store, int n);

// One solution of the starting-configuration search: its RF2 and the value of every parameter
// number that has hard limits (index 1..MSZ; other entries are not used). When the phases were
// searched one by one, phase_RF2 holds the RF2 of each phase's solution (index 1..Nph).
struct SearchSolution {
  float RF2 = 0.0f;
  std::vector<float> value;
  std::vector<float> phase_RF2;
};

// Writes CODE.so<k> for k from the smaller of Nsolu, the number of solutions and 9 down to 1:
// per phase the phase block (name, flags, symmetry, atoms) with the atoms carrying solution k.
// `solutions` are ranked, the best first; the store is left holding the best solution.
void write_solution_files(ModelStore& store, const std::vector<SearchSolution>& solutions);

}  // namespace kestovar
