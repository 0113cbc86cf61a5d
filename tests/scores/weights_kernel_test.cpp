// The scoring arithmetic with nothing but the kernel linked.
#include "scores/weights.h"

#include <gtest/gtest.h>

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
