// Common-factor extraction from a correlation matrix, and exact principal components.
#pragma once

#include <vector>

#include <Eigen/Core>

#include "core/progress.h"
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
// Uls and ml hold every uniqueness in [kUniquenessFloor, 1], the bound of R's psych; a
// variable whose uniqueness ends at or below kUniquenessFloor (within 1e-9) under any method is
// a Heywood case.
constexpr double kUniquenessFloor = 0.005;
// The most iterations of any method: principal axes converges linearly and may need
// thousands where a communality approaches 1; the optimisers need dozens.
constexpr int kMaxIterations = 10000;

struct ExtractionOptions {
    ExtractionMethod method = ExtractionMethod::Minres;
    int factors = 1;
};

// loadings: p x k, unrotated, on the principal axes of L L' (columns orthogonal), factors in
// decreasing order of their sums of squares, each signed so that its loadings sum positive.
// communalities(i) = row i's sum of squares; uniquenesses = 1 - communalities.
// heywoodVariables: 0-based indices of the variables whose communality reached 1 (uniqueness at
// or below kUniquenessFloor; minres and pa do not bound it and may pass 1), empty otherwise.
// convergence: criterion the method's objective at the end (minres: half the sum of squares of
// the off-diagonal residuals; uls: half that of all residuals with the uniquenesses; ml: the
// discrepancy F; pa: as minres; pca: the sum of the eigenvalues left out), gradientNorm the
// largest component of its gradient (pa: the last step's largest change of a communality; pca:
// 0), iterations (pca: 0).
struct Extraction {
    Eigen::MatrixXd loadings;
    Eigen::VectorXd communalities;
    Eigen::VectorXd uniquenesses;
    Convergence convergence;
    std::vector<int> heywoodVariables;
};

// `correlations` is a p x p correlation matrix of finite values, positive definite (smallest
// eigenvalue above kSingularRatio of the largest) for every method but Pca; 1 <= factors, and
// factors <= p for Pca and the model identified ((p - k)^2 >= p + k) for the common-factor
// methods. Throws std::invalid_argument, with a message saying which, when one does not hold.
// `progress`, when given, is polled at every evaluation of the objective (every step of principal
// axes); a break it throws ends the extraction.
Extraction ExtractFactors(const Eigen::MatrixXd& correlations, const ExtractionOptions& options,
                          core::Progress* progress = nullptr);

}  // namespace efa
