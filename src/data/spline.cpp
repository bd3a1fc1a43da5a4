/*
 * Fits a cubic spline through a 1-based table and evaluates it. spline_setup solves the
 * tridiagonal system for the second derivatives with one forward elimination and one
 * back-substitution. spline_value then interpolates at any abscissa, using the same x, y and n and
 * the y2 that setup filled. Both stop through spline_fault when an interval is narrower than
 * MIN_INTERVAL.
 */
#include "data/spline.h"

#include <cassert>
#include <vector>

#include "base/messages.h"

namespace kestovar {

namespace {

// The checks below are written as !(h >= MIN_INTERVAL), so a NaN interval is refused as well as a
// zero or negative one.
constexpr float MIN_INTERVAL = 1.0e-6f;

[[noreturn]] void spline_fault(Report& report) {
  show_message(report, SPLINE_FAULT_TEXT);
  stop_box(report, SPLINE_FAULT_TEXT);
}

}  // namespace

void spline_setup(Report& report, std::span<const float> x, std::span<const float> y, int n,
                  float yp1, float ypn, std::span<float> y2) {
  // With n below 1, y2 is left untouched.
  if (n < 1) return;
  // Indexes run 1..n, so each span needs at least n+1 elements; element 0 is unused.
  assert(x.size() > static_cast<size_t>(n) && y.size() > static_cast<size_t>(n) &&
         y2.size() > static_cast<size_t>(n));
  // A zero or negative interval would fill the whole table with infinities; refuse it here
  // rather than at the first evaluation that happens to fall into it.
  for (int i = 1; i < n; ++i)
    if (!(x[i + 1] - x[i] >= MIN_INTERVAL)) spline_fault(report);
  if (n == 1) {
    y2[1] = 0.0f;
    return;
  }
  std::vector<float> u(static_cast<size_t>(n) + 1, 0.0f);
  // With a clamped start, y2[1] and u[1] hold the first row of the system. With a natural start,
  // both zeros make the back-substitution give y2[1] = 0.
  if (yp1 < SPLINE_CLAMP_LIMIT) {
    y2[1] = -0.5f;
    u[1] = (3.0f / (x[2] - x[1])) * ((y[2] - y[1]) / (x[2] - x[1]) - yp1);
  } else {
    y2[1] = 0.0f;
    u[1] = 0.0f;
  }
  // Forward elimination: y2[i] temporarily holds the elimination factor and u[i] the reduced
  // right-hand side.
  for (int i = 2; i <= n - 1; ++i) {
    const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
    const float p = sig * y2[i - 1] + 2.0f;
    y2[i] = (sig - 1.0f) / p;
    u[i] = (6.0f * ((y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1])) /
                (x[i + 1] - x[i - 1]) -
            sig * u[i - 1]) /
           p;
  }
  // At a natural end, qn = un = 0, which gives y2[n] = 0.
  float qn = 0.0f, un = 0.0f;
  if (ypn < SPLINE_CLAMP_LIMIT) {
    qn = 0.5f;
    un = (3.0f / (x[n] - x[n - 1])) * (ypn - (y[n] - y[n - 1]) / (x[n] - x[n - 1]));
  }
  y2[n] = (un - qn * u[n - 1]) / (qn * y2[n - 1] + 1.0f);
  // Back-substitution turns each stored factor into a second derivative.
  for (int k = n - 1; k >= 1; --k) y2[k] = y2[k] * y2[k + 1] + u[k];
}

float spline_value(Report& report, std::span<const float> x, std::span<const float> y,
                   std::span<const float> y2, int n, float xv) {
  if (n < 1) spline_fault(report);
  assert(x.size() > static_cast<size_t>(n) && y.size() > static_cast<size_t>(n) &&
         y2.size() > static_cast<size_t>(n));
  // Example: x = 1,2,3,4 and xv = 2.5 give k = 2 (klo = 2), then k = 3 (khi = 3). An xv outside
  // the table extrapolates with the end interval.
  int klo = 1, khi = n;
  while (khi - klo > 1) {
    const int k = (khi + klo) / 2;
    if (x[k] > xv)
      khi = k;
    else
      klo = k;
  }
  const float h = x[khi] - x[klo];
  // With n = 1, klo = khi, so h is 0 and this stops.
  if (!(h >= MIN_INTERVAL)) spline_fault(report);
  const float a = (x[khi] - xv) / h;
  const float b = (xv - x[klo]) / h;
  return a * y[klo] + b * y[khi] +
         ((a * a * a - a) * y2[klo] + (b * b * b - b) * y2[khi]) * (h * h) / 6.0f;
}

}  // namespace kestovar
