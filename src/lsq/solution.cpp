/*
 * Solves a cycle's normal equations and writes what they yield to the listings.
 * solve_normal_equations has solve_equations work on a copy: it mirrors the upper triangle,
 * screens the diagonal, inverts through invert_normal_matrix, scales by ReducedChi2 and checks
 * that every result fits in single precision. A failure is turned into messages by solution_stop.
 * Otherwise the covariance and the shifts are swapped into the store's normal equations, so
 * parameter_sigma, quantity_covariance and the correlation listings must run only after that swap.
 * correlated_residual_sum and write_scor supply the serial-correlation factor for the deviations.
 */
#include "lsq/solution.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/messages.h"
#include "base/numeric.h"
#include "lsq/parameter_table.h"
#include "model/model_store.h"
#include "text/fortran_format.h"

namespace kestovar {

InversionResult invert_normal_matrix(double* a, int stride, double* b, int n, SolverWorkspace& ws) {
  InversionResult result;
  // n of 0 or less touches nothing and reports success with condition 0.
  if (n <= 0) return result;
  auto A = [&](int i, int j) -> double& { return a[static_cast<size_t>(i) * stride + j]; };
  if (n == 1) {
    // The negated comparison also rejects a NaN pivot. The 1 x 1 case is a plain reciprocal with
    // condition 1.
    if (!(std::fabs(A(1, 1)) >= PIVOT_LIMIT)) {
      result.singular_column = 1;
      return result;
    }
    A(1, 1) = 1.0 / A(1, 1);
    b[1] *= A(1, 1);
    result.condition = 1.0;
    return result;
  }

  // Copy (0-based, rows of length n), row norms and equilibration.
  const size_t nn = static_cast<size_t>(n);
  ws.a.resize(nn * nn);
  ws.b.resize(nn);
  ws.s.resize(nn);
  ws.p.resize(nn);
  double* w = ws.a.data();
  // norm ends as the largest row sum of |A| before scaling. For diag(2, 0.5) it is 2, the
  // inverse's is also 2, and the condition is 4.
  double norm = 0.0;
  for (int i = 0; i < n; ++i) {
    double* row = w + static_cast<size_t>(i) * nn;
    double largest = 0.0, sum = 0.0;
    for (int j = 0; j < n; ++j) {
      row[j] = A(i + 1, j + 1);
      largest = std::max(largest, std::fabs(row[j]));
      sum += std::fabs(row[j]);
    }
    norm = std::max(norm, sum);
    // An all-zero row keeps its zeros; its pivot is found to vanish below.
    const double s = largest > 0.0 ? largest : 1.0;
    for (int j = 0; j < n; ++j) row[j] /= s;
    // Each row and its right-hand entry are divided by the same s, so the solution is unchanged;
    // the scale is undone column by column after the inversion.
    ws.s[i] = s;
    ws.b[i] = b[i + 1] / s;
    // p records which stored row serves as the k-th pivot row; rows are never moved in memory,
    // only renumbered through p.
    ws.p[i] = i;
  }

  int* p = ws.p.data();
  double* x = ws.b.data();
  // In-place Gauss-Jordan: at step k the pivot row's entry in column k becomes 1/pivot and every
  // other row's becomes -f/pivot. After the last step the scaled matrix's inverse sits in w,
  // reached through p.
  for (int k = 0; k < n; ++k) {
    if (k < n - 1) {
      int best = k;
      double big = std::fabs(w[static_cast<size_t>(p[k]) * nn + k]);
      for (int j = k + 1; j < n; ++j) {
        const double v = std::fabs(w[static_cast<size_t>(p[j]) * nn + k]);
        if (v > big) {
          big = v;
          best = j;
        }
      }
      std::swap(p[best], p[k]);
    }
    const int q = p[k];
    double* pivot_row = w + static_cast<size_t>(q) * nn;
    // Column k + 1 finds no pivot of usable size among the rows not yet used, so it depends on
    // earlier columns; a and b are left half-transformed.
    if (!(std::fabs(pivot_row[k]) >= PIVOT_LIMIT)) {
      result.singular_column = k + 1;
      return result;
    }
    const double inv = 1.0 / pivot_row[k];
    pivot_row[k] = inv;
    x[q] *= inv;
    for (int j = 0; j < k; ++j) pivot_row[j] *= inv;
    for (int j = k + 1; j < n; ++j) pivot_row[j] *= inv;
    for (int i = 0; i < n; ++i) {
      if (i == k) continue;
      const int r = p[i];
      double* row = w + static_cast<size_t>(r) * nn;
      const double f = row[k];
      row[k] = -inv * f;
      x[r] -= x[q] * f;
      // With f zero the row's remaining entries would not change, so the update of the row can be
      // skipped.
      if (f == 0.0) continue;
      for (int j = 0; j < k; ++j) row[j] -= pivot_row[j] * f;
      for (int j = k + 1; j < n; ++j) row[j] -= pivot_row[j] * f;
    }
  }

  // Unscramble the rows and columns and undo the scaling.
  double inverse_norm = 0.0;
  for (int i = 0; i < n; ++i) {
    // Stored row p[i] becomes row i. Stored column j belongs to original column p[j], and dividing
    // by that row's scale undoes the equilibration.
    b[i + 1] = x[p[i]];
    const double* row = w + static_cast<size_t>(p[i]) * nn;
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      const double v = row[j] / ws.s[p[j]];
      A(i + 1, p[j] + 1) = v;
      sum += std::fabs(v);
    }
    inverse_norm = std::max(inverse_norm, sum);
  }
  result.condition = norm * inverse_norm;
  return result;
}

