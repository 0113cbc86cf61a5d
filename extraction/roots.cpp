#include "extraction/roots.h"

#include <cmath>

namespace extraction {

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

// Deliberate: every root gets exactly this many iterations and no convergence test. Stored
// results depend on the count; where two roots lie close together their loadings stay mixed.
constexpr int kIterations = 25;

// x(i) := R(i,1) a(1) + ... + R(i,n) a(n), each sum from 0 in increasing t exactly as
// RowDotColumn adds it, so the result is the same to the last bit. The sums of four rows advance
// together along their (unchecked) row views, so that their additions, each of which waits for
// the one before it in its own row, overlap.
void ResidualTimesVector(const Matrix& r, const Vector& a, Vector& x, int n) {
    const Vector::ConstView at = a.Entries();
    const Vector::View sums = x.Entries();
    int i = 1;
    for (; i + 3 <= n; i += 4) {
        const Matrix::ConstRowView r0 = r.Row(i), r1 = r.Row(i + 1), r2 = r.Row(i + 2),
                                   r3 = r.Row(i + 3);
        Real s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        for (int t = 0; t < n; ++t) {
            s0 += r0[t] * at[t];
            s1 += r1[t] * at[t];
            s2 += r2[t] * at[t];
            s3 += r3[t] * at[t];
        }
        sums[i - 1] = s0;
        sums[i] = s1;
        sums[i + 1] = s2;
        sums[i + 2] = s3;
    }
    for (; i <= n; ++i) {
        const Matrix::ConstRowView row = r.Row(i);
        Real sum = 0;
        for (int t = 0; t < n; ++t) sum += row[t] * at[t];
        sums[i - 1] = sum;
    }
}

// R(i,j) := R(i,j) - a(i) a(j) for i, j = 1..n.
void Deflate(Matrix& r, const Vector& a, int n) {
    const Vector::ConstView at = a.Entries();
    for (int i = 1; i <= n; ++i) {
        const Matrix::RowView row = r.Row(i);
        for (int j = 0; j < n; ++j) row[j] = row[j] - at[i - 1] * at[j];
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
ExtractedRoots ExtractRoots(const RootConditions& conditions, Matrix& residual,
                            core::Progress& progress) {
    const int n = conditions.variableCount;
    const int factorsWanted = conditions.factorsWanted;
    const Real minEigenvalue = conditions.minEigenvalue;
    // The row loops below index their rows unchecked up to n.
    if (n > core::MaxVariables) core::RaiseFatal(core::kRangeCheckError);
    ExtractedRoots summary;
    Matrix& loadings = summary.loadings;
    Vector& eigenvalues = summary.eigenvalues;
    Vector& percentages = summary.percentages;
    summary.factorCount = factorsWanted;
    for (int i = 1; i <= n; ++i) summary.trace += residual(i, i);

    Vector a;  // column k of loadings, contiguous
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
                a(i) = trial(i) / eigenvalues(k);
                loadings(i, k) = a(i);
            }
            ResidualTimesVector(residual, a, trial, n);
            s = ColumnDotVector(loadings, trial, k, n);
            eigenvalues(k) = std::sqrt(std::fabs(s));
            progress.Poll();
            if (s == 0) break;
        }
        progress.RootTried(k, eigenvalues(k));
        if (s == 0 || minEigenvalue * minEigenvalue > s) {
            stop = true;
        } else {
            Deflate(residual, a, n);
        }
    } while (!stop && k < factorsWanted);
    if (stop) summary.factorCount = k - 1;

    summary.total = 0;
    for (int i = 1; i <= summary.factorCount; ++i) {
        // A zero trace leaves nothing to be a percentage of: 0 rather than a division by zero.
        percentages(i) = summary.trace == 0 ? 0.0 : (eigenvalues(i) / summary.trace) * 100.0;
        summary.total += percentages(i);
    }
    return summary;
}

}  // namespace extraction
