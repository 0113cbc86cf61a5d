// The program's own random numbers, the same on every platform: the C++ library's distributions
// leave their algorithms to the implementation, so the draws are built here from 64-bit integer
// arithmetic.
//
//   bits:     xoshiro256** (Blackman and Vigna), its 256-bit state filled by four successive
//             outputs of splitmix64 started at the seed;
//   uniform:  (top 53 bits + 0.5) / 2^53, strictly inside (0, 1);
//   normal:   Marsaglia's polar method, both deviates of a pair used in turn;
//   gamma:    Marsaglia and Tsang (2000) for shape >= 1; below 1, Gamma(shape + 1) U^(1/shape);
//   chi-square with k degrees of freedom: 2 Gamma(k / 2).
// The integer stream is exact everywhere; the deviates go through sqrt (exact) and log and pow
// (correctly rounded by the C library of this system, to the last bit elsewhere at worst).
#pragma once

#include <array>
#include <cstdint>

namespace core {

std::uint64_t SplitMix64(std::uint64_t& state);

class RandomStream {
  public:
    explicit RandomStream(std::uint64_t seed);
    std::uint64_t NextBits();
    double NextUniform();
    double NextNormal();
    double NextGamma(double shape);  // shape > 0
    double NextChiSquare(double degreesOfFreedom);

  private:
    std::array<std::uint64_t, 4> state_;
    double spareNormal_ = 0;
    bool hasSpare_ = false;
};

}  // namespace core
