// The arithmetic of stage 2 run from values in memory, with nothing but the kernel linked.
#include "correlation/moments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "core/fatalerror.h"
#include "core/threadpool.h"
#include "correlation/imagematrices.h"

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

// One subject's values of variables 1..n, at values[0..n-1], as the stage adds them.
void AddSubject(correlation::RawMoments& moments, const Real* values, int n) {
    Real* slot = moments.RecordSlot();
    std::copy(values, values + n, slot);
    moments.AddRecordInSlot();
}

// Blocks of subjects added on the pool's threads, one task a part.
void AddRecords(correlation::RawMoments& moments,
                const std::vector<correlation::RawMoments::RecordBlock>& blocks,
                core::ThreadPool& pool) {
    const int parts = moments.BeginAdding(pool.ThreadCount());
    for (const correlation::RawMoments::RecordBlock& block : blocks) moments.Count(block);
    pool.Run(parts, [&](int part) {
        for (const correlation::RawMoments::RecordBlock& block : blocks) {
            moments.AddPart(part, block);
        }
    });
}

// Records added one at a time, and fewer than a block of four at the end: the same sums as the
// formulas taken directly, to the last bit.
TEST(RawMomentsTest, MeansSigmasAndCorrelationsFromTheRecords) {
    const Real records[5][3] = {{2.385, 1.0, -7.25},
                                {1.7, 2.0, 0.5},
                                {3.14159, 3.0, 4.125},
                                {0.01, 4.0, 9.0},
                                {-1.5, 5.0, 2.0}};
    correlation::RawMoments moments(3);
    for (const auto& record : records) AddSubject(moments, record, 3);
    Matrix r;
    Vector means, sigmas;
    moments.Finish(r, means, sigmas);

    for (int i = 1; i <= 3; ++i) {
        Real sum = 0, squares = 0;
        for (const auto& record : records) {
            sum = sum + record[i - 1];
            squares = squares + record[i - 1] * record[i - 1];
        }
        EXPECT_EQ(means(i), sum / 5) << i;
        EXPECT_EQ(sigmas(i), std::sqrt(squares / 5 - means(i) * means(i))) << i;
        EXPECT_EQ(r(i, i), 1.0);
    }
    Real products = 0;
    for (const auto& record : records) products = products + record[0] * record[2];
    EXPECT_EQ(r(1, 3), (products / 5 - means(1) * means(3)) / (sigmas(1) * sigmas(3)));
    EXPECT_EQ(r(3, 1), r(1, 3));
}

// The formulas of Finish applied to sums taken literally, one record after another.
struct LiteralMoments {
    Matrix r;
    Vector means, sigmas;
};

LiteralMoments LiteralFinish(const std::vector<Real>& records, int n) {
    const auto count = static_cast<std::int64_t>(records.size()) / n;
    const auto x = [&](std::int64_t s, int i) { return records[s * n + (i - 1)]; };
    LiteralMoments m;
    Matrix sums;
    for (int i = 1; i <= n; ++i) {
        Real sum = 0;
        for (std::int64_t s = 0; s < count; ++s) sum = sum + x(s, i);
        m.means(i) = sum / static_cast<Real>(count);
        for (int j = i; j <= n; ++j) {
            Real product = 0;
            for (std::int64_t s = 0; s < count; ++s) product = product + x(s, i) * x(s, j);
            sums(i, j) = product;
        }
    }
    const auto N = static_cast<Real>(count);
    for (int i = 1; i <= n; ++i) {
        const Real variance = sums(i, i) / N - m.means(i) * m.means(i);
        m.sigmas(i) = variance < 0 ? 0 : std::sqrt(variance);
    }
    for (int i = 1; i <= n; ++i) {
        for (int j = i; j <= n; ++j) {
            const Real sigmas = m.sigmas(i) * m.sigmas(j);
            m.r(i, j) = m.r(j, i) = (sums(i, j) / N - m.means(i) * m.means(j)) / sigmas;
        }
        m.r(i, i) = 1;
    }
    return m;
}

void ExpectSameBits(const LiteralMoments& expected, const Matrix& r, const Vector& means,
                    const Vector& sigmas, int n) {
    for (int i = 1; i <= n; ++i) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(means(i)),
                  std::bit_cast<std::uint64_t>(expected.means(i)))
            << i;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(sigmas(i)),
                  std::bit_cast<std::uint64_t>(expected.sigmas(i)))
            << i;
        for (int j = 1; j <= n; ++j) {
            ASSERT_EQ(std::bit_cast<std::uint64_t>(r(i, j)),
                      std::bit_cast<std::uint64_t>(expected.r(i, j)))
                << i << ", " << j;
        }
    }
}

