/*
 * Turns the quantities that refined parameters move into short labels for the report.
 * quantity_name dispatches on the owner of a quantity to the global, phase-slot and atom-slot
 * namers. These map slot numbers to the labels of the control file, and some labels change with
 * the kind of data (Uni) or with the phase's job. parameter_names then joins the names of up to
 * three quantities for each parameter.
 */
#include "output/parameter_names.h"

#include <cstdlib>

#include "run/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

// The global slots (run_settings.h, global_slot) by number; time-of-flight and energy data
// name the instrumental shifts 8 and 9 otherwise.
std::string global_name(const RunSettings& s, int k) {
  if (k == global_slot::ZERO) return "Zero";
  // The two background ranges get their labels by subtracting fixed offsets from the slot number.
  if (k >= global_slot::B0 && k < global_slot::B0 + 6) return "Bck " + std::to_string(k - 2);
  if (k >= global_slot::B6 && k < global_slot::B6 + 6) return "Bck " + std::to_string(k - 24);
  // Shifts 1 and 2 are named by the abscissa: time of flight (Uni 1) and energy (Uni 2) have their
  // own names; any other data gets Sycos and Sysin.
  if (k == global_slot::SHIFT1) return s.Uni == 1 ? "Dtt1" : s.Uni == 2 ? "StE1" : "Sycos";
  if (k == global_slot::SHIFT2) return s.Uni == 1 ? "Dtt2" : s.Uni == 2 ? "StE2" : "Sysin";
  if (k >= global_slot::AMPLITUDE && k < global_slot::AMPLITUDE + 6)
    return "A" + std::to_string(k - global_slot::AMPLITUDE + 1);
  if (k >= global_slot::DISTANCE && k < global_slot::DISTANCE + 6)
    return "R" + std::to_string(k - global_slot::DISTANCE + 1);
  switch (k) {
    case global_slot::FILE_SCALE:
      return "Bck file scale";
    case global_slot::FILE_ADD:
      return "Bck file shift";
    case global_slot::FILE_XSCALE:
      return "Bck file x scale";
    case global_slot::FILE_XSHIFT:
      return "Bck file x shift";
    case global_slot::LAMBDA:
      return s.Uni == 0 ? "Lambda" : "2sinTh";
    case global_slot::P0:
      return "P0";
    case global_slot::CP:
      return "Cp";
    case global_slot::TAU:
      return "Tau";
    default:
      // A slot with no label of its own still gets a distinct name from its number.
      return "Global " + std::to_string(k);
  }
}

// The phase slots under the labels of the control file's lines (control_file_writer.cpp):
// profile, cell (slots 6-11 carry the reciprocal metric, named by the direct cell they give),
// orientation, asymmetry, broadening; integrated-intensity phases (Irf 4) have scale factors
// and extinction instead of the profile.
std::string phase_slot_name(const RunSettings& s, const Phase& ph, int k) {
  static const char* const cell[] = {"a", "b", "c", "alpha", "beta", "gamma"};
  // The cell is tested first, so it keeps these names in every kind of phase, integrated
  // intensities included.
  if (k >= 6 && k <= 11) return cell[k - 6];
  // A non-empty label read for a further-parameter slot takes precedence over every name below; an
  // empty label falls through to them.
  if (ph.Furth > 0 && k > ph.FurtherBase && k <= ph.FurtherBase + ph.Furth) {
    const std::string label = text::trim(ph.FurthLabel[static_cast<size_t>(k - ph.FurtherBase)]);
    if (!label.empty()) return label;
  }
  if (std::abs(ph.Irf) == 4) {
    if (k >= 1 && k <= 5) return "Sc" + std::to_string(k);
    if (k == 12) return "Sc6";
    if (k >= 13 && k <= 19) return "Ext" + std::to_string(k - 12);
    return "Phase slot " + std::to_string(k);
  }
  const bool tof = s.Uni == 1;
  // The split profile (Npr 11) names the left half at U, V, W and X, and slots 46-50 then name the
  // right half.
  const bool split = npr_file_value(ph) == 11;
  switch (k) {
    case 1:
      return "Scale";
    case 2:
      return "Bov";
    case 3:
      return tof ? "Sig-2" : split ? "Ul" : "U";
    case 4:
      return tof ? "Sig-1" : split ? "Vl" : "V";
    case 5:
      return tof ? "Sig-0" : split ? "Wl" : "W";
    case 12:
      return "Pref1";
    case 13:
      return "Pref2";
    case 14:
      return tof ? "alph0" : "Asy1";
    case 15:
      return tof ? "Xt" : split ? "Xl" : "X";
    case 16:
      return tof ? "Yt" : "Y";
    case 17:
      return tof ? "Extinc" : "Eta0";
    case 18:
    case 19:
    case 20:
      // Together with the range 21-25 below, slots 18 to 25 give Str1 to Str8; slot 23, for
      // example, is Str6.
      return "Str" + std::to_string(k - 17);
    case 28:
      return tof ? "Z1" : "GauSiz";
    case 29:
      return tof ? "Z0" : "LorSiz";
    case 35:
      return tof ? "beta0" : "Asy2";
    case 36:
      return tof ? "alph1" : "Asy3";
    case 37:
      return tof ? "beta1" : "Asy4";
    case 38:
      return "AsyP";
    case 39:
      return "Shift1";
    case 40:
      return "Shift2";
    case 41:
      return "Shp1";
    case 42:
      return "Shp2";
    case 43:
      return "U2";
    case 44:
      return "V2";
    case 45:
      return "W2";
    default:
      break;
  }
  if (k >= 21 && k <= 25) return "Str" + std::to_string(k - 17);
  if (k >= 46 && k <= 50) {
    static const char* const tof_names[] = {"Gam-2", "Gam-1", "Gam-0", "LStr", "LSiz"};
    static const char* const split_names[] = {"Ur", "Vr", "Wr", "Etar0", "Xr"};
    return tof     ? tof_names[k - 46]
           : split ? split_names[k - 46]
                   : "Phase slot " + std::to_string(k);
  }
  if (k >= 51 && k <= 59) return "Size " + std::to_string(k - 50);
  return "Phase slot " + std::to_string(k);
}

