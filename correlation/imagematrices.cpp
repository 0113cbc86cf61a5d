#include "correlation/imagematrices.h"

#include <cmath>

namespace correlation {

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

void ExchangeRows(Matrix& a, int n, int p, int j) {
    for (int k = 1; k <= n; ++k) {
        const Real held = a(p, k);
        a(p, k) = a(j, k);
        a(j, k) = held;
    }
}

}  // namespace

// Crout's method with implicit partial pivoting: each row is scaled by 1 / (its largest
// magnitude) for the choice of pivot only. For each column j:
//   A(i, j) -= sum_{k < i} A(i, k) A(k, j)      i < j    (upper factor)
//   A(i, j) -= sum_{k < j} A(i, k) A(k, j)      i >= j   (pivot candidates)
// the pivot row p maximises scale(i) |A(i, j)| (first one among equals), rows p and j are
// exchanged, and A(i, j) *= 1 / A(j, j) for i > j gives the unit lower factor. Each sum is
// subtracted term by term in increasing k.
bool DecomposeLU(Matrix& a, int n, Permutation& permutation) {
    Vector scale;
    for (int i = 1; i <= n; ++i) {
        Real big = 0;
        for (int j = 1; j <= n; ++j) {
            if (std::fabs(a(i, j)) > big) big = std::fabs(a(i, j));
        }
        if (big < kSingularityThreshold) return false;
        scale(i) = 1 / big;
    }
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            Real sum = a(i, j);
            for (int k = 1; k < i; ++k) sum = sum - a(i, k) * a(k, j);
            a(i, j) = sum;
        }
        Real largest = 0;
        int p = 0;
        for (int i = j; i <= n; ++i) {
            Real sum = a(i, j);
            for (int k = 1; k < j; ++k) sum = sum - a(i, k) * a(k, j);
            a(i, j) = sum;
            const Real candidate = scale(i) * std::fabs(sum);
            if (candidate > largest) {
                largest = candidate;
                p = i;
            }
        }
        if (p == 0) return false;
        if (p != j) {
            ExchangeRows(a, n, p, j);
            scale(p) = scale(j);
        }
        permutation(j) = p;
        if (std::fabs(a(j, j)) < kSingularityThreshold) return false;
        if (j < n) {
            const Real reciprocal = 1 / a(j, j);
            for (int i = j + 1; i <= n; ++i) a(i, j) = a(i, j) * reciprocal;
        }
    }
    return true;
}

// Forward substitution L y = P b, undoing the row exchanges as it goes and skipping the
// leading zeros of b (first is the first row with a nonzero sum), then back substitution
// U x = y. Each sum is subtracted term by term in increasing k.
void SolveLU(const Matrix& a, int n, const Permutation& permutation, Vector& b) {
    int first = 0;
    for (int i = 1; i <= n; ++i) {
        const int q = permutation(i);
        Real sum = b(q);
        b(q) = b(i);
        if (first != 0) {
            for (int k = first; k < i; ++k) sum = sum - a(i, k) * b(k);
        } else if (sum != 0) {
            first = i;
        }
        b(i) = sum;
    }
    for (int i = n; i >= 1; --i) {
        Real sum = b(i);
        for (int k = i + 1; k <= n; ++k) sum = sum - a(i, k) * b(k);
        b(i) = sum / a(i, i);
    }
}

// With R the correlation matrix (unit diagonal), r^ij the elements of R^-1 and
// d(i) = 1 / r^ii the anti-image variances, D = diag(d):
//   G = R + D R^-1 D - 2 D     G(i, j) = r(i, j) + r^ij / (r^ii r^jj),  G(i, i) = 1 - 1 / r^ii
//   W = I - R^-1 D             W(i, j) = -r^ij / r^jj,                  W(j, j) = 0 to rounding
// G's diagonal holds the squared multiple correlations; column j of W holds the weights with
// which the other variables predict variable j.
void FormImageMatrices(int n, Matrix& correlations, Matrix& inverse) {
    Vector d;
    for (int i = 1; i <= n; ++i) d(i) = 1 / inverse(i, i);
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            correlations(i, j) = correlations(i, j) + (inverse(i, j) * d(i)) * d(j);
        }
        correlations(i, i) = correlations(i, i) - 2 * d(i);
    }
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) inverse(i, j) = (-inverse(i, j)) * d(j);
        inverse(i, i) = inverse(i, i) + 1;
    }
}

}  // namespace correlation
