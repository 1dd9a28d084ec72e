// The one random source of the tests: SplitMix64, a fixed sequence on every
// platform and standard library, unlike the <random> distributions. The
// benchmarks make their texts with it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ruseng::testing_support {

class TRandom {
 public:
  explicit TRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
    return z ^ (z >> 31);
  }
  std::uint64_t operator()() { return Next(); }
  // A number from 0 to n - 1 (n > 0).
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }

 private:
  std::uint64_t state_;
};

}  // namespace ruseng::testing_support
