/*
 * Simulates eigenvalues of correlation matrices of uncorrelated variables and compares observed
 * ones with them. RootPercentiles shares the replications over a pool, collects their roots in one
 * matrix and reduces each row to a percentile; ParallelPercentiles is the same with exact
 * eigenvalues. ParallelSuggestion then counts against those limits.
 */
#include "efa/parallel.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/randomstream.h"
#include "efa/sharedwork.h"
#include "efa/statistics.h"

namespace efa {

Eigen::MatrixXd RandomCorrelations(long long subjectCount, int variableCount, std::uint64_t seed) {
    const int p = variableCount;
    const double nu = static_cast<double>(subjectCount - 1);
    core::RandomStream random(seed);
    Eigen::MatrixXd t = Eigen::MatrixXd::Zero(p, p);
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j < i; ++j) t(i, j) = random.NextNormal();
        // With i from 0, the last row has nu - (p - 1) = N - p degrees of freedom, positive only
        // when N > p.
        t(i, i) = std::sqrt(random.NextChiSquare(nu - i));
    }
    Eigen::MatrixXd a = Eigen::MatrixXd::Zero(p, p);
    // Only the lower triangle of a is filled, so the loop below reads a(i, j) with j <= i.
    a.selfadjointView<Eigen::Lower>().rankUpdate(t);
    Eigen::MatrixXd r(p, p);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j <= i; ++j) {
            const double value = i == j ? 1.0 : a(i, j) / std::sqrt(a(i, i) * a(j, j));
            r(i, j) = value;
            r(j, i) = value;
        }
    return r;
}

Eigen::VectorXd ParallelPercentiles(long long subjectCount, int variableCount, int replications,
                                    int threads, core::Progress* progress) {
    return RootPercentiles(subjectCount, variableCount, replications, ExactEigenvalues, threads,
                           progress);
}

Eigen::VectorXd RootPercentiles(long long subjectCount, int variableCount, int replications,
                                RootsOf rootsOf, int threads, core::Progress* progress) {
    const int p = variableCount;
    Eigen::MatrixXd roots(p, replications);  // column r: replication r's eigenvalues
    core::ThreadPool pool(std::clamp(threads, 1, std::max(1, replications)));
    // Each replication writes only its own column, so the workers need no lock.
    RunShared(
        pool, replications,
        [&](int r, core::Progress*) {
            roots.col(r) = rootsOf(
                RandomCorrelations(subjectCount, p, kParallelSeed + static_cast<std::uint64_t>(r)));
        },
        progress);

    // For 150 replications, 142.5 rounds up to rank 143, at index 142.
    const int rank = static_cast<int>(std::ceil(kParallelPercentile / 100.0 * replications));
    Eigen::VectorXd percentiles(p);
    std::vector<double> values(replications);
    for (int k = 0; k < p; ++k) {
        for (int r = 0; r < replications; ++r) values[r] = roots(k, r);
        // Reorders values, which is refilled for the next k.
        std::nth_element(values.begin(), values.begin() + (rank - 1), values.end());
        percentiles(k) = values[rank - 1];
    }
    return percentiles;
}

int ParallelSuggestion(const Eigen::VectorXd& observed, const Eigen::VectorXd& percentiles) {
    int count = 0;
    // A tie stops the count, and later eigenvalues above their percentile are ignored.
    while (count < observed.size() && count < percentiles.size() &&
           observed(count) > percentiles(count))
        ++count;
    return count;
}

}  // namespace efa
