#include "output/structure_cif.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "base/messages.h"
#include "base/numeric.h"
#include "model/model_store.h"
#include "symmetry/expansion.h"
#include "symmetry/operator_text.h"
#include "symmetry/symbol_interpreter.h"
#include "text/fortran_format.h"

namespace kestovar {

namespace {

constexpr double kDeg = PI_DOUBLE / 180.0;
constexpr int kMaxDecimals = 8;

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 12), value);
  std::string s = buf;
  // No negative zero.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

// A CIF character value: bare when it can be, else quoted, else a text field.
std::string cif_text(std::string_view raw) {
  const std::string s = text::trim(raw);
  if (s.empty()) return "?";
  bool bare = s.find_first_of(" \t'\"") == std::string::npos &&
              std::string("_#$;[]").find(s[0]) == std::string::npos;
  const std::string lower = text::lower(s);
  for (const char* word : {"data_", "loop_", "save_", "global_", "stop_"})
    if (lower.rfind(word, 0) == 0) bare = false;
  if (bare && s != "?" && s != ".") return s;
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  if (s.find('"') == std::string::npos) return "\"" + s + "\"";
  return "\n;" + s + "\n;";
}

// A data-block name made of the characters every CIF reader accepts.
std::string block_name(const std::string& code, int phase) {
  std::string name;
  for (char c : text::trim(code))
    name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.') ? c : '_';
  if (name.empty()) name = "kestovar";
  return "data_" + name + "_phase" + std::to_string(phase);
}

// The standard deviation of a quantity driven by a refined parameter: the parameter's sigma
// times the quantity's factor; 0 for a fixed quantity.
double sigma_of(const ModelStore& store, const ParamSlot& p) {
  if (p.ParNo < 1 || p.ParNo > MSZ) return 0.0;
  return std::fabs(static_cast<double>(store.job->refined.Sigma[static_cast<size_t>(p.ParNo)]) *
                   static_cast<double>(p.Mult));
}

const char* crystal_system(int laue) {
  if (laue == LAUE_1) return "triclinic";
  if (laue == LAUE_2M) return "monoclinic";
  if (laue == LAUE_MMM) return "orthorhombic";
  if (laue == LAUE_4M || laue == LAUE_4MMM) return "tetragonal";
  if (laue >= LAUE_3R && laue <= LAUE_31M) return "trigonal";
  if (laue == LAUE_6M || laue == LAUE_6MMM) return "hexagonal";
  if (laue == LAUE_M3 || laue == LAUE_M3M) return "cubic";
  return "?";
}

// An operator with its translation reduced into [0, 1), as a comparable key.
using OperatorKey = std::tuple<IntMatrix3, int, int, int>;
OperatorKey key_of(const SymmetryOperator& op) {
  auto twelfths = [](float t) {
    int k = static_cast<int>(std::lround(t * 12.0f)) % 12;
    return k < 0 ? k + 12 : k;
  };
  return {op.R, twelfths(op.t[0]), twelfths(op.t[1]), twelfths(op.t[2])};
}

// True when the symbol of a phase whose operators were read from the control file gives the
// same general position, so that the CIF may name it.
bool symbol_matches(const std::string& symbol, const std::vector<SymmetryOperator>& ops) {
  SpaceGroup g;
  if (!space_group_from_symbol(symbol, g)) return false;
  std::set<OperatorKey> a, b;
  for (const SymmetryOperator& op : ops) a.insert(key_of(op));
  for (const SymmetryOperator& op : general_positions(g)) b.insert(key_of(op));
  return a == b;
}

// The symbol in the notation of the current International Tables: the control file may give a
// centrosymmetric cubic group in the older notation without the bar ("F m 3 m", "I a 3"), which
// readers of the CIF do not recognise; its second field becomes -3 ("F m -3 m").
std::string modern_symbol(const std::string& symbol, bool centrosymmetric) {
  std::vector<std::string> fields = text::list_tokens(symbol);
  if (!centrosymmetric || fields.size() < 3 || fields[2] != "3") return symbol;
  fields[2] = "-3";
  std::string r = fields[0];
  for (size_t i = 1; i < fields.size(); ++i) r += " " + fields[i];
  return r;
}

