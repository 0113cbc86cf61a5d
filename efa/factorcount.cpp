/*
 * Replaces the unit diagonal of a correlation matrix by squared multiple correlations and takes
 * the eigenvalues. A caller's own matrix is tested for singularity first; the percentile route
 * hands the unchecked helper to RootPercentiles as the function that yields a matrix's roots.
 */
#include "efa/factorcount.h"

#include <stdexcept>

#include <Eigen/Cholesky>

#include "efa/parallel.h"
#include "efa/statistics.h"

namespace efa {

namespace {

// The reduced eigenvalues of a positive definite matrix, unchecked: the random correlation
// matrices of the parallel analysis are positive definite (N > p).
Eigen::VectorXd ReducedEigenvaluesOfDefinite(const Eigen::MatrixXd& correlations) {
    const Eigen::Index p = correlations.rows();
    const Eigen::MatrixXd inverse = correlations.llt().solve(Eigen::MatrixXd::Identity(p, p));
    Eigen::MatrixXd reduced = correlations;
    // Two variables correlated 0.6 give r^ii = 1 / 0.64 = 1.5625, so both diagonal entries become
    // 1 - 0.64 = 0.36.
    reduced.diagonal() = Eigen::VectorXd::Ones(p) - inverse.diagonal().cwiseInverse();
    return ExactEigenvalues(reduced);
}

}  // namespace

Eigen::VectorXd ReducedEigenvalues(const Eigen::MatrixXd& correlations) {
    const Eigen::Index p = correlations.rows();
    const Eigen::VectorXd roots = ExactEigenvalues(correlations);
    // The negated comparison also refuses a NaN root; p == 0 is tested first because roots(p - 1)
    // would then index before the start.
    if (p == 0 || !(roots(p - 1) > kSingularRatio * roots(0)))
        throw std::invalid_argument(
            "the reduced matrix needs the inverse of a positive definite correlation matrix");
    return ReducedEigenvaluesOfDefinite(correlations);
}

Eigen::VectorXd ReducedParallelPercentiles(long long subjectCount, int variableCount,
                                           int replications, int threads,
                                           core::Progress* progress) {
    return RootPercentiles(subjectCount, variableCount, replications, ReducedEigenvaluesOfDefinite,
                           threads, progress);
}

}  // namespace efa
