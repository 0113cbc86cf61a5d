// Fit statistics of a factor solution.
#pragma once

#include <optional>

#include <Eigen/Core>

namespace efa {

// With R the analysed p x p matrix, L the unrotated loadings (p x k), U2 the uniquenesses and
// S = L L' + diag(U2): F = tr(S^-1 R) - ln|S^-1 R| - p, chisq = F (N - 1 - (2p + 5)/6 - 2k/3),
// df = ((p - k)^2 - p - k) / 2, rmsea with its 90% interval from the noncentral chi-square,
// tli against the independence model (k = 0), bic = chisq - df ln N, rmsr the root mean square
// of the off-diagonal residuals R - L L'. Statistics that cannot be formed (df <= 0, pca) are
// empty; pca has rmsr only.
struct FitStatistics {
    std::optional<double> chisq, df, p, rmsea, rmseaLower, rmseaUpper, tli, bic, objective;
    double rmsr = 0;
};

FitStatistics ComputeFit(const Eigen::MatrixXd& correlations, const Eigen::MatrixXd& loadings,
                         const Eigen::VectorXd& uniquenesses, double subjects,
                         bool principalComponents);

}  // namespace efa
