#include "output/counting_noise.h"

#include <cmath>

namespace kestovar {

PoissonGenerator::PoissonGenerator(std::uint64_t seed) : uniform_(seed) {}

double PoissonGenerator::uniform() {
  return uniform_.uniform();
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
