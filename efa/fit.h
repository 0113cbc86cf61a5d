// Fit statistics of a factor solution.
#pragma once

#include <optional>

#include <Eigen/Core>

namespace efa {

// With R the analysed p x p matrix, L the unrotated loadings (p x k), U2 the uniquenesses, N
// the subjects and S = L L' + diag(U2): objective F = tr(S^-1 R) - ln|S^-1 R| - p (at least 0),
// chisq = F (N - 1 - (2p + 5)/6 - 2k/3), df = ((p - k)^2 - p - k) / 2, p its upper tail,
// rmsea = sqrt(max(chisq - df, 0) / (df (N - 1))) with its 90% interval from the noncentral
// chi-square, tli = (c0/df0 - chisq/df) / (c0/df0 - 1) against the independence model
// (c0 = -ln|R| (N - 1 - (2p + 5)/6), df0 = p (p - 1) / 2), bic = chisq - df ln N, rmsr the root
// mean square of the off-diagonal residuals R - L L'. Statistics that cannot be formed are
// empty: all but rmsr for pca; all but rmsr and df when S is not positive definite (which
// takes a uniqueness below 0) or the correction is not positive; p, rmsea and its interval, tli
// and bic when df <= 0.
struct FitStatistics {
    std::optional<double> chisq, df, p, rmsea, rmseaLower, rmseaUpper, tli, bic, objective;
    double rmsr = 0;
};

FitStatistics ComputeFit(const Eigen::MatrixXd& correlations, const Eigen::MatrixXd& loadings,
                         const Eigen::VectorXd& uniquenesses, double subjects,
                         bool principalComponents);

}  // namespace efa
