// The program's own generator: the published first output of splitmix64, a fixed stream that
// must not change between platforms or versions, and the moments of its deviates.
#include "core/randomstream.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(ReportRandom, SplitMixGivesItsPublishedFirstOutput) {
    std::uint64_t state = 0;
    EXPECT_EQ(core::SplitMix64(state), 0xe220a8397b1dcdafULL);
}

// Parallel analysis promises the same percentiles everywhere; these are the stream's first
// words for the seed 1 and must stay so.
TEST(ReportRandom, StreamIsFixed) {
    core::RandomStream random(1);
    const std::uint64_t first = random.NextBits();
    const std::uint64_t second = random.NextBits();
    core::RandomStream again(1);
    EXPECT_EQ(again.NextBits(), first);
    EXPECT_EQ(again.NextBits(), second);
    EXPECT_EQ(first, 0xb3f2af6d0fc710c5ULL);
    EXPECT_EQ(second, 0x853b559647364ceaULL);
}

TEST(ReportRandom, UniformStaysInsideTheOpenInterval) {
    core::RandomStream random(42);
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        const double u = random.NextUniform();
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
        sum += u;
    }
    EXPECT_NEAR(sum / 100000, 0.5, 0.005);
}

TEST(ReportRandom, DeviatesHaveTheirMeansAndVariances) {
    struct Case {
        double degreesOfFreedom;  // 0: standard normal
        double mean, variance;
    };
    for (const Case c :
         {Case{0, 0, 1}, Case{0.7, 0.7, 1.4}, Case{3, 3, 6}, Case{300.5, 300.5, 601}}) {
        SCOPED_TRACE(c.degreesOfFreedom);
        core::RandomStream random(2024);
        constexpr int kDraws = 200000;
        double sum = 0, sumSquares = 0;
        for (int i = 0; i < kDraws; ++i) {
            const double x = c.degreesOfFreedom == 0 ? random.NextNormal()
                                                     : random.NextChiSquare(c.degreesOfFreedom);
            if (c.degreesOfFreedom > 0) {
                ASSERT_GT(x, 0.0);
            }
            sum += x;
            sumSquares += x * x;
        }
        const double mean = sum / kDraws;
        const double variance = sumSquares / kDraws - mean * mean;
        EXPECT_NEAR(mean, c.mean, 5 * std::sqrt(c.variance / kDraws));
        EXPECT_NEAR(variance, c.variance, 0.02 * c.variance);
    }
}

}  // namespace
