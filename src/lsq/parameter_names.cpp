#include "lsq/parameter_names.h"

#include <cstdlib>

#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

std::string numbered(const char* stem, int k) {
  return std::string(stem) + std::to_string(k);
}

}  // namespace

std::string global_slot_label(int slot, int Uni) {
  namespace g = global_slot;
  if (slot == g::ZERO) return "Zero";
  if (slot >= g::B0 && slot < g::B0 + 6) return numbered("Bck_", slot - g::B0);
  if (slot >= g::B6 && slot < g::B6 + 6) return numbered("Bck_", slot - g::B6 + 6);
  if (slot == g::SHIFT1) return Uni == 1 ? "Dtt1" : Uni == 2 ? "StE1" : "Sycos";
  if (slot == g::SHIFT2) return Uni == 1 ? "Dtt2" : Uni == 2 ? "StE2" : "Sysin";
  if (slot >= g::AMPLITUDE && slot < g::AMPLITUDE + 6)
    return numbered("Bc", slot - g::AMPLITUDE + 1);
  if (slot >= g::DISTANCE && slot < g::DISTANCE + 6) return numbered("D", slot - g::DISTANCE + 1);
  if (slot == g::FILE_SCALE) return "Bck_a";
  if (slot == g::FILE_ADD) return "Bck_b";
  if (slot == g::FILE_XSCALE) return "Bck_c";
  if (slot == g::FILE_XSHIFT) return "Bck_d";
  if (slot == g::LAMBDA) return Uni == 0 ? "Lambda" : "2sinTh";
  if (slot == g::P0) return "P0";
  if (slot == g::CP) return "Cp";
  if (slot == g::TAU) return "Tau";
  if (slot == g::DTT_INV && Uni == 1) return "DttInv";
  return numbered("Glb", slot);
}

std::string phase_slot_label(int slot, int Uni, int Irf, const std::string& further) {
  if (std::abs(Irf) == 4) {
    static const int scale_slots[6] = {1, 2, 3, 4, 5, 12};
    for (int k = 0; k < 6; ++k)
      if (slot == scale_slots[k]) return numbered("Sc", k + 1);
    if (slot >= 13 && slot <= 19) return numbered("Ext", slot - 12);
  }
  const bool tof = Uni == 1;
  static const char* const cell[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  if (slot >= 6 && slot <= 11) return cell[slot - 6];
  switch (slot) {
    case 1:
      return "Scale";
    case 2:
      return "Bov";
    case 3:
      return tof ? "Sig-2" : "U";
    case 4:
      return tof ? "Sig-1" : "V";
    case 5:
      return tof ? "Sig-0" : "W";
    case 12:
      return "Pref1";
    case 13:
      return "Pref2";
    case 14:
      return tof ? "alph0" : "Asy1";
    case 15:
      return tof ? "Xt" : "X";
    case 16:
      return tof ? "Yt" : "Y";
    case 17:
      return tof ? "Extinc" : "Shape1";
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
      return "SHP1";
    case 42:
      return "SHP2";
    case 43:
      return "U2";
    case 44:
      return "V2";
    case 45:
      return "W2";
    case 46:
      return tof ? "Gam-2" : "Ur";
    case 47:
      return tof ? "Gam-1" : "Vr";
    case 48:
      return tof ? "Gam-0" : "Wr";
    case 49:
      return tof ? "LStr" : "EtaR0";
    case 50:
      return tof ? "LSiz" : "Xr";
    default:
      break;
  }
  if (slot >= 18 && slot <= 27) return numbered("Str", slot - 17);
  if (slot >= 30 && slot <= 34) return numbered("Size", slot - 28);
  if (slot >= 51 && slot <= 59) return numbered("Ylm", slot - 50);
  if (!text::trim(further).empty()) return text::trim(further);
  return numbered("Par", slot);
}

std::string atom_slot_label(int slot, int Jbt) {
  const int aj = std::abs(Jbt);
  if (aj == 4) return numbered("P", slot);
  static const char* const basic[5] = {"X", "Y", "Z", "Biso", "Occ"};
  if (slot >= 1 && slot <= 5) return basic[slot - 1];
  static const char* const beta[6] = {"beta11", "beta22", "beta33", "beta12", "beta13", "beta23"};
  if (is_magnetic_job(Jbt)) {
    const bool spherical = Jbt < 0;
    static const char* const cart[7] = {"Rx", "Ry", "Rz", "Ix", "Iy", "Iz", "MagPh"};
    static const char* const sph[6] = {"Rm", "Rphi", "Rtheta", "Im", "Iphi", "Itheta"};
    if (aj == 5 && slot >= 6 && slot <= 15) return numbered("P", slot);
    if (slot >= 6 && slot <= 11) return spherical ? sph[slot - 6] : cart[slot - 6];
    if (slot == 12) return "MagPh";
    if (aj == 10 && slot >= 13 && slot <= 18) return beta[slot - 13];
    if (slot >= 13 && slot <= 15) return beta[slot - 13];
  } else if (slot >= 13 && slot <= 18) {
    return beta[slot - 13];
  }
  if (slot >= 19 && slot <= 32) return numbered("FF", slot - 18);
  return numbered("P", slot);
}

std::string quantity_name(const ModelStore& store, const Quantity& q) {
  const JobRecords& job = *store.job;
  const std::string phase = "phase " + std::to_string(q.phase);
  switch (q.owner) {
    case SlotOwner::Global:
      return global_slot_label(q.number, job.settings.Uni);
    case SlotOwner::Phase: {
      const Phase& ph = job.phases[static_cast<size_t>(q.phase)];
      const int j = q.number - ph.FurtherBase;
      const std::string further =
          j >= 1 && j <= MPAR ? ph.FurthLabel[static_cast<size_t>(j)] : std::string();
      return phase_slot_label(q.number, job.settings.Uni, ph.Irf, further) + "  " + phase;
    }
    case SlotOwner::Atom: {
      const AtomSite& at = job.atoms[static_cast<size_t>(q.index)];
      const Phase& ph = job.phases[static_cast<size_t>(q.phase)];
      return atom_slot_label(q.number, ph.Jbt) + "  " + text::trim(at.Label) + "  " + phase;
    }
    case SlotOwner::PropagationVector: {
      static const char* const axis[3] = {"kx", "ky", "kz"};
      return std::string(axis[q.number]) + "_" + std::to_string(q.index) + "  " + phase;
    }
  }
  return "";
}

std::vector<std::string> parameter_names(const ModelStore& store, const ParameterMap& map) {
  std::vector<std::string> names(static_cast<size_t>(map.npar) + 1);
  for (int n = 1; n <= map.npar; ++n) {
    const int begin = map.first[static_cast<size_t>(n)],
              end = map.first[static_cast<size_t>(n) + 1];
    std::string& name = names[static_cast<size_t>(n)];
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
