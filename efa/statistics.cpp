/*
 * Computes eigenvalue spectra with Eigen and, from a correlation matrix, the sampling adequacy
 * figures and Bartlett's test. SamplingAdequacy first takes the roots from ExactEigenvalues to
 * decide whether the matrix may be inverted, and only then factors it. The determinant in its
 * result can serve as BartlettTest's input. No state is kept between calls.
 */
#include "efa/statistics.h"

#include <cmath>
#include <limits>

#include <Eigen/Cholesky>
#include <Eigen/Eigenvalues>
#include <boost/math/distributions/chi_squared.hpp>

namespace efa {

Spectrum ExactSpectrum(const Eigen::MatrixXd& symmetric) {
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(symmetric);
    Spectrum spectrum;
    // Eigen returns eigenvalues in increasing order; values and eigenvector columns must be
    // reversed together to stay paired.
    spectrum.values = solver.eigenvalues().reverse();
    spectrum.vectors = solver.eigenvectors().rowwise().reverse();
    spectrum.solved = solver.info() == Eigen::Success;
    return spectrum;
}

Eigen::VectorXd ExactEigenvalues(const Eigen::MatrixXd& symmetric) {
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(symmetric, Eigen::EigenvaluesOnly);
    if (solver.info() != Eigen::Success)
        return Eigen::VectorXd::Constant(symmetric.rows(),
                                         std::numeric_limits<double>::quiet_NaN());
    return solver.eigenvalues().reverse();
}

Adequacy SamplingAdequacy(const Eigen::MatrixXd& correlations) {
    const int p = static_cast<int>(correlations.rows());
    Adequacy result;
    result.perVariable.assign(p, std::nullopt);
    result.squaredMultiple.assign(p, std::nullopt);
    if (p == 0) return result;

    const Eigen::VectorXd roots = ExactEigenvalues(correlations);
    // The negated comparison makes the NaN roots of a failed solve count as singular too. With a
    // largest root of 2, a smallest of 1e-10 is not above 2e-10: singular.
    result.singular = !(roots(p - 1) > kSingularRatio * roots(0));
    if (result.singular) {
        result.determinant = roots.prod();
        return result;
    }
    const Eigen::LLT<Eigen::MatrixXd> cholesky(correlations);
    const Eigen::MatrixXd inverse = cholesky.solve(Eigen::MatrixXd::Identity(p, p));
    result.determinant = 1;
    for (int i = 0; i < p; ++i) {
        const double pivot = cholesky.matrixL()(i, i);
        result.determinant *= pivot * pivot;
    }

    double sumR2 = 0, sumQ2 = 0;
    for (int i = 0; i < p; ++i) {
        double rowR2 = 0, rowQ2 = 0;
        for (int j = 0; j < p; ++j) {
            if (j == i) continue;
            const double r = correlations(i, j);
            const double q = -inverse(i, j) / std::sqrt(inverse(i, i) * inverse(j, j));
            rowR2 += r * r;
            rowQ2 += q * q;
        }
        // A variable uncorrelated with the rest would give 0 / 0 and stays empty. For two
        // variables correlated 0.6, both sums are 0.36, giving 0.5.
        if (rowR2 + rowQ2 > 0) result.perVariable[i] = rowR2 / (rowR2 + rowQ2);
        result.squaredMultiple[i] = 1.0 - 1.0 / inverse(i, i);
        sumR2 += rowR2;
        sumQ2 += rowQ2;
    }
    if (sumR2 + sumQ2 > 0) result.overall = sumR2 / (sumR2 + sumQ2);
    return result;
}

std::string_view KaiserBand(double value) {
    if (value >= 0.9) return "marvellous";
    if (value >= 0.8) return "meritorious";
    if (value >= 0.7) return "middling";
    if (value >= 0.6) return "mediocre";
    if (value >= 0.5) return "miserable";
    return "unacceptable";
}

std::optional<Sphericity> BartlettTest(double determinant, int variableCount,
                                       long long subjectCount) {
    const double factor =
        static_cast<double>(subjectCount) - 1.0 - (2.0 * variableCount + 5.0) / 6.0;
    if (variableCount < 2 || !(determinant > 0) || !(factor > 0)) return std::nullopt;
    Sphericity test;
    // Adding 0 turns the -0 of an identity matrix into 0.
    test.chiSquare = -factor * std::log(determinant) + 0.0;
    test.degreesOfFreedom = variableCount * (variableCount - 1) / 2;
    // Rounding can lift a determinant just above 1 and make the statistic negative; the p-value is
    // then set without the distribution.
    if (test.chiSquare <= 0) {
        test.pValue = 1;
    } else {
        const boost::math::chi_squared distribution(test.degreesOfFreedom);
        // The complement computes the upper tail directly, keeping tiny p-values that 1 - cdf
        // would round to 0.
        test.pValue = boost::math::cdf(boost::math::complement(distribution, test.chiSquare));
    }
    return test;
}

// Counting stops at the first value below the threshold, so the order matters; a leading NaN gives
// 0.
int CountAtLeast(const Eigen::VectorXd& decreasing, double threshold) {
    int count = 0;
    while (count < decreasing.size() && decreasing(count) >= threshold) ++count;
    return count;
}

}  // namespace efa
