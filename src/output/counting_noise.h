// Counting noise: a reproducible generator of Poisson-distributed counts, used to turn a
// calculated pattern into a simulated measurement.
#pragma once

#include <cstdint>

#include "base/uniform_random.h"

namespace kestovar {

class PoissonGenerator {
 public:
  // Every generator started with the same seed draws the same sequence.
  static constexpr std::uint64_t DEFAULT_SEED = UniformRandom::DEFAULT_SEED;
  explicit PoissonGenerator(std::uint64_t seed = DEFAULT_SEED);

  // A count drawn from the Poisson distribution of the given mean; 0 for a mean that is not
  // positive.
  long long draw(double mean);
  // A uniform deviate in [0, 1).
  double uniform();

 private:
  UniformRandom uniform_;
};

}  // namespace kestovar
