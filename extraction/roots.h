// Root extraction: power iteration with deflation on the analysed matrix, the percentages of
// trace, and the screens that show its progress and its summary.
#pragma once

#include <functional>

#include "resultfiles/resultfile.h"

namespace extraction {

// What the extraction tells its watcher: a root about to be tried (value unused) and the
// eigenvalue a root reached, shown before it is accepted or rejected.
enum class RootStep { Working, Tried };
using RootProgress = std::function<void(RootStep step, int k, resultfiles::Real eigenvalue)>;

struct RootSummary {
    resultfiles::Real trace = 0;  // of the analysed matrix, before any deflation
    resultfiles::Real total = 0;  // sum of the accepted roots' percentages
};

// In: residual holds the symmetric analysed matrix (rows, columns 1..variableCount),
// factorCount the number of roots wanted. Out: factorCount roots accepted; column k of loadings
// and eigenvalues(k) for each root tried (a rejected root stays beyond factorCount);
// percentages(1..factorCount) the percentage of trace of each accepted root; residual what is
// left after the last accepted root. Allocates nothing; `progress` may be empty.
RootSummary ExtractRoots(int variableCount, int& factorCount, resultfiles::Real minEigenvalue,
                         resultfiles::Matrix& residual, resultfiles::Matrix& loadings,
                         resultfiles::Vector& eigenvalues, resultfiles::Vector& percentages,
                         const RootProgress& progress);

// Sum over t = 1..n of q(j,t) * p(t,k), added in increasing t.
resultfiles::Real RowDotColumn(const resultfiles::Matrix& q, const resultfiles::Matrix& p, int j,
                               int k, int n);
// Sum over t = 1..n of p(t,k) * v(t), added in increasing t.
resultfiles::Real ColumnDotVector(const resultfiles::Matrix& p, const resultfiles::Vector& v, int k,
                                  int n);

// The progress lines inside the open "< EXTRACTING ROOTS >" window.
void ShowRootProgress(RootStep step, int k, resultfiles::Real eigenvalue);
// Opens "< EXTRACTION COMPLETE >" and waits for Enter.
void ShowExtractionSummary(const RootSummary& summary, int factorCount);

}  // namespace extraction
