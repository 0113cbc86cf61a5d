/*
 * Measures how far computed roots, loadings and rotated loadings lie from reference solutions.
 * CheckRoots compares loading columns with exact eigenvectors one by one. CheckVarimax and
 * CheckEndToEnd both obtain a reference from FullyConvergedVarimax and compare against it through
 * LargestMatchedDifference: the first starts from the given unrotated loadings, so it judges the
 * rotation alone, the second from loadings rebuilt out of the exact spectrum, so errors of both
 * stages show. No state is kept between calls and the matrices passed in are not changed.
 */
#include "report/accuracy.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/QR>
#include <Eigen/SVD>

namespace report {

namespace {

constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

Eigen::VectorXd RowLengths(const Eigen::MatrixXd& pattern) {
    return pattern.rowwise().norm();
}

// Rows of zero length stay zero instead of dividing by 0, as the program's rotation does.
Eigen::MatrixXd Normalised(const Eigen::MatrixXd& pattern, const Eigen::VectorXd& lengths) {
    Eigen::MatrixXd b = pattern;
    for (int i = 0; i < b.rows(); ++i)
        if (lengths(i) > 0) b.row(i) /= lengths(i);
    return b;
}

// The best rotation angle of columns p and q of the normalised pattern b (Kaiser's formulas).
double PairAngle(const Eigen::MatrixXd& b, int p, int q) {
    const double n = static_cast<double>(b.rows());
    double sumU = 0, sumV = 0, sumU2V2 = 0, sumUV = 0;
    for (int i = 0; i < b.rows(); ++i) {
        // u and v are the real and imaginary parts of (x + iy) squared, and the sums below square
        // once more, hence the division by 4 at the end. Rows (0.7071, 0.7071) and (0.7071,
        // -0.7071) give u = 0, 0 and v = 1, -1, so the numerator is 0, the denominator -2 and the
        // angle pi / 4, which turns them into (1, 0) and (0, -1).
        const double u = b(i, p) * b(i, p) - b(i, q) * b(i, q);
        const double v = 2.0 * b(i, p) * b(i, q);
        sumU += u;
        sumV += v;
        sumU2V2 += u * u - v * v;
        sumUV += u * v;
    }
    const double numerator = 2.0 * sumUV - 2.0 * sumU * sumV / n;
    const double denominator = sumU2V2 - (sumU * sumU - sumV * sumV) / n;
    return std::atan2(numerator, denominator) / 4.0;
}

}  // namespace

std::vector<RootCheck> CheckRoots(const Eigen::MatrixXd& analysed, const efa::Spectrum& exact,
                                  const Eigen::VectorXd& programRoots,
                                  const Eigen::MatrixXd& programLoadings) {
    const int n = static_cast<int>(analysed.rows());
    const int m = std::min<int>(static_cast<int>(programLoadings.cols()), n);
    std::vector<RootCheck> checks(m);
    for (int k = 0; k < m; ++k) {
        RootCheck& check = checks[k];
        check.programRoot = programRoots(k);
        check.exactRoot = exact.values(k);
        const double length = programLoadings.col(k).norm();
        // A zero column has no direction to compare: it counts as perpendicular, and mixedWith
        // keeps its -1.
        if (!(length > 0)) {
            check.angleDegrees = 90.0;
            check.residual = 0;
            continue;
        }
        const Eigen::VectorXd v = programLoadings.col(k) / length;
        const Eigen::VectorXd u = exact.vectors.col(k);
        const double along = v.dot(u);
        // atan2 stays accurate for tiny angles, where acos of a cosine near 1 loses digits. With v
        // = (0.6, 0.8) and u = (1, 0) it is atan2(0.8, 0.6), about 53.13 degrees.
        check.angleDegrees =
            std::atan2((v - along * u).norm(), std::fabs(along)) * kDegreesPerRadian;
        check.residual = (analysed * v - check.programRoot * v).norm();
        const Eigen::VectorXd components = exact.vectors.transpose() * v;
        // Starting below 0 lets a component of exactly 0 still be chosen.
        double largest = -1;
        for (int j = 0; j < n; ++j)
            if (j != k && std::fabs(components(j)) > largest) {
                largest = std::fabs(components(j));
                check.mixedWith = j;
            }
    }
    return checks;
}

double VarimaxCriterion(const Eigen::MatrixXd& pattern, const Eigen::VectorXd& rowLengths) {
    const Eigen::MatrixXd b = Normalised(pattern, rowLengths);
    const double n = static_cast<double>(b.rows());
    double criterion = 0;
    for (int j = 0; j < b.cols(); ++j) {
        // The column's term is the variance of its squared entries: (1, 0) gives 0.5 - 0.25 =
        // 0.25, two entries of 0.7071 give 0.25 - 0.25 = 0.
        const double squares = b.col(j).squaredNorm() / n;
        const double fourths = b.col(j).array().pow(4).sum() / n;
        criterion += fourths - squares * squares;
    }
    return criterion;
}

ConvergedVarimax FullyConvergedVarimax(const Eigen::MatrixXd& unrotated) {
    const Eigen::VectorXd lengths = RowLengths(unrotated);
    Eigen::MatrixXd b = Normalised(unrotated, lengths);
    const int m = static_cast<int>(b.cols());
    ConvergedVarimax result;
    while (result.cycles < kMaxConvergedCycles) {
        ++result.cycles;
        double largest = 0;
        for (int p = 0; p < m; ++p)
            for (int q = p + 1; q < m; ++q) {
                const double phi = PairAngle(b, p, q);
                // Taken before the rotation, so the cycle that ends the loop has still applied its
                // own tiny angles. With fewer than two columns it stays 0 and the first cycle
                // converges.
                largest = std::max(largest, std::fabs(phi));
                if (phi == 0) continue;
                const double c = std::cos(phi), s = std::sin(phi);
                for (int i = 0; i < b.rows(); ++i) {
                    // The new p entry waits in t because the q entry still needs the old one.
                    const double t = b(i, p) * c + b(i, q) * s;
                    b(i, q) = b(i, q) * c - b(i, p) * s;
                    b(i, p) = t;
                }
            }
        if (largest <= kConvergedAngle) {
            result.converged = true;
            break;
        }
    }
    // Undoes the normalisation, giving each row its original length back.
    for (int i = 0; i < b.rows(); ++i) b.row(i) *= lengths(i);
    result.pattern = b;
    return result;
}

// Each program column is matched to the reference column it lies closest to (largest |dot|,
// each used once, taken greedily), with the reference column's sign turned to agree; the
// largest difference of a loading to its match.
double LargestMatchedDifference(const Eigen::MatrixXd& program, const Eigen::MatrixXd& reference) {
    const int m = static_cast<int>(program.cols());
    std::vector<bool> used(m, false);
    double largest = 0;
    for (int j = 0; j < m; ++j) {
        int best = -1;
        // Below any |dot|, so a column perpendicular to all unused ones still gets a match. The
        // reference needs at least m columns.
        double bestDot = -1;
        for (int c = 0; c < m; ++c) {
            const double dot = std::fabs(program.col(j).dot(reference.col(c)));
            if (!used[c] && dot > bestDot) {
                bestDot = dot;
                best = c;
            }
        }
        used[best] = true;
        // Program (0.8, 0.1) against reference (-0.79, -0.12) has a negative dot, so the reference
        // is negated and the difference is 0.02, not 1.59.
        const double sign = program.col(j).dot(reference.col(best)) < 0 ? -1.0 : 1.0;
        const double difference =
            (program.col(j) - sign * reference.col(best)).cwiseAbs().maxCoeff();
        largest = std::max(largest, difference);
    }
    return largest;
}

VarimaxCheck CheckVarimax(const Eigen::MatrixXd& unrotated, const Eigen::MatrixXd& rotated) {
    // An orthogonal rotation keeps row lengths, so one set of lengths serves both patterns and
    // makes their criteria comparable.
    const Eigen::VectorXd lengths = RowLengths(unrotated);
    const ConvergedVarimax full = FullyConvergedVarimax(unrotated);
    VarimaxCheck check;
    check.programCriterion = VarimaxCriterion(rotated, lengths);
    check.convergedCriterion = VarimaxCriterion(full.pattern, lengths);
    check.cycles = full.cycles;
    check.converged = full.converged;
    check.largestDifference = LargestMatchedDifference(rotated, full.pattern);
    return check;
}

EndToEndCheck CheckEndToEnd(const efa::Spectrum& exact, const Eigen::MatrixXd& unrotated,
                            const Eigen::MatrixXd& rotated) {
    const int m = static_cast<int>(unrotated.cols());
    EndToEndCheck check;
    // The roots run from largest to smallest, so testing the last one needed covers them all and
    // keeps the square roots below real.
    if (m == 0 || m > exact.values.size() || !(exact.values(m - 1) > 0)) return check;
    check.defined = true;
    const Eigen::MatrixXd leading = exact.vectors.leftCols(m);
    const Eigen::MatrixXd exactLoadings = leading * exact.values.head(m).cwiseSqrt().asDiagonal();
    check.largestDifference =
        LargestMatchedDifference(rotated, FullyConvergedVarimax(exactLoadings).pattern);

    // A column of zeros spans nothing: the program's space then lacks a direction entirely.
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(unrotated);
    if (qr.rank() < m) {
        check.largestAngleDegrees = 90.0;
        return check;
    }
    // Multiplying by the first m columns of the identity extracts just the m orthonormal columns
    // that span the loadings.
    const Eigen::MatrixXd basis =
        qr.householderQ() * Eigen::MatrixXd::Identity(unrotated.rows(), m);
    // What is left of the basis after projection onto the exact space; its largest singular value
    // is the sine of the largest angle, so 0.5 means 30 degrees.
    const Eigen::MatrixXd outside = basis - leading * (leading.transpose() * basis);
    const double sine = Eigen::JacobiSVD<Eigen::MatrixXd>(outside).singularValues()(0);
    // Rounding can push the sine slightly above 1, where asin would return NaN.
    check.largestAngleDegrees = std::asin(std::min(sine, 1.0)) * kDegreesPerRadian;
    return check;
}

}  // namespace report
