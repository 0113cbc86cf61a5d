// Factor score weights.
#pragma once

#include <Eigen/Core>

namespace efa {

enum class ScoreMethod { Regression, Bartlett, Anderson, TenBerge };

// W (p x k) with scores = Z W, Z the data standardised by the means and the standard
// deviations (divisor N - 1) of the analysed subjects. pattern, phi from the rotation;
// uniquenesses from the extraction (used by Bartlett and Anderson, which need them all above
// 0). The forms are those of R's psych::factor.scores. Throws std::invalid_argument when a
// uniqueness they need is not above 0 or a matrix that must be inverted is not positive
// definite.
Eigen::MatrixXd ScoreWeights(const Eigen::MatrixXd& correlations, const Eigen::MatrixXd& pattern,
                             const Eigen::MatrixXd& phi, const Eigen::VectorXd& uniquenesses,
                             ScoreMethod method);

}  // namespace efa
