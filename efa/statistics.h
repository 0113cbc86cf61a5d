// The checks analysts run before they factor a correlation matrix: sampling adequacy (KMO and
// the per-variable MSA), Bartlett's test of sphericity, the determinant, the squared multiple
// correlations, and the exact eigenvalue spectrum. Pure functions of the matrix.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <Eigen/Core>

namespace efa {

// Eigenvalues in decreasing order, column k of `vectors` the unit eigenvector of value k.
// `solved` is false when the solver did not converge; values and vectors then mean nothing.
struct Spectrum {
    Eigen::VectorXd values;
    Eigen::MatrixXd vectors;
    bool solved = true;
};
Spectrum ExactSpectrum(const Eigen::MatrixXd& symmetric);
// The eigenvalues alone, every one NaN when the solver did not converge.
Eigen::VectorXd ExactEigenvalues(const Eigen::MatrixXd& symmetric);

// A correlation matrix counts as singular when its smallest eigenvalue is at most this fraction
// of its largest (the threshold the program's own inversion uses for a pivot).
constexpr double kSingularRatio = 1.0e-10;

// With r the correlations and q the partial correlations q(i,j) = -r^ij / sqrt(r^ii r^jj):
//   KMO   = sum r(i,j)^2 / (sum r(i,j)^2 + sum q(i,j)^2), sums over all i != j;
//   MSA_i = the same with the sums over j != i only.
// Undefined (empty) when the denominator is 0, as for an identity matrix, or when the matrix is
// singular, so that no inverse exists.
struct Adequacy {
    bool singular = false;
    std::optional<double> overall;
    std::vector<std::optional<double>> perVariable;
    std::vector<std::optional<double>> squaredMultiple;  // 1 - 1 / r^ii
    double determinant = 0;
};
Adequacy SamplingAdequacy(const Eigen::MatrixXd& correlations);

// Kaiser's words for a KMO or MSA value: marvellous (0.9 and above), meritorious (0.8),
// middling (0.7), mediocre (0.6), miserable (0.5), unacceptable (below 0.5).
std::string_view KaiserBand(double value);

// Bartlett's test that the correlations are all zero:
//   chi^2 = -(N - 1 - (2p + 5) / 6) ln |R|,  df = p (p - 1) / 2,  p-value = P(X > chi^2).
// Empty when it cannot be formed: one variable, a determinant of 0 or below, or too few subjects
// for the factor in front to be positive.
struct Sphericity {
    double chiSquare = 0;
    int degreesOfFreedom = 0;
    double pValue = 1;
};
std::optional<Sphericity> BartlettTest(double determinant, int variableCount,
                                       long long subjectCount);

// The number of leading values at or above `threshold`.
int CountAtLeast(const Eigen::VectorXd& decreasing, double threshold);

}  // namespace efa
