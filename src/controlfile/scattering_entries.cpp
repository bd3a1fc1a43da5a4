/*
 * Forwards a user scattering entry either to the internal X-ray lookup or to the form-factor fit.
 */
#include "controlfile/scattering_entries.h"

#include "controlfile/scattering_types.h"
#include "model/model_store.h"

namespace kestovar {

void lookup_internal_xray(ModelStore& store, int entry) {
  lookup_user_xray(store, entry);
}
void fit_user_form_factor(ModelStore& store, int entry, int npoints) {
  fit_user_table(store, entry, npoints);
}

}  // namespace kestovar
