/*
 * Builds the soft-restraint rows of a least-squares cycle and their listing. add_restraints clears
 * each phase's distance and moment summaries. add_distances and add_moments then compute each
 * restraint's calculated value and derivatives, using restraint_distance and moment_length for the
 * value and the gradient numerators. add_restraint_term folds each row into the store's normal
 * equations, and each term is kept in the results together with the weighted and plain squared
 * residual sums. restraint_lines later formats one such summary beside the pattern's weighted
 * residual and Chi2.
 */
#include "lsq/restraints.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/messages.h"
#include "lsq/unit_metric.h"
#include "model/model_store.h"
#include "model/slots.h"
#include "text/fortran_format.h"

namespace kestovar {

// Mean of w·delta² over the kept terms; an empty summary gives 0 instead of dividing by zero.
double RestraintSummary::mean_weighted() const {
  return terms.empty() ? 0.0 : sum_weighted / static_cast<double>(terms.size());
}
// Root mean square of the unweighted residuals delta = target - calculated, and 0 when there are
// no terms.
double RestraintSummary::rms() const {
  return terms.empty() ? 0.0 : std::sqrt(sum_squared / static_cast<double>(terms.size()));
}

DistanceGeometry restraint_distance(const std::array<double, 3>& x1,
                                    const std::array<double, 3>& x2, const IntMatrix3& R,
                                    const std::array<double, 3>& t,
                                    const std::array<double, 6>& cell) {
  // g is the unit-axis metric, so u' g u is the squared length of a vector whose components u are
  // lengths along the three cell axes.
  const auto g = unit_metric(cell);
  std::array<double, 3> u{}, gu{};
  for (int k = 0; k < 3; ++k) {
    double image = t[k];
    for (int j = 0; j < 3; ++j) image += R[k][j] * x2[j];
    // u is x1 minus the image of atom 2, turned from fractions into lengths by the axis lengths;
    // e.g. a fractional difference of 0.1 along a = 5 gives 0.5.
    u[k] = (x1[k] - image) * cell[k];
  }
  double d2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) gu[i] += g[i][j] * u[j];
    d2 += u[i] * gu[i];
  }
  DistanceGeometry r;
  // Rounding can make d2 slightly negative for coincident positions, and the clamp keeps sqrt from
  // returning NaN.
  r.D = std::sqrt(std::max(d2, 0.0));
  for (int k = 0; k < 3; ++k) {
    // d(D²)/dx1_k = 2 a_k (g u)_k, so h1_k = a_k (g u)_k is D·dD/dx1_k; the caller divides by D.
    r.h1[k] = cell[k] * gu[k];
    double s = 0.0;
    // u depends on x2 through -R[l][k]·a_l, which gives this transposed sum with the opposite
    // sign.
    for (int l = 0; l < 3; ++l) s += R[l][k] * cell[l] * gu[l];
    r.h2[k] = -s;
  }
  return r;
}

MomentGeometry moment_length(const std::array<double, 3>& m, const std::array<double, 6>& cell) {
  const auto g = unit_metric(cell);
  MomentGeometry r;
  double m2 = 0.0;
  for (int i = 0; i < 3; ++i) {
    // c = g m, so M² = m' c and, g being symmetric, dM/dm_i = c_i / M.
    for (int j = 0; j < 3; ++j) r.c[i] += g[i][j] * m[j];
    m2 += m[i] * r.c[i];
  }
  r.M = std::sqrt(std::max(m2, 0.0));
  return r;
}

void add_restraint_term(NormalEquations& ne, const RestraintGradient& gradient, double w,
                        double delta) {
  // Sum the derivatives of one parameter (an atom bonded to its own image, two coordinates
  // tied by their codewords) before forming the products.
  RestraintGradient g;
  // Out-of-range numbers, including unrefined slots with ParNo 0, are dropped before anything
  // touches the vector or the matrix.
  for (const auto& [p, d] : gradient) {
    if (p < 1 || p > ne.NPAR) continue;
    auto it = std::find_if(g.begin(), g.end(), [p = p](const auto& e) { return e.first == p; });
    if (it == g.end())
      g.emplace_back(p, d);
    else
      it->second += d;
  }
  for (const auto& [p, dp] : g) {
    // With delta = target - calculated, the vector gains w·delta·dp, the right-hand side of one
    // extra observation.
    ne.vector[static_cast<size_t>(p)] += w * delta * dp;
    for (const auto& [q, dq] : g)
      if (p <= q) ne.at(p, q) += w * dp * dq;
  }
}

