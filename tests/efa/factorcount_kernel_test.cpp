// The reduced eigenvalues and their parallel analysis, against the definitions worked out
// here step by step.
#include "efa/factorcount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include "efa/parallel.h"
#include "tests/efa/hs9psych.h"

namespace {

Eigen::VectorXd Reduced(const Eigen::MatrixXd& r) {
    Eigen::MatrixXd reduced = r;
    const Eigen::MatrixXd inverse = r.inverse();
    for (Eigen::Index i = 0; i < r.rows(); ++i) reduced(i, i) = 1 - 1 / inverse(i, i);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(reduced);
    return solver.eigenvalues().reverse();
}

TEST(ReducedEigenvalues, AreThoseOfTheMatrixWithSquaredMultipleCorrelationsOnItsDiagonal) {
    const Eigen::VectorXd roots = efa::ReducedEigenvalues(efa_test::kHs9Correlations);
    EXPECT_LT((roots - Reduced(efa_test::kHs9Correlations)).cwiseAbs().maxCoeff(), 1e-13);
    for (Eigen::Index k = 1; k < roots.size(); ++k) EXPECT_GE(roots(k - 1), roots(k));
    EXPECT_LT(roots.tail(1)(0), 0);  // a reduced matrix is not positive definite
    Eigen::MatrixXd singular = Eigen::MatrixXd::Ones(3, 3);
    EXPECT_THROW(efa::ReducedEigenvalues(singular), std::invalid_argument);
}

// Replication r draws its matrix from seed kParallelSeed + r; entry k is the nearest-rank 95th
// percentile of the k-th reduced eigenvalue.
TEST(ReducedParallelPercentiles, AreTheNearestRankPercentilesOfEachReplication) {
    const long long subjects = 301;
    const int p = 9, replications = 120;
    const Eigen::VectorXd percentiles =
        efa::ReducedParallelPercentiles(subjects, p, replications, 3);
    std::vector<Eigen::VectorXd> roots;
    for (int r = 0; r < replications; ++r)
        roots.push_back(Reduced(efa::RandomCorrelations(subjects, p, efa::kParallelSeed + r)));
    const int rank = static_cast<int>(std::ceil(0.95 * replications));  // 114
    ASSERT_EQ(percentiles.size(), p);
    for (int k = 0; k < p; ++k) {
        std::vector<double> values;
        for (const Eigen::VectorXd& v : roots) values.push_back(v(k));
        std::sort(values.begin(), values.end());
        EXPECT_NEAR(percentiles(k), values[rank - 1], 1e-13) << k;
    }
    // On the sample data, three reduced eigenvalues stand above chance.
    EXPECT_EQ(
        efa::ParallelSuggestion(efa::ReducedEigenvalues(efa_test::kHs9Correlations), percentiles),
        3);
}

}  // namespace
