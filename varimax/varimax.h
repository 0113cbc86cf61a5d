// Stage 4: varimax rotation with Kaiser normalisation and the rotated solution files
// (.rev, .rpt, .rcm).
#pragma once

#include <functional>
#include <string>

#include "resultfiles/resultfile.h"

namespace varimax {

// Rotates the .uev pattern in its own window and writes the rotated solution; returns without
// waiting for a key.
void RotationStage();

// What the rotation tells its watcher: it starts, the rows are normalised, a pair is rotated by
// `angle` radians, it is complete. The angle is unused for the other steps.
enum class RotationStep { Starting, Normalised, Angle, Complete };
using RotationProgress = std::function<void(RotationStep step, resultfiles::Real angle)>;

// Safety cap on whole cycles over all pairs; reaching it ends the rotation with the pattern as
// it stands. No pattern seen in practice needs more than a few dozen.
constexpr int kMaxCycles = 1000;

// In: pattern rows 1..variableCount, columns 1..factorCount, the unrotated loadings.
// Out: the rotated loadings; factorPercentages(j) the sum of squared loadings of factor j over
// variableCount, times 100; communalities(i) the sum of variable i's squared loadings times 100.
// Returns the number of cycles run. `progress` may be empty.
int VarimaxRotate(int variableCount, int factorCount, resultfiles::Matrix& pattern,
                  resultfiles::Vector& factorPercentages, resultfiles::Vector& communalities,
                  const RotationProgress& progress);

// The progress lines inside the open "< VARIMAX ROTATION >" window.
void ShowRotationProgress(RotationStep step, resultfiles::Real angle);

// Writes .rev, .rpt and .rcm, in that order, named dataPath + fileName + "." + extension.
void WriteRotationFiles(const std::string& fileName, const std::string& dataPath, int variableCount,
                        int factorCount, const resultfiles::Matrix& pattern,
                        const resultfiles::Vector& factorPercentages,
                        const resultfiles::Vector& communalities,
                        const resultfiles::LabelList& variableLabels,
                        const resultfiles::LabelList& factorLabels);

}  // namespace varimax
