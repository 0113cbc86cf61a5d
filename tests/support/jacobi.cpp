/*
 * Computes eigenvalues and eigenvectors of symmetric matrices by cyclic Jacobi rotations, and
 * builds a fixed correlation matrix to try such computations on. Both functions start from
 * Identity and turn pairs of its columns: JacobiEigen gathers the eigenvectors that way,
 * GeneratedCorrelations an orthogonal basis. No random numbers are used, so the generated matrix
 * is the same on each call.
 */
#include "tests/support/jacobi.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace testsupport {

namespace {

Square Identity(std::size_t n) {
    Square identity(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) identity[i][i] = 1.0;
    return identity;
}

}  // namespace

// The matrix must be symmetric, since the angles and the stopping test read the part above the
// diagonal. It is taken by value because the rotations turn it into a nearly diagonal one.
Eigen JacobiEigen(Square a) {
    const std::size_t n = a.size();
    Square v = Identity(n);
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q) off += a[p][q] * a[p][q];
        // The sum of squares above the diagonal measures what is left to remove; 100 sweeps bound
        // the loop if it never gets this small.
        if (off < 1e-30) break;
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t q = p + 1; q < n; ++q) {
                // A vanishing element needs no rotation, and its angle would overflow.
                if (std::fabs(a[p][q]) < 1e-300) continue;
                const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
                // The smaller root of t * t + 2 * theta * t - 1 = 0, which keeps the turn within
                // 45 degrees. For {{2, 1}, {1, 2}} theta is 0 and t is 1, and the diagonal becomes
                // 1 and 3.
                const double t =
                    (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1);
                const double s = t * c;
                for (std::size_t k = 0; k < n; ++k) {
                    // Both old values are saved first, because each new one needs both. Columns
                    // are turned here and rows in the next loop; together they keep the matrix
                    // symmetric and its eigenvalues unchanged.
                    const double akp = a[k][p], akq = a[k][q];
                    a[k][p] = c * akp - s * akq;
                    a[k][q] = s * akp + c * akq;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    const double apk = a[p][k], aqk = a[q][k];
                    a[p][k] = c * apk - s * aqk;
                    a[q][k] = s * apk + c * aqk;
                }
                for (std::size_t k = 0; k < n; ++k) {
                    const double vkp = v[k][p], vkq = v[k][q];
                    v[k][p] = c * vkp - s * vkq;
                    v[k][q] = s * vkp + c * vkq;
                }
            }
    }
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Sorts positions, not values, in descending order, so that column k of the vectors still
    // belongs to value k.
    std::sort(order.begin(), order.end(),
              [&](std::size_t x, std::size_t y) { return a[x][x] > a[y][y]; });
    Eigen result{{}, Square(n, std::vector<double>(n))};
    for (std::size_t k = 0; k < n; ++k) {
        result.values.push_back(a[order[k]][order[k]]);
        for (std::size_t i = 0; i < n; ++i) result.vectors[i][k] = v[i][order[k]];
    }
    return result;
}

Square GeneratedCorrelations() {
    constexpr std::size_t n = kGeneratedOrder;
    Square q = Identity(n);
    for (int sweep = 0; sweep < 3; ++sweep)
        for (std::size_t p = 0; p < n; ++p)
            for (std::size_t r = p + 1; r < n; ++r) {
                // Differs with the pair and the sweep; the first is 0.37 + 1.42 = 1.79 radians.
                const double angle = 0.37 * static_cast<double>(p + 1) +
                                     0.71 * static_cast<double>(r + 1) + 1.13 * sweep;
                const double c = std::cos(angle), s = std::sin(angle);
                for (std::size_t i = 0; i < n; ++i) {
                    const double a = q[i][p], b = q[i][r];
                    q[i][p] = c * a - s * b;
                    q[i][r] = s * a + c * b;
                }
            }
    // Builds a matrix with the eigenvalues 5, 1.5, 0.45 and so on, all positive, so the diagonal
    // is positive and the square root below is defined.
    Square m(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t t = 0; t < n; ++t)
                m[i][j] += q[i][t] * (5.0 * std::pow(0.3, static_cast<double>(t))) * q[j][t];
    Square r(n, std::vector<double>(n));
    // Scaling to a unit diagonal makes these correlations, but it also changes the eigenvalues, so
    // the values above are not those of the result.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) r[i][j] = m[i][j] / std::sqrt(m[i][i] * m[j][j]);
    return r;
}

}  // namespace testsupport
