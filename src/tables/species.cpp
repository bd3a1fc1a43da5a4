/*
 * Picks the dispersion-table column for a wavelength by scanning five tabulated wavelengths in
 * order.
 */
#include "tables/species.h"

#include "tables/element_tables.h"

namespace kestovar {

int wavelength_column(float lambda) {
  for (int c = 1; c <= 5; ++c)
    if (kDispersionLambda[c] < lambda + 0.1f) return c;
  return 5;
}

}  // namespace kestovar
