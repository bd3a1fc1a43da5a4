/*
 * Builds names for refined quantities. Three label functions turn a slot number into a label,
 * which depends on the abscissa Uni, the phase's Irf or the job type Jbt. quantity_name adds the
 * atom label and phase according to the quantity's owner. parameter_names walks the map's first
 * and by_parameter index and joins up to three quantity names per parameter.
 */
#include "lsq/parameter_names.h"

#include <cstdlib>

#include "model/model_store.h"
#include "model/slots.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

std::string numbered(const char* stem, int k) {
  return std::string(stem) + std::to_string(k);
}

}  // namespace

std::string global_slot_label(int slot, int Uni) {
  namespace g = global_slot;
  // The two background blocks form one series: Bck_ counts from 0 in the first block and continues
  // from block in the second, so slot B6 + 1 is named Bck_ followed by block + 1.
  constexpr int block = g::BACKGROUND_BLOCK;
  if (slot == g::ZERO) return "Zero";
  if (slot >= g::B0 && slot < g::B0 + block) return numbered("Bck_", slot - g::B0);
  if (slot >= g::B6 && slot < g::B6 + block) return numbered("Bck_", slot - g::B6 + block);
  // For both shift slots, Uni 1 gives the Dtt labels, Uni 2 the StE labels, and any other value
  // Sycos or Sysin.
  if (slot == g::SHIFT1) return Uni == 1 ? "Dtt1" : Uni == 2 ? "StE1" : "Sycos";
  if (slot == g::SHIFT2) return Uni == 1 ? "Dtt2" : Uni == 2 ? "StE2" : "Sysin";
  // Amplitudes and distances are numbered from 1, while Bck_ numbering starts at 0.
  if (slot >= g::AMPLITUDE && slot < g::AMPLITUDE + block)
    return numbered("Bc", slot - g::AMPLITUDE + 1);
  if (slot >= g::DISTANCE && slot < g::DISTANCE + block)
    return numbered("D", slot - g::DISTANCE + 1);
  if (slot == g::FILE_SCALE) return "Bck_a";
  if (slot == g::FILE_ADD) return "Bck_b";
  if (slot == g::FILE_XSCALE) return "Bck_c";
  if (slot == g::FILE_XSHIFT) return "Bck_d";
  // Uni 0 gives Lambda; any other abscissa gives 2sinTh.
  if (slot == g::LAMBDA) return Uni == 0 ? "Lambda" : "2sinTh";
  if (slot == g::P0) return "P0";
  if (slot == g::CP) return "Cp";
  if (slot == g::TAU) return "Tau";
  // DTT_INV has a label only for Uni 1; for any other abscissa it falls through to the generic
  // name.
  if (slot == g::DTT_INV && Uni == 1) return "DttInv";
  // A slot without a label is named from its number, so slot 40 becomes "Glb40".
  return numbered("Glb", slot);
}

std::string phase_slot_label(int slot, int Uni, int Irf, const std::string& further) {
  namespace ps = phase_slot;
  // Slot k of the range [first, first + count) is named stem plus (k - first + 1).
  auto in_range = [slot](int first, int count) { return slot >= first && slot < first + count; };
  // Scale and extinction slots are named this way only when |Irf| is 4. For other Irf values these
  // slot numbers go through the general labels below.
  if (std::abs(Irf) == 4) {
    for (size_t k = 0; k < ps::INTEGRATED_SCALES.size(); ++k)
      if (slot == ps::INTEGRATED_SCALES[k]) return numbered("Sc", static_cast<int>(k) + 1);
    if (in_range(ps::EXTINCTION_FIRST, ps::EXTINCTION_COUNT))
      return numbered("Ext", slot - ps::EXTINCTION_FIRST + 1);
  }
  const bool tof = Uni == 1;
  static const char* const cell[ps::METRIC_COUNT] = {"a", "b", "c", "alpha", "beta", "gamma"};
  // slot - METRIC_FIRST runs over 0..5 and picks a cell value name.
  if (in_range(ps::METRIC_FIRST, ps::METRIC_COUNT)) return cell[slot - ps::METRIC_FIRST];
  // For time of flight (Uni 1), many profile slots carry the names of the time-of-flight profile
  // terms instead.
  switch (slot) {
    case ps::SCALE:
      return "Scale";
    case ps::BOV:
      return "Bov";
    case ps::U:
      return tof ? "Sig-2" : "U";
    case ps::V:
      return tof ? "Sig-1" : "V";
    case ps::W:
      return tof ? "Sig-0" : "W";
    case ps::PREF1:
      return "Pref1";
    case ps::PREF2:
      return "Pref2";
    case ps::ASY1:
      return tof ? "alph0" : "Asy1";
    case ps::X:
      return tof ? "Xt" : "X";
    case ps::Y:
      return tof ? "Yt" : "Y";
    case ps::SHAPE1:
      return tof ? "Extinc" : "Shape1";
    case ps::GAUSIZ:
      return tof ? "Z1" : "GauSiz";
    case ps::LORSIZ:
      return tof ? "Z0" : "LorSiz";
    case ps::ASY2:
      return tof ? "beta0" : "Asy2";
    case ps::ASY3:
      return tof ? "alph1" : "Asy3";
    case ps::ASY4:
      return tof ? "beta1" : "Asy4";
    case ps::ASYP:
      return "AsyP";
    case ps::SHIFT1:
      return "Shift1";
    case ps::SHIFT2:
      return "Shift2";
    case ps::SHP1:
      return "SHP1";
    case ps::SHP2:
      return "SHP2";
    case ps::U2:
      return "U2";
    case ps::V2:
      return "V2";
    case ps::W2:
      return "W2";
    case ps::UR:
      return tof ? "Gam-2" : "Ur";
    case ps::VR:
      return tof ? "Gam-1" : "Vr";
    case ps::WR:
      return tof ? "Gam-0" : "Wr";
    case ps::ETAR0:
      return tof ? "LStr" : "EtaR0";
    case ps::XR:
      return tof ? "LSiz" : "Xr";
    default:
      break;
  }
  if (in_range(ps::STRAIN_FIRST, ps::STRAIN_COUNT))
    return numbered("Str", slot - ps::STRAIN_FIRST + 1);
  // The size parameters after LorSiz are Size2..Size6.
  if (in_range(ps::SIZE_FIRST + 1, ps::SIZE_COUNT - 1))
    return numbered("Size", slot - ps::SIZE_FIRST + 1);
  // Harmonic slots are numbered from 1, so HARMONIC_FIRST is Ylm1.
  if (in_range(ps::HARMONIC_FIRST, ps::HARMONIC_COUNT))
    return numbered("Ylm", slot - ps::HARMONIC_FIRST + 1);
  // A user's label is used only if it is not blank after trimming; otherwise the name comes from
  // the slot number, e.g. "Par61".
  if (!text::trim(further).empty()) return text::trim(further);
  return numbered("Par", slot);
}

