// Solution of the normal equations of a cycle: Gauss-Jordan inversion with row equilibration
// and partial pivoting, the condition number, the covariance matrix and standard deviations,
// the correction for serially correlated residuals, and the correlation-matrix listing.
#pragma once

#include <string>
#include <vector>

#include "lsq/reliability.h"
#include "model/normal_equations.h"

namespace kestovar {

struct ModelStore;

// Work arrays of the inversion, kept by the caller so that repeated solutions do not allocate.
struct SolverWorkspace {
  std::vector<double> a, b, s;
  std::vector<int> p;
};

struct InversionResult {
  int singular_column = 0;  // 0: inverted; otherwise the column whose pivot vanished
  double condition = 0.0;   // norm of A times the norm of its inverse (maximum row sums)
};

// Pivots of smaller magnitude (after row equilibration) make the matrix singular.
inline constexpr double PIVOT_LIMIT = 1.0e-38;
// Diagonal elements below this value stop the cycle before the inversion.
inline constexpr double DIAGONAL_LIMIT = 1.0e-30;

// Replaces the leading n x n block of the 1-based matrix `a` (element (i, j) at i * stride + j,
// both triangles filled) by its inverse and b(1..n) by the solution of A x = b. Gauss-Jordan
// elimination on a copy whose rows are scaled to a largest element of 1 (equilibration), with
// partial pivoting over the remaining rows (W. H. Press et al., Numerical Recipes, 2nd ed.,
// section 2.1; G. H. Golub and C. F. Van Loan, Matrix Computations, section 3.5.2). A singular
// matrix leaves `a` and `b` in an undefined state.
InversionResult invert_normal_matrix(double* a, int stride, double* b, int n, SolverWorkspace& ws);

// The standard deviation of parameter n (1..NPAR): sqrt(|C(n, n)|) of the covariance matrix.
double parameter_sigma(const NormalEquations& ne, int n);

// The covariance of two quantities that follow parameters p and q with multipliers mp and mq;
// 0 when either is fixed (number 0) or beyond NPAR.
double quantity_covariance(const NormalEquations& ne, int p, float mp, int q, float mq);

// Lines of the diagonal listing before the inversion: eight "number:value" pairs per line.
std::vector<std::string> diagonal_lines(const NormalEquations& ne, int cycle);

// Lines of the correlation-matrix listing (two blank lines, the heading and blocks of 19
// columns) of the covariance matrix of `ne`.
std::vector<std::string> correlation_lines(const NormalEquations& ne);

// The correlation in percent from which a pair of parameters is listed by name.
inline constexpr int STRONG_CORRELATION = 50;
// Lines after the correlation matrix: a blank line and a heading, then every pair whose rounded
// correlation is at least `min_percent` in magnitude, strongest first (then by number), with
// the numbers, the correlation and the names of `names` (entry 0 unused; "Parameter n"
// beyond it), e.g. "    8    9    87 %  a  phase 1  /  b  phase 1"; one line when there is none.
std::vector<std::string> strong_correlation_lines(const NormalEquations& ne,
                                                  const std::vector<std::string>& names,
                                                  int min_percent);

// Sum of the squared sums of runs of equal-signed consecutive residuals (J.-F. Berar and
// P. Lelann, J. Appl. Cryst. 24 (1991) 1-5) over the points with Bragg contributions, in point
// order; a point without contribution or excluded breaks a run. The residual of point i is
// yobs - backg - ybragg. Divided by the weighted residual of those points, its square root is the
// factor Scor for the standard deviations.
double correlated_residual_sum(const PointArrays& points);

// What the solution of a cycle's normal equations came to.
enum class SolutionStatus {
  Solved,
  NoInfluence,  // a diagonal element below DIAGONAL_LIMIT: the parameter acts on nothing
  Dependent,    // a pivot vanished: some parameters act alike (a combination of them is free)
  Unusable,     // a standard deviation or a shift single precision cannot hold (nearly singular)
};

// The solution of the normal equations of a cycle. The covariance is the inverse of the normal
// matrix times ReducedChi2, with the layout of NormalEquations (1-based, element (p, q) at
// p * stride + q), so that it can take the place of the matrix.
struct Solution {
  SolutionStatus status = SolutionStatus::Solved;
  int parameter = 0;  // NoInfluence, Unusable: that parameter; Dependent: the column whose pivot
                      // vanished
  bool variance_unusable = false;  // Unusable: the variance (else the shift) is out of range
  double unusable_value = 0.0;     // Unusable: that variance or shift
  int npar = 0;
  int stride = 1;
  std::vector<double> covariance;
  std::vector<double> shifts;  // 1-based
  std::vector<double> sigmas;  // 1-based, sqrt(|C(p, p)|)
  double condition = 0.0;      // maximum row sum of |A| times that of |A^-1|

  bool solved() const { return status == SolutionStatus::Solved; }
  double at(int p, int q) const { return covariance[static_cast<size_t>(p) * stride + q]; }
};

// Solves the normal equations `ne` as accumulated (upper triangle of the matrix, right-hand
// vector, ReducedChi2 set by the caller): mirrors the matrix into a copy, checks the diagonal
// (the first element below DIAGONAL_LIMIT names its parameter), inverts it, scales the inverse
// by ReducedChi2, and checks that every standard deviation and shift fits in single precision
// (a nearly singular matrix, such as a scale refined toward 0, passes the pivots and ends
// there). `ne` is left as it is. After a failure only `status` and `parameter`
// are meaningful.
Solution solve_equations(const NormalEquations& ne, SolverWorkspace& ws);

// The messages of a solution that failed: the line of the output listing, the line of the text
// window, the text of the stop box and, for an unusable solution, the line that names the
// parameter and its value (listing and window).
struct SolutionStop {
  std::string listing, screen, stop, detail;
};
SolutionStop solution_stop(const Solution& s);

// The solution stage of cycle `cycle`: writes the diagonal listing (Mat 2), solves the store's
// normal equations (ReducedChi2 set by the caller), and stops with the messages of a failed
// solution; otherwise the matrix of the store then holds the covariance, the vector the shifts,
// and the standard deviations and the condition number are kept.
void solve_normal_equations(ModelStore& store, int cycle);

// Why the solution in `ne` (the covariance matrix, scaled, and the shifts) cannot be used, as
// the line that follows the singular-matrix message, or "" when it can: a standard deviation or
// a shift that is not a finite single-precision number. A nearly singular matrix passes the pivots
// and ends here (a scale refined toward 0).
std::string unusable_solution(const NormalEquations& ne);

// Writes the correlation matrix to the output listing when NPAR > 1 and Mat is not 0.
void write_correlation_matrix(ModelStore& store);

// The Scor lines: " => Scor:" to the summary, the factor and the references to the listing.
void write_scor(ModelStore& store, double scor);

}  // namespace kestovar
