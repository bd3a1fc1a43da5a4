#include "output/counting_noise.h"

#include <cmath>

namespace kestovar {

namespace {

// Seeds the state words from one value (Steele, Lea and Flood, SplitMix64, OOPSLA 2014).
std::uint64_t splitmix64(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

}  // namespace

PoissonGenerator::PoissonGenerator(std::uint64_t seed) {
  for (std::uint64_t& w : s_) w = splitmix64(seed);
}

// xoshiro256** (Blackman and Vigna, ACM Trans. Math. Softw. 47 (2021) 36); the top 53 bits make
// the double.
double PoissonGenerator::uniform() {
  const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return static_cast<double>(result >> 11) * 0x1.0p-53;
}

long long PoissonGenerator::draw(double mean) {
  if (!(mean > 0.0)) return 0;
  if (mean < 10.0) {
    // Product of uniforms until it falls below exp(-mean) (Knuth, TAOCP vol. 2, 3.4.1).
    const double limit = std::exp(-mean);
    long long k = 0;
    double prod = uniform();
    while (prod > limit) {
      ++k;
      prod *= uniform();
    }
    return k;
  }
  // Transformed rejection with squeeze, PTRS (Hormann, Insurance: Mathematics and Economics 12
  // (1993) 39), exact for means of 10 and above.
  const double smu = std::sqrt(mean);
  const double b = 0.931 + 2.53 * smu;
  const double a = -0.059 + 0.02483 * b;
  const double inv_alpha = 1.1239 + 1.1328 / (b - 3.4);
  const double vr = 0.9277 - 3.6224 / (b - 2.0);
  const double log_mean = std::log(mean);
  for (;;) {
    const double u = uniform() - 0.5;
    const double v = uniform();
    const double us = 0.5 - std::fabs(u);
    const double k = std::floor((2.0 * a / us + b) * u + mean + 0.43);
    if (us >= 0.07 && v <= vr) return static_cast<long long>(k);
    if (k < 0.0 || (us < 0.013 && v > us)) continue;
    if (std::log(v) + std::log(inv_alpha) - std::log(a / (us * us) + b) <=
        -mean + k * log_mean - std::lgamma(k + 1.0))
      return static_cast<long long>(k);
  }
}

}  // namespace kestovar