double parameter_sigma(const NormalEquations& ne, int n) {
  if (n < 1 || n > ne.NPAR) return 0.0;
  // Reads the covariance only after solve_normal_equations swapped it in; fabs keeps a negative
  // diagonal from producing NaN.
  return std::sqrt(std::fabs(ne.at(n, n)));
}

double quantity_covariance(const NormalEquations& ne, int p, float mp, int q, float mq) {
  if (p < 1 || q < 1 || p > ne.NPAR || q > ne.NPAR) return 0.0;
  // Both multipliers enter: p = q with mp = mq = -1 gives back C(p, p).
  return ne.at(p, q) * static_cast<double>(mp) * static_cast<double>(mq);
}

std::vector<std::string> diagonal_lines(const NormalEquations& ne, int cycle) {
  std::vector<std::string> lines = {
      "", " => Diagonal of LSQ matrix before inversion at cycle:" + text::fmt_i(cycle, 5), ""};
  std::string line;
  for (int i = 1; i <= ne.NPAR; ++i) {
    line += text::fmt_i(i, 3) + ":" + text::fmt_e(ne.at(i, i), 9, 2);
    // Eight pairs per line and the remainder last, e.g. NPAR 10 gives lines of 8 and 2 pairs.
    if (i % 8 == 0 || i == ne.NPAR) {
      lines.push_back(line);
      line.clear();
    }
  }
  return lines;
}

namespace {

// The integer correlation of the listing: the correlation in percent plus 0.5, truncated
// toward zero.
int percent_correlation(const NormalEquations& ne, int i, int j) {
  const double cii = ne.at(i, i), cjj = ne.at(j, j);
  // g makes the denominator negative when exactly one diagonal is, so the sign of the product
  // survives the square root.
  const double g = cii * cjj < 0.0 ? -1.0 : 1.0;
  const double den = g * std::sqrt(std::fabs(cii * cjj));
  if (den == 0.0) return 0;
  // Truncation after +0.5 is not symmetric: 0.874 gives 87.9 and lists 87, while -0.874 gives
  // -86.9 and lists -86.
  return static_cast<int>(100.0 * ne.at(i, j) / den + 0.5);
}

}  // namespace

std::vector<std::string> correlation_lines(const NormalEquations& ne) {
  std::vector<std::string> lines = {"", "", " => Correlation matrix ==>"};
  const int n = ne.NPAR;
  // Each block of up to 19 columns repeats every row 1..n; n = 40 gives blocks 1-19, 20-38 and
  // 39-40.
  for (int first = 1; first <= n; first += 19) {
    const int last = std::min(n, first + 18);
    std::string head = "     ";
    for (int j = first; j <= last; ++j) head += text::fmt_i(j, 6);
    lines.push_back(head);
    for (int i = 1; i <= n; ++i) {
      std::string line = text::fmt_i(i, 5);
      for (int j = first; j <= last; ++j) line += text::fmt_i(percent_correlation(ne, i, j), 6);
      lines.push_back(line);
    }
  }
  return lines;
}

