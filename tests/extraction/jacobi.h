// Test helper shared by the extraction and varimax tests: a generated 10 x 10 correlation matrix
// with well-separated roots and a plain cyclic Jacobi eigen-solver to check results against.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace jacobi {

constexpr int kOrder = 10;
using Square = std::array<std::array<double, kOrder>, kOrder>;  // 0-based

// Q diag(lambda) Q' for a fixed product of plane rotations Q and roots shrinking to 0.3 of each
// other, scaled to a unit diagonal. The scaling moves the roots a little; callers check the
// separation they rely on from the solver's roots.
inline Square GeneratedCorrelations() {
    Square q{};
    for (int i = 0; i < kOrder; ++i) q[i][i] = 1.0;
    for (int sweep = 0; sweep < 3; ++sweep)
        for (int p = 0; p < kOrder; ++p)
            for (int r = p + 1; r < kOrder; ++r) {
                const double angle = 0.37 * (p + 1) + 0.71 * (r + 1) + 1.13 * sweep;
                const double c = std::cos(angle), s = std::sin(angle);
                for (int i = 0; i < kOrder; ++i) {
                    const double a = q[i][p], b = q[i][r];
                    q[i][p] = c * a - s * b;
                    q[i][r] = s * a + c * b;
                }
            }
    Square m{};
    for (int i = 0; i < kOrder; ++i)
        for (int j = 0; j < kOrder; ++j)
            for (int t = 0; t < kOrder; ++t)
                m[i][j] += q[i][t] * (5.0 * std::pow(0.3, t)) * q[j][t];
    Square r{};
    for (int i = 0; i < kOrder; ++i)
        for (int j = 0; j < kOrder; ++j) r[i][j] = m[i][j] / std::sqrt(m[i][i] * m[j][j]);
    return r;
}

struct Eigen {
    std::array<double, kOrder> values{};  // decreasing
    Square vectors{};                     // vectors[i][k]: component i of unit eigenvector k
};

// Cyclic Jacobi rotations until the off-diagonal part vanishes, then sorted by decreasing root.
inline Eigen Solve(Square a) {
    Square v{};
    for (int i = 0; i < kOrder; ++i) v[i][i] = 1.0;
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0;
        for (int p = 0; p < kOrder; ++p)
            for (int r = p + 1; r < kOrder; ++r) off += a[p][r] * a[p][r];
        if (off < 1e-30) break;
        for (int p = 0; p < kOrder; ++p)
            for (int r = p + 1; r < kOrder; ++r) {
                if (a[p][r] == 0) continue;
                const double theta = (a[r][r] - a[p][p]) / (2 * a[p][r]);
                const double t =
                    std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
                const double c = 1 / std::sqrt(t * t + 1), s = t * c;
                for (int k = 0; k < kOrder; ++k) {
                    const double akp = a[k][p], akr = a[k][r];
                    a[k][p] = c * akp - s * akr;
                    a[k][r] = s * akp + c * akr;
                }
                for (int k = 0; k < kOrder; ++k) {
                    const double apk = a[p][k], ark = a[r][k];
                    a[p][k] = c * apk - s * ark;
                    a[r][k] = s * apk + c * ark;
                }
                for (int k = 0; k < kOrder; ++k) {
                    const double vkp = v[k][p], vkr = v[k][r];
                    v[k][p] = c * vkp - s * vkr;
                    v[k][r] = s * vkp + c * vkr;
                }
            }
    }
    std::array<int, kOrder> order{};
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int x, int y) { return a[x][x] > a[y][y]; });
    Eigen result;
    for (int k = 0; k < kOrder; ++k) {
        result.values[k] = a[order[k]][order[k]];
        for (int i = 0; i < kOrder; ++i) result.vectors[i][k] = v[i][order[k]];
    }
    return result;
}

}  // namespace jacobi
