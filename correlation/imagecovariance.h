// The image covariance method: the inverse of the correlation matrix (Crout's LU decomposition
// with implicit partial pivoting, columns solved one by one through the scratch file
// "temp.xxx"), the image covariance matrix G (.cov) and the image regression weights W (.mod).
#pragma once

#include <array>

#include "resultfiles/resultfile.h"
#include "settings/settings.h"

namespace correlation {

// Pivots (and rows) whose largest magnitude is below this count as zero.
constexpr resultfiles::Real kSingularityThreshold = 1.0e-10;

// Entry j (1-based) is the row that was exchanged with row j at step j of the decomposition.
// An index outside 1..100 is fatal error 201.
struct Permutation {
    int& operator()(int j);
    int operator()(int j) const;

  private:
    std::array<int, resultfiles::MaxVariables> rows{};
};

// workMatrix holds R (1..n) on entry and G on exit; labels has n entries. Under a singular R
// it shows the singular matrix dialog (which stores method P), writes nothing and leaves R.
void ImageCovariance(const settings::AnalysisSettings& settings, resultfiles::Matrix& workMatrix,
                     int n, const resultfiles::LabelList& labels);

// True when a now holds its inverse (11 significant digits, read back from "temp.xxx");
// false for a singular matrix, a then holding unusable intermediate values.
bool InvertMatrix(resultfiles::Matrix& a, int n);

// True on success: a holds the unit lower factor below its diagonal and the upper factor on
// and above it, both of the row-exchanged matrix.
bool DecomposeLU(resultfiles::Matrix& a, int n, Permutation& permutation);

// b (1..n) is replaced by the solution of the system whose LU factors a holds.
void SolveLU(const resultfiles::Matrix& a, int n, const Permutation& permutation,
             resultfiles::Vector& b);

}  // namespace correlation
