#include "scores/weights.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/vectorclones.h"

namespace scores {

using core::Matrix;
using core::Real;
using core::Vector;

void PrincipalWeights(int variableCount, int factorCount, const Matrix& pattern,
                      const Vector& eigenvalues, Matrix& weights) {
    for (int k = 1; k <= factorCount; ++k) {
        for (int j = 1; j <= variableCount; ++j) weights(j, k) = pattern(j, k) / eigenvalues(k);
    }
}

void ImageWeightRow(int variableCount, int factorCount, int r, const Vector& modRow,
                    const Matrix& pattern, Matrix& weights) {
    for (int f = 1; f <= factorCount; ++f) {
        Real sum = 0;
        for (int k = 1; k <= variableCount; ++k) sum = sum + pattern(k, f) * modRow(k);
        weights(r, f) = sum;
    }
}

void DivideByEigenvalues(int variableCount, int factorCount, const Vector& eigenvalues,
                         Matrix& weights) {
    for (int k = 1; k <= factorCount; ++k) {
        for (int j = 1; j <= variableCount; ++j) weights(j, k) = weights(j, k) / eigenvalues(k);
    }
}

void TimesTranspose(int rows, int inner, const Matrix& left, const Matrix& right, Matrix& product) {
    for (int r = 1; r <= rows; ++r) {
        for (int s = 1; s <= rows; ++s) {
            Real sum = 0;
            for (int k = 1; k <= inner; ++k) sum = sum + left(r, k) * right(s, k);
            product(r, s) = sum;
        }
    }
}

void Times(int rows, int inner, int columns, const Matrix& left, const Matrix& right,
           Matrix& product) {
    for (int r = 1; r <= rows; ++r) {
        for (int f = 1; f <= columns; ++f) {
            Real sum = 0;
            for (int k = 1; k <= inner; ++k) sum = sum + left(r, k) * right(k, f);
            product(r, f) = sum;
        }
    }
}

namespace {

// Factors are scored kFactorGroup at a time, their sums held in registers across the variables:
// one lane per factor, each lane the same multiply and add as a scalar would make. A group is
// two vectors of lanes, so that two chains of additions run side by side.
constexpr int kFactorLanes = 4;
constexpr int kFactorGroup = 2 * kFactorLanes;
using FactorLanes = Real __attribute__((vector_size(kFactorLanes * sizeof(Real))));

// weights[0..kFactorLanes-1] times the value, added lane by lane to the sums.
void AddLanes(FactorLanes& sums, const Real* weights, Real value) {
    FactorLanes lanes;
    std::memcpy(&lanes, weights, sizeof lanes);
    sums = lanes * value + sums;
}

int GroupedFactorCount(int factorCount) {
    return (factorCount + kFactorGroup - 1) / kFactorGroup * kFactorGroup;
}

}  // namespace

// The weights row by row, the means and the standard deviations in plain storage, checked
// once here rather than at every one of the subjectCount x variableCount x factorCount
// products. A row of weights is padded with zeros to whole groups of factors.
SubjectScorer::SubjectScorer(int variableCount, int factorCount, const Matrix& weights,
                             const Vector& means, const Vector& sigmas)
    : variableCount_(variableCount),
      factorCount_(factorCount),
      rowLength_(GroupedFactorCount(factorCount)),
      weightRows_(static_cast<std::size_t>(core::MaxVariables * GroupedFactorCount(factorCount))),
      means_(static_cast<std::size_t>(core::MaxVariables)),
      sigmas_(static_cast<std::size_t>(core::MaxVariables)) {
    for (int i = 1; i <= variableCount; ++i) {
        for (int k = 1; k <= factorCount; ++k) {
            weightRows_[static_cast<std::size_t>((i - 1) * rowLength_ + (k - 1))] = weights(i, k);
        }
        means_[static_cast<std::size_t>(i - 1)] = means(i);
        sigmas_[static_cast<std::size_t>(i - 1)] = sigmas(i);
        if (sigmas(i) == 0) noSpread_.push_back(i - 1);
    }
}

namespace {

// SubjectScorer::Score on the scorer's tables (its members, as described there).
// The AVX2 clone only makes the vectors wider: the same IEEE operations in the same order.
VECTOR_CLONES void ScoreWithTables(int variableCount, int factorCount, int rowLength,
                                   const Real* weightRows, const Real* mean, const Real* sigma,
                                   const std::vector<int>& noSpread, const Real* values,
                                   Real* scores) {
    // The standardised values first, in a local array that nothing else can alias, so that
    // both loops run without stores through the caller's pointers.
    Real standardised[core::MaxVariables];
    for (int i = 0; i < variableCount; ++i) standardised[i] = (values[i] - mean[i]) / sigma[i];
    // A variable with no spread carries no information about the subject: it counts as
    // standardised value 0 rather than a division by zero. The division above is made for it
    // anyway, so that the loop runs in vectors; its infinity or NaN (nothing traps) is replaced.
    for (const int i : noSpread) standardised[i] = 0;
    for (int first = 0; first < factorCount; first += kFactorGroup) {
        // A group's sums advance together; each still adds its terms in increasing i. The
        // padding's sums are dropped.
        FactorLanes low = {};
        FactorLanes high = {};
        const Real* weightRow = weightRows + first;
        for (int i = 0; i < variableCount; ++i, weightRow += rowLength) {
            AddLanes(low, weightRow, standardised[i]);
            AddLanes(high, weightRow + kFactorLanes, standardised[i]);
        }
        for (int k = 0; k < kFactorGroup && first + k < factorCount; ++k) {
            scores[first + k] = k < kFactorLanes ? low[k] : high[k - kFactorLanes];
        }
    }
}

}  // namespace

void SubjectScorer::Score(const Real* values, Real* scores) const {
    ScoreWithTables(variableCount_, factorCount_, rowLength_, weightRows_.data(), means_.data(),
                    sigmas_.data(), noSpread_, values, scores);
}

}  // namespace scores
