// Varimax rotation with Kaiser normalisation: arithmetic alone; what it shows goes through the
// progress watcher it is handed.
#pragma once

#include "core/matrix.h"
#include "core/progress.h"

namespace varimax {

// Safety cap on whole cycles over all pairs; reaching it ends the rotation with the pattern as
// it stands. No pattern seen in practice needs more than a few dozen.
constexpr int kMaxCycles = 1000;

// In: pattern rows 1..variableCount, columns 1..factorCount, the unrotated loadings.
// Out: the rotated loadings; factorPercentages(j) the sum of squared loadings of factor j over
// variableCount, times 100; communalities(i) the sum of variable i's squared loadings times 100.
// Returns the number of cycles run. `progress` hears of each step and is polled after each pair.
int VarimaxRotate(int variableCount, int factorCount, core::Matrix& pattern,
                  core::Vector& factorPercentages, core::Vector& communalities,
                  core::Progress& progress);

}  // namespace varimax
