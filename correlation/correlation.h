// Stage 2: means, standard deviations (divisor N) and correlations in one pass over the raw
// data; under the image method also the inverse, the image covariance and regression weights.
#pragma once

#include "resultfiles/resultfile.h"
#include "settings/settings.h"

namespace correlation {

// The stage as the main menu runs it: loads the settings itself, works in its own window and
// leaves .cor, .mns and .sig (and under method I .mod and .cov) beside the raw data file.
// On return the work matrix holds the correlation matrix (or, under method I, G).
void CorrelationStage(resultfiles::Matrix& workMatrix);

// One pass over the raw data file. Returns n; labels gets the n variable labels, means and
// sigmas entries 1..n, and workMatrix the correlation matrix in rows and columns 1..n.
int ComputeCorrelations(const settings::AnalysisSettings& settings, resultfiles::Matrix& workMatrix,
                        resultfiles::LabelList& labels, resultfiles::Vector& means,
                        resultfiles::Vector& sigmas);

// Writes .cor (the work matrix), .mns and .sig.
void WriteCorrelationResults(const settings::AnalysisSettings& settings, int n,
                             const resultfiles::Matrix& workMatrix,
                             const resultfiles::Vector& means, const resultfiles::Vector& sigmas,
                             const resultfiles::LabelList& labels);

}  // namespace correlation
