// Root extraction: power iteration with deflation on the analysed matrix and the percentages
// of trace. Arithmetic alone; what it shows goes through the progress watcher it is handed.
#pragma once

#include "core/matrix.h"
#include "core/progress.h"

namespace extraction {

// What is asked of an extraction: the order of the analysed matrix, the number of roots wanted
// and the smallest eigenvalue a root may have.
struct RootConditions {
    int variableCount = 0;
    int factorsWanted = 0;
    core::Real minEigenvalue = 1.0;
};

// Column k of loadings and eigenvalues(k) for each root tried (a rejected root stays beyond the
// accepted ones); percentages(1..factorCount) the percentage of trace of each accepted root.
struct ExtractedRoots {
    int factorCount = 0;   // roots accepted
    core::Real trace = 0;  // of the analysed matrix, before any deflation
    core::Real total = 0;  // sum of the accepted roots' percentages
    core::Matrix loadings;
    core::Vector eigenvalues;
    core::Vector percentages;
};

// In: residual holds the symmetric analysed matrix (rows, columns 1..variableCount); out: what
// is left of it after the last accepted root. It is deflated in place, so a run that ends by an
// error (a user break from the poll) leaves it part way. `progress` hears of every root started
// and tried and is polled every iteration.
ExtractedRoots ExtractRoots(const RootConditions& conditions, core::Matrix& residual,
                            core::Progress& progress);

// Sum over t = 1..n of q(j,t) * p(t,k), added in increasing t.
core::Real RowDotColumn(const core::Matrix& q, const core::Matrix& p, int j, int k, int n);
// Sum over t = 1..n of p(t,k) * v(t), added in increasing t.
core::Real ColumnDotVector(const core::Matrix& p, const core::Vector& v, int k, int n);

}  // namespace extraction