// The chemical type of an atom for _atom_site_type_symbol: the element with its charge
// ("fe+3" -> "Fe3+", "O" -> "O"). Magnetic form-factor keys ("MNI2", "JHO3") name the ion
// after their first letter.
std::string type_symbol(const std::string& raw, bool magnetic_key) {
  std::string t = text::trim(raw);
  if (magnetic_key && t.size() >= 2 && (t[0] == 'M' || t[0] == 'J' || t[0] == 'm' || t[0] == 'j'))
    t = t.substr(1);
  size_t letters = 0;
  while (letters < t.size() && std::isalpha(static_cast<unsigned char>(t[letters]))) ++letters;
  if (letters == 0 || letters > 2) return t.empty() ? "?" : t;
  const std::string element = text::upper(t.substr(0, 1)) + text::lower(t.substr(1, letters - 1));
  std::string rest = t.substr(letters);
  char sign = magnetic_key ? '+' : 0;
  std::string digits;
  for (char c : rest) {
    if (c == '+' || c == '-')
      sign = c;
    else if (std::isdigit(static_cast<unsigned char>(c)))
      digits += c;
  }
  if (digits.empty() || digits == "0" || !sign) return element;
  return element + digits + sign;
}

struct Cell {
  double len[3]{}, cosang[3]{};    // a, b, c and cos alpha, beta, gamma
  double rlen[3]{}, rcosang[3]{};  // a*, b*, c* and cos alpha*, beta*, gamma*
  double volume = 0.0;
};

Cell cell_of(const std::array<float, 6>& c) {
  Cell r;
  for (int i = 0; i < 3; ++i) {
    r.len[i] = c[static_cast<size_t>(i)];
    r.cosang[i] = std::cos(c[static_cast<size_t>(i + 3)] * kDeg);
  }
  const double ca = r.cosang[0], cb = r.cosang[1], cg = r.cosang[2];
  const double shape = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
  r.volume = r.len[0] * r.len[1] * r.len[2] * std::sqrt(std::max(shape, 0.0));
  const double sa = std::sqrt(1 - ca * ca), sb = std::sqrt(1 - cb * cb),
               sg = std::sqrt(1 - cg * cg);
  if (r.volume > 0.0) {
    r.rlen[0] = r.len[1] * r.len[2] * sa / r.volume;
    r.rlen[1] = r.len[0] * r.len[2] * sb / r.volume;
    r.rlen[2] = r.len[0] * r.len[1] * sg / r.volume;
  }
  // Reciprocal angles (International Tables vol. B, 1.1.3).
  r.rcosang[0] = (cb * cg - ca) / (sb * sg);
  r.rcosang[1] = (ca * cg - cb) / (sa * sg);
  r.rcosang[2] = (ca * cb - cg) / (sa * sb);
  return r;
}

// Cosine of the angle between axes i and j (direct or reciprocal); 1 on the diagonal.
double axis_cos(const double cosang[3], int i, int j) {
  if (i == j) return 1.0;
  return cosang[3 - i - j];
}

// Images of a position under the general position, counted once modulo lattice translations.
int site_multiplicity(const std::vector<SymmetryOperator>& ops, const Vec3& x) {
  std::vector<Vec3> seen;
  for (const SymmetryOperator& op : ops) {
    Vec3 p{};
    for (size_t i = 0; i < 3; ++i)
      p[i] = static_cast<float>(op.R[i][0]) * x[0] + static_cast<float>(op.R[i][1]) * x[1] +
             static_cast<float>(op.R[i][2]) * x[2] + op.t[i];
    bool found = false;
    for (const Vec3& s : seen) {
      bool same = true;
      for (size_t i = 0; i < 3 && same; ++i) {
        float d = p[i] - s[i];
        d -= std::round(d);
        same = std::fabs(d) < 0.0002f;
      }
      if (same) {
        found = true;
        break;
      }
    }
    if (!found) seen.push_back(p);
  }
  return std::max<int>(1, static_cast<int>(seen.size()));
}

