// Common-factor extraction from a correlation matrix, and exact principal components.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "efa/convergence.h"

namespace efa {

enum class ExtractionMethod { Minres, Uls, Pa, Ml, Pca };

// Minres, uls and ml count as converged when the largest component of the gradient of their
// objective (projected on the bounds of the uniquenesses) is at most kGradientTolerance. The
// objectives are of order 1 and their gradients are formed to about p * 1e-16, ml's divided by
// squared uniquenesses that may be as small as 0.005: 1e-10 is near the floor of double
// arithmetic for all of them (on the sample data they end between 1e-16 and 1e-14).
constexpr double kGradientTolerance = 1e-10;
// Principal axes stops when no communality changes by more than this in one step.
constexpr double kPrincipalAxisTolerance = 1e-12;
// The most iterations of any method: principal axes converges linearly and may need
// thousands where a communality approaches 1; the optimisers need dozens.
constexpr int kMaxIterations = 10000;

struct ExtractionOptions {
    ExtractionMethod method = ExtractionMethod::Minres;
    int factors = 1;
};

// loadings: p x k, unrotated, factors in decreasing order of their sums of squares, each
// signed so that its loadings sum positive. communalities(i) = row i's sum of squares;
// uniquenesses = 1 - communalities. heywoodVariables: 0-based indices of the variables whose
// communality reached 1 (a Heywood case), empty otherwise.
struct Extraction {
    Eigen::MatrixXd loadings;
    Eigen::VectorXd communalities;
    Eigen::VectorXd uniquenesses;
    Convergence convergence;
    std::vector<int> heywoodVariables;
};

// `correlations` is a p x p correlation matrix, positive definite for every method but Pca;
// 1 <= factors and, for the common-factor methods, the model identified
// ((p - k)^2 >= p + k). Throws std::invalid_argument when either does not hold.
Extraction ExtractFactors(const Eigen::MatrixXd& correlations, const ExtractionOptions& options);

}  // namespace efa
