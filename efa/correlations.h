// Correlation matrices of a data table with holes: Pearson, Spearman, polychoric and
// tetrachoric, listwise or pairwise, and the smoothing of a matrix that is not positive
// definite.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "core/progress.h"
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

// A variable or pair without a correlation. first, second: the variables by 0-based index,
// second -1 when the fault is first's alone; what() numbers them from 1 ("variable 3", "variable
// 2 and variable 5: ...").
class CorrelationError : public std::invalid_argument {
  public:
    CorrelationError(const std::string& what, int firstVariable, int secondVariable = -1)
        : std::invalid_argument(what), first(firstVariable), second(secondVariable) {}
    int first;
    int second;
};

// The fewest subjects a pair's correlation is formed from.
constexpr int kMinPairSubjects = 3;
// The most distinct values a variable of a polychoric correlation may hold.
constexpr int kMaxCategories = 20;
// Smoothing replaces every eigenvalue below this by it (a correlation matrix's eigenvalues sum
// to p; 1e-6 leaves the smoothed matrix well inside the extractions' singularity limit, a
// smallest-to-largest ratio of 1e-10, for any p the program analyses).
constexpr double kSmoothFloor = 1.0e-6;

// Pearson: the two-pass form, means first (sums in subject order), then the centred sums of
// squares and products, each as four partial sums over the subjects s = 0, 1, 2, 3 (mod 4) of
// the pair, added as (p0 + p1) + (p2 + p3). Spearman: Pearson of the ranks, tied values given the
// mean of their ranks. Polychoric: the two-step estimate of efa/polychoric.h on the table of the
// pair's distinct values; tetrachoric: the same, every variable holding exactly two values.
//
// Listwise (pairwise false) the data must hold no NaN. Pairwise, each pair uses the subjects
// with both values: their own means and ranks, and for polychoric their own margins and
// categories (a value no subject of the pair holds is no category of the pair).
//
// The matrix is smoothed (SmoothCorrelations) when its smallest eigenvalue is below
// kSmoothFloor and it need not be positive semi-definite: polychoric, tetrachoric, or
// pairwise. A listwise Pearson or Spearman matrix is a Gram matrix and is left as it is, so
// that a singular one stays singular for the caller to refuse.
//
// data: n x p. Throws CorrelationError on a variable that is constant (pairwise: within a
// pair) or holds an infinite value, a pair with fewer than kMinPairSubjects subjects, a NaN without
// pairwise, a polychoric variable with more than kMaxCategories values and a tetrachoric one with
// other than two.
// `progress`, when given, is told the pairs done and polled between them; a break it
// throws ends the work.
CorrelationResult Correlate(const Eigen::MatrixXd& data, const CorrelationOptions& options,
                            core::Progress* progress = nullptr);

// The smoothing of psych's cor.smooth, with a larger floor: with R = V diag(e) V' the
// eigendecomposition, every e_i below kSmoothFloor becomes kSmoothFloor, the values are
// rescaled to sum to p, and S = V diag(e) V' is rescaled to unit diagonal,
// S(i,j) / sqrt(S(i,i) S(j,j)).
Eigen::MatrixXd SmoothCorrelations(const Eigen::MatrixXd& correlations);

// True when every column holds at most `maxCategories` distinct values, all integers (NaN not
// counted).
bool LooksOrdinal(const Eigen::MatrixXd& data, int maxCategories = 10);

}  // namespace efa
