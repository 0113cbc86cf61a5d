// The scoring arithmetic with nothing but the kernel linked.
#include "scores/weights.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

// Two variables, two factors; the second variable has no spread and counts as z = 0.
TEST(SubjectScorerTest, StandardisedValuesTimesTheWeights) {
    Matrix weights;
    weights(1, 1) = 0.5;
    weights(1, 2) = -0.25;
    weights(2, 1) = 3.0;
    weights(2, 2) = 7.0;
    Vector means, sigmas;
    means(1) = 1.0;
    sigmas(1) = 2.0;
    means(2) = 5.0;
    sigmas(2) = 0.0;
    const scores::SubjectScorer scorer(2, 2, weights, means, sigmas);
    const Real values[2] = {4.0, 9.0};
    Real scores[2] = {99, 99};
    scorer.Score(values, scores);
    EXPECT_EQ(scores[0], 0.75);
    EXPECT_EQ(scores[1], -0.375);
}

// Factor counts that fill the groups of lanes, end inside one, or run into a second group;
// one variable without spread: each score is the literal sum, to the last bit.
TEST(SubjectScorerTest, EveryFactorCountGivesTheLiteralSums) {
    const struct {
        int variables;
        int factors;
    } cases[] = {{1, 1}, {3, 2}, {5, 4}, {7, 5}, {9, 7}, {12, 8}, {30, 9}, {64, 12}, {100, 17}};
    std::mt19937_64 random(20261225);
    std::uniform_real_distribution<Real> value(-2.5, 2.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factors);
        Matrix weights;
        Vector means, sigmas;
        Real values[100];
        for (int i = 1; i <= c.variables; ++i) {
            for (int k = 1; k <= c.factors; ++k) weights(i, k) = value(random);
            means(i) = 400 + value(random);
            sigmas(i) = i == 2 ? 0.0 : 1 + value(random) * value(random);
            values[i - 1] = 400 + 40 * value(random);
        }
        const scores::SubjectScorer scorer(c.variables, c.factors, weights, means, sigmas);
        Real scores[100];
        scorer.Score(values, scores);
        for (int k = 1; k <= c.factors; ++k) {
            Real sum = 0;
            for (int i = 1; i <= c.variables; ++i) {
                const Real z = sigmas(i) == 0 ? 0 : (values[i - 1] - means(i)) / sigmas(i);
                sum = weights(i, k) * z + sum;
            }
            EXPECT_EQ(std::bit_cast<std::uint64_t>(scores[k - 1]),
                      std::bit_cast<std::uint64_t>(sum))
                << k;
        }
    }
}

// (U · Aᵀ) · R for one factor, and the two weight forms of the unrotated solution.
TEST(WeightsTest, ProductsAndDivisions) {
    Matrix pattern, weights, product, rotated;
    pattern(1, 1) = 0.5;
    pattern(2, 1) = 1.0;
    Vector eigenvalues;
    eigenvalues(1) = 2.0;
    scores::PrincipalWeights(2, 1, pattern, eigenvalues, weights);
    EXPECT_EQ(weights(1, 1), 0.25);
    EXPECT_EQ(weights(2, 1), 0.5);
    scores::TimesTranspose(2, 1, weights, pattern, product);
    EXPECT_EQ(product(1, 2), 0.25);
    EXPECT_EQ(product(2, 1), 0.25);
    scores::Times(2, 2, 1, product, pattern, rotated);
    EXPECT_EQ(rotated(1, 1), 0.125 * 0.5 + 0.25 * 1.0);

    Vector modRow;
    modRow(1) = 2.0;
    modRow(2) = -1.0;
    Matrix image;
    scores::ImageWeightRow(2, 1, 1, modRow, pattern, image);
    scores::DivideByEigenvalues(2, 1, eigenvalues, image);
    EXPECT_EQ(image(1, 1), (0.5 * 2.0 + 1.0 * -1.0) / 2.0);
}

}  // namespace