std::vector<std::string> strong_correlation_lines(const NormalEquations& ne,
                                                  const std::vector<std::string>& names,
                                                  int min_percent) {
  struct Pair {
    int i, j, percent;
  };
  std::vector<Pair> pairs;
  for (int i = 1; i <= ne.NPAR; ++i)
    for (int j = i + 1; j <= ne.NPAR; ++j) {
      const int c = percent_correlation(ne, i, j);
      if (std::abs(c) >= min_percent) pairs.push_back({i, j, c});
    }
  // Pairs are generated in increasing (i, j), and the stable sort keeps that order among equal
  // magnitudes.
  std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return std::abs(a.percent) > std::abs(b.percent);
  });
  auto name = [&](int p) {
    return static_cast<size_t>(p) < names.size() ? names[static_cast<size_t>(p)]
                                                 : "Parameter " + std::to_string(p);
  };
  const std::string bound = std::to_string(min_percent) + " %";
  if (pairs.empty()) return {"", " => No correlation of " + bound + " or more"};
  std::vector<std::string> lines = {"", " => Correlations of " + bound + " or more, by name:"};
  for (const Pair& q : pairs)
    lines.push_back(text::fmt_i(q.i, 5) + text::fmt_i(q.j, 5) + text::fmt_i(q.percent, 6) + " %  " +
                    name(q.i) + "  /  " + name(q.j));
  return lines;
}

double correlated_residual_sum(const PointArrays& pts) {
  // The loop lags one point: dp, vp and ip describe the previous Bragg point. Starting at dp 0 and
  // vp 1, the first point's break adds nothing and never divides by zero.
  double total = 0.0, run = 0.0, dp = 0.0, vp = 1.0;
  int ip = -1;
  bool in_run = false;
  for (int i = 1; i <= pts.npts; ++i) {
    if (!bragg_point(pts.contrib[i])) continue;
    const double d = static_cast<double>(pts.yobs[i]) - static_cast<double>(pts.backg[i]) -
                     static_cast<double>(pts.ybragg[i]);
    const double v = pts.variance[i];
    // A gap left by a skipped point, a change of sign or a zero residual ends the run; its square
    // is added and the previous point's normalized residual starts a new one.
    if (i - ip != 1 || d * dp <= 0.0) {
      total += run * run;
      in_run = false;
      run = std::fabs(dp) / std::sqrt(vp);
    } else {
      if (!in_run) {
        total += run * run;
        in_run = true;
        run = 0.0;
      }
      const double t = dp * dp / vp;
      const double u = t + d * d / v;
      const double r = std::sqrt(2.0 * PI_DOUBLE * u);
      // Inside a run, c of the previous normalized residual joins the run and 1 - c^2 of its
      // square is added alone. For t = 1 and u = 2, r is about 3.545 and c about 0.639, so run
      // gains 0.639 and total 0.591.
      const double c = r / (2.0 + r);
      run += c * std::sqrt(t);
      total += (1.0 - c * c) * t;
    }
    dp = d;
    ip = i;
    vp = v;
  }
  return total + run * run;
}

Solution solve_equations(const NormalEquations& ne, SolverWorkspace& ws) {
  Solution sol;
  const int n = ne.NPAR;
  sol.npar = n;
  sol.stride = ne.stride;
  // Copies are worked on, so ne stays untouched whatever happens.
  sol.covariance = ne.matrix;
  sol.shifts = ne.vector;
  auto C = [&](int i, int j) -> double& {
    return sol.covariance[static_cast<size_t>(i) * sol.stride + j];
  };
  // Only the upper triangle was accumulated, and the inversion reads both triangles.
  for (int i = 1; i <= n; ++i)
    for (int j = i + 1; j <= n; ++j) C(j, i) = C(i, j);

  for (int i = 1; i <= n; ++i)
    if (C(i, i) < DIAGONAL_LIMIT) {
      sol.status = SolutionStatus::NoInfluence;
      sol.parameter = i;
      return sol;
    }

  const InversionResult r =
      invert_normal_matrix(sol.covariance.data(), sol.stride, sol.shifts.data(), n, ws);
  if (r.singular_column != 0) {
    sol.status = SolutionStatus::Dependent;
    sol.parameter = r.singular_column;
    return sol;
  }
  sol.condition = r.condition;
  // The inverse is scaled by ReducedChi2 to give the covariance; the shifts are not scaled.
  const double scale = ne.ReducedChi2;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) C(i, j) *= scale;
  sol.sigmas.assign(static_cast<size_t>(n) + 1, 0.0);
  for (int i = 1; i <= n; ++i) {
    const double variance = C(i, i), shift = sol.shifts[static_cast<size_t>(i)];
    sol.sigmas[static_cast<size_t>(i)] = std::sqrt(std::fabs(variance));
    // The standard deviations and the shifts are kept in single precision.
    const bool variance_ok = sol.sigmas[static_cast<size_t>(i)] <= FLT_MAX;
    if (!variance_ok || !(std::fabs(shift) <= FLT_MAX)) {
      sol.status = SolutionStatus::Unusable;
      sol.parameter = i;
      sol.variance_unusable = !variance_ok;
      // The value listed is the variance itself when it failed, else the shift.
      sol.unusable_value = variance_ok ? shift : variance;
      return sol;
    }
  }
  return sol;
}

