// Correlation matrices of a data table with holes: Pearson, Spearman, polychoric and
// tetrachoric, listwise or pairwise, and the smoothing of a matrix that is not positive
// definite.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "efa/convergence.h"

namespace efa {

enum class CorrelationKind { Pearson, Spearman, Polychoric, Tetrachoric };

struct CorrelationOptions {
    CorrelationKind kind = CorrelationKind::Pearson;
    bool pairwise = false;  // false: the data hold no missing values (NaN)
    double correction = 0;  // added to the empty cells of a polychoric table
    int threads = 1;        // the result is the same at any count
};

// matrix: p x p; pairCounts(i, j): the subjects with both values; pairConvergence: of each
// polychoric pair (i > j, row by row), empty for Pearson and Spearman; smoothed: whether the
// matrix was not positive definite and was smoothed, smallestEigenvalue the smallest before.
struct CorrelationResult {
    Eigen::MatrixXd matrix;
    Eigen::MatrixXi pairCounts;
    std::vector<Convergence> pairConvergence;
    bool smoothed = false;
    double smallestEigenvalue = 0;
};

// data: n x p, missing values NaN (only with pairwise). Throws std::invalid_argument on a
// variable that is constant, or a pair without enough subjects.
CorrelationResult Correlate(const Eigen::MatrixXd& data, const CorrelationOptions& options);

// True when every column holds at most `maxCategories` distinct values, all integers.
bool LooksOrdinal(const Eigen::MatrixXd& data, int maxCategories = 10);

}  // namespace efa
