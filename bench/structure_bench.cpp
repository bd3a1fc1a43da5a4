// Timings of one structure factor with all its derivatives: a PbSO4-like phase (5 atoms,
// 8 operators), a larger anisotropic phase (40 atoms, 48 operators) and a magnetic phase.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string_view>
#include <vector>

#include "structure/structure_factor.h"
#include "symmetry/expansion.h"
#include "tables/element_tables.h"

namespace {

using namespace kestovar;

// Every operator of the general position of a symbol, summed as a non-centrosymmetric list.
PhaseModel all_operators(std::string_view symbol, const SpeciesList& species, int count) {
  // symbol is parsed into g, and general_positions lists its operators, which are then copied one
  // by one into ph.
  SpaceGroup g;
  space_group_from_symbol(symbol, g);
  const std::vector<SymmetryOperator> ops = general_positions(g);
  PhaseModel ph;
  // nop is the smaller of count and the length of the operator list, so a count larger than the
  // list holds is cut back to the whole list.
  ph.nop = std::min<int>(count, static_cast<int>(ops.size()));
  // ph.op is used from index 1, so operator k takes ops[k - 1] and ph.op[0] is left as built.
  for (int k = 1; k <= ph.nop; ++k) {
    const SymmetryOperator& s = ops[static_cast<size_t>(k - 1)];
    // The 3 by 3 rotation is stored row by row in nine floats: element (i, j) goes to index 3 * i
    // + j, so R[1][2] lands at index 5.
    for (size_t i = 0; i < 3; ++i)
      for (size_t j = 0; j < 3; ++j)
        ph.op[static_cast<size_t>(k)].R[3 * i + j] = static_cast<float>(s.R[i][j]);
    ph.op[static_cast<size_t>(k)].t = s.t;
  }
  ph.centro = false;
  // ph keeps only a pointer to species, so the list must outlive the returned model; in
  // BM_NuclearFsq both are locals of the same function.
  ph.species = &species;
  return ph;
}

// N is incremented before it is used, so the first key fills entry[1], the second entry[2], in the
// order the keys are given.
SpeciesList xray_species(std::initializer_list<std::string_view> keys) {
  SpeciesList list;
  for (std::string_view key : keys) {
    Species& sp = list.entry[static_cast<size_t>(++list.N)];
    const XrayEntry& e = kXrayTable[static_cast<size_t>(find_xray(key))];
    // The nine coefficients of the table entry go to Coeff[1] to Coeff[9]; Coeff[0] is left as
    // built.
    for (size_t k = 0; k < 9; ++k) sp.Coeff[k + 1] = e.coeff[k];
    // Every species gets the same fixed Dfp and Dfpp, whatever its key.
    sp.Dfp = -4.0f;
    sp.Dfpp = 8.5f;
  }
  return list;
}

std::vector<AtomModel> atoms_of(int n, int species, bool aniso) {
  std::vector<AtomModel> atoms(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    AtomModel& a = atoms[static_cast<size_t>(i)];
    // Species are dealt out in turn: with three species, atoms 0 to 4 get 1, 2, 3, 1, 2.
    a.species = 1 + i % species;
    // Each coordinate grows linearly with i, so no two atoms share a position.
    a.x = {0.013f * static_cast<float>(7 * i + 1), 0.029f * static_cast<float>(3 * i + 2),
           0.041f * static_cast<float>(i + 3)};
    a.Biso = 0.5f;
    a.Occ = 1.0f;
    a.aniso = aniso;
    a.beta = {0.004f, 0.006f, 0.005f, 0.001f, -0.0005f, 0.0008f};
  }
  return atoms;
}

// One fixed reflection (3 2 5) serves every timing, with h and H set alike.
ReflectionPoint reflection() {
  ReflectionPoint r;
  r.h = {3, 2, 5};
  r.H = {3, 2, 5};
  r.s2 = 0.15f;
  return r;
}

void BM_NuclearFsq(benchmark::State& state, std::string_view symbol, int nop, int natoms,
                   bool aniso) {
  const SpeciesList species = xray_species({"pb  ", "s   ", "o   "});
  const PhaseModel ph = all_operators(symbol, species, nop);
  const std::vector<AtomModel> atoms = atoms_of(natoms, 3, aniso);
  const ReflectionPoint r = reflection();
  StructureDerivatives d;
  // Argument 1 times the call with derivatives, 0 the call that returns |F|^2 alone, with a null
  // derivative pointer.
  const bool derivatives = state.range(0) != 0;
  for (auto _ : state) {
    // The derivative store is reset to the atom count before every call that fills it, so each
    // iteration starts from the same state.
    if (derivatives) d.reset(atoms.size());
    benchmark::DoNotOptimize(nuclear_fsq(ph, atoms, r, derivatives ? &d : nullptr));
  }
  state.SetLabel(derivatives ? "with derivatives" : "|F|^2 only");
}
// Each capture is registered twice, once with derivatives (Arg 1) and once without (Arg 0).
BENCHMARK_CAPTURE(BM_NuclearFsq, PbSO4_5_atoms_8_ops, "P n m a", 8, 5, false)->Arg(1)->Arg(0);
BENCHMARK_CAPTURE(BM_NuclearFsq, anisotropic_40_atoms_48_ops, "P m 3 m", 48, 40, true)
    ->Arg(1)
    ->Arg(0);

void BM_MagneticFsq(benchmark::State& state) {
  SpeciesList species;
  // One magnetic species, its form-factor coefficients set by hand: ten entries with zeros in slot
  // 0 and the last two.
  species.N = 1;
  species.entry[1].Coeff = {0,       0.0706f, 35.0085f, 0.3589f, 15.3573f,
                            0.5819f, 5.5606f, -0.0114f, 0,       0};
  PhaseModel ph = all_operators("P n m a", species, 8);
  ph.Jbt = 1;
  ph.mag_mat = 1;
  // The magnetic matrix of every operator is its own rotation part.
  for (int k = 1; k <= ph.nop; ++k)
    ph.mag[static_cast<size_t>(k)][1].M = ph.op[static_cast<size_t>(k)].R;
  ph.treatment = MagneticTreatment::Acentric;
  ph.cell = cell_model({5.5f, 7.6f, 5.4f, 90, 90, 90});
  std::vector<AtomModel> atoms = atoms_of(8, 1, true);
  for (AtomModel& a : atoms) {
    a.magnetic = true;
    a.mag_species = 1;
    a.R = {2.0f, -1.0f, 0.5f};
    a.I = {0.3f, 0.2f, -0.4f};
  }
  const ReflectionPoint r = reflection();
  StructureDerivatives d;
  for (auto _ : state) {
    // Unlike the nuclear timing, derivatives are always requested here, so the store is reset
    // before every call.
    d.reset(atoms.size());
    benchmark::DoNotOptimize(magnetic_fsq(ph, atoms, r, &d));
  }
}
BENCHMARK(BM_MagneticFsq);

}  // namespace
