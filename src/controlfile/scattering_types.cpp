/*
 * Turns the atom types of a phase into indices in the run's species list. The user scattering
 * entries from the settings fill the first |Nsc| species, once per run. Each type not yet known is
 * then looked up in the X-ray, neutron or magnetic table for the phase's radiation, appended as a
 * new species, and its coefficients are written to the listing. Species taken from a table are
 * tagged with their kind, so lookups for another radiation skip them. A type found nowhere, or a
 * list that would pass N_SPE, stops the run. lookup_user_xray and fit_user_table fill in the
 * coefficients of a user entry in the settings in place.
 */
#include "controlfile/scattering_types.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/messages.h"
#include "model/model_store.h"
#include "tables/element_tables.h"
#include "tables/form_factor_fit.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

std::string key4(std::string_view s) {
  // Names are compared as fixed-width keys of LABEL_LEN characters, so a short name and its padded
  // form give the same key.
  return text::pad(s, LABEL_LEN);
}

[[noreturn]] void not_found(ModelStore& store, std::string_view head, std::string_view type,
                            std::string_view stop_text) {
  // The key is written between asterisks so that its padding stays visible in the message.
  const std::string line = std::string(head) + "*" + key4(type) + "*";
  write_listing(store, line);
  show_message(store, line);
  // Because not_found is declared [[noreturn]], callers such as nuclear_species need no return
  // after calling it.
  stop_box(store, stop_text);
}

[[noreturn]] void coefficients_not_found(ModelStore& store, std::string_view type) {
  not_found(store, " => Scattering coefficients NOT FOUND for ", type,
            " Some scattering coefficients NOT FOUND");
}

// Index of the species whose name equals `name` (lower-cased on both sides for X-rays), or 0.
// A species taken from an internal table serves only lookups of its own kind: in a run whose
// phases use different radiations, an X-ray atom "Fe" must not pick up the neutron length
// found for "FE" (nor a neutron atom the X-ray coefficients of "fe").
int find_species(const SpeciesList& list, const std::string& name, SpeciesKind kind) {
  const bool fold_case = kind == SpeciesKind::Xray;
  for (int j = 1; j <= list.N; ++j) {
    const Species& sp = list.entry[j];
    // User species match a lookup of any kind; table species match only their own kind.
    if (sp.Kind != SpeciesKind::User && sp.Kind != kind) continue;
    if (fold_case ? text::lower(sp.Name) == text::lower(name) : sp.Name == name) return j;
  }
  return 0;
}

Species& new_species(ModelStore& store, const std::string& name,
                     SpeciesKind kind = SpeciesKind::User) {
  SpeciesList& list = store.job->species;
  // The limit is checked before the increment, so N never exceeds N_SPE, and entries start at
  // index 1.
  if (list.N >= N_SPE) {
    show_message(store, " => Maximum number of chemical species: " + text::fmt_i(N_SPE, 2));
    stop_box(store, " Too many chemical species");
  }
  Species& sp = list.entry[++list.N];
  // The slot is reset so that it carries no coefficients or tables from earlier contents.
  sp = Species{};
  sp.Name = key4(name);
  sp.Kind = kind;
  return sp;
}

std::string coefficient_line(const std::string& name, const float* values, int count) {
  std::vector<text::Item> items{text::upper(key4(name))};
  for (int k = 0; k < count; ++k) items.emplace_back(static_cast<double>(values[k]));
  // The upper-cased name comes first, then up to eleven values with four decimals each.
  return text::format("(1X,A4,1X,11F9.4)", items);
}