std::string atom_slot_label(int slot, int Jbt) {
  // An out-of-range slot is named "P<slot>" so that the use table is never indexed outside
  // 1..NAT_P.
  if (slot < 1 || slot > NAT_P) return numbered("P", slot);
  return atom_slot_use(Jbt, slot).label;
}

std::string quantity_name(const ModelStore& store, const Quantity& q) {
  const JobRecords& job = *store.job;
  const std::string phase = "phase " + std::to_string(q.phase);
  switch (q.owner) {
    case SlotOwner::Global:
      return global_slot_label(q.number, job.settings.Uni);
    case SlotOwner::Phase: {
      const Phase& ph = job.phases[static_cast<size_t>(q.phase)];
      // j is the slot's position above FurtherBase. Only j in 1..MPAR picks a user label;
      // otherwise an empty string lets phase_slot_label choose the name.
      const int j = q.number - ph.FurtherBase;
      const std::string further =
          j >= 1 && j <= MPAR ? ph.FurthLabel[static_cast<size_t>(j)] : std::string();
      return phase_slot_label(q.number, job.settings.Uni, ph.Irf, further) + "  " + phase;
    }
    case SlotOwner::Atom: {
      const AtomSite& at = job.atoms[static_cast<size_t>(q.index)];
      const Phase& ph = job.phases[static_cast<size_t>(q.phase)];
      // Two spaces separate the slot label, the trimmed atom label and the phase, as in "Biso  O3
      // phase 1".
      return atom_slot_label(q.number, ph.Jbt) + "  " + text::trim(at.Label) + "  " + phase;
    }
    case SlotOwner::PropagationVector: {
      static const char* const axis[3] = {"kx", "ky", "kz"};
      // number 0..2 selects the component and index the vector, so component 1 of vector 2 in
      // phase 1 gives "ky_2  phase 1".
      return std::string(axis[q.number]) + "_" + std::to_string(q.index) + "  " + phase;
    }
  }
  // Reached only for an owner outside the enumeration.
  return "";
}

std::vector<std::string> parameter_names(const ModelStore& store, const ParameterMap& map) {
  // Size npar + 1, so names[n] belongs to parameter n.
  std::vector<std::string> names(static_cast<size_t>(map.npar) + 1);
  for (int n = 1; n <= map.npar; ++n) {
    const int begin = map.first[static_cast<size_t>(n)],
              end = map.first[static_cast<size_t>(n) + 1];
    std::string& name = names[static_cast<size_t>(n)];
    // At most three names are joined; a parameter that moves five quantities lists the first three
    // in order of application and ends with ", ...".
    for (int k = begin; k < end && k < begin + 3; ++k) {
      const Quantity& q =
          map.quantities[static_cast<size_t>(map.by_parameter[static_cast<size_t>(k)])];
      name += (k > begin ? ", " : "") + quantity_name(store, q);
    }
    if (end - begin > 3) name += ", ...";
    // An empty range first[n]..first[n + 1] means no slot carries parameter n.
    if (name.empty()) name = "Parameter " + std::to_string(n);
  }
  return names;
}

}  // namespace kestovar
