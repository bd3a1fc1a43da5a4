#include "calc/fourier_filter.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "base/messages.h"
#include "calc/contribution_index.h"
#include "model/model_store.h"

namespace kestovar {

namespace {

using Complex = std::complex<double>;

// Radix-2 decimation-in-time FFT of n complex values (n a power of two), in place;
// sign -1 computes sum z_j exp(-2 pi i j k / n), sign +1 the unnormalised inverse
// (Cooley and Tukey, Math. Comp. 19 (1965) 297).
void complex_fft(std::vector<Complex>& z, int sign) {
  const size_t n = z.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(z[i], z[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = sign * 2.0 * std::numbers::pi / static_cast<double>(len);
    const size_t half = len / 2;
    for (size_t k = 0; k < half; ++k) {
      const Complex w = std::polar(1.0, angle * static_cast<double>(k));
      for (size_t start = 0; start < n; start += len) {
        const Complex u = z[start + k];
        const Complex v = z[start + k + half] * w;
        z[start + k] = u + v;
        z[start + k + half] = u - v;
      }
    }
  }
}

// exp(sign 2 pi i k / n)
Complex twiddle(size_t k, size_t n, int sign) {
  return std::polar(
      1.0, sign * 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
}

}  // namespace

// The n real values are transformed as n/2 complex values z_j = a_2j + i a_2j+1; the transforms
// of the even and odd values are separated from Z and recombined (Press et al., Numerical
// Recipes, 2nd ed., section 12.3).
void real_fft(std::span<double> a) {
  const size_t n = a.size();
  assert(n >= 4 && (n & (n - 1)) == 0);
  const size_t h = n / 2;
  std::vector<Complex> z(h);
  for (size_t j = 0; j < h; ++j) z[j] = Complex(a[2 * j], a[2 * j + 1]);
  complex_fft(z, -1);
  const Complex i_unit(0.0, 1.0);
  std::vector<Complex> f(h + 1);
  for (size_t k = 0; k <= h; ++k) {
    const Complex zk = z[k % h];
    const Complex zc = std::conj(z[(h - k) % h]);
    const Complex even = 0.5 * (zk + zc);
    const Complex odd = (zk - zc) / (2.0 * i_unit);
    f[k] = even + twiddle(k, n, -1) * odd;
  }
  a[0] = f[0].real();
  a[1] = f[h].real();
  for (size_t k = 1; k < h; ++k) {
    a[2 * k] = f[k].real();
    a[2 * k + 1] = f[k].imag();
  }
}

void inverse_real_fft(std::span<double> a) {
  const size_t n = a.size();
  assert(n >= 4 && (n & (n - 1)) == 0);
  const size_t h = n / 2;
  std::vector<Complex> f(h + 1);
  f[0] = a[0];
  f[h] = a[1];
  for (size_t k = 1; k < h; ++k) f[k] = Complex(a[2 * k], a[2 * k + 1]);
  const Complex i_unit(0.0, 1.0);
  std::vector<Complex> z(h);
  for (size_t k = 0; k < h; ++k) {
    const Complex fc = std::conj(f[h - k]);
    const Complex even = 0.5 * (f[k] + fc);
    const Complex odd = 0.5 * (f[k] - fc) * twiddle(k, n, 1);
    z[k] = even + i_unit * odd;
  }
  complex_fft(z, 1);
  const double scale = 1.0 / static_cast<double>(h);
  for (size_t j = 0; j < h; ++j) {
    a[2 * j] = z[j].real() * scale;
    a[2 * j + 1] = z[j].imag() * scale;
  }
}

long long fourier_filter_length(int npts, float window) {
  const double needed = 2.0 * npts + 2.0 * static_cast<double>(window);
  long long m = 4;
  while (static_cast<double>(m) < needed && m <= MAX_FOURIER_LENGTH) m *= 2;
  return m;
}

bool smooth_residual(std::span<const float> r, float window, std::span<float> smoothed) {
  const int npts = static_cast<int>(r.size());
  const long long m = fourier_filter_length(npts, window);
  if (m > MAX_FOURIER_LENGTH) return false;
  // Transformed in double precision: one transform per cycle, and no round-off to think about.
  std::vector<double> a(static_cast<size_t>(m), 0.0);
  for (int i = 0; i < npts; ++i) a[2 * static_cast<size_t>(i)] = r[static_cast<size_t>(i)];
  real_fft(a);
  // Harmonics from m/4 on hold the mirror image of the residual's spectrum, which the
  // interleaving creates: they are dropped (harmonic m/4 is shared by both and keeps half its
  // weight). From a window of 4 on the weights below already vanish there.
  const double w_over_m = static_cast<double>(window) / static_cast<double>(m);
  const double c = w_over_m * w_over_m;
  const long long quarter = m / 4;
  bool cut = false;
  for (long long k = 1; k < m / 2; ++k) {
    double factor = 0.0;
    if (!cut && k <= quarter) {
      factor = std::max(0.0, 1.0 - c * static_cast<double>(k) * static_cast<double>(k));
      cut = factor == 0.0;
      if (k == quarter) factor *= 0.5;
    }
    a[2 * static_cast<size_t>(k)] *= factor;
    a[2 * static_cast<size_t>(k) + 1] *= factor;
  }
  a[1] = 0.0;  // the Nyquist term lies in the mirror image
  inverse_real_fft(a);
  // Half of the residual's weight sits on the zeros between its values.
  for (int i = 0; i < npts; ++i)
    smoothed[static_cast<size_t>(i)] = static_cast<float>(2.0 * a[2 * static_cast<size_t>(i)]);
  return true;
}

void fourier_filter_background(ModelStore& store) {
  Pattern& p = store.pattern();
  if (2 * p.NPTS > IDSZ) stop_box(store, " Too many points for Fourier filtering");
  std::vector<float> r(static_cast<size_t>(p.NPTS)), smoothed(static_cast<size_t>(p.NPTS));
  for (int i = 1; i <= p.NPTS; ++i)
    r[static_cast<size_t>(i - 1)] =
        p.Contrib[i] == CONTRIB_EXCLUDED ? 0.0f : p.Yobs[i] - p.Ycalc[i] - p.Backg[i];
  if (!smooth_residual(r, store.settings().FourierWindow, smoothed))
    stop_box(store, "=> Too many points for Fourier filtering!");
  for (int i = 1; i <= p.NPTS; ++i) p.Backg[i] += smoothed[static_cast<size_t>(i - 1)];
}

}  // namespace kestovar
