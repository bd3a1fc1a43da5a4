#include "reflections/phase_reflections.h"

#include <cstdlib>

#include "base/messages.h"
#include "model/model_store.h"
#include "reflections/equivalents.h"
#include "reflections/generation.h"
#include "reflections/integrated_intensities.h"
#include "reflections/reflection_file.h"
#include "text/fortran_format.h"

namespace kestovar {

void prepare_reflections(ModelStore& store, int n) {
  const Phase& ph = store.job->phases[n];
  const int irf = ph.Irf;
  if (irf == 0 || irf == -1) {
    generate_reflections(store, n);
  } else if (irf == 1 || std::abs(irf) == 2 || std::abs(irf) == 3) {
    read_reflection_file(store, n);
  } else if (std::abs(irf) == 4) {
    // Observations beside the pattern (Cry 0) or alone: no reflection in the pattern range.
    read_integrated_intensities(store, n);
    return;
  } else {
    stop_box(store, " Illegal IRF value ");
  }
  // A phase without a single reflection in the range takes no part in the pattern: the user
  // is told (the reading stops later when no phase has any).
  if (store.job->reflections.Nref[n] == 0) {
    const std::string warning =
        " => Warning: no reflection of phase" + text::fmt_i(n, 2) + " inside the pattern range";
    show_message(store, warning);
    write_out_sum(store, warning);
  }
}

int reflection_count(const ModelStore& store) {
  return store.job->reflections.total();
}

}  // namespace kestovar
