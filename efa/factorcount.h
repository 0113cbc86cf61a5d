// How many factors: Horn's parallel analysis and Kaiser's rule.
#pragma once

#include <Eigen/Core>

#include "core/progress.h"

namespace efa {

// The eigenvalues, in decreasing order, of the reduced matrix: `correlations` with the squared
// multiple correlations 1 - 1 / r^ii on its diagonal. Throws std::invalid_argument when
// `correlations` is singular as SamplingAdequacy judges it (efa/statistics.h), or empty.
Eigen::VectorXd ReducedEigenvalues(const Eigen::MatrixXd& correlations);

// As ParallelPercentiles (efa/parallel.h), on the reduced matrices of the random correlation
// matrices: the parallel analysis of the common-factor methods; `threads` and `progress` as there.
Eigen::VectorXd ReducedParallelPercentiles(long long subjectCount, int variableCount,
                                           int replications, int threads,
                                           core::Progress* progress = nullptr);

}  // namespace efa
