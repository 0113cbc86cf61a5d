// The parts of stage 5 below the stage driver: the image scoring weights, the rotation of the
// weights through the scratch files "temp.w" and "temp.r", and the two writers (.uwt/.rwt and
// .usc/.rsc). Every file is named from the data path and the data file name.
#pragma once

#include <string>

#include "resultfiles/resultfile.h"

namespace scores {

// weights := Mod · A · Λ⁻¹ for factors 1..factorCount, with Mod streamed row by row from the
// .mod file (variableCount labels and variableCount values per row, whatever its own counts).
void ImageWeights(const std::string& fileName, const std::string& dataPath,
                  resultfiles::Matrix& weights, const resultfiles::Matrix& pattern,
                  const resultfiles::Vector& eigenvalues, int factorCount, int variableCount);

// On entry weights holds U · Λ⁻¹ and pattern holds A; on return weights holds the rotated
// weights (U · Λ⁻¹ · Aᵀ) · R and pattern holds the varimax pattern R read from .rev. The
// scratch files are gone afterwards, whatever ends the routine.
void RotateWeights(const std::string& fileName, const std::string& dataPath,
                   resultfiles::Matrix& weights, resultfiles::Matrix& pattern, int variableCount,
                   int factorCount);

// Writes .uwt (kind 'u') or .rwt (kind 'r'): variableCount x factorCount, into its member of
// `group`, which the stage commits with the score file of the same kind.
void WriteWeightFile(resultfiles::ResultGroup& group, const std::string& fileName,
                     const std::string& dataPath, const resultfiles::Matrix& weights,
                     int variableCount, int factorCount, char kind,
                     const resultfiles::LabelList& variableLabels,
                     const resultfiles::LabelList& factorLabels);

// Reads the raw data once and writes .usc (kind 'u') or .rsc (kind 'r'), one row per subject
// in file order, into its member of `group`. z is the work vector of standardised values.
void WriteScoreFile(resultfiles::ResultGroup& group, const std::string& fileName,
                    const std::string& dataPath, char kind, int factorCount, int variableCount,
                    const resultfiles::Matrix& weights, const resultfiles::Vector& means,
                    const resultfiles::Vector& sigmas, resultfiles::Vector& z,
                    const resultfiles::LabelList& factorLabels);

}  // namespace scores
