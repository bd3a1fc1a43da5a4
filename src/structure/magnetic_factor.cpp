// The magnetic interaction vector of ordered moments and the conical magnetic model.
#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "structure/factor_terms.h"
#include "structure/structure_factor.h"

namespace kestovar {

// Gives +1 only when the list of propagation vectors is augmented and `ivk` lies in its upper
// half, and -1 otherwise. For example, with nvk = 4 augmented, ivk 3 gives +1 and ivk 2 gives -1.
// The sign enters the magnetic phase and the imaginary moment part.
float vector_sign(const PhaseModel& ph, int ivk) {
  if (ph.kvec_augmented && ivk > ph.nvk / 2) return 1.0f;
  return -1.0f;
}

// Fundamental reflections (ivk <= 0) take the full moment. Satellites take half of it unless Hel
// differs from 1 and the vector is flagged as equivalent to its opposite. An ivk beyond NEQV
// counts as not equivalent.
float moment_factor(const PhaseModel& ph, int ivk) {
  if (ivk <= 0) return 1.0f;
  // The Fourier coefficient of a real modulation m cos(2 pi k.R + phi) is m/2 at k and at -k;
  // a vector equivalent to its opposite has a single coefficient m.
  const bool equivalent = ivk <= NEQV && ph.kvec_equivalent[static_cast<size_t>(ivk)];
  return (ph.Hel == 1 || !equivalent) ? 0.5f : 1.0f;
}

// A negative `vek` -v selects vector v and, in an augmented list, its partner v + nvk/2. For
// example, vek = -2 with nvk = 6 selects ivk 2 and 5. A positive `vek` selects only that index.
bool atom_selected(const PhaseModel& ph, const AtomModel& at, int ivk) {
  if (!at.magnetic) return false;
  if (at.vek == ivk) return true;
  if (at.vek >= 0) return false;
  const int v = -at.vek;
  if (ivk == v) return true;
  return ph.kvec_augmented && ivk == v + ph.nvk / 2;
}

// `v` is (modulus, phi in degrees, theta in degrees). The Cartesian x-y part is re-expressed along
// unit vectors of a and b at angle gamma, and z is kept. For example, gamma = 90 gives cg = 0 and
// sg = 1, so the Cartesian moment is returned unchanged.
Vec3 spherical_moment(const CellModel& cell, const Vec3& v, std::array<float, 9>* jac) {
  const float m = v[0];
  const float ph = v[1] * DEG_TO_RAD, th = v[2] * DEG_TO_RAD;
  const float sp = std::sin(ph), cp = std::cos(ph), st = std::sin(th), ct = std::cos(th);
  const float mx = m * st * cp, my = m * st * sp, mz = m * ct;
  const float cg = cell.cosines[2], sg = cell.sin_gamma;
  // The Jacobian is filled only when asked for. The angle columns carry DEG_TO_RAD so that the
  // derivatives are per degree.
  if (jac) {
    // Rows x, y, z of the Cartesian moment, columns modulus, phi, theta (per degree).
    const float dx[3] = {st * cp, -m * st * sp * DEG_TO_RAD, m * ct * cp * DEG_TO_RAD};
    const float dy[3] = {st * sp, m * st * cp * DEG_TO_RAD, m * ct * sp * DEG_TO_RAD};
    const float dz[3] = {ct, 0.0f, -m * st * DEG_TO_RAD};
    for (size_t k = 0; k < 3; ++k) {
      (*jac)[k] = dx[k] - cg * dy[k] / sg;
      (*jac)[3 + k] = dy[k] / sg;
      (*jac)[6 + k] = dz[k];
    }
  }
  return {mx - cg * my / sg, my / sg, mz};
}

namespace {

// Row-major 3x3 matrix times a vector.
inline Vec3 mat_vec(const std::array<float, 9>& M, const Vec3& v) {
  return {M[0] * v[0] + M[1] * v[1] + M[2] * v[2], M[3] * v[0] + M[4] * v[1] + M[5] * v[2],
          M[6] * v[0] + M[7] * v[1] + M[8] * v[2]};
}
inline float dot(const Vec3& a, const Vec3& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline void add_scaled(Vec3& a, float s, const Vec3& b) {
  a[0] += s * b[0];
  a[1] += s * b[1];
  a[2] += s * b[2];
}

// Column k of a 3x3 matrix.
inline Vec3 column(const std::array<float, 9>& M, size_t k) {
  // Row-major storage, so column k sits at k, 3+k and 6+k.
  return {M[k], M[3 + k], M[6 + k]};
}

// |F|^2 - (e.F)^2 of a vector F of components along the unit vectors of the cell axes, and
// its gradient with respect to F.
struct Perpendicular {
  // The off-diagonal cosines make F.GF the squared length of a vector given by components along
  // unit cell axes.
  std::array<float, 9> G{};  // metric of the unit axis vectors
  Vec3 e{};                  // e.F = sum of e_i F_i
  float value(const Vec3& F) const {
    const Vec3 GF = mat_vec(G, F);
    const float eF = dot(e, F);
    // Squared length minus the squared projection on e, that is, the part perpendicular to the
    // scattering vector.
    return dot(F, GF) - eF * eF;
  }
  Vec3 gradient(const Vec3& F) const {
    const Vec3 GF = mat_vec(G, F);
    const float eF = dot(e, F);
    // Because G is symmetric, the gradient is 2(GF - (e.F) e).
    return {2.0f * (GF[0] - eF * e[0]), 2.0f * (GF[1] - eF * e[1]), 2.0f * (GF[2] - eF * e[2])};
  }
};

// When s2 = 0, e stays zero and value() reduces to the full |F|^2.
Perpendicular perpendicular(const CellModel& cell, const Vec3& h, float s2) {
  Perpendicular p;
  const float ca = cell.cosines[0], cb = cell.cosines[1], cg = cell.cosines[2];
  p.G = {1.0f, cg, cb, cg, 1.0f, ca, cb, ca, 1.0f};
  // e = Q/|Q|: e.a_i/|a_i| = h_i / (a_i |h*|), |h*| = 1/d = 2 sqrt(s^2).
  const float q = 2.0f * std::sqrt(s2);
  if (q > 0.0f)
    for (size_t i = 0; i < 3; ++i) p.e[i] = h[i] / (cell.abc[i] * q);
  return p;
}

// One operator term of the moment sum and its derivative with respect to the phase angle.
struct Term {
  // The real and imaginary parts of one term, and their derivatives with respect to the phase
  // angle; these feed the position and phase derivatives.
  Vec3 tr{}, ti{}, dtr{}, dti{};
};
// `c` and `s` already include the anisotropic displacement factor. The Centric case leaves the
// imaginary parts zero.
inline Term operator_term(MagneticTreatment t, float c, float s, const Vec3& vr, const Vec3& vi) {
  Term o;
  for (size_t k = 0; k < 3; ++k) {
    switch (t) {
      case MagneticTreatment::Acentric:  // e^(i phi) (vr + i vi)
        o.tr[k] = c * vr[k] - s * vi[k];
        o.ti[k] = c * vi[k] + s * vr[k];
        o.dtr[k] = -s * vr[k] - c * vi[k];
        o.dti[k] = -s * vi[k] + c * vr[k];
        break;
      case MagneticTreatment::Centric:  // its real part
        o.tr[k] = c * vr[k] - s * vi[k];
        o.dtr[k] = -s * vr[k] - c * vi[k];
        break;
      case MagneticTreatment::InversionReversed:  // i sin(phi) (vr + i vi)
        o.tr[k] = -s * vi[k];
        o.ti[k] = s * vr[k];
        o.dtr[k] = -c * vi[k];
        o.dti[k] = c * vr[k];
        break;
    }
  }
  return o;
}

}  // namespace

// Returns 0 when there are no magnetic matrix sets. The first pass sums each selected atom's
// moment, transformed by every operator's magnetic matrix and phased. The second pass, run only
// with `d`, chains the gradient of the perpendicular |F|^2 through the sums stored per atom.
float magnetic_fsq(const PhaseModel& ph, std::span<const AtomModel> atoms, const ReflectionPoint& r,
                   StructureDerivatives* d) {
  using namespace factor_terms;
  if (ph.mag_mat < 1) return 0.0f;
  OperatorTerms ot;
  operator_terms(ph, r.h, ot);
  const float s2 = r.s2;
  const float sk = vector_sign(ph, r.ivk);
  const float kappa = moment_factor(ph, r.ivk);
  const bool spherical = ph.Jbt < 0;
  const MagneticTreatment treatment = ph.treatment;
  std::array<int, NEQV + 1> ops{};

  Vec3 Fr{}, Fi{};
  for (size_t i = 0; i < atoms.size(); ++i) {
    const AtomModel& at = atoms[i];
    // mag_set must index an existing set of ph.mag, so it is checked against 1..mag_mat.
    const bool selected =
        atom_selected(ph, at, r.ivk) && at.mag_set >= 1 && at.mag_set <= ph.mag_mat;
    // Written for every atom, so that the second pass skips atoms whose sums are left over from an
    // earlier reflection.
    if (d) d->magnetic[i].selected = selected;
    if (!selected) continue;
    const size_t set = static_cast<size_t>(at.mag_set);
    // An atom without a magnetic species stays selected but adds zero.
    const float fm =
        at.mag_species > 0
            ? magnetic_form_factor(ph.species->entry[static_cast<size_t>(at.mag_species)], s2)
            : 0.0f;
    // W1 leaves out Occ so that the occupancy derivative is W1 times the gradient term.
    const float W1 = MAGNETIC_LENGTH * fm * std::exp(-at.Biso * s2);
    const float W = at.Occ * W1;

    // Moment along the cell axes; the imaginary part carries -sk.
    std::array<float, 9> jr{}, ji{};
    Vec3 Mr{}, Mi{};
    // For direct components the Jacobian is the identity, which maps each component onto its own
    // parameter.
    if (spherical) {
      Mr = spherical_moment(ph.cell, at.R, &jr);
      Mi = spherical_moment(ph.cell, at.I, &ji);
    } else {
      Mr = at.R;
      Mi = at.I;
      jr = {1, 0, 0, 0, 1, 0, 0, 0, 1};
      ji = jr;
    }
    for (size_t k = 0; k < 3; ++k) {
      Mr[k] *= kappa;
      Mi[k] *= -sk * kappa;
    }
    for (float& v : jr) v *= kappa;
    for (float& v : ji) v *= -sk * kappa;

    MagneticSums sums;
    const int n = atom_operators(at, ph.nop, ops);
    for (int q = 0; q < n; ++q) {
      const size_t j = static_cast<size_t>(ops[static_cast<size_t>(q)]);
      const MagneticMatrixModel& mm = ph.mag[j][set];
      const auto& hp = ot.hp[j];
      // The argument is in turns; turn_angle applies the 2 pi.
      const OperatorPhase o = operator_phase(at, hp,
                                             hp[0] * at.x[0] + hp[1] * at.x[1] + hp[2] * at.x[2] +
                                                 ot.ht[j] + sk * (at.MagPh + mm.phase));
      const float c = o.c, s = o.s;
      const std::array<float, 6>& p = o.p;
      const Vec3 vr = mat_vec(mm.M, Mr), vi = mat_vec(mm.M, Mi);
      const Term t = operator_term(treatment, c, s, vr, vi);
      // Summed without weight; W multiplies the whole atom sum afterwards.
      add_scaled(sums.Fr, 1.0f, t.tr);
      add_scaled(sums.Fi, 1.0f, t.ti);
      if (d) {
        for (size_t m = 0; m < 3; ++m) {
          // The derivatives with respect to x_m, before the 2 pi factor that is applied in the
          // second pass.
          add_scaled(sums.Pr[m], hp[m], t.dtr);
          add_scaled(sums.Pi[m], hp[m], t.dti);
        }
        add_scaled(sums.Phr, 1.0f, t.dtr);
        add_scaled(sums.Phi, 1.0f, t.dti);
        if (at.aniso) {
          for (size_t b = 0; b < 6; ++b) {
            add_scaled(sums.Br[b], p[b], t.tr);
            add_scaled(sums.Bi[b], p[b], t.ti);
          }
        }
        // The sums of c M and s M: the linear maps from the moment to the atom's real and
        // imaginary sums, used for the moment derivatives.
        for (size_t e = 0; e < 9; ++e) {
          sums.C[e] += c * mm.M[e];
          sums.S[e] += s * mm.M[e];
        }
      }
    }
    add_scaled(Fr, W, sums.Fr);
    add_scaled(Fi, W, sums.Fi);
    if (d) {
      sums.jr = jr;
      sums.ji = ji;
      sums.W1 = W1;
      sums.sk = sk;
      sums.selected = true;
      d->magnetic[i] = sums;
    }
  }

  // Formed once, after the total F of all atoms is known.
  const Perpendicular perp = perpendicular(ph.cell, r.h, s2);
  const float fsq = perp.value(Fr) + perp.value(Fi);
  if (!d) return fsq;

  // The atom's contribution is W times its sums. Hence Biso gets -s2 W times along, and Occ gets
  // W1 times along.
  const Vec3 gr = perp.gradient(Fr), gi = perp.gradient(Fi);
  for (size_t i = 0; i < atoms.size(); ++i) {
    const MagneticSums& ms = d->magnetic[i];
    if (!ms.selected) continue;
    const AtomModel& at = atoms[i];
    auto& gd = d->atom[i].d;
    const float W = at.Occ * ms.W1;
    const float along = dot(gr, ms.Fr) + dot(gi, ms.Fi);  // d fsq / d(ln W)
    for (size_t m = 0; m < 3; ++m)
      gd[AP_X + m] += W * TWO_PI * (dot(gr, ms.Pr[m]) + dot(gi, ms.Pi[m]));
    gd[AP_BISO] += -s2 * W * along;
    gd[AP_OCC] += ms.W1 * along;
    // The phase contains sk times MagPh in turns, so d(phi)/d(MagPh) = 2 pi sk.
    gd[AP_MAGPH] += W * TWO_PI * ms.sk * (dot(gr, ms.Phr) + dot(gi, ms.Phi));
    if (at.aniso) {
      for (size_t b = 0; b < 6; ++b)
        gd[AP_B11 + b] += -(b < 3 ? 1.0f : 2.0f) * W * (dot(gr, ms.Br[b]) + dot(gi, ms.Bi[b]));
    }
    // d fsq / d(cell-axis moment component l), real and imaginary parts.
    Vec3 dMr{}, dMi{};
    // These follow operator_term. For example, InversionReversed has tr = -s vi and ti = s vr, so
    // Mr acts only through gi and S, and Mi acts only through gr and -S.
    for (size_t l = 0; l < 3; ++l) {
      const Vec3 Cl = column(ms.C, l), Sl = column(ms.S, l);
      switch (treatment) {
        case MagneticTreatment::Acentric:
          dMr[l] = dot(gr, Cl) + dot(gi, Sl);
          dMi[l] = -dot(gr, Sl) + dot(gi, Cl);
          break;
        case MagneticTreatment::Centric:
          dMr[l] = dot(gr, Cl);
          dMi[l] = -dot(gr, Sl);
          break;
        case MagneticTreatment::InversionReversed:
          dMr[l] = dot(gi, Sl);
          dMi[l] = -dot(gr, Sl);
          break;
      }
    }
    // The transposed Jacobian maps cell-axis moment derivatives onto the stored parameters k.
    for (size_t k = 0; k < 3; ++k) {
      float dr = 0, di = 0;
      for (size_t l = 0; l < 3; ++l) {
        dr += dMr[l] * ms.jr[3 * l + k];
        di += dMi[l] * ms.ji[3 * l + k];
      }
      gd[AP_R1 + k] += W * dr;
      gd[AP_I1 + k] += W * di;
    }
  }
  return fsq;
}

// ---------------------------------------------------------------------------------------
// Conical model.

namespace {

// Cone axis in fractional components, and its derivatives per degree of phi and theta.
struct ConeAxis {
  Vec3 n{}, dphi{}, dtheta{};
};
// Builds the unit Cartesian axis from the angles and converts it to fractional components, so that
// h.n gives the projection of the reciprocal vector on the axis.
ConeAxis cone_axis(const CellModel& cell, float phi_deg, float theta_deg) {
  const float ph = phi_deg * DEG_TO_RAD, th = theta_deg * DEG_TO_RAD;
  const float sp = std::sin(ph), cp = std::cos(ph), st = std::sin(th), ct = std::cos(th);
  const Vec3 n = {st * cp, st * sp, ct};
  const Vec3 dp = {-st * sp * DEG_TO_RAD, st * cp * DEG_TO_RAD, 0.0f};
  const Vec3 dt = {ct * cp * DEG_TO_RAD, ct * sp * DEG_TO_RAD, -st * DEG_TO_RAD};
  return {mat_vec(cell.to_fractional, n), mat_vec(cell.to_fractional, dp),
          mat_vec(cell.to_fractional, dt)};
}

}  // namespace

// Takes the cone axis from the first atom only, and every atom contributes. Fundamentals use cos
// of the cone angle with O = |1 - cw^2|, while satellites use sin with O = 0.25(1 + cw^2). For
// example, cw = 0.6 gives O = 0.64 or 0.34.
float conical_fsq(const PhaseModel& ph, std::span<const AtomModel> atoms, const ReflectionPoint& r,
                  StructureDerivatives* d) {
  // Returns early because atoms[0] is read next.
  if (atoms.empty()) return 0.0f;
  const float s2 = r.s2;
  const bool fundamental = r.ivk == 0;
  const float sk = vector_sign(ph, r.ivk);
  // cos(omega) = h.n / |h*| between the scattering vector and the cone axis.
  const ConeAxis axis = cone_axis(ph.cell, atoms[0].axis_phi, atoms[0].axis_theta);
  const float q = 2.0f * std::sqrt(s2);
  // At s2 = 0, cw becomes 0, so O is 1 for fundamentals and 0.25 for satellites.
  const float inv_q = q > 0.0f ? 1.0f / q : 0.0f;
  const float cw = dot(r.h, axis.n) * inv_q;
  const float one_minus = 1.0f - cw * cw;
  // Rounding can make one_minus slightly negative. fabs keeps O non-negative, and the derivative
  // below follows that sign.
  const float O = fundamental ? std::fabs(one_minus) : 0.25f * (1.0f + cw * cw);
  const Vec3 H = {static_cast<float>(r.H[0]), static_cast<float>(r.H[1]),
                  static_cast<float>(r.H[2])};

  float A = 0, B = 0;
  for (size_t i = 0; i < atoms.size(); ++i) {
    const AtomModel& at = atoms[i];
    const float fm =
        at.mag_species > 0
            ? magnetic_form_factor(ph.species->entry[static_cast<size_t>(at.mag_species)], s2)
            : 0.0f;
    const float g0 = MAGNETIC_LENGTH * fm * std::exp(-at.Biso * s2);
    const float ang = at.cone_angle * DEG_TO_RAD;
    const float a = fundamental ? std::cos(ang) : std::sin(ang);
    // The phase uses the integer indices H, and the cone phase applies to satellites only, signed
    // by sk.
    const float u = dot(H, at.x) + (fundamental ? 0.0f : sk * at.cone_phase);
    const float phi = factor_terms::turn_angle(u);
    const float c = std::cos(phi), s = std::sin(phi);
    const float g = g0 * at.Occ * at.cone_moment;
    A += g * a * c;
    B += g * a * s;
    // g0 excludes Occ and the cone moment so that their derivatives can be formed separately.
    if (d) d->conical[i] = ConicalSums{c, s, g0};
  }
  const float AB = A * A + B * B;
  const float fsq = O * AB;
  if (!d) return fsq;

  for (size_t i = 0; i < atoms.size(); ++i) {
    const AtomModel& at = atoms[i];
    const ConicalSums& cs = d->conical[i];
    auto& gd = d->atom[i].d;
    const float ang = at.cone_angle * DEG_TO_RAD;
    const float a = fundamental ? std::cos(ang) : std::sin(ang);
    const float da = (fundamental ? -std::sin(ang) : std::cos(ang)) * DEG_TO_RAD;
    const float g = cs.g0 * at.Occ * at.cone_moment;
    // d fsq = 2 O (A dA + B dB); the atom's term is g a (c, s).
    const float Kc = 2.0f * O * A, Ks = 2.0f * O * B;
    // along goes with changes of the atom's amplitude g a, and across goes with changes of its
    // phase.
    const float along = Kc * cs.c + Ks * cs.s;    // times d(g a)
    const float across = -Kc * cs.s + Ks * cs.c;  // times g a d(phi)
    for (size_t m = 0; m < 3; ++m) gd[AP_X + m] += g * a * TWO_PI * H[m] * across;
    gd[AP_BISO] += -s2 * g * a * along;
    gd[AP_OCC] += cs.g0 * at.cone_moment * a * along;
    gd[AP_CONE_MOMENT] += cs.g0 * at.Occ * a * along;
    gd[AP_CONE_ANGLE] += g * da * along;
    if (!fundamental) gd[AP_CONE_PHASE] += g * a * TWO_PI * sk * across;
  }
  // Axis angles of the first atom, through cos(omega).
  const float dO_dc = fundamental ? (one_minus >= 0.0f ? -2.0f * cw : 2.0f * cw) : 0.5f * cw;
  d->atom[0].d[AP_AXIS_PHI] += AB * dO_dc * dot(r.h, axis.dphi) * inv_q;
  d->atom[0].d[AP_AXIS_THETA] += AB * dO_dc * dot(r.h, axis.dtheta) * inv_q;
  return fsq;
}

}  // namespace kestovar
