#include "extraction/roots.h"

#include <array>
#include <cmath>

namespace extraction {

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

// Deliberate: every root gets exactly this many iterations and no convergence test. Stored
// results depend on the count; where two roots lie close together their loadings stay mixed.
constexpr int kIterations = 25;

constexpr int kOrder = core::MaxVariables;

// Element (i, j) of the residual at Cell(i, j): each column is contiguous.
using ResidualColumns = std::array<Real, kOrder * kOrder>;
int Cell(int i, int j) {
    return (j - 1) * kOrder + (i - 1);
}

// x(i) := R(i,1) a(1) + ... + R(i,n) a(n), each sum from 0 in increasing t exactly as
// RowDotColumn adds it, so the result is the same to the last bit; but all n sums advance
// together down the contiguous columns instead of one checked element at a time, which makes
// 100 roots of 100 variables several times faster.
void ResidualTimesColumn(const ResidualColumns& r, const std::array<Real, kOrder>& a,
                         std::array<Real, kOrder>& x, int n) {
    for (int i = 0; i < n; ++i) x[i] = 0;
    for (int t = 1; t <= n; ++t) {
        const Real at = a[t - 1];
        const Real* column = &r[Cell(1, t)];
        for (int i = 0; i < n; ++i) x[i] += column[i] * at;
    }
}

}  // namespace

Real RowDotColumn(const Matrix& q, const Matrix& p, int j, int k, int n) {
    Real sum = 0;
    for (int t = 1; t <= n; ++t) sum += q(j, t) * p(t, k);
    return sum;
}

Real ColumnDotVector(const Matrix& p, const Vector& v, int k, int n) {
    Real sum = 0;
    for (int t = 1; t <= n; ++t) sum += p(t, k) * v(t);
    return sum;
}

// Power iteration with deflation. R is the residual, n its order, x the trial vector,
// a = column k of `loadings`, e = eigenvalues(k).
//
//   trace = R(1,1) + ... + R(n,n), taken once before any deflation
//   per root k:  x := (1, ..., 1),  e := 1;  25 times:
//       a := x / e;   x := R a (x(i) = RowDotColumn(R, loadings, i, k, n));
//       s := a'x (ColumnDotVector);   e := sqrt(|s|)
//   At the fixed point a = sqrt(lambda) u for the unit eigenvector u, e = lambda, s = lambda^2.
//   The root is accepted when s >= minEigenvalue^2 (and s != 0); then R := R - a a'.
//   percentage(k) = (e(k) / trace) * 100, divided first.
//
// A root with s exactly 0 (the start vector has nothing left to find, as after the first root
// of a two-variable matrix) ends its iteration at once, before a division by e = 0, and is
// rejected. Only the exact zero is treated so: a residue of 1e-31 goes through the test as is.
//
// R is worked on in a column-wise copy (see ResidualTimesColumn) and stored back at the end.
ExtractedRoots ExtractRoots(const RootConditions& conditions, Matrix& residual,
                            core::Progress& progress) {
    const int n = conditions.variableCount;
    const int factorsWanted = conditions.factorsWanted;
    const Real minEigenvalue = conditions.minEigenvalue;
    ExtractedRoots summary;
    Matrix& loadings = summary.loadings;
    Vector& eigenvalues = summary.eigenvalues;
    Vector& percentages = summary.percentages;
    summary.factorCount = factorsWanted;
    for (int i = 1; i <= n; ++i) summary.trace += residual(i, i);

    ResidualColumns r;
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) r[Cell(i, j)] = residual(i, j);
    std::array<Real, kOrder> a;
    std::array<Real, kOrder> x;
    Vector trial;

    int k = 0;
    bool stop = false;
    do {
        ++k;
        progress.RootStarted(k);
        for (int i = 1; i <= n; ++i) trial(i) = 1.0;
        eigenvalues(k) = 1.0;
        Real s = 0;
        for (int iteration = 1; iteration <= kIterations; ++iteration) {
            for (int i = 1; i <= n; ++i) {
                loadings(i, k) = trial(i) / eigenvalues(k);
                a[i - 1] = loadings(i, k);
            }
            ResidualTimesColumn(r, a, x, n);
            for (int i = 1; i <= n; ++i) trial(i) = x[i - 1];
            s = ColumnDotVector(loadings, trial, k, n);
            eigenvalues(k) = std::sqrt(std::fabs(s));
            progress.Poll();
            if (s == 0) break;
        }
        progress.RootTried(k, eigenvalues(k));
        if (s == 0 || minEigenvalue * minEigenvalue > s) {
            stop = true;
        } else {
            for (int i = 1; i <= n; ++i)
                for (int j = 1; j <= n; ++j) r[Cell(i, j)] = r[Cell(i, j)] - a[i - 1] * a[j - 1];
        }
    } while (!stop && k < factorsWanted);
    if (stop) summary.factorCount = k - 1;

    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) residual(i, j) = r[Cell(i, j)];

    summary.total = 0;
    for (int i = 1; i <= summary.factorCount; ++i) {
        // A zero trace leaves nothing to be a percentage of: 0 rather than a division by zero.
        percentages(i) = summary.trace == 0 ? 0.0 : (eigenvalues(i) / summary.trace) * 100.0;
        summary.total += percentages(i);
    }
    return summary;
}

}  // namespace extraction
