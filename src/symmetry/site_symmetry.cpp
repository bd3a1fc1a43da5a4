// Site symmetry and the linear relations of a special position.
//
// An operator (W, t) of the group leaves x in place when W x + t = x + L for a lattice vector
// L; those operators form the site-symmetry group. The positions that keep all of them solve
// (W - I) x = L - t, the temperature-factor tensors that keep them solve W beta W^T = beta
// (beta acts on h as h W beta W^T h^T for the image h W of the indices), and the moments that
// keep them solve M m = m with M the moment's matrix. Each system is brought to reduced row
// echelon form in exact rational arithmetic; the pivot components then follow the free ones
// (see e.g. Giacovazzo et al., Fundamentals of Crystallography, 3rd ed., ch. 2, for the
// special positions and their constraints).
#include "symmetry/site_symmetry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <tuple>

#include "symmetry/expansion.h"
#include "symmetry/operator_text.h"

namespace kestovar {

namespace {

// An exact fraction.
struct Q {
  long long n = 0, d = 1;
};

Q make_q(long long n, long long d) {
  if (d < 0) n = -n, d = -d;
  const long long g = std::gcd(n < 0 ? -n : n, d);
  if (g > 1) n /= g, d /= g;
  return {n, d};
}
Q operator+(Q a, Q b) {
  return make_q(a.n * b.d + b.n * a.d, a.d * b.d);
}
Q operator-(Q a, Q b) {
  return make_q(a.n * b.d - b.n * a.d, a.d * b.d);
}
Q operator*(Q a, Q b) {
  return make_q(a.n * b.n, a.d * b.d);
}
Q operator/(Q a, Q b) {
  return make_q(a.n * b.d, a.d * b.n);
}
bool zero(Q a) {
  return a.n == 0;
}
double real(Q a) {
  return static_cast<double>(a.n) / static_cast<double>(a.d);
}

// A translation of an operator as the fraction it stands for (1/3 typed as 0.33333334): the
// nearest multiple of 1/48, which holds every translation of a space group. (A translation of
// operators typed otherwise makes the system below inconsistent, and the site's relations are
// then left unexpressed, rather than growing the fractions without bound.)
Q rational_of(double v) {
  if (!(std::fabs(v) < 1.0e6)) return make_q(0, 1);
  return make_q(std::llround(v * 48.0), 48);
}

// Reduced row echelon form of the rows [A | b] of N unknowns, pivots taken over the columns
// in `order`; the rules of the components. False when the rows have no solution.
template <size_t N>
bool solve(std::vector<std::array<Q, N>> A, std::vector<Q> b, const std::array<int, N>& order,
           ComponentRules<N>& out) {
  std::array<int, N> pivot_row;
  pivot_row.fill(-1);
  size_t row = 0;
  for (int col : order) {
    size_t r = row;
    while (r < A.size() && zero(A[r][static_cast<size_t>(col)])) ++r;
    if (r == A.size()) continue;
    std::swap(A[r], A[row]);
    std::swap(b[r], b[row]);
    const Q p = A[row][static_cast<size_t>(col)];
    for (Q& v : A[row]) v = v / p;
    b[row] = b[row] / p;
    for (size_t k = 0; k < A.size(); ++k) {
      if (k == row || zero(A[k][static_cast<size_t>(col)])) continue;
      const Q f = A[k][static_cast<size_t>(col)];
      for (size_t j = 0; j < N; ++j) A[k][j] = A[k][j] - f * A[row][j];
      b[k] = b[k] - f * b[row];
    }
    pivot_row[static_cast<size_t>(col)] = static_cast<int>(row);
    ++row;
  }
  for (size_t k = row; k < A.size(); ++k)
    if (!zero(b[k])) return false;
  out = ComponentRules<N>{};
  for (size_t c = 0; c < N; ++c) {
    const int r = pivot_row[c];
    if (r < 0) continue;  // free
    ComponentRule& rule = out.rule[c];
    rule.value = real(b[static_cast<size_t>(r)]);
    int dependencies = 0;
    for (size_t f = 0; f < N; ++f) {
      if (f == c || zero(A[static_cast<size_t>(r)][f])) continue;
      if (dependencies++ == 0) {
        rule.leader = static_cast<int>(f);
        rule.factor = -real(A[static_cast<size_t>(r)][f]);
      }
    }
    rule.kind = dependencies == 0 ? ComponentRule::Kind::Fixed : ComponentRule::Kind::Follows;
    if (dependencies > 1) out.expressible = false;
  }
  return true;
}

IntMatrix3 identity() {
  return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// The index of beta_kl in (beta11, beta22, beta33, beta12, beta13, beta23).
constexpr int BETA_INDEX[3][3] = {{0, 3, 4}, {3, 1, 5}, {4, 5, 2}};
constexpr int BETA_K[6] = {0, 1, 2, 0, 0, 1};
constexpr int BETA_L[6] = {0, 1, 2, 1, 2, 2};

// Rows of W beta W^T - beta for the six components.
void beta_rows(const IntMatrix3& W, std::vector<std::array<Q, 6>>& rows) {
  for (int m = 0; m < 6; ++m) {
    const int i = BETA_K[m], j = BETA_L[m];
    std::array<Q, 6> row{};
    for (int k = 0; k < 3; ++k)
      for (int l = 0; l < 3; ++l) {
        const int c = BETA_INDEX[k][l];
        // The symmetric tensor: an off-diagonal unknown stands for both beta_kl and beta_lk,
        // and the sum over k, l meets it twice.
        row[static_cast<size_t>(c)] = row[static_cast<size_t>(c)] + make_q(W[i][k] * W[j][l], 1);
      }
    row[static_cast<size_t>(m)] = row[static_cast<size_t>(m)] - make_q(1, 1);
    rows.push_back(row);
  }
}

// Kinds of rotation by determinant and trace: 1, 2, 3, 4, 6 and -1, m, -3, -4, -6.
int rotation_kind(const IntMatrix3& R) {
  const int det = determinant(R);
  const int tr = R[0][0] + R[1][1] + R[2][2];
  if (det > 0) {
    switch (tr) {
      case 3:
        return 1;
      case -1:
        return 2;
      case 0:
        return 3;
      case 1:
        return 4;
      case 2:
        return 6;
    }
  } else {
    switch (tr) {
      case -3:
        return -1;
      case 1:
        return -2;
      case 0:
        return -3;
      case -1:
        return -4;
      case -2:
        return -6;
    }
  }
  return 0;
}

std::string term(double factor, const std::string& name) {
  if (std::fabs(factor - 1.0) < 1e-9) return name;
  if (std::fabs(factor + 1.0) < 1e-9) return "-" + name;
  const double inv = 1.0 / factor;
  if (std::fabs(inv - std::round(inv)) < 1e-9 && std::fabs(inv) > 1.5) {
    const long long d = std::llround(inv);
    return (d < 0 ? "-" : "") + name + "/" + std::to_string(d < 0 ? -d : d);
  }
  return fraction_text(factor) + name;
}

template <size_t N>
std::string rules_text(const ComponentRules<N>& r, const std::array<const char*, N>& names,
                       bool periodic) {
  std::string out;
  for (size_t i = 0; i < N; ++i) {
    const ComponentRule& c = r.rule[i];
    double v = c.value;
    if (periodic) v -= std::floor(v + 1.0e-9);
    std::string t;
    switch (c.kind) {
      case ComponentRule::Kind::Free:
        t = names[i];
        break;
      case ComponentRule::Kind::Fixed:
        t = fraction_text(v);
        break;
      case ComponentRule::Kind::Follows:
        t = term(c.factor, names[static_cast<size_t>(c.leader)]);
        if (std::fabs(v) > 1e-9) t += (v > 0 ? "+" : "") + fraction_text(v);
        break;
    }
    out += (i ? ", " : "") + t;
  }
  return out;
}

}  // namespace

std::string fraction_text(double v) {
  for (long long den : {1, 2, 3, 4, 6, 8, 12, 16, 24, 48}) {
    if (!(std::fabs(v) < 1.0e9)) break;
    const double n = std::round(v * static_cast<double>(den));
    if (std::fabs(v - n / static_cast<double>(den)) < 1.0e-6) {
      const Q q = make_q(static_cast<long long>(n), den);
      return q.d == 1 ? std::to_string(q.n) : std::to_string(q.n) + "/" + std::to_string(q.d);
    }
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.5f", v);
  return buf;
}

std::string point_group_name(const std::vector<IntMatrix3>& rotations) {
  // Counts of the kinds 2, 3, 4, 6, -1, m, -3, -4, -6 (the identity is always there).
  using Counts = std::array<int, 9>;
  static const std::map<Counts, const char*> kGroups = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, "1"},     {{0, 0, 0, 0, 1, 0, 0, 0, 0}, "-1"},
      {{1, 0, 0, 0, 0, 0, 0, 0, 0}, "2"},     {{0, 0, 0, 0, 0, 1, 0, 0, 0}, "m"},
      {{1, 0, 0, 0, 1, 1, 0, 0, 0}, "2/m"},   {{3, 0, 0, 0, 0, 0, 0, 0, 0}, "222"},
      {{1, 0, 0, 0, 0, 2, 0, 0, 0}, "mm2"},   {{3, 0, 0, 0, 1, 3, 0, 0, 0}, "mmm"},
      {{1, 0, 2, 0, 0, 0, 0, 0, 0}, "4"},     {{1, 0, 0, 0, 0, 0, 0, 2, 0}, "-4"},
      {{1, 0, 2, 0, 1, 1, 0, 2, 0}, "4/m"},   {{5, 0, 2, 0, 0, 0, 0, 0, 0}, "422"},
      {{1, 0, 2, 0, 0, 4, 0, 0, 0}, "4mm"},   {{3, 0, 0, 0, 0, 2, 0, 2, 0}, "-42m"},
      {{5, 0, 2, 0, 1, 5, 0, 2, 0}, "4/mmm"}, {{0, 2, 0, 0, 0, 0, 0, 0, 0}, "3"},
      {{0, 2, 0, 0, 1, 0, 2, 0, 0}, "-3"},    {{3, 2, 0, 0, 0, 0, 0, 0, 0}, "32"},
      {{0, 2, 0, 0, 0, 3, 0, 0, 0}, "3m"},    {{3, 2, 0, 0, 1, 3, 2, 0, 0}, "-3m"},
      {{1, 2, 0, 2, 0, 0, 0, 0, 0}, "6"},     {{0, 2, 0, 0, 0, 1, 0, 0, 2}, "-6"},
      {{1, 2, 0, 2, 1, 1, 2, 0, 2}, "6/m"},   {{7, 2, 0, 2, 0, 0, 0, 0, 0}, "622"},
      {{1, 2, 0, 2, 0, 6, 0, 0, 0}, "6mm"},   {{3, 2, 0, 0, 0, 4, 0, 0, 2}, "-6m2"},
      {{7, 2, 0, 2, 1, 7, 2, 0, 2}, "6/mmm"}, {{3, 8, 0, 0, 0, 0, 0, 0, 0}, "23"},
      {{3, 8, 0, 0, 1, 3, 8, 0, 0}, "m-3"},   {{9, 8, 6, 0, 0, 0, 0, 0, 0}, "432"},
      {{3, 8, 0, 0, 0, 6, 0, 6, 0}, "-43m"},  {{9, 8, 6, 0, 1, 9, 8, 6, 0}, "m-3m"},
  };
  Counts c{};
  int identities = 0;
  for (const IntMatrix3& R : rotations) {
    switch (rotation_kind(R)) {
      case 1:
        ++identities;
        break;
      case 2:
        ++c[0];
        break;
      case 3:
        ++c[1];
        break;
      case 4:
        ++c[2];
        break;
      case 6:
        ++c[3];
        break;
      case -1:
        ++c[4];
        break;
      case -2:
        ++c[5];
        break;
      case -3:
        ++c[6];
        break;
      case -4:
        ++c[7];
        break;
      case -6:
        ++c[8];
        break;
      default:
        return "?";
    }
  }
  if (identities != 1) return "?";
  auto it = kGroups.find(c);
  return it == kGroups.end() ? "?" : it->second;
}

SiteSymmetry site_symmetry(const std::vector<SymmetryOperator>& general,
                           const std::array<double, 3>& x, const SiteOptions& options,
                           const std::vector<IntMatrix3>& moment_matrices) {
  SiteSymmetry s;
  s.general = static_cast<int>(general.size());
  s.site = x;
  // A position far outside any cell (or not a number) is not analysed: its site is general.
  for (double v : x)
    if (!(std::fabs(v) < 1.0e4)) {
      SymmetryOperator one;
      one.R = identity();
      s.operators.push_back(one);
      s.multiplicity = s.general;
      s.point_group = "1";
      return s;
    }
  std::vector<std::array<Q, 3>> exact_t;  // translations of the operators kept, with L
  std::vector<IntMatrix3> moments;
  for (size_t k = 0; k < general.size(); ++k) {
    const SymmetryOperator& op = general[k];
    std::array<Q, 3> t{};
    bool stays = true;
    for (int i = 0; i < 3 && stays; ++i) {
      double y = op.t[static_cast<size_t>(i)];
      for (int j = 0; j < 3; ++j) y += op.R[i][j] * x[static_cast<size_t>(j)];
      const double d = y - x[static_cast<size_t>(i)];
      const double L = std::round(d);
      stays = std::fabs(d - L) <= options.tolerance;
      t[static_cast<size_t>(i)] =
          rational_of(op.t[static_cast<size_t>(i)]) - make_q(static_cast<long long>(L), 1);
    }
    if (!stays) continue;
    SymmetryOperator kept = op;
    for (int i = 0; i < 3; ++i) kept.t[static_cast<size_t>(i)] = static_cast<float>(real(t[i]));
    const bool is_identity = op.R == identity() && zero(t[0]) && zero(t[1]) && zero(t[2]);
    IntMatrix3 M = op.R;
    if (k < moment_matrices.size()) {
      M = moment_matrices[k];
    } else if (determinant(op.R) < 0) {
      for (auto& row : M)
        for (int& v : row) v = -v;
    }
    const auto at = is_identity ? 0 : s.operators.size();
    s.operators.insert(s.operators.begin() + static_cast<long>(at), kept);
    exact_t.insert(exact_t.begin() + static_cast<long>(at), t);
    moments.insert(moments.begin() + static_cast<long>(at), M);
  }
  if (s.operators.empty()) {  // not even the identity: the list was not a group
    SymmetryOperator one;
    one.R = identity();
    s.operators.push_back(one);
    exact_t.push_back({});
    moments.push_back(identity());
  }
  s.order = static_cast<int>(s.operators.size());
  s.multiplicity = s.general / std::max(1, s.order);

  std::vector<IntMatrix3> rotations;
  for (const SymmetryOperator& op : s.operators) rotations.push_back(op.R);
  s.point_group = point_group_name(rotations);

  // Coordinates: (W - I) x = -t with the lattice translation in t.
  std::vector<std::array<Q, 3>> A;
  std::vector<Q> b;
  for (size_t k = 0; k < s.operators.size(); ++k) {
    const IntMatrix3& W = s.operators[k].R;
    for (int i = 0; i < 3; ++i) {
      std::array<Q, 3> row{};
      for (int j = 0; j < 3; ++j) row[static_cast<size_t>(j)] = make_q(W[i][j] - (i == j), 1);
      A.push_back(row);
      b.push_back(make_q(0, 1) - exact_t[k][static_cast<size_t>(i)]);
    }
  }
  if (!solve<3>(A, b, {2, 1, 0}, s.xyz)) s.xyz.expressible = false;
  for (size_t i = 0; i < 3; ++i) {
    const ComponentRule& r = s.xyz.rule[i];
    s.site[i] = r.kind == ComponentRule::Kind::Fixed ? r.value : x[i];
  }
  for (size_t i = 0; i < 3; ++i) {
    const ComponentRule& r = s.xyz.rule[i];
    if (r.kind == ComponentRule::Kind::Follows)
      s.site[i] = r.factor * x[static_cast<size_t>(r.leader)] + r.value;
  }

  // Temperature factors: W beta W^T = beta.
  std::vector<std::array<Q, 6>> B;
  for (const SymmetryOperator& op : s.operators) beta_rows(op.R, B);
  solve<6>(B, std::vector<Q>(B.size()), {5, 4, 3, 2, 1, 0}, s.beta);

  // Moments: M m = m.
  std::vector<std::array<Q, 3>> C;
  for (const IntMatrix3& M : moments)
    for (int i = 0; i < 3; ++i) {
      std::array<Q, 3> row{};
      for (int j = 0; j < 3; ++j) row[static_cast<size_t>(j)] = make_q(M[i][j] - (i == j), 1);
      C.push_back(row);
    }
  solve<3>(C, std::vector<Q>(C.size()), {2, 1, 0}, s.moment);
  return s;
}

SiteSymmetry site_symmetry(const SpaceGroup& g, const std::array<double, 3>& x,
                           const SiteOptions& options) {
  return site_symmetry(general_positions(g), x, options);
}

std::vector<IntMatrix3> moment_matrices(const SpaceGroup& g) {
  std::vector<IntMatrix3> out;
  for (int c = 1; c <= g.lattice.count; ++c)
    for (int inv = 0; inv < g.Cen; ++inv)
      for (int k = 1; k <= g.Nop; ++k) {
        // The product with the inversion turns a moment as the operator does, with the time
        // reversal of the inversion.
        IntMatrix3 M = rotation_matrix(g.mag[static_cast<size_t>(k)][1].rotation);
        if (inv && g.MagInversionSign < 0)
          for (auto& row : M)
            for (int& v : row) v = -v;
        out.push_back(M);
      }
  return out;
}

std::string coordinate_rules_text(const ComponentRules<3>& r) {
  return rules_text<3>(r, {"x", "y", "z"}, true);
}
std::string beta_rules_text(const ComponentRules<6>& r) {
  return rules_text<6>(r, {"b11", "b22", "b33", "b12", "b13", "b23"}, false);
}
std::string moment_rules_text(const ComponentRules<3>& r) {
  return rules_text<3>(r, {"Mx", "My", "Mz"}, false);
}

}  // namespace kestovar
