// Stage 5: scoring weights and factor scores for the unrotated and the rotated solution
// (.usc, .uwt, .rsc, .rwt).
#pragma once

#include "stageui/stageui.h"

namespace scores {

// Scores every subject of the raw data of `settings` in `folder` on the unrotated and the
// rotated solution and writes the scores and the weights.
stageui::StageOutcome ScoringStage(const settings::AnalysisSettings& settings,
                                   const settings::AnalysisFolder& folder, stageui::StageUi& ui);

}  // namespace scores
