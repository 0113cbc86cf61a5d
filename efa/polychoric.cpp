#include "efa/polychoric.h"

#include <cmath>
#include <limits>
#include <vector>

#include "efa/bivariatenormal.h"

namespace efa {
namespace {

// The thresholds with -inf in front and +inf behind.
std::vector<double> Extended(const Eigen::VectorXd& thresholds) {
    std::vector<double> extended{-INFINITY};
    for (double t : thresholds) extended.push_back(t);
    extended.push_back(INFINITY);
    return extended;
}

struct Likelihood {
    double value = 0;
    double score = 0;
    double curvature = 0;
};

// A cell's probability from the values of a function at its four corners.
double CellOf(const Eigen::MatrixXd& corners, int i, int j) {
    return corners(i + 1, j + 1) - corners(i, j + 1) - corners(i + 1, j) + corners(i, j);
}

Likelihood Evaluate(const Eigen::MatrixXd& counts, const std::vector<double>& rows,
                    const std::vector<double>& columns, double rho) {
    const int r = static_cast<int>(counts.rows());
    const int c = static_cast<int>(counts.cols());
    Eigen::MatrixXd cdf(r + 1, c + 1), density(r + 1, c + 1), slope(r + 1, c + 1);
    for (int a = 0; a <= r; ++a)
        for (int b = 0; b <= c; ++b) {
            cdf(a, b) = BivariateNormalCdf(rows[a], columns[b], rho);
            density(a, b) = BivariateNormalDensity(rows[a], columns[b], rho);
            slope(a, b) = BivariateNormalDensityDerivative(rows[a], columns[b], rho);
        }
    Likelihood l;
    for (int i = 0; i < r; ++i)
        for (int j = 0; j < c; ++j) {
            const double n = counts(i, j);
            if (n == 0) continue;
            // A cell the model makes impossible (rounding, near |rho| = 1) counts as the
            // smallest probability, so that the score still points away from it.
            const double p = std::max(CellOf(cdf, i, j), std::numeric_limits<double>::min());
            const double dp = CellOf(density, i, j) / p;
            l.value += n * std::log(p);
            l.score += n * dp;
            l.curvature += n * (CellOf(slope, i, j) / p - dp * dp);
        }
    return l;
}

Eigen::VectorXd RowMargin(const Eigen::MatrixXd& counts) {
    return counts.rowwise().sum();
}
Eigen::VectorXd ColumnMargin(const Eigen::MatrixXd& counts) {
    return counts.colwise().sum().transpose();
}

}  // namespace

Eigen::VectorXd MarginThresholds(const Eigen::VectorXd& margin) {
    const double total = margin.sum();
    Eigen::VectorXd thresholds(margin.size() - 1);
    double cumulative = 0;
    for (Eigen::Index i = 0; i + 1 < margin.size(); ++i) {
        cumulative += margin(i);
        thresholds(i) = NormalQuantile(cumulative / total);
    }
    return thresholds;
}

PolychoricEstimate EstimatePolychoric(const Eigen::MatrixXd& counts, double correction) {
    const std::vector<double> rows = Extended(MarginThresholds(RowMargin(counts)));
    const std::vector<double> columns = Extended(MarginThresholds(ColumnMargin(counts)));
    const Eigen::MatrixXd corrected =
        correction > 0 ? (counts.array() == 0).select(correction, counts).eval() : counts;

    PolychoricEstimate estimate;
    Convergence& convergence = estimate.convergence;
    convergence.tolerance = kPolychoricStep;
    double lo = -kPolychoricBound;
    double hi = kPolychoricBound;
    double rho = 0;
    bool stepped = false;  // the last step was at most kPolychoricStep
    double step = hi - lo;
    double stepBefore = step;
    while (!stepped && convergence.iterations < kPolychoricIterations) {
        const Likelihood l = Evaluate(corrected, rows, columns, rho);
        ++convergence.iterations;
        (l.score > 0 ? lo : hi) = rho;
        const double newton = l.curvature < 0 ? -l.score / l.curvature : INFINITY;
        // Bisect when Newton's step leaves the bracket or is not half the step before the
        // last (the likelihood creeping towards a bound), as Numerical Recipes' rtsafe does.
        const bool bisect = !(rho + newton > lo && rho + newton < hi) ||
                            std::fabs(2 * newton) > std::fabs(stepBefore);
        stepBefore = step;
        const double next = bisect ? (lo + hi) / 2 : rho + newton;
        step = next - rho;
        stepped = std::fabs(step) <= kPolychoricStep;
        rho = next;
    }
    const Likelihood l = Evaluate(corrected, rows, columns, rho);
    // No maximum: at a bound with the score still pointing out of the interval, or on a
    // plateau, where the likelihood no longer changes in double arithmetic (near |rho| = 1,
    // when the table's empty cells are those the limit makes impossible).
    const bool atBound =
        std::fabs(rho) >= kPolychoricBound - 2 * kPolychoricStep && l.score * rho > 0;
    // A maximum inside the interval is above the likelihood halfway from it to the bound; on
    // the plateau before a bound the two are equal in double arithmetic, and the score and
    // curvature there say nothing.
    const double towardsBound = rho + std::copysign((kPolychoricBound - std::fabs(rho)) / 2, rho);
    const bool plateau = Evaluate(corrected, rows, columns, towardsBound).value >= l.value;
    convergence.converged = stepped && !atBound && !plateau && l.curvature < 0;
    estimate.rho = rho;
    estimate.standardError = l.curvature < 0 ? 1 / std::sqrt(-l.curvature) : NAN;
    convergence.criterion = l.value;
    convergence.gradientNorm = std::fabs(l.score);
    return estimate;
}

}  // namespace efa