struct AtomRow {
  std::string label, type, x, y, z, b, adp, occ;
  int multiplicity = 1;
  bool aniso = false;
  std::string u[6];
};

void phase_block(std::ostringstream& o, const ModelStore& store, int n,
                 const AgreementFactors* factors) {
  const JobRecords& job = *store.job;
  const RunSettings& s = job.settings;
  const Phase& ph = job.phases[static_cast<size_t>(n)];
  const SpaceGroup& g = job.groups[static_cast<size_t>(n)];
  const std::vector<SymmetryOperator> ops = general_positions(g);
  const Cell cell = cell_of(ph.DirectCell);

  o << block_name(store.run.PcrCode, n) << "\n\n";
  o << "_audit_creation_method           'Kestovar " << KESTOVAR_VERSION << "'\n";
  o << "_pd_phase_name                   " << cif_text(ph.PhaseName) << "\n";
  if (s.Uni == 0 && s.Lambda1 > 0.0f)
    o << "_diffrn_radiation_wavelength     " << fixed(s.Lambda1, 6) << "\n";
  // Time of flight and energy: the fixed angle of the detector bank, from its 2 sin(theta).
  const float two_sin = s.Global[global_slot::LAMBDA].value;
  if ((s.Uni == 1 || s.Uni == 2) && two_sin > 0.0f && two_sin <= 2.0f)
    o << "_pd_meas_2theta_fixed            "
      << fixed(2.0 * std::asin(0.5 * two_sin) * RAD_TO_DEG_DOUBLE, 3) << "\n";
  o << "_diffrn_radiation_probe          " << (is_xray_job(ph.Jtyp) ? "x-ray" : "neutron")
    << "\n\n";

  // Cell, with the standard deviations of the last cycle; the volume's from those of the
  // lengths (the angles do not enter).
  const char* cell_names[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                              "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  double rel2 = 0.0;
  for (size_t k = 0; k < 6; ++k) {
    const double sig = ph.DirectCellSigma[k];
    o << text::pad(cell_names[k], 33) << cif_number(ph.DirectCell[k], sig, k < 3 ? 5 : 4) << "\n";
    if (k < 3 && ph.DirectCell[k] != 0.0f)
      rel2 += (sig / ph.DirectCell[k]) * (sig / ph.DirectCell[k]);
  }
  o << text::pad("_cell_volume", 33) << cif_number(cell.volume, cell.volume * std::sqrt(rel2), 3)
    << "\n\n";

  // Symmetry. The symbol is given when it stands for the operators the phase uses.
  const std::string symbol = text::trim(ph.SpaceGroupSymbol);
  const bool named = !symbol.empty() && (ph.Isy == 0 || symbol_matches(symbol, ops));
  o << "_space_group_crystal_system      " << crystal_system(g.Laue) << "\n";
  if (named) {
    // A compact or CIF form typed in the control file ("Pnma", "P6_3/mmc") is written spaced.
    const std::string spaced = readable_symbol(symbol);
    const std::string hm = modern_symbol(spaced.empty() ? symbol : spaced, g.Cen == 2);
    o << "_symmetry_space_group_name_H-M   " << cif_text(hm) << "\n";
    o << "_space_group_name_H-M_alt        " << cif_text(hm) << "\n";
  } else {
    o << "# The operators below were read from the control file; its symbol (" << symbol
      << ") names another group.\n";
  }
  o << "\nloop_\n_space_group_symop_id\n_space_group_symop_operation_xyz\n";
  for (size_t k = 0; k < ops.size(); ++k) o << (k + 1) << " '" << operator_to_text(ops[k]) << "'\n";
  o << "\n";

  // Atom sites. The isotropic B includes the overall B of the phase, which multiplies every
  // structure factor by exp(-Bov s^2).
  const ParamSlot& bov = ph.slot[phase_slot::BOV];
  const double bov_sigma = sigma_of(store, bov);
  const bool crystal_magnetic = std::abs(ph.Jbt) == 10;
  std::vector<AtomRow> rows;
  bool any_aniso = false;
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = job.atoms[static_cast<size_t>(a)];
    const ParamSlot* sl = at.slot.data();
    AtomRow r;
    r.label = cif_text(at.Label);
    r.type = cif_text(type_symbol(at.Type, crystal_magnetic && (at.N_t == 1 || at.N_t == 3)));
    namespace as = atom_slot;
    r.x = cif_number(sl[as::X].value, sigma_of(store, sl[as::X]), 5);
    r.y = cif_number(sl[as::Y].value, sigma_of(store, sl[as::Y]), 5);
    r.z = cif_number(sl[as::Z].value, sigma_of(store, sl[as::Z]), 5);
    // The control file's Occ is the occupancy times site multiplicity / general multiplicity.
    r.multiplicity = site_multiplicity(ops, {sl[as::X].value, sl[as::Y].value, sl[as::Z].value});
    const double to_site = static_cast<double>(ops.size()) / r.multiplicity;
    r.occ = cif_number(sl[as::OCC].value * to_site, sigma_of(store, sl[as::OCC]) * to_site, 5);
    const double biso = static_cast<double>(sl[as::BISO].value) + bov.value;
    const double biso_sigma = std::hypot(sigma_of(store, sl[as::BISO]), bov_sigma);
    r.aniso = crystal_magnetic ? (at.N_t == 2 || at.N_t == 3) : std::abs(at.N_t) == 2;
    if (r.aniso) {
      // U_ij = beta_ij / (2 pi^2 a*_i a*_j) for exp(-sum h_i h_j beta_ij), plus the isotropic
      // part, U_iso cos(angle*_ij) (Fischer & Tillmanns, Acta Cryst. C44 (1988) 775).
      const double uiso = biso / (8.0 * PI_DOUBLE * PI_DOUBLE);
      const int ij[6][2] = {{0, 0}, {1, 1}, {2, 2}, {0, 1}, {0, 2}, {1, 2}};
      double u[3][3]{};
      for (int k = 0; k < 6; ++k) {
        const int i = ij[k][0], j = ij[k][1];
        const double scale = 2.0 * PI_DOUBLE * PI_DOUBLE * cell.rlen[i] * cell.rlen[j];
        const ParamSlot& beta = sl[as::BETA_FIRST + k];
        const double value = beta.value / scale + uiso * axis_cos(cell.rcosang, i, j);
        u[i][j] = u[j][i] = value;
        r.u[k] = cif_number(value, sigma_of(store, beta) / scale, 5);
      }
      // U_eq = 1/3 sum_ij U_ij a*_i a*_j a_i.a_j.
      double ueq = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
          ueq += u[i][j] * cell.rlen[i] * cell.rlen[j] * cell.len[i] * cell.len[j] *
                 axis_cos(cell.cosang, i, j);
      r.b = cif_number(8.0 * PI_DOUBLE * PI_DOUBLE * ueq / 3.0, 0.0, 4);
      r.adp = "Uani";
      any_aniso = true;
    } else {
      r.b = cif_number(biso, biso_sigma, 4);
      r.adp = "Biso";
    }
    rows.push_back(r);
  }
  if (bov.value != 0.0f)
    o << "# The B values include the overall B of the phase, " << fixed(bov.value, 4) << ".\n";
  o << "loop_\n_atom_site_label\n_atom_site_type_symbol\n_atom_site_fract_x\n"
       "_atom_site_fract_y\n_atom_site_fract_z\n_atom_site_B_iso_or_equiv\n"
       "_atom_site_adp_type\n_atom_site_occupancy\n_atom_site_symmetry_multiplicity\n";
  for (const AtomRow& r : rows)
    o << r.label << " " << r.type << " " << r.x << " " << r.y << " " << r.z << " " << r.b << " "
      << r.adp << " " << r.occ << " " << r.multiplicity << "\n";
  o << "\n";
  if (any_aniso) {
    o << "loop_\n_atom_site_aniso_label\n_atom_site_aniso_U_11\n_atom_site_aniso_U_22\n"
         "_atom_site_aniso_U_33\n_atom_site_aniso_U_12\n_atom_site_aniso_U_13\n"
         "_atom_site_aniso_U_23\n";
    for (const AtomRow& r : rows) {
      if (!r.aniso) continue;
      o << r.label;
      for (const std::string& u : r.u) o << " " << u;
      o << "\n";
    }
    o << "\n";
  }

  o << "_refine_ls_number_parameters     " << s.NPAR << "\n";
  if (factors) {
    auto fraction = [](float percent) { return fixed(percent / 100.0, 4); };
    o << "_pd_proc_ls_prof_R_factor        " << fraction(factors->Rp) << "\n";
    o << "_pd_proc_ls_prof_wR_factor       " << fraction(factors->Rwp) << "\n";
    o << "_pd_proc_ls_prof_wR_expected     " << fraction(factors->Rexp) << "\n";
    o << "_refine_ls_goodness_of_fit_all   " << fixed(std::sqrt(std::max(0.0f, factors->Chi2)), 3)
      << "\n";
    o << "_refine_ls_R_I_factor            " << fraction(factors->RBragg[static_cast<size_t>(n)])
      << "\n";
    o << "_refine_ls_R_factor_all          " << fraction(factors->RF[static_cast<size_t>(n)])
      << "\n";
  }
  o << "\n";
}

}  // namespace

