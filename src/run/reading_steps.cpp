#include "run/reading_steps.h"

#include <cstdlib>

#include "controlfile/scattering_types.h"
#include "data/resolution_file.h"
#include "model/model_store.h"
#include "reflections/phase_reflections.h"

namespace kestovar {

// Each step is filled in by its subsystem as it arrives.
void initialise_element_tables(ModelStore& store) {
  initialise_tables(store);
}

void read_resolution_file(ModelStore& store) {
  resolution_read(store);
}
void prepare_phase_reflections(ModelStore& store, int n) {
  prepare_reflections(store, n);
}
void resolve_phase_scattering(ModelStore& store, int n) {
  const Phase& ph = store.phase(n);
  if (is_pattern_matching_job(ph.Jbt)) return;  // no atoms
  const RunSettings& s = store.settings();
  ScatteringOptions options;
  // The phase's own radiation (its Jtyp takes the job type unless the phase says otherwise).
  options.radiation = is_xray_job(ph.Jtyp) ? Radiation::Xray : Radiation::Neutron;
  options.column = wavelength_column(s.Lambda1);
  // In a crystal and magnetic phase the atoms with moment lines (N_type 1 or 3, any kind but
  // 0 and 2) are the magnetic ones; the others are looked up as nuclear types only.
  options.magnetic = [](const AtomSite& atom) { return atom.N_t != 0 && atom.N_t != 2; };
  resolve_scattering_types(store, n, ph.Nat, options);
}
int total_reflection_count(ModelStore& store) {
  return reflection_count(store);
}

}  // namespace kestovar
