// Stage 5: scoring weights and factor scores for the unrotated and the rotated solution
// (.usc, .uwt, .rsc, .rwt).
#pragma once

#include "stageui/stageui.h"

namespace scores {

void ScoringStage(stageui::StageUi& ui);

}  // namespace scores
