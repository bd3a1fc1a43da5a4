// The uniform random generator of the program: reproducible sequences of deviates in [0, 1)
// from a seed, and independent streams numbered under one seed (stream i of a seed is the same
// whatever else was drawn before), so that work split among threads draws what one thread would.
#pragma once

#include <cstdint>

namespace kestovar {

class UniformRandom {
 public:
  static constexpr std::uint64_t DEFAULT_SEED = 0x6b6573746f766172ULL;
  explicit UniformRandom(std::uint64_t seed = DEFAULT_SEED);
  // Stream `stream` of `seed`.
  UniformRandom(std::uint64_t seed, std::uint64_t stream);

  // A uniform deviate in [0, 1).
  double uniform();

 private:
  std::uint64_t s_[4];
};

}  // namespace kestovar
