// The real FFT against a direct transform, and the Fourier-filtered background.
#include "calc/fourier_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "calc/contribution_index.h"
#include "calc/synthetic_job.h"
#include "output/counting_noise.h"

namespace kestovar {
namespace {

using calc_test::Job;

// Reference transform by direct summation, f[k] = sum of x[j]·e^(−2πi·jk/n), costing n² terms.
// Reducing j·k modulo n keeps each angle within one turn, so large products do not cost precision
// in the phase.
std::vector<std::complex<double>> direct_dft(const std::vector<double>& x) {
  const size_t n = x.size();
  std::vector<std::complex<double>> f(n);
  for (size_t k = 0; k < n; ++k)
    for (size_t j = 0; j < n; ++j)
      f[k] += x[j] * std::polar(1.0, -2.0 * M_PI * static_cast<double>(j * k % n) / n);
  return f;
}

TEST(FourierFilter, RealFftAgreesWithTheDirectTransform) {
  PoissonGenerator random(7);
  // Only powers of two are tried, from 4 to 512 points.
  for (size_t n : {4u, 8u, 16u, 64u, 512u}) {
    std::vector<double> x(n);
    for (double& v : x) v = random.uniform() * 200.0 - 100.0;
    const std::vector<std::complex<double>> f = direct_dft(x);
    std::vector<double> a = x;
    real_fft(a);
    double worst = 0.0;
    // The packed layout checked here: a[0] holds the real zero-frequency term and a[1] the real
    // term at n/2, whose imaginary parts vanish for real input. The pairs a[2k], a[2k+1] hold the
    // real and imaginary parts of f[k].
    worst = std::max(worst, std::abs(a[0] - f[0].real()));
    worst = std::max(worst, std::abs(a[1] - f[n / 2].real()));
    for (size_t k = 1; k < n / 2; ++k) {
      worst = std::max(worst, std::abs(a[2 * k] - f[k].real()));
      worst = std::max(worst, std::abs(a[2 * k + 1] - f[k].imag()));
    }
    // The tolerance grows with n because values up to ±100 sum over n terms; for n = 512 it is
    // 1e-9·512·100 = 5.12e-5.
    EXPECT_LT(worst, 1e-9 * static_cast<double>(n) * 100.0) << n;
    // The round trip must give back x itself, so the inverse carries the 1/n scaling.
    inverse_real_fft(a);
    for (size_t j = 0; j < n; ++j) EXPECT_NEAR(a[j], x[j], 1e-10) << n << " " << j;
  }
}

// Each expected length is a power of two at least 2n + 2, for example 2048 ≥ 2·1000 + 2 = 2002.
TEST(FourierFilter, TransformLength) {
  EXPECT_EQ(fourier_filter_length(1, 0.0f), 4);
  EXPECT_EQ(fourier_filter_length(3, 1.0f), 8);   // 2*3 + 2 = 8
  EXPECT_EQ(fourier_filter_length(3, 1.5f), 16);  // 9 > 8
  EXPECT_EQ(fourier_filter_length(1000, 24.0f), 2048);
  EXPECT_EQ(fourier_filter_length(16000, 400.0f), 65536);
}

TEST(FourierFilter, SmoothCurveIsRecoveredFromNoise) {
  const int n = 1500;
  std::vector<float> curve(n), noisy(n), smoothed(n);
  PoissonGenerator random(11);
  for (int i = 0; i < n; ++i) {
    curve[i] = 40.0f * std::sin(2.0f * 3.14159265f * i / 700.0f) + 15.0f * std::cos(i / 90.0f);
    noisy[i] = curve[i] + static_cast<float>(random.uniform() - 0.5) * 20.0f;  // sigma 5.8
  }
  ASSERT_TRUE(smooth_residual(noisy, 40.0f, smoothed));
  double rms_left = 0.0, rms_noise = 0.0;
  // The padding with zeros beyond the ends pulls the first and last points toward zero.
  for (int i = 60; i < n - 60; ++i) {
    rms_left += (smoothed[i] - curve[i]) * (smoothed[i] - curve[i]);
    rms_noise += (noisy[i] - curve[i]) * (noisy[i] - curve[i]);
  }
  // Both sums run over the same interior points, so the ratio of their roots compares RMS values.
  // The smoothed residual must keep less than 30% of the noise.
  EXPECT_LT(std::sqrt(rms_left), 0.3 * std::sqrt(rms_noise));
  // Without noise the curve passes unchanged.
  ASSERT_TRUE(smooth_residual(curve, 40.0f, smoothed));
  for (int i = 60; i < n - 60; ++i) EXPECT_NEAR(smoothed[i], curve[i], 0.1) << i;
  // A window of 0 keeps every harmonic: the residual comes back unchanged.
  ASSERT_TRUE(smooth_residual(noisy, 0.0f, smoothed));
  for (int i = 0; i < n; ++i) EXPECT_NEAR(smoothed[i], noisy[i], 1e-3) << i;
}

struct FilterJob : Job {
  explicit FilterJob(int npts = 400) {
    calc_test::set_grid(pattern(), 10.0f, 0.05f, npts);
    settings().FourierWindow = 30.0f;
    Pattern& p = pattern();
    for (int i = 1; i <= npts; ++i) {
      p.Backg[i] = 100.0f;
      // The peak is centred on point 200 and falls to 1/e ten points away.
      p.Ycalc[i] = 20.0f * std::exp(-0.01f * (i - 200) * (i - 200));
      p.Yobs[i] = p.Ycalc[i] + 160.0f + 0.02f * i;  // the true background
    }
  }
};

TEST(FourierFilter, BackgroundApproachesTheResidual) {
  FilterJob job;
  const Pattern& p = job.pattern();
  fourier_filter_background(job.store());
  // At i = 200 the target is 164.
  for (int i : {100, 200, 300}) EXPECT_NEAR(p.Backg[i], 160.0f + 0.02f * i, 0.5f) << i;
}

TEST(FourierFilter, ExcludedPointsDoNotInfluenceTheBackground) {
  FilterJob a, b;
  for (FilterJob* job : {&a, &b})
    for (int i = 150; i <= 170; ++i) job->pattern().Contrib[i] = CONTRIB_EXCLUDED;
  // ASSERT_EQ compares the floats bit for bit. The points excluded from the fit must therefore
  // play no part in the filtered background.
  for (int i = 150; i <= 170; ++i) b.pattern().Yobs[i] = 1.0e6f;  // a spike where excluded
  fourier_filter_background(a.store());
  fourier_filter_background(b.store());
  for (int i = 1; i <= 400; ++i) ASSERT_EQ(a.pattern().Backg[i], b.pattern().Backg[i]) << i;
}

TEST(FourierFilter, PatternsTooLongForTheFilterStop) {
  // Two ways to stop with two different texts: too many points, or a window too wide for 400
  // points.
  FilterJob too_many(16001);
  EXPECT_EQ(too_many.stop_text([&] { fourier_filter_background(too_many.store()); }),
            " Too many points for Fourier filtering");
  FilterJob wide(400);
  wide.settings().FourierWindow = 40000.0f;
  EXPECT_EQ(wide.stop_text([&] { fourier_filter_background(wide.store()); }),
            "=> Too many points for Fourier filtering!");
}

}  // namespace
}  // namespace kestovar
