// The normal equations of one refinement cycle: the point calculation accumulates the upper
// triangle of the matrix and the right-hand vector, the solver mirrors the matrix, inverts it
// into the covariance matrix and turns the vector into the shifts.
//
// Both are held in double precision. Accumulated point by point in single precision, the sums of
// a 12-term polynomial background over a few thousand points lose so many digits that a
// refinement which converges in double diverges in its first cycles. Model values stay float.
#pragma once

#include <vector>

#include "base/capacities.h"

namespace kestovar {

struct NormalEquations {
  int NPAR = 0;                // parameters in use, at most MSZ
  int stride = 1;              // row length of `matrix`: NPAR + 1
  std::vector<double> matrix;  // 1-based, element (p, q) at p * stride + q
  std::vector<double> vector;  // 1-based right-hand vector, then the shifts
  double Condition = 0.0;      // condition number of the last solution
  float ReducedChi2 = 0.0f;

  // Sizes the arrays for `npar` parameters and clears them.
  void reset(int npar) {
    NPAR = npar;
    stride = npar + 1;
    matrix.assign(static_cast<std::size_t>(stride) * stride, 0.0);
    vector.assign(static_cast<std::size_t>(stride), 0.0);
  }
  double& at(int p, int q) { return matrix[static_cast<std::size_t>(p) * stride + q]; }
  double at(int p, int q) const { return matrix[static_cast<std::size_t>(p) * stride + q]; }
};

}  // namespace kestovar