int xray_species(ModelStore& store, const std::string& type, int column) {
  // The key is lower-cased once, and that same key is used for both the species search and the
  // table lookup.
  const std::string key = text::lower(key4(type));
  if (int j = find_species(store.job->species, key, SpeciesKind::Xray)) return j;
  const int t = find_xray(key);
  if (t < 0) coefficients_not_found(store, type);
  const XrayEntry& e = kXrayTable[t];
  Species& sp = new_species(store, key, SpeciesKind::Xray);
  for (int k = 0; k < 9; ++k) sp.Coeff[k + 1] = e.coeff[k];
  // Dfpp sits five columns to the right of Dfp; with column 3, Dfp comes from column 3 and Dfpp
  // from column 8.
  sp.Dfp = kDispersionTable[e.row][column];
  sp.Dfpp = kDispersionTable[e.row][column + 5];
  float values[11];
  for (int k = 0; k < 9; ++k) values[k] = sp.Coeff[k + 1];
  values[9] = sp.Dfp;
  values[10] = sp.Dfpp;
  write_listing(store, coefficient_line(key, values, 11));
  // The species just appended is the last one, so its index is N.
  return store.job->species.N;
}

// Species of `key` among the species, then among the neutron lengths; 0 when neither has it.
int neutron_lookup(ModelStore& store, const std::string& key) {
  if (int j = find_species(store.job->species, key, SpeciesKind::Neutron)) return j;
  const int t = find_neutron(key);
  if (t < 0) return 0;
  Species& sp = new_species(store, key, SpeciesKind::Neutron);
  // A neutron species keeps its scattering length in Dfp; Coeff is left as new_species reset it.
  sp.Dfp = kNeutronTable[t].b;
  write_listing(store, text::format("(1X,A4,1X,F8.4)", {key, static_cast<double>(sp.Dfp)}));
  return store.job->species.N;
}

// Nuclear species of one atom for neutrons: positive species index, or minus the object
// number for an extended object.
int nuclear_species(ModelStore& store, Phase& ph, const std::string& written, bool magnetic_atom) {
  const std::string type = key4(written);
  // A magnetic atom of a crystal+magnetic phase ("MFE3") is looked up by its element ("FE").
  const std::string key = magnetic_atom ? key4(type.substr(1, 2)) : type;
  if (int j = neutron_lookup(store, key)) return j;
  if (int obj = find_object(key)) {
    write_listing(store, " " + key + "  Form-factor of an user-supplied object   ");
    ++ph.NObjects;
    // The negative sign separates objects from species; object 3 is returned as -3.
    return -obj;
  }
  // Last try: the second character alone, so that "MV3 " finds "V   ".
  if (int j = neutron_lookup(store, key4(type.substr(1, 1)))) return j;
  not_found(store, " => scattering length NOT FOUND for ", type,
            " Some scattering length NOT FOUND");
}

int magnetic_species(ModelStore& store, const std::string& type) {
  const std::string key = key4(type);
  if (int j = find_species(store.job->species, key, SpeciesKind::Magnetic)) return j;
  const int t = find_magnetic(key);
  if (t < 0) coefficients_not_found(store, type);
  Species& sp = new_species(store, key, SpeciesKind::Magnetic);
  for (int k = 0; k < 7; ++k) sp.Coeff[k + 1] = kMagneticTable[t].coeff[k];
  write_listing(store, coefficient_line(key, kMagneticTable[t].coeff, 7));
  return store.job->species.N;
}

}  // namespace

void initialise_tables(ModelStore& store) {
  store.job->species = SpeciesList{};
}

void load_user_species(ModelStore& store) {
  SpeciesList& list = store.job->species;
  // The UserLoaded flag makes repeat calls do nothing, so resolving several phases loads the user
  // entries only once.
  if (list.UserLoaded) return;
  const RunSettings& s = store.settings();
  // The magnitude of Nsc is the entry count and a negative sign also copies the tables; Nsc = -3
  // loads three entries together with their interpolation tables.
  const int n = std::abs(s.Nsc);
  // This is checked before any species is added, so an oversized count stops the run without a
  // partial load.
  if (n > N_SPE) {
    show_message(store, " => Maximum number of chemical species: " + text::fmt_i(N_SPE, 2));
    stop_box(store, " Too many chemical species");
  }
  list.UserLoaded = true;
  for (int e = 1; e <= n; ++e) {
    const ScatteringEntry& en = s.Scatter[e];
    Species& sp = new_species(store, en.label);
    sp.Coeff = en.coeff;
    // Coefficients are used from index 1 up, as in xray_species, so slot 0 is cleared.
    sp.Coeff[0] = 0.0f;
    sp.Dfp = en.v1;
    sp.Dfpp = en.v2;
    if (s.Nsc < 0 && en.npoints > 0) {
      // A table longer than N_FORM points is cut to N_FORM.
      sp.NTab = std::min(en.npoints, N_FORM);
      sp.TabS = en.s;
      sp.TabF = en.f;
    }
  }
  // NUser records how many leading species come from user entries.
  list.NUser = n;
  if (s.Nsc < 0) write_listing(store, "     *(Tables for Linear Interpolation)*");
}

