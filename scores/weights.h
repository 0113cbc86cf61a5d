// The arithmetic of stage 5: the scoring weights of both solutions and the score sums of one
// subject. No file is read or written here; the stage streams the .mod rows and the raw data in.
#pragma once

#include <vector>

#include "core/matrix.h"

namespace scores {

// weights[j,k] = A[j,k] / λk for variables 1..variableCount and factors 1..factorCount.
void PrincipalWeights(int variableCount, int factorCount, const core::Matrix& pattern,
                      const core::Vector& eigenvalues, core::Matrix& weights);

// Row r of Mod · A: weights[r,f] = Σ_{k=1..n} A[k,f] · modRow[k], the sum from k = 1 upward.
void ImageWeightRow(int variableCount, int factorCount, int r, const core::Vector& modRow,
                    const core::Matrix& pattern, core::Matrix& weights);

// weights[j,k] := weights[j,k] / λk.
void DivideByEigenvalues(int variableCount, int factorCount, const core::Vector& eigenvalues,
                         core::Matrix& weights);

// product[r,s] = Σ_{k=1..inner} left[r,k] · right[s,k], r, s = 1..rows: left times the
// transpose of right, each sum from k = 1 upward.
void TimesTranspose(int rows, int inner, const core::Matrix& left, const core::Matrix& right,
                    core::Matrix& product);

// product[r,f] = Σ_{k=1..inner} left[r,k] · right[k,f], r = 1..rows, f = 1..columns.
void Times(int rows, int inner, int columns, const core::Matrix& left, const core::Matrix& right,
           core::Matrix& product);

// The weights, means and standard deviations in plain storage, for scoring subject after
// subject:
//   z[i] = (x[i] − mean[i]) / sigma[i]            (z[i] = 0 where sigma[i] = 0)
//   score[k] = Σ_{i=1..n} weights[i,k] · z[i]     accumulated as score := w·z + score, i upward.
class SubjectScorer {
  public:
    SubjectScorer(int variableCount, int factorCount, const core::Matrix& weights,
                  const core::Vector& means, const core::Vector& sigmas);
    // values[0..variableCount-1] in, scores[0..factorCount-1] out.
    void Score(const core::Real* values, core::Real* scores) const;

  private:
    int variableCount_;
    int factorCount_;
    int rowLength_;                       // factorCount rounded up to whole groups
    std::vector<core::Real> weightRows_;  // row i at i * rowLength_
    std::vector<core::Real> means_;
    std::vector<core::Real> sigmas_;
    std::vector<int> noSpread_;  // the variables whose sigma is 0, 0-based
};

}  // namespace scores
