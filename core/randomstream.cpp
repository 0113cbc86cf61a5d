/*
 * Turns a seed into a repeatable stream of deviates. The normals are built from uniforms, the
 * gammas from both, and all of them from the one integer state. Each draw moves that state or uses
 * up the spare normal, so the order of calls decides the values.
 */
#include "core/randomstream.h"

#include <cmath>

namespace core {

namespace {

std::uint64_t RotateLeft(std::uint64_t x, int bits) {
    // `bits` must lie in 1..63, as a shift by 64 is undefined.
    return (x << bits) | (x >> (64 - bits));
}

}  // namespace

std::uint64_t SplitMix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9e3779b97f4a7c15);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
    z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
    return z ^ (z >> 31);
}

RandomStream::RandomStream(std::uint64_t seed) {
    // Each call advances `seed`, so the four words differ and the state cannot be all zeros, where
    // the generator would stay.
    for (std::uint64_t& word : state_) word = SplitMix64(seed);
}

std::uint64_t RandomStream::NextBits() {
    const std::uint64_t result = RotateLeft(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = RotateLeft(state_[3], 45);
    return result;
}

double RandomStream::NextUniform() {
    constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;
    // The half keeps the result above 0 (2^-54 at least), so its logarithm is finite.
    return (static_cast<double>(NextBits() >> 11) + 0.5) * kTwoToMinus53;
}

double RandomStream::NextNormal() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spareNormal_;
    }
    double u, v, s;
    // Redrawn until 0 < s < 1, which the logarithm, the division and the root need.
    do {
        u = 2.0 * NextUniform() - 1.0;
        v = 2.0 * NextUniform() - 1.0;
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    spareNormal_ = v * factor;
    hasSpare_ = true;
    return u * factor;
}

double RandomStream::NextGamma(double shape) {
    if (shape < 1.0) {
        const double boosted = NextGamma(shape + 1.0);
        // Shape 0.5 takes a Gamma(1.5) draw times U^2.
        return boosted * std::pow(NextUniform(), 1.0 / shape);
    }
    const double d = shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        double x, v;
        do {
            x = NextNormal();
            v = 1.0 + c * x;
        } while (v <= 0.0);
        v = v * v * v;
        const double u = NextUniform();
        if (std::log(u) < 0.5 * x * x + d - d * v + d * std::log(v)) return d * v;
    }
}

double RandomStream::NextChiSquare(double degreesOfFreedom) {
    return 2.0 * NextGamma(degreesOfFreedom / 2.0);
}

}  // namespace core
