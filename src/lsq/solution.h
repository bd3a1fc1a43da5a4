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

// Sum of the squared sums of runs of equal-signed consecutive residuals (J.-F. Berar and
// P. Lelann, J. Appl. Cryst. 24 (1991) 1-5) over the points with Bragg contributions, in point
// order; a point without contribution or excluded breaks a run. The residual of point i is
// yobs - backg - ybragg. Divided by the weighted residual of those points, its square root is the
// factor Scor for the standard deviations.
double correlated_residual_sum(const PointArrays& points);

// Mirrors the upper triangle of the normal matrix of the store, writes the diagonal listing
// (Mat 2), stops on a diagonal element below 1e-30 naming the parameter, inverts the matrix
// (stopping on a vanishing pivot or an unusable solution), multiplies the inverse by ReducedChi2
// (the matrix then holds the covariance, the vector the shifts), keeps the condition number and
// fills the standard deviations of the refined-parameter record. The caller sets ReducedChi2 first.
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
