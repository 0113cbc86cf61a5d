// Stage 3: the factor conditions, root extraction by power iteration with deflation (roots.h),
// and the unrotated solution files (.uev, .uel, .uet).
#pragma once

#include <string>

#include "resultfiles/resultfile.h"
#include "stageui/stageui.h"

namespace extraction {

// Reads the analysed matrix of `settings` in `folder` (.cov under method I, .cor otherwise),
// asks `ui` for the factor conditions, extracts the roots and writes the unrotated solution.
stageui::StageOutcome ExtractionStage(const settings::AnalysisSettings& settings,
                                      const settings::AnalysisFolder& folder, stageui::StageUi& ui);

// Entries 1..count become FACTOR1, FACTOR2, ...
void MakeFactorLabels(int count, core::LabelList& factorLabels);

// The unrotated solution as its three files hold it.
struct UnrotatedSolution {
    int variableCount = 0;
    int factorCount = 0;
    core::Matrix loadings;     // variableCount x factorCount
    core::Vector eigenvalues;  // 1..factorCount
    core::Vector percentages;  // of trace, 1..factorCount
    core::LabelList variableLabels;
    core::LabelList factorLabels;
};

// Writes .uev (the loadings), .uel (eigenvalues) and .uet (percentages of trace), in that
// order, named dataPath + fileName + "." + extension.
void WriteExtractionFiles(const std::string& dataPath, const std::string& fileName,
                          const UnrotatedSolution& solution);

}  // namespace extraction
