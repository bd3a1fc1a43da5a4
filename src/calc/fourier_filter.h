// The Fourier-filtered background: after every cycle the residual of the points is smoothed by a
// low-pass filter in Fourier space and added to the background. Holds the real FFT of
// power-of-two length that the filter uses.
#pragma once

#include <span>

namespace kestovar {

struct ModelStore;

// Real FFT of n values (n a power of two, at least 4), in place. The result is packed:
// a[0] = F_0, a[1] = F_{n/2} (both real), a[2k] + i a[2k+1] = F_k for k = 1..n/2-1, with
// F_k = sum_j a_j exp(-2 pi i j k / n).
void real_fft(std::span<double> a);
// The inverse of real_fft: from the packed transform back to the n values.
void inverse_real_fft(std::span<double> a);

// Length of the transform for npts points and a window of w: the smallest power of two, at least
// 4, not below 2 npts + 2 w.
long long fourier_filter_length(int npts, float window);
// The largest transform the filter accepts.
inline constexpr long long MAX_FOURIER_LENGTH = 65536;

// Smooths r[0..n-1] with the low-pass window w (in elements of the transform) into
// smoothed[0..n-1]. The residual occupies every other element of a transform of 2 n values,
// zero-padded to m; harmonic k is kept with the weight max(0, 1 - k^2 (w/m)^2), the first
// harmonic with weight 0 cutting off all higher ones, and the filtered values are doubled, which
// gives back a smooth residual unchanged. The harmonics from m/4 on, which only hold the mirror
// image of the interleaved residual, are dropped (for windows of 4 and more their weight is 0
// anyway). False when the transform would be longer than MAX_FOURIER_LENGTH.
bool smooth_residual(std::span<const float> r, float window, std::span<float> smoothed);

// After a cycle: the residual Yobs - Ycalc - Backg of every point (0 inside the excluded regions,
// whose points carry Contrib 8000) is smoothed and added to Backg. Stops on patterns too long for
// the filter.
void fourier_filter_background(ModelStore& store);

}  // namespace kestovar