// The atom slots by the job of the phase (phase.h, AtomSite).
std::string atom_slot_name(const Phase& ph, const AtomSite& at, int k) {
  static const char* const base[] = {"x", "y", "z", "Biso", "Occ"};
  static const char* const betas[] = {"beta11", "beta22", "beta33", "beta12", "beta13", "beta23"};
  static const char* const moments[] = {"Rx", "Ry", "Rz", "Ix", "Iy", "Iz", "MagPh"};
  const int jbt = std::abs(ph.Jbt);
  // Job 4, of either sign, names every atom slot by its number alone.
  if (jbt == 4) return "P" + std::to_string(k);
  if (k >= 1 && k <= 5) return base[k - 1];
  if ((jbt == 1 || jbt == 5 || jbt == 10) && k >= 6 && k <= 12) return moments[k - 6];
  if (k >= 13 && k <= 18) return betas[k - 13];
  // Form-factor slots are named only for an atom with N_t 4: slot 19 is Ff1 and slot 32 is Ff14.
  if (k >= 19 && k <= 32 && at.N_t == 4) return "Ff" + std::to_string(k - 18);
  return "P" + std::to_string(k);
}

}  // namespace

std::string quantity_name(const ModelStore& store, const Quantity& q) {
  const JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  std::string name;
  switch (q.owner) {
    case SlotOwner::Global:
      // Global slots belong to no phase, so they return before the phase suffix is added.
      return global_name(s, q.number);
    case SlotOwner::Phase:
      name = phase_slot_name(s, job.phases[static_cast<size_t>(q.phase)], q.number);
      break;
    case SlotOwner::Atom: {
      const AtomSite& at = job.atoms[static_cast<size_t>(q.index)];
      name = text::trim(at.Label) + " " +
             atom_slot_name(job.phases[static_cast<size_t>(q.phase)], at, q.number);
      break;
    }
    case SlotOwner::PropagationVector:
      // q.number selects the component from "xyz", so it has to lie in 0..2.
      name = "k" + std::to_string(q.index) + " " + "xyz"[q.number];
      break;
  }
  // With several phases every non-global name carries its phase, the first phase included.
  if (s.Nph > 1) name += ", phase " + std::to_string(q.phase);
  return name;
}

std::vector<std::string> parameter_names(const ModelStore& store, const ParameterMap& map) {
  // Index 0 stays empty because parameters are numbered from 1.
  std::vector<std::string> names(static_cast<size_t>(map.npar) + 1);
  for (int n = 1; n <= map.npar; ++n) {
    const int begin = map.first[static_cast<size_t>(n)],
              end = map.first[static_cast<size_t>(n) + 1];
    std::string& name = names[static_cast<size_t>(n)];
    // The quantities of parameter n are by_parameter[k] for k from first[n] up to first[n+1],
    // exclusive. Four quantities a, b, c, d give "a, b, c, ...".
    for (int k = begin; k < end && k < begin + 3; ++k) {
      const Quantity& q =
          map.quantities[static_cast<size_t>(map.by_parameter[static_cast<size_t>(k)])];
      name += (k > begin ? ", " : "") + quantity_name(store, q);
    }
    if (end - begin > 3) name += ", ...";
    if (name.empty()) name = "Parameter " + std::to_string(n);
  }
  return names;
}

}  // namespace kestovar