SolutionStop solution_stop(const Solution& s) {
  switch (s.status) {
    case SolutionStatus::NoInfluence: {
      const std::string line =
          " ==> Singular matrix!!, problem with parameter no.:" + text::fmt_i(s.parameter, 5);
      // Only NoInfluence shows its number in the first line, and only Unusable gets a detail line;
      // Solved returns four empty strings.
      return {line, line, " Singular Matrix!! ", ""};
    }
    case SolutionStatus::Dependent:
      return {" ==> Singular matrix!!, fix some parameters!",
              " Singular matrix!!, fix some parameters!", " Singular Matrix!! ", ""};
    case SolutionStatus::Unusable: {
      const std::string what =
          s.variance_unusable ? " => Variance of parameter no." : " => Shift of parameter no.";
      const std::string why = s.variance_unusable
                                  ? ": its standard deviation is not a finite number"
                                  : ": not a finite number";
      return {
          " ==> Singular matrix!!, fix some parameters!",
          " Singular matrix!!, fix some parameters!", " Singular Matrix!! ",
          what + text::fmt_i(s.parameter, 5) + ":" + text::fmt_e(s.unusable_value, 12, 4) + why};
    }
    case SolutionStatus::Solved:
      break;
  }
  return {};
}

void solve_normal_equations(ModelStore& store, int cycle) {
  NormalEquations& ne = store.job->normal;
  // The diagonal is listed from the accumulated matrix, before solve_equations.
  if (store.settings().Mat == 2)
    for (const std::string& line : diagonal_lines(ne, cycle)) write_unit(store, unit::OUT, line);

  SolverWorkspace ws;
  Solution sol = solve_equations(ne, ws);
  if (!sol.solved()) {
    const SolutionStop stop = solution_stop(sol);
    write_unit(store, unit::OUT, stop.listing);
    // The parameter the message cites by number, by name.
    const std::string name =
        sol.status == SolutionStatus::NoInfluence || sol.status == SolutionStatus::Unusable
            ? parameter_name_line(sol.parameter, refined_parameter_names(store))
            : "";
    if (!stop.detail.empty()) write_unit(store, unit::OUT, stop.detail);
    if (!name.empty()) write_unit(store, unit::OUT, name);
    show_message(store, stop.screen);
    if (!stop.detail.empty()) show_message(store, stop.detail);
    if (!name.empty()) show_message(store, name);
    stop_box(store, stop.stop);
  }
  // After the swap the store's matrix holds the covariance and its vector the shifts; the old
  // arrays go away with sol.
  ne.matrix.swap(sol.covariance);
  ne.vector.swap(sol.shifts);
  ne.Condition = sol.condition;
  RefinedParameter& rp = store.job->refined;
  for (int i = 1; i <= ne.NPAR; ++i)
    rp.Sigma[static_cast<size_t>(i)] = static_cast<float>(sol.sigmas[static_cast<size_t>(i)]);
}

void write_correlation_matrix(ModelStore& store) {
  const NormalEquations& ne = store.job->normal;
  // Reads the covariance, so it belongs after solve_normal_equations.
  if (ne.NPAR <= 1 || store.settings().Mat == 0) return;
  for (const std::string& line : correlation_lines(ne)) write_unit(store, unit::OUT, line);
  for (const std::string& line :
       strong_correlation_lines(ne, refined_parameter_names(store), STRONG_CORRELATION))
    write_unit(store, unit::OUT, line);
}

void write_scor(ModelStore& store, double scor) {
  // One line goes to the summary and six, the first two blank, to the listing.
  write_unit(store, unit::SUM, " => Scor:" + text::fmt_f(scor, 7, 4));
  for (const std::string& line :
       {std::string(), std::string(),
        "   Standard deviations have to be multiplied by:" + text::fmt_f(scor, 7, 4),
        std::string("   (correlated residuals) See references:"),
        std::string("   -J.F.Berar & P.Lelann, J. Appl. Cryst. 24, 1-5 (1991)"),
        std::string("   -J.F.Berar, Acc. in Powder Diff. II, NIST Sp. Pub. 846, 63 (1992)")})
    write_unit(store, unit::OUT, line);
}

}  // namespace kestovar
