// Stage 2: means, standard deviations (divisor N) and correlations in one pass over the raw
// data; under the image method also the inverse, the image covariance and regression weights.
// The driver reads and writes the files; the arithmetic is in moments.h and imagematrices.h.
#pragma once

#include "resultfiles/resultfile.h"
#include "settings/settings.h"
#include "stageui/stageui.h"

namespace correlation {

// The stage on `settings` in `folder`: tells `ui` each step and leaves .cor, .mns and .sig
// (and under method I .mod and .cov) beside the raw data file.
stageui::StageOutcome CorrelationStage(const settings::AnalysisSettings& settings,
                                       const settings::AnalysisFolder& folder,
                                       stageui::StageUi& ui);

// One pass over the raw data file. Returns n; labels gets the n variable labels, means and
// sigmas entries 1..n, and correlations the correlation matrix in rows and columns 1..n.
int ComputeCorrelations(const settings::AnalysisSettings& settings, stageui::StageUi& ui,
                        core::Matrix& correlations, core::LabelList& labels, core::Vector& means,
                        core::Vector& sigmas);

// Writes .cor, .mns and .sig.
void WriteCorrelationResults(const settings::AnalysisSettings& settings, int n,
                             const core::Matrix& correlations, const core::Vector& means,
                             const core::Vector& sigmas, const core::LabelList& labels);

}  // namespace correlation