void resolve_scattering_types(ModelStore& store, int phase, int nat,
                              const ScatteringOptions& options) {
  load_user_species(store);
  Phase& ph = store.phase(phase);
  const int jbt = std::abs(ph.Jbt);
  ph.NObjects = 0;
  const int first = ph.FirstAtom;
  auto atom = [&](int i) -> AtomSite& { return store.job->atoms[first + i]; };

  write_listing(store, " => Scattering coefficients from internal table");
  if (options.radiation == Radiation::Xray) {
    // The column is clamped to 1..5, so column + 5 in xray_species stays within 6..10.
    const int column = std::clamp(options.column, 1, 5);
    write_listing(store, " => X-ray scattering coeff. (A1,B1,A2,...C,Dfp,Dfpp)");
    for (int i = 0; i < nat; ++i) atom(i).Species = xray_species(store, atom(i).Type, column);
    // X-ray phases get neither the scattering-length pass nor the magnetic pass.
    return;
  }

  // For |Jbt| 1 or 5, magnetic species go into Species with no nuclear pass; for |Jbt| 10, both
  // passes run and magnetic species go into MagSpecies.
  const bool magnetic_phase = jbt == 1 || jbt == 5 || jbt == 10;
  auto carries_moment = [&](const AtomSite& a) {
    // Outside |Jbt| 10 every atom counts as magnetic; for |Jbt| 10, only atoms the predicate
    // accepts count, and none do when the predicate is empty.
    return jbt != 10 || (options.magnetic && options.magnetic(a));
  };
  if (jbt != 1 && jbt != 5) {
    write_listing(store, " => Scattering lengths:");
    for (int i = 0; i < nat; ++i) {
      AtomSite& a = atom(i);
      a.Species = nuclear_species(store, ph, a.Type, jbt == 10 && carries_moment(a));
    }
  }
  if (magnetic_phase) {
    write_listing(store, " => Magnetic form-factor coeff. (A,a,B,b,C,c,D)");
    for (int i = 0; i < nat; ++i) {
      AtomSite& a = atom(i);
      if (!carries_moment(a)) continue;
      const int j = magnetic_species(store, a.Type);
      (jbt == 10 ? a.MagSpecies : a.Species) = j;
    }
  }
}

void lookup_user_xray(ModelStore& store, int entry) {
  ScatteringEntry& en = store.settings().Scatter[entry];
  // The same lower-cased, padded key is used here as in xray_species.
  const int t = find_xray(text::lower(key4(en.label)));
  if (t < 0) coefficients_not_found(store, en.label);
  // Only indices 1 to 9 are written; index 0 keeps its old value, which load_user_species later
  // clears.
  for (int k = 0; k < 9; ++k) en.coeff[k + 1] = kXrayTable[t].coeff[k];
  en.has_coefficients = true;
}

void fit_user_table(ModelStore& store, int entry, int npoints) {
  ScatteringEntry& en = store.settings().Scatter[entry];
  const FormFactorFit fit = fit_form_factor(en.s, en.f, npoints);
  // The whole coefficient array is replaced by the fit, including index 0.
  en.coeff = fit.coeff;
  en.has_coefficients = true;
}

}  // namespace kestovar
