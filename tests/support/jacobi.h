// The reference eigen-solver the extraction, rotation, scoring and acceptance tests check
// against: plain cyclic Jacobi rotations, independent of the program's power iteration. Also a
// generated correlation matrix with well-separated roots to feed it.
#pragma once

#include <vector>

namespace testsupport {

using Square = std::vector<std::vector<double>>;  // 0-based rows and columns

struct Eigen {
    std::vector<double> values;  // decreasing
    Square vectors;              // vectors[i][k]: component i of the unit eigenvector of values[k]
};

// Cyclic Jacobi rotations of the symmetric matrix `a` until its off-diagonal part vanishes,
// then sorted by decreasing root.
Eigen JacobiEigen(Square a);

// A 10 x 10 correlation matrix: Q diag(lambda) Q' for a fixed product of plane rotations Q and
// roots shrinking to 0.3 of each other, scaled to a unit diagonal. The scaling moves the roots a
// little; callers check the separation they rely on from the solver's roots.
constexpr int kGeneratedOrder = 10;
Square GeneratedCorrelations();

}  // namespace testsupport