namespace {

std::string trimmed(const std::string& s) {
  return text::trim(s);
}

int find_atom(const ModelStore& store, const Phase& ph, const std::string& label) {
  // Labels are compared trimmed on both sides. The first atom of the phase with a matching label
  // wins, and 0 means no atom matched.
  const std::string want = trimmed(label);
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a)
    if (trimmed(store.job->atoms[static_cast<size_t>(a)].Label) == want) return a;
  return 0;
}

std::array<double, 6> cell_of(const Phase& ph) {
  std::array<double, 6> c{};
  for (int k = 0; k < 6; ++k) c[static_cast<size_t>(k)] = ph.DirectCell[static_cast<size_t>(k)];
  return c;
}

// Adds one observation per distance restraint of phase n, at most NCONST of them, and records each
// term for the listing.
void add_distances(ModelStore& store, int n, double reduced_chi2) {
  const Phase& ph = store.phase(n);
  NormalEquations& ne = store.job->normal;
  RestraintSummary& sum = store.job->results.distance[static_cast<size_t>(n)];
  const std::array<double, 6> cell = cell_of(ph);
  for (int k = 1; k <= std::min(ph.Dis, NCONST); ++k) {
    const DistanceRestraint& r = ph.Distance[static_cast<size_t>(k)];
    const int a1 = find_atom(store, ph, r.Label1), a2 = find_atom(store, ph, r.Label2);
    // A restraint that names an atom absent from the phase adds nothing and is not listed; only
    // the warning reports it.
    if (a1 == 0 || a2 == 0) {
      show_message(store, " => Warning constraint: " + text::fmt_i(k, 3) + " not applied!");
      continue;
    }
    const AtomSite& at1 = store.job->atoms[static_cast<size_t>(a1)];
    const AtomSite& at2 = store.job->atoms[static_cast<size_t>(a2)];
    std::array<double, 3> x1{}, x2{}, t{};
    for (int c = 0; c < 3; ++c) {
      x1[c] = at1.slot[static_cast<size_t>(atom_slot::X + c)].value;
      x2[c] = at2.slot[static_cast<size_t>(atom_slot::X + c)].value;
      t[c] = r.Trans[static_cast<size_t>(c)];
    }
    const DistanceGeometry geo = restraint_distance(x1, x2, rotation_matrix(r.Op), t, cell);
    const double sigma = r.Sigma;
    // The weight scales with the cycle's reduced Chi2; e.g. sigma 0.01 and reduced Chi2 2 give w =
    // 2 / 0.0001 = 20000.
    const double w = reduced_chi2 / (sigma * sigma);
    const double delta = r.Dist - geo.D;
    // At D = 0 the derivative h/D is undefined, so no gradient is added. The term is still listed
    // and summed.
    if (geo.D > 0.0) {
      RestraintGradient grad;
      for (int c = 0; c < 3; ++c) {
        const ParamSlot& s1 = at1.slot[static_cast<size_t>(atom_slot::X + c)];
        const ParamSlot& s2 = at2.slot[static_cast<size_t>(atom_slot::X + c)];
        // Mult converts each derivative from the coordinate to the refined parameter behind it.
        grad.emplace_back(s1.ParNo, s1.Mult * geo.h1[c] / geo.D);
        grad.emplace_back(s2.ParNo, s2.Mult * geo.h2[c] / geo.D);
      }
      add_restraint_term(ne, grad, w, delta);
    }
    sum.terms.push_back({trimmed(r.Label1), trimmed(r.Label2), r.Dist, geo.D, sigma});
    sum.sum_weighted += w * delta * delta;
    sum.sum_squared += delta * delta;
  }
}

// An atom carries a moment only in a magnetic job and only when N_t is neither 0 nor 2.
bool magnetic_atom(const Phase& ph, const AtomSite& at) {
  return is_magnetic_job(ph.Jbt) && at.N_t != 0 && at.N_t != 2;
}

