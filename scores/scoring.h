// The file work of stage 5 around the arithmetic of weights.h: the image scoring weights from
// the .mod rows, the rotation of the weights through the scratch files "temp.w" and "temp.r",
// and the two writers (.uwt/.rwt and .usc/.rsc). Every file is named from the data path and the
// data file name.
#pragma once

#include <string>
#include <string_view>

#include "core/progress.h"
#include "resultfiles/resultfile.h"

namespace scores {

enum class Solution { Unrotated, Rotated };

// "usc"/"rsc" and "uwt"/"rwt".
std::string_view ScoreExtension(Solution solution);
std::string_view WeightExtension(Solution solution);

// What both writers of one solution take: the weights and everything the scores need.
struct ScoringInputs {
    const std::string& dataPath;
    const std::string& fileName;
    int variableCount;
    int factorCount;
    const core::Matrix& weights;  // variableCount x factorCount
    const core::Vector& means;    // 1..variableCount, from .mns
    const core::Vector& sigmas;   // 1..variableCount, from .sig
    const core::LabelList& variableLabels;
    const core::LabelList& factorLabels;
};

// weights := Mod · A · Λ⁻¹ for factors 1..factorCount, with Mod streamed row by row from the
// .mod file (variableCount labels and variableCount values per row, whatever its own counts).
void ImageWeights(const std::string& dataPath, const std::string& fileName, int variableCount,
                  int factorCount, const core::Matrix& pattern, const core::Vector& eigenvalues,
                  core::Matrix& weights);

// On entry weights holds U · Λ⁻¹ and pattern holds A; on return weights holds the rotated
// weights (U · Λ⁻¹ · Aᵀ) · R and pattern holds the varimax pattern R read from .rev. The
// scratch files are gone afterwards, whatever ends the routine.
void RotateWeights(const std::string& dataPath, const std::string& fileName, int variableCount,
                   int factorCount, core::Matrix& weights, core::Matrix& pattern);

// Writes .uwt or .rwt: variableCount x factorCount, into its member of `group`, which the stage
// commits with the score file of the same solution.
void WriteWeightFile(resultfiles::ResultGroup& group, const ScoringInputs& inputs,
                     Solution solution);

// Reads the raw data once and writes .usc or .rsc, one row per subject in file order, into its
// member of `group`; `progress` is polled once per subject.
void WriteScoreFile(resultfiles::ResultGroup& group, const ScoringInputs& inputs, Solution solution,
                    core::Progress& progress);

}  // namespace scores
