// Horn's parallel analysis: how large the eigenvalues of a correlation matrix of N subjects and
// p uncorrelated normal variables come out by chance.
//
// Each replication draws the correlation matrix directly, in O(p^3) whatever N is (Bartlett's
// decomposition): with nu = N - 1 and T lower triangular, T(i,i)^2 chi-square with nu - i + 1
// degrees of freedom (i = 1..p) and T(i,j) standard normal below the diagonal, A = T T' is the
// Wishart scatter matrix of the centred data and r(i,j) = A(i,j) / sqrt(A(i,i) A(j,j)) its
// correlation matrix. Row by row, the draws of row i are T(i,1) .. T(i,i-1), then T(i,i).
//
// Replication r (0-based) has its own RandomStream seeded with kParallelSeed + r, so the result
// does not depend on how many threads (at most `threads`, 1 keeping them on the calling
// thread) share the replications.
#pragma once

#include <cstdint>

#include <Eigen/Core>

#include "core/progress.h"

namespace efa {

constexpr std::uint64_t kParallelSeed = 19650601;
constexpr int kMinReplications = 100;
constexpr double kParallelPercentile = 95.0;

// One replication's correlation matrix.
Eigen::MatrixXd RandomCorrelations(long long subjectCount, int variableCount, std::uint64_t seed);

// Entry k: the 95th percentile of the k-th largest eigenvalue over the replications, taken by
// nearest rank (the ceil(0.95 R)-th smallest of R values). Needs subjectCount > variableCount.
// `progress`, when given, is told the replications done and polled between them; a break it
// throws ends the work.
Eigen::VectorXd ParallelPercentiles(long long subjectCount, int variableCount, int replications,
                                    int threads, core::Progress* progress = nullptr);

// As ParallelPercentiles, of the values `roots` gives for each replication's correlation
// matrix (p of them, in decreasing order).
using RootsOf = Eigen::VectorXd (*)(const Eigen::MatrixXd&);
Eigen::VectorXd RootPercentiles(long long subjectCount, int variableCount, int replications,
                                RootsOf roots, int threads, core::Progress* progress = nullptr);

// The number of leading observed eigenvalues that exceed their percentile, counting from the
// first until the first that does not.
int ParallelSuggestion(const Eigen::VectorXd& observed, const Eigen::VectorXd& percentiles);

}  // namespace efa