void add_moments(ModelStore& store, int n, double reduced_chi2) {
  const Phase& ph = store.phase(n);
  NormalEquations& ne = store.job->normal;
  RestraintSummary& sum = store.job->results.moment[static_cast<size_t>(n)];
  const std::array<double, 6> cell = cell_of(ph);
  // Components along the cell axes for Cartesian moments; otherwise the first moment slot holds
  // the modulus.
  const bool cartesian = ph.Jbt == 1 || ph.Jbt == 10;
  for (int a = ph.FirstAtom; a < ph.FirstAtom + ph.Nat; ++a) {
    const AtomSite& at = store.job->atoms[static_cast<size_t>(a)];
    if (!magnetic_atom(ph, at)) continue;
    for (int k = 1; k <= std::min(ph.Mom, NCONST); ++k) {
      const MomentRestraint& r = ph.Moment[static_cast<size_t>(k)];
      // A restraint applies to each magnetic atom whose label starts with the same two characters
      // as its prefix; e.g. "Fe" matches "Fe1" and "Fe2", so one restraint can give several terms.
      if (at.Label.compare(0, 2, r.Prefix, 0, 2) != 0) continue;
      const double sigma = r.Sigma;
      const double w = reduced_chi2 / (sigma * sigma);
      RestraintGradient grad;
      double m = 0.0;
      if (cartesian) {
        const std::array<double, 3> comp = {at.slot[atom_slot::RX].value,
                                            at.slot[atom_slot::RY].value,
                                            at.slot[atom_slot::RZ].value};
        const MomentGeometry geo = moment_length(comp, cell);
        m = geo.M;
        // A zero moment has no direction. Its term is listed, but the gradient stays empty, so
        // add_restraint_term adds nothing.
        if (m > 0.0)
          for (int c = 0; c < 3; ++c) {
            const ParamSlot& s = at.slot[static_cast<size_t>(atom_slot::RX + c)];
            grad.emplace_back(s.ParNo, s.Mult * geo.c[c] / m);
          }
      } else {
        const ParamSlot& modulus = at.slot[atom_slot::RM];
        m = modulus.value;
        // The modulus slot holds the value itself, so its derivative is just the multiplier.
        grad.emplace_back(modulus.ParNo, modulus.Mult);
      }
      const double delta = r.Moment - m;
      add_restraint_term(ne, grad, w, delta);
      sum.terms.push_back({trimmed(at.Label), trimmed(r.Prefix), r.Moment, m, sigma});
      sum.sum_weighted += w * delta * delta;
      sum.sum_squared += delta * delta;
    }
  }
}

}  // namespace

void add_restraints(ModelStore& store, double reduced_chi2) {
  // Nph is clamped to 0..NPHT so the per-phase arrays are never indexed past their size.
  const int nph = std::clamp(store.settings().Nph, 0, NPHT);
  for (int n = 1; n <= nph; ++n) {
    // Both summaries are reset on every call, so the listing shows only this evaluation's terms,
    // also for a phase whose Dis or Mom is 0.
    store.job->results.distance[static_cast<size_t>(n)] = {};
    store.job->results.moment[static_cast<size_t>(n)] = {};
    if (store.phase(n).Dis > 0) add_distances(store, n, reduced_chi2);
    if (store.phase(n).Mom > 0) add_moments(store, n, reduced_chi2);
  }
}

std::vector<std::string> restraint_lines(const RestraintSummary& r, bool moments, double s2,
                                         double chi2) {
  using text::fmt_e;
  using text::fmt_f;
  using text::fmt_i;
  // O is the letter (M or D) used in the formulas of the listing.
  const std::string O = moments ? "M" : "D";
  std::vector<std::string> lines;
  lines.push_back(moments ? " => Moment constraints:        Mobs     Mcalc  diff/sigma"
                          : " => Distance constraints:      Dobs     Dcalc  diff/sigma");
  for (const RestraintTerm& t : r.terms)
    lines.push_back("    (" + text::pad(t.label1, 4) + " - " + text::pad(t.label2, 4) +
                    "):       " + fmt_f(t.obs, 10, 5) + fmt_f(t.calc, 10, 5) +
                    fmt_f((t.obs - t.calc) / t.sigma, 12, 5));
  // count() × mean_weighted() is the summed w·delta². E.g. two terms with w·delta² of 4 and 2 and
  // chi2 1.5 give SM = 2 × 3 × 1.5 = 9.
  const double sm = r.count() * r.mean_weighted() * chi2;
  lines.push_back(moments ? " => Slack Constraints(mag):" : " => Slack Constraints(dist):");
  // SM/S2 compares the restraint sum with the pattern's weighted residual, and it is printed as 0
  // when S2 is not positive.
  lines.push_back("         Sum{W(" + O + "obs-" + O + "cal)**2}/" + fmt_i(r.count(), 2) + " =" +
                  fmt_e(r.mean_weighted(), 12, 3) +
                  " SM/S2 =" + fmt_f(s2 > 0.0 ? sm / s2 : 0.0, 12, 5));
  lines.push_back("    SM=Chi2*Sum{W(" + O + "obs-" + O + "cal)**2} =" + fmt_e(sm, 12, 3));
  lines.push_back("    S2=     Sum{w(yobs-ycal)**2} =" + fmt_e(s2, 12, 3));
  lines.push_back("   Rms=Sqrt{Sum[" + O + "obs-" + O + "cal]**2/" + fmt_i(r.count(), 2) +
                  "}=" + fmt_f(r.rms(), 10, 4));
  return lines;
}

}  // namespace kestovar
