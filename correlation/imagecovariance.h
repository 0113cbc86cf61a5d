// The image covariance method as stage 2 runs it: the inverse of the correlation matrix, its
// columns solved one by one through the scratch file "temp.xxx", then the image covariance
// matrix G (.cov) and the image regression weights W (.mod).
#pragma once

#include <string>

#include "correlation/imagematrices.h"
#include "resultfiles/resultfile.h"
#include "settings/settings.h"
#include "stageui/stageui.h"

namespace correlation {

// The scratch file of the inversion, kept in the working directory (of `folder`).
std::string InversionScratchFile(const settings::AnalysisFolder& folder);

// correlations holds R (1..n) on entry and G on exit; labels has n entries; settings are
// located in `folder` already. False for a singular R: nothing is written and R is left as it
// was.
bool ImageCovariance(const settings::AnalysisSettings& settings,
                     const settings::AnalysisFolder& folder, stageui::StageUi& ui,
                     core::Matrix& correlations, int n, const core::LabelList& labels);

// True when a now holds its inverse (11 significant digits, read back from the scratch file);
// false for a singular matrix, a then holding unusable intermediate values.
bool InvertMatrix(core::Matrix& a, int n, const std::string& scratchFile);

// Writes .mod (W) and .cov (G).
void WriteImageResults(const settings::AnalysisSettings& settings, int n,
                       const core::Matrix& weights, const core::Matrix& covariance,
                       const core::LabelList& labels);

}  // namespace correlation
