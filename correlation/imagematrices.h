// The arithmetic of the image covariance method: Crout's LU decomposition with implicit
// partial pivoting, the solution of one system from the factors, and the image covariance
// matrix G and image regression weights W from R and its inverse.
#pragma once

#include <array>

#include "core/matrix.h"

namespace correlation {

// Pivots (and rows) whose largest magnitude is below this count as zero.
constexpr core::Real kSingularityThreshold = 1.0e-10;

// Entry j (1-based) is the row that was exchanged with row j at step j of the decomposition.
// An index outside 1..100 is fatal error 201.
struct Permutation {
    int& operator()(int j) { return rows_[core::CheckedOffset(j)]; }
    int operator()(int j) const { return rows_[core::CheckedOffset(j)]; }

  private:
    std::array<int, core::MaxVariables> rows_{};
};

// True on success: a holds the unit lower factor below its diagonal and the upper factor on
// and above it, both of the row-exchanged matrix.
bool DecomposeLU(core::Matrix& a, int n, Permutation& permutation);

// b (1..n) is replaced by the solution of the system whose LU factors a holds.
void SolveLU(const core::Matrix& a, int n, const Permutation& permutation, core::Vector& b);

// In place, rows and columns 1..n: `correlations` (R, unit diagonal) becomes the image
// covariance matrix G and `inverse` (R^-1) the image regression weights W.
void FormImageMatrices(int n, core::Matrix& correlations, core::Matrix& inverse);

}  // namespace correlation
