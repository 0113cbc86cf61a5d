// Factor score weights.
#pragma once

#include <Eigen/Core>

namespace efa {

enum class ScoreMethod { Regression, Bartlett, Anderson, TenBerge };

// W (p x k) with scores = Z W, Z the data standardised by the means and the standard
// deviations (divisor N - 1) of the analysed subjects. pattern, phi from the rotation;
// uniquenesses from the extraction (unused by Regression).
Eigen::MatrixXd ScoreWeights(const Eigen::MatrixXd& correlations, const Eigen::MatrixXd& pattern,
                             const Eigen::MatrixXd& phi, const Eigen::VectorXd& uniquenesses,
                             ScoreMethod method);

}  // namespace efa
