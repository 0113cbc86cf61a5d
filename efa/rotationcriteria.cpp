/*
 * Scores a rotated pattern for the gradient projection descent, which minimises, so criteria that
 * reward large or spread-out squared loadings come back negated. RotationCriterion picks the
 * formula from the method, and each formula returns its value with the matching derivative by the
 * pattern's entries. Evaluate then carries that derivative over to the transform. Nothing is kept
 * between calls, so starts on different threads can call it at once.
 */
#include "efa/rotationcriteria.h"

#include <cmath>

namespace efa {
namespace {

CriterionValue Varimax(const Eigen::MatrixXd& l) {
    const Eigen::MatrixXd l2 = l.array().square().matrix();
    const Eigen::MatrixXd centred = l2.rowwise() - l2.colwise().mean();
    // Centring twice equals centring once, so the derivative needs only one centring, and its
    // factors 2 and 2 cancel the 4.
    return {-centred.squaredNorm() / 4, -(l.array() * centred.array()).matrix()};
}

CriterionValue Quartimax(const Eigen::MatrixXd& l) {
    return {-l.array().pow(4).sum() / 4, -l.array().cube().matrix()};
}

CriterionValue CrawfordFerguson(const Eigen::MatrixXd& l, double kappa) {
    const Eigen::ArrayXXd l2 = l.array().square();
    // L2 N: each entry the sum of the others in its row; M L2: of the others in its column.
    const Eigen::ArrayXXd rowOthers = (-l2).colwise() + l2.rowwise().sum();
    const Eigen::ArrayXXd columnOthers = (-l2).rowwise() + l2.colwise().sum();
    const double value =
        (1 - kappa) * (l2 * rowOthers).sum() / 4 + kappa * (l2 * columnOthers).sum() / 4;
    const Eigen::ArrayXXd gradient =
        (1 - kappa) * l.array() * rowOthers + kappa * l.array() * columnOthers;
    return {value, gradient.matrix()};
}

CriterionValue Oblimin(const Eigen::MatrixXd& l, double gamma) {
    const Eigen::ArrayXXd l2 = l.array().square();
    Eigen::ArrayXXd x = (-l2).colwise() + l2.rowwise().sum();
    // Subtracts gamma times each column's mean; at gamma 0 this would change nothing.
    if (gamma != 0) x = x.rowwise() - gamma * x.colwise().mean();
    return {(l2 * x).sum() / 4, (l.array() * x).matrix()};
}

CriterionValue Geomin(const Eigen::MatrixXd& l, double delta) {
    const double k = static_cast<double>(l.cols());
    const Eigen::ArrayXXd l2 = l.array().square() + delta;
    // The geometric mean of the row through logarithms: terms 4 and 1 with k = 2 give 2. A
    // positive delta keeps the logarithm finite at a zero loading.
    const Eigen::ArrayXd rowTerms = (l2.log().rowwise().sum() / k).exp();
    const Eigen::ArrayXXd gradient = ((2 / k) * l.array() / l2).colwise() * rowTerms;
    return {rowTerms.sum(), gradient.matrix()};
}

}  // namespace

CriterionValue RotationCriterion(const Eigen::MatrixXd& pattern, const RotationOptions& options) {
    const double p = static_cast<double>(pattern.rows());
    const double k = static_cast<double>(pattern.cols());
    switch (options.method) {
        case RotationMethod::Varimax:
        case RotationMethod::Promax:
            return Varimax(pattern);
        case RotationMethod::Quartimax:
            return Quartimax(pattern);
        case RotationMethod::Equamax:
            // With 9 rows and 3 columns kappa is 1/6.
            return CrawfordFerguson(pattern, k / (2 * p));
        case RotationMethod::Oblimin:
            return Oblimin(pattern, options.gamma);
        case RotationMethod::Quartimin:
            return Oblimin(pattern, 0);
        case RotationMethod::GeominT:
        case RotationMethod::GeominQ:
            return Geomin(pattern, options.delta);
        case RotationMethod::None:
            break;
    }
    return {0, Eigen::MatrixXd::Zero(pattern.rows(), pattern.cols())};
}

}  // namespace efa
