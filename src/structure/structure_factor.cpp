#include "structure/structure_factor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/numeric.h"
#include "structure/factor_terms.h"

namespace kestovar {

void StructureDerivatives::reset(size_t natoms) {
  if (atom.size() < natoms) {
    atom.resize(natoms);
    nuclear.resize(natoms);
    magnetic.resize(natoms);
    conical.resize(natoms);
  }
  std::fill(atom.begin(), atom.begin() + static_cast<std::ptrdiff_t>(natoms), AtomGradient{});
}

CellModel cell_model(const std::array<float, 6>& cell) {
  CellModel m;
  m.abc = {cell[0], cell[1], cell[2]};
  const float ca = std::cos(cell[3] * DEG_TO_RAD), cb = std::cos(cell[4] * DEG_TO_RAD);
  const float cg = std::cos(cell[5] * DEG_TO_RAD), sg = std::sin(cell[5] * DEG_TO_RAD);
  m.cosines = {ca, cb, cg};
  m.sin_gamma = sg;
  // Fractional -> Cartesian (Giacovazzo, Fundamentals of Crystallography, 2.E): columns are
  // a = a (1, 0, 0), b = b (cg, sg, 0), c = c (cb, (ca - cb cg)/sg, v/sg) with
  // v = sqrt(1 - ca^2 - cb^2 - cg^2 + 2 ca cb cg).
  const float v =
      std::sqrt(std::max(0.0f, 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg));
  const float a = cell[0], b = cell[1], c = cell[2];
  const double O[3][3] = {
      {a, b * cg, c * cb}, {0.0, b * sg, c * (ca - cb * cg) / sg}, {0.0, 0.0, c * v / sg}};
  // Its inverse (upper triangular).
  double F[3][3] = {};
  F[0][0] = 1.0 / O[0][0];
  F[1][1] = 1.0 / O[1][1];
  F[2][2] = 1.0 / O[2][2];
  F[0][1] = -O[0][1] / (O[0][0] * O[1][1]);
  F[1][2] = -O[1][2] / (O[1][1] * O[2][2]);
  F[0][2] = (O[0][1] * O[1][2] - O[0][2] * O[1][1]) / (O[0][0] * O[1][1] * O[2][2]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.to_fractional[3 * i + j] = static_cast<float>(F[i][j]);
  return m;
}

// ---------------------------------------------------------------------------------------
// Scattering factors.

namespace {

// Linear interpolation in a user table at sin(theta)/lambda; the first value below the
// first point and the last one beyond the last point.
float table_value(const Species& sp, float s) {
  const int n = sp.NTab;
  if (s <= sp.TabS[1]) return sp.TabF[1];
  if (s >= sp.TabS[n]) return sp.TabF[n];
  int i = 1;
  while (i < n - 1 && s >= sp.TabS[i + 1]) ++i;
  const float span = sp.TabS[i + 1] - sp.TabS[i];
  if (span <= 0.0f) return sp.TabF[i];
  return sp.TabF[i] + (sp.TabF[i + 1] - sp.TabF[i]) * (s - sp.TabS[i]) / span;
}

}  // namespace

float scattering_factor(const Species& sp, float s2, float* fpp) {
  if (fpp) *fpp = sp.Dfpp;
  if (sp.NTab > 0) return table_value(sp, std::sqrt(s2)) + sp.Dfp;
  float f = sp.Dfp + sp.Coeff[9];
  for (int i = 0; i < 4; ++i) {
    const float a = sp.Coeff[static_cast<size_t>(2 * i + 1)];
    if (a != 0.0f) f += a * std::exp(-sp.Coeff[static_cast<size_t>(2 * i + 2)] * s2);
  }
  return f;
}

float magnetic_form_factor(const Species& sp, float s2) {
  if (sp.NTab > 0) return table_value(sp, std::sqrt(s2));
  float f = sp.Coeff[7];
  for (int i = 0; i < 3; ++i) {
    const float a = sp.Coeff[static_cast<size_t>(2 * i + 1)];
    if (a != 0.0f) f += a * std::exp(-sp.Coeff[static_cast<size_t>(2 * i + 2)] * s2);
  }
  return f;
}

bool object_supported(int object) {
  return object == 1;
}

float object_weight(int object, const std::array<float, N_OBJECT_PARAMS>& p, float s2,
                    std::array<float, N_OBJECT_PARAMS>* dw) {
  if (dw) dw->fill(0.0f);
  if (object != 1) return 1.0f;
  // Homogeneous sphere of radius R: w = 3 (sin x - x cos x) / x^3, x = q R, q = 4 pi s
  // (Guinier and Fournet, Small-Angle Scattering of X-rays, 1955, ch. 2).
  const float q = 2.0f * TWO_PI * std::sqrt(s2);
  const float R = p[0];
  const float x = q * R;
  float w = 0, dwdx = 0;
  if (std::fabs(x) < 0.5f) {
    // Below x = 0.5 the closed form loses digits to the cancellation of sin x and x cos x;
    // its series to x^8 is exact in single precision there.
    const float x2 = x * x;
    w = 1.0f +
        x2 * (-1.0f / 10.0f + x2 * (1.0f / 280.0f + x2 * (-1.0f / 15120.0f + x2 / 1330560.0f)));
    dwdx = x * (-1.0f / 5.0f + x2 * (1.0f / 70.0f + x2 * (-1.0f / 2520.0f + x2 / 166320.0f)));
  } else {
    const float sx = std::sin(x), cx = std::cos(x);
    w = 3.0f * (sx - x * cx) / (x * x * x);
    dwdx = 3.0f * sx / (x * x) - 3.0f * w / x;
  }
  if (dw) (*dw)[0] = dwdx * q;
  return w;
}

// ---------------------------------------------------------------------------------------
// Operators of an atom.

int atom_operators(const AtomModel& atom, int nop, std::array<int, NEQV + 1>& list) {
  int n = 0;
  if (atom.first_op == 0 || atom.last_op == 0) {
    for (int j = 1; j <= nop; ++j) list[static_cast<size_t>(n++)] = j;
    return n;
  }
  const int first = std::max(atom.first_op, 1);
  const int last = std::min(atom.last_op, nop);
  if (first > 1) list[static_cast<size_t>(n++)] = 1;
  for (int j = first; j <= last; ++j) list[static_cast<size_t>(n++)] = j;
  return n;
}

// ---------------------------------------------------------------------------------------
// Nuclear structure factor.

namespace {

// The sums over the operators of one atom of cos and sin of 2 pi (h'.x + h.t) times the
// anisotropic displacement factor (they do not depend on s^2); with `ns` the sums the
// derivatives take as well (SA, SB, TA, TB).
void atom_operator_sums(const PhaseModel& ph, const AtomModel& at,
                        const factor_terms::OperatorTerms& ot, float& A0, float& B0,
                        NuclearSums* ns) {
  using namespace factor_terms;
  const bool acentric = !ph.centro;
  std::array<int, NEQV + 1> ops{};
  A0 = 0;
  B0 = 0;
  std::array<float, 3> SA{}, SB{};
  std::array<float, 6> TA{}, TB{};
  const int n = atom_operators(at, ph.nop, ops);
  for (int k = 0; k < n; ++k) {
    const size_t j = static_cast<size_t>(ops[static_cast<size_t>(k)]);
    const auto& hp = ot.hp[j];
    const OperatorPhase o =
        operator_phase(at, hp, hp[0] * at.x[0] + hp[1] * at.x[1] + hp[2] * at.x[2] + ot.ht[j]);
    const float c = o.c, s = o.s;
    const std::array<float, 6>& p = o.p;
    A0 += c;
    if (acentric) B0 += s;
    if (ns) {
      for (size_t m = 0; m < 3; ++m) {
        SA[m] += hp[m] * s;
        if (acentric) SB[m] += hp[m] * c;
      }
      if (at.aniso) {
        for (size_t q = 0; q < 6; ++q) {
          TA[q] += p[q] * c;
          if (acentric) TB[q] += p[q] * s;
        }
      }
    }
  }
  if (ns) {
    ns->SA = SA;
    ns->SB = SB;
    ns->TA = TA;
    ns->TB = TB;
  }
}

// What an atom adds at s^2: f exp(-B s^2) (and f'' exp(-B s^2)) and the object weight with its
// slopes.
struct AtomWeight {
  float g1 = 0, g1pp = 0, w = 1.0f;
  std::array<float, N_OBJECT_PARAMS> dw{};
};
AtomWeight atom_weight(const PhaseModel& ph, const AtomModel& at, float s2,
                       factor_terms::SpeciesCache& cache, bool slopes) {
  AtomWeight a;
  float f = 1.0f, fpp = 0.0f;
  if (at.species > 0) {
    const size_t sp = static_cast<size_t>(at.species);
    if (!cache.done[sp]) {
      cache.f[sp] = scattering_factor(ph.species->entry[sp], s2, &cache.fpp[sp]);
      cache.done[sp] = true;
    }
    f = cache.f[sp];
    fpp = cache.fpp[sp];
  } else if (at.species < 0) {
    a.w = object_weight(-at.species, at.object, s2, slopes ? &a.dw : nullptr);
  }
  const float tiso = std::exp(-at.Biso * s2);
  a.g1 = f * tiso;
  a.g1pp = fpp * tiso;
  return a;
}

// |F|^2 from the sums A, B, A'', B'' (the partial structure added to A and B).
float fsq_of_sums(const PhaseModel& ph, const ReflectionPoint& r, float& A, float& B, float App,
                  float Bpp) {
  if (ph.partials) {
    A += r.Apart;
    B += r.Bpart;
  }
  // Friedel average of |F(h)|^2 and |F(-h)|^2; without it |F(h)|^2 = (A - B'')^2 + (B + A'')^2.
  float fsq = A * A + B * B + App * App + Bpp * Bpp;
  if (ph.friedel_unaveraged) fsq += 2.0f * (App * B - Bpp * A);
  return fsq;
}

}  // namespace

std::array<float, 2> nuclear_fsq_pair(const PhaseModel& ph, std::span<const AtomModel> atoms,
                                      const ReflectionPoint& r, float s2a, float s2b) {
  using namespace factor_terms;
  OperatorTerms ot;
  operator_terms(ph, r.h, ot);
  SpeciesCache cache[2];
  const float s2[2] = {s2a, s2b};
  float A[2] = {}, B[2] = {}, App[2] = {}, Bpp[2] = {};
  for (size_t i = 0; i < atoms.size(); ++i) {
    const AtomModel& at = atoms[i];
    float A0 = 0, B0 = 0;
    atom_operator_sums(ph, at, ot, A0, B0, nullptr);
    for (size_t v = 0; v < 2; ++v) {
      const AtomWeight a = atom_weight(ph, at, s2[v], cache[v], false);
      const float g = at.Occ * a.g1 * a.w, gpp = at.Occ * a.g1pp * a.w;
      A[v] += g * A0;
      B[v] += g * B0;
      App[v] += gpp * A0;
      Bpp[v] += gpp * B0;
    }
  }
  return {fsq_of_sums(ph, r, A[0], B[0], App[0], Bpp[0]),
          fsq_of_sums(ph, r, A[1], B[1], App[1], Bpp[1])};
}

NuclearResult nuclear_fsq(const PhaseModel& ph, std::span<const AtomModel> atoms,
                          const ReflectionPoint& r, StructureDerivatives* d) {
  using namespace factor_terms;
  OperatorTerms ot;
  operator_terms(ph, r.h, ot);
  SpeciesCache cache;
  const float s2 = r.s2;

  float A = 0, B = 0, App = 0, Bpp = 0;
  for (size_t i = 0; i < atoms.size(); ++i) {
    const AtomModel& at = atoms[i];
    const AtomWeight a = atom_weight(ph, at, s2, cache, d != nullptr);
    float A0 = 0, B0 = 0;
    NuclearSums* ns = d ? &d->nuclear[i] : nullptr;
    atom_operator_sums(ph, at, ot, A0, B0, ns);
    const float g = at.Occ * a.g1 * a.w, gpp = at.Occ * a.g1pp * a.w;
    A += g * A0;
    B += g * B0;
    App += gpp * A0;
    Bpp += gpp * B0;
    if (ns) {
      ns->A0 = A0;
      ns->B0 = B0;
      ns->w = a.w;
      ns->dw = a.dw;
      ns->g1 = a.g1;
      ns->g1pp = a.g1pp;
    }
  }
  NuclearResult res;
  res.Fsq = fsq_of_sums(ph, r, A, B, App, Bpp);
  res.A = A;
  res.B = B;
  res.App = App;
  res.Bpp = Bpp;
  res.ReF = A - Bpp;
  res.ImF = B + App;
  const float u = ph.friedel_unaveraged ? 1.0f : 0.0f;
  if (!d) return res;

  // d|F|^2 = Ka dA_i + Kb dB_i, dA_i and dB_i the derivatives of an atom's sums of cos and
  // sin, Ka and Kb formed at unit occupancy and weight.
  for (size_t i = 0; i < atoms.size(); ++i) {
    const AtomModel& at = atoms[i];
    const NuclearSums& ns = d->nuclear[i];
    auto& gd = d->atom[i].d;
    const float g1 = ns.g1, g1pp = ns.g1pp;
    const float Ka1 = 2.0f * (A * g1 + App * g1pp) + u * 2.0f * (g1pp * B - Bpp * g1);
    const float Kb1 = 2.0f * (B * g1 + Bpp * g1pp) + u * 2.0f * (App * g1 - g1pp * A);
    const float occ_w = at.Occ * ns.w;
    const float Ka = occ_w * Ka1, Kb = occ_w * Kb1;
    for (size_t m = 0; m < 3; ++m) gd[AP_X + m] += TWO_PI * (-Ka * ns.SA[m] + Kb * ns.SB[m]);
    const float base = Ka * ns.A0 + Kb * ns.B0;  // d|F|^2 / d(ln g)
    gd[AP_BISO] += -r.s2 * base;
    gd[AP_OCC] += ns.w * (Ka1 * ns.A0 + Kb1 * ns.B0);
    if (at.aniso) {
      for (size_t q = 0; q < 6; ++q)
        gd[AP_B11 + q] += -(q < 3 ? 1.0f : 2.0f) * (Ka * ns.TA[q] + Kb * ns.TB[q]);
    }
    if (at.species < 0) {
      const float ka = at.Occ * Ka1, kb = at.Occ * Kb1;
      for (size_t q = 0; q < N_OBJECT_PARAMS; ++q)
        gd[AP_OBJECT + q] += ns.dw[q] * (ka * ns.A0 + kb * ns.B0);
    }
  }
  return res;
}

float model_fsq(int Jbt, const PhaseModel& phase, std::span<const AtomModel> atoms,
                const ReflectionPoint& r) {
  const int aj = std::abs(Jbt);
  switch (aj) {
    case 0:
    case 4:
      return nuclear_fsq(phase, atoms, r, nullptr).Fsq;
    case 1:
      return magnetic_fsq(phase, atoms, r, nullptr);
    case 5:
      return conical_fsq(phase, atoms, r, nullptr);
    case 10:
      if (r.ivk != 0) return magnetic_fsq(phase, atoms, r, nullptr);
      return nuclear_fsq(phase, atoms, r, nullptr).Fsq +
             (phase.mag_mat > 0 && phase.nvk == 0 ? magnetic_fsq(phase, atoms, r, nullptr) : 0.0f);
    default:
      return 0.0f;
  }
}

// ---------------------------------------------------------------------------------------
// Phase angle and extinction.

float phase_angle(float ReF, float ImF, bool centro) {
  if (centro) return ReF < 0.0f ? PI : 0.0f;
  const float M = ReF * ReF + ImF * ImF;
  float phi = 0.0f;
  if (M >= 1.0e-5f) phi = std::asin(std::clamp(ImF / std::sqrt(M), -1.0f, 1.0f));
  if (ReF < 0.0f) phi = PI - phi;
  if (phi < 0.0f) phi += TWO_PI;
  return phi;
}

ExtinctionFactor extinction_factor(float fsq, float lambda, float s2, float ext) {
  ExtinctionFactor e;
  const float sin_t = lambda * std::sqrt(s2);
  if (sin_t <= 0.0f || sin_t >= 1.0f) return e;
  const float sin_2t = 2.0f * sin_t * std::sqrt(1.0f - sin_t * sin_t);
  const float k = 0.001f * lambda * lambda * lambda / sin_2t;  // x = k |F|^2
  const float x = k * fsq;
  const float t = 1.0f + ext * x;
  if (t <= 0.0f) return e;
  e.y = 1.0f / std::sqrt(t);
  const float t15 = e.y / t;  // t^(-1.5)
  e.dy_dext = -0.5f * x * t15;
  e.dy_dfsq = -0.5f * ext * k * t15;
  return e;
}

}  // namespace kestovar