// Every row of the triangle starts and ends somewhere inside a group of columns, and the
// records end inside a block or on its edge: subject by subject and in blocks on threads, the
// sums are those taken literally, to the last bit. The values a block is read past its end
// (NaN here) change nothing.
TEST(RawMomentsTest, EveryWidthAndCountGivesTheLiteralSums) {
    const struct {
        int n;
        int count;
    } cases[] = {{1, 1}, {2, 9},   {3, 8},   {4, 7},   {5, 17},   {7, 16}, {8, 23},
                 {9, 3}, {13, 33}, {31, 12}, {97, 19}, {100, 25}, {6, 97}, {100, 70}};
    std::mt19937_64 random(20261225);
    std::uniform_real_distribution<Real> value(-3.0, 850.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        std::vector<Real> records(static_cast<std::size_t>(c.n * c.count));
        for (Real& x : records) x = std::round(value(random) * 1000) / 1000;
        const LiteralMoments expected = LiteralFinish(records, c.n);

        correlation::RawMoments oneByOne(c.n);
        for (int s = 0; s < c.count; ++s) AddSubject(oneByOne, &records[s * c.n], c.n);
        Matrix r;
        Vector means, sigmas;
        oneByOne.Finish(r, means, sigmas);
        ExpectSameBits(expected, r, means, sigmas, c.n);

        // Two blocks, each in storage of its own that ends with the padding.
        const int firstCount = c.count / 2;
        std::vector<std::vector<Real>> storage;
        std::vector<correlation::RawMoments::RecordBlock> blocks;
        for (const auto& [first, count] :
             {std::pair{0, firstCount}, std::pair{firstCount, c.count - firstCount}}) {
            std::vector<Real>& block = storage.emplace_back(
                records.begin() + first * c.n, records.begin() + (first + count) * c.n);
            block.resize(block.size() + correlation::kRecordBlockPadding,
                         std::numeric_limits<Real>::quiet_NaN());
            blocks.push_back({block.data(), count});
        }
        correlation::RawMoments inBlocks(c.n);
        core::ThreadPool pool(3);
        AddRecords(inBlocks, blocks, pool);
        inBlocks.Finish(r, means, sigmas);
        ExpectSameBits(expected, r, means, sigmas, c.n);
    }
}

TEST(RawMomentsTest, AVariableWithoutSpreadHasSigmaAndCorrelationsZero) {
    const Real records[3][2] = {{0.1, 1.0}, {0.1, 2.0}, {0.1, 4.0}};
    correlation::RawMoments moments(2);
    for (const auto& record : records) AddSubject(moments, record, 2);
    Matrix r;
    Vector means, sigmas;
    moments.Finish(r, means, sigmas);
    EXPECT_EQ(sigmas(1), 0.0);
    EXPECT_EQ(r(1, 2), 0.0);
    EXPECT_EQ(r(1, 1), 1.0);
}

TEST(RawMomentsTest, MoreVariablesThanTheSumsHoldIsARangeError) {
    try {
        correlation::RawMoments moments(101);
        FAIL();
    } catch (const core::FatalError& error) {
        EXPECT_EQ(error.number, core::kRangeCheckError);
    }
}

// For R = [[1, r], [r, 1]]: r^11 = 1 / (1 - r^2), so G(1, 1) = r^2 and W(2, 1) = -r^21 / r^11 = r.
TEST(ImageMatricesTest, TwoVariables) {
    const Real rho = 0.6;
    Matrix r, inverse;
    r(1, 1) = r(2, 2) = 1;
    r(1, 2) = r(2, 1) = rho;
    inverse = r;
    correlation::Permutation permutation;
    ASSERT_TRUE(correlation::DecomposeLU(inverse, 2, permutation));
    Matrix lu = inverse;
    for (int m = 1; m <= 2; ++m) {
        Vector b;
        b(m) = 1;
        correlation::SolveLU(lu, 2, permutation, b);
        for (int i = 1; i <= 2; ++i) inverse(i, m) = b(i);
    }
    correlation::FormImageMatrices(2, r, inverse);
    EXPECT_NEAR(r(1, 1), rho * rho, 1e-15);
    EXPECT_NEAR(inverse(2, 1), rho, 1e-15);
    EXPECT_NEAR(inverse(1, 1), 0.0, 1e-15);
}

}  // namespace
