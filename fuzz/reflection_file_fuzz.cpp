// Fuzzing target: the reflection-file readers, which give a phase its reflections with their
// integrated intensities, |F| or partial structure factors, or its integrated-intensity
// observations. The first byte chooses the phase (Irf, Jbt, Sol, propagation vectors, space
// group; its top bit the integrated-intensity reader, Irf 4 or -4 with Sol); the rest is the
// file job1.hkl.
#include <array>
#include <cmath>
#include <cstdlib>

#include "fuzz_support.h"
#include "model/model_store.h"
#include "reflections/integrated_intensities.h"
#include "reflections/reflection_file.h"
#include "symmetry/cell.h"
#include "symmetry/expansion.h"
#include "text/fortran_format.h"

namespace {

using namespace kestovar;

struct PhaseChoice {
  int irf, jbt;
};
constexpr std::array<PhaseChoice, 8> kPhases = {
    {{1, 0}, {1, 2}, {2, 2}, {-2, 3}, {2, -2}, {3, 0}, {-3, 0}, {2, 3}}};
constexpr std::array<const char*, 4> kSymbols = {"P m m m", "F m 3 m", "P 63/m m c", "P -1"};

// A phase with its symmetry and cell, and the pattern, as the control-file reader leaves
// them before the reflections are made.
void prepare_phase(ModelStore& store, uint8_t choice) {
  RunSettings& s = store.settings();
  s.Job = 0;
  s.Uni = 0;
  s.Lambda1 = s.Lambda2 = 1.5406f;
  s.Wdt = 8.0f;
  s.Nph = 1;
  Pattern& p = store.pattern();
  p.Thmin = 10.0f;
  p.Step = 0.05f;
  p.NPTS = 2201;
  for (int i = 1; i <= p.NPTS; ++i) p.X[i] = p.Thmin + static_cast<float>(i - 1) * p.Step;
  p.Thmax = p.X[p.NPTS];

  Phase& ph = store.phase(1);
  const PhaseChoice c = kPhases[choice % kPhases.size()];
  ph.Irf = c.irf;
  ph.Jbt = c.jbt;
  ph.Sol = (choice >> 3) & 1;
  const char* symbol = kSymbols[(choice >> 4) % kSymbols.size()];
  ph.SpaceGroupSymbol = text::pad(symbol, SYMBOL_LEN);
  SpaceGroup& g = store.job->groups[1];
  space_group_from_symbol(symbol, g);
  CellParameters cell{5.0f, 6.0f, 7.0f, 90.0f, 90.0f, 120.0f};
  constrain_cell(g.Laue, g.UniqueAxis, true, cell);
  ph.DirectCell = cell;
  set_metric_slots(ph, reciprocal_metric(cell));
  ph.slot[1].value = 1.0f;
  ph.slot[3].value = 0.01f;
  ph.slot[4].value = -0.01f;
  ph.slot[5].value = 0.01f;
  if (choice & 0x80) {
    ph.Irf = ph.Sol == 1 ? -4 : 4;
    ph.Jbt = 0;
    ph.RMub = 1.0f;
  }
  if (choice & 0x40) {
    ph.Nvk = 2;
    ph.kvec[1][1].value = 0.5f;
    ph.kvec[2][0].value = 0.25f;
    ph.kvec[2][2].value = 0.1f;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  scratch::ScratchJob job =
      fuzz::scratch_job({{"job1.hkl", std::string(fuzz::text_of(data + 1, size - 1))}});
  prepare_phase(job.store(), data[0]);
  job.run([](ModelStore& store) {
    if (std::abs(store.phase(1).Irf) == 4)
      read_integrated_intensities(store, 1);
    else
      read_reflection_file(store, 1);
  });
  return 0;
}
