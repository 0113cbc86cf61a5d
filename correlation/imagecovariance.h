// The image covariance method as stage 2 runs it: the inverse of the correlation matrix, its
// columns solved one by one through the scratch file "temp.xxx", then the image covariance
// matrix G (.cov) and the image regression weights W (.mod).
#pragma once

#include "correlation/imagematrices.h"
#include "resultfiles/resultfile.h"
#include "settings/settings.h"
#include "stageui/stageui.h"

namespace correlation {

// correlations holds R (1..n) on entry and G on exit; labels has n entries. Under a singular R
// the method P is stored and `ui` told, nothing is written and R is left as it was.
void ImageCovariance(const settings::AnalysisSettings& settings, stageui::StageUi& ui,
                     resultfiles::Matrix& correlations, int n,
                     const resultfiles::LabelList& labels);

// True when a now holds its inverse (11 significant digits, read back from "temp.xxx");
// false for a singular matrix, a then holding unusable intermediate values.
bool InvertMatrix(resultfiles::Matrix& a, int n);

// Writes .mod (W) and .cov (G).
void WriteImageResults(const settings::AnalysisSettings& settings, int n,
                       const resultfiles::Matrix& weights, const resultfiles::Matrix& covariance,
                       const resultfiles::LabelList& labels);

}  // namespace correlation
