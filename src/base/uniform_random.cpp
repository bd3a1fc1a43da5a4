#include "base/uniform_random.h"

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

UniformRandom::UniformRandom(std::uint64_t seed) {
  for (std::uint64_t& w : s_) w = splitmix64(seed);
}

UniformRandom::UniformRandom(std::uint64_t seed, std::uint64_t stream) {
  // The stream number is mixed into the seed by one SplitMix64 step of each, so that nearby
  // streams start from unrelated states.
  std::uint64_t a = seed, b = stream ^ 0xd1b54a32d192ed03ULL;
  std::uint64_t x = splitmix64(a) ^ splitmix64(b);
  for (std::uint64_t& w : s_) w = splitmix64(x);
}

// xoshiro256** (Blackman and Vigna, ACM Trans. Math. Softw. 47 (2021) 36); the top 53 bits make
// the double.
double UniformRandom::uniform() {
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

}  // namespace kestovar
