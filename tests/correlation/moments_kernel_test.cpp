// The arithmetic of stage 2 run from values in memory, with nothing but the kernel linked.
#include "correlation/moments.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/fatalerror.h"
#include "correlation/imagematrices.h"

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

// Records added one at a time, and fewer than a block of four at the end: the same sums as the
// formulas taken directly, to the last bit.
TEST(RawMomentsTest, MeansSigmasAndCorrelationsFromTheRecords) {
    const Real records[5][3] = {{2.385, 1.0, -7.25},
                                {1.7, 2.0, 0.5},
                                {3.14159, 3.0, 4.125},
                                {0.01, 4.0, 9.0},
                                {-1.5, 5.0, 2.0}};
    correlation::RawMoments moments(3);
    for (const auto& record : records) moments.AddSubject(record);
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

TEST(RawMomentsTest, AVariableWithoutSpreadHasSigmaAndCorrelationsZero) {
    const Real records[3][2] = {{0.1, 1.0}, {0.1, 2.0}, {0.1, 4.0}};
    correlation::RawMoments moments(2);
    for (const auto& record : records) moments.AddSubject(record);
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