std::string cif_number(double value, double sigma, int decimals) {
  if (!(sigma > 0.0) || !std::isfinite(sigma)) return fixed(value, decimals);
  // The leading digits of the deviation: two when they are 19 or less, else one.
  int exponent = static_cast<int>(std::floor(std::log10(sigma)));
  const double lead = sigma / std::pow(10.0, exponent);
  int places = lead < 1.95 ? 1 - exponent : -exponent;
  long long digits = std::llround(sigma * std::pow(10.0, places));
  if (lead >= 1.95 && digits >= 10) {
    // 9.6 -> 10: one digit of the next place.
    --places;
    digits = std::llround(sigma * std::pow(10.0, places));
  }
  if (places > kMaxDecimals) {
    places = kMaxDecimals;
    digits = std::max<long long>(1, std::llround(sigma * std::pow(10.0, places)));
  }
  if (places < 0) {
    // Deviations of 20 and more: whole numbers.
    places = 0;
    digits = std::llround(sigma);
  }
  return fixed(value, places) + "(" + std::to_string(digits) + ")";
}

bool cif_phase(const ModelStore& store, int n) {
  const Phase& ph = store.job->phases[static_cast<size_t>(n)];
  const int ajbt = std::abs(ph.Jbt);
  return (ph.Jbt == 0 || ajbt == 10) && ph.Nat > 0;
}

std::string structure_cif(const ModelStore& store, const AgreementFactors* factors) {
  std::ostringstream o;
  bool any = false;
  for (int n = 1; n <= store.job->settings.Nph; ++n) {
    if (!cif_phase(store, n)) continue;
    if (!any)
      o << "# Refined structures of " << cif_text(text::trim(store.job->settings.Title)) << "\n\n";
    any = true;
    phase_block(o, store, n, factors);
  }
  return any ? o.str() : std::string();
}

void write_structure_cif(ModelStore& store, const AgreementFactors* factors) {
  const std::string cif = structure_cif(store, factors);
  const std::string name = text::trim(store.run.PcrCode) + ".cif";
  if (cif.empty()) {
    show_message(store, " => No crystal structure to write in " + name);
    return;
  }
  AtomicTextFile file = open_replacement(store, name);
  file.write(cif);
  commit_replacement(store, file);
  show_message(store, " => Refined structures written to " + name);
}

}  // namespace kestovar
