// Stage 4: varimax rotation (varimax.h) of the .uev pattern and the rotated solution files
// (.rev, .rpt, .rcm).
#pragma once

#include <string>

#include "resultfiles/resultfile.h"
#include "stageui/stageui.h"

namespace varimax {

// Rotates the .uev pattern of `settings` in `folder`, telling `ui` each step, and writes the
// rotated solution; returns without waiting for a key.
stageui::StageOutcome RotationStage(const settings::AnalysisSettings& settings,
                                    const settings::AnalysisFolder& folder, stageui::StageUi& ui);

// The rotated solution as its three files hold it.
struct RotatedSolution {
    int variableCount = 0;
    int factorCount = 0;
    core::Matrix pattern;            // variableCount x factorCount
    core::Vector factorPercentages;  // 1..factorCount
    core::Vector communalities;      // 1..variableCount
    core::LabelList variableLabels;
    core::LabelList factorLabels;
};

// Writes .rev, .rpt and .rcm, in that order, named dataPath + fileName + "." + extension.
void WriteRotationFiles(const std::string& dataPath, const std::string& fileName,
                        const RotatedSolution& solution);

}  // namespace varimax
