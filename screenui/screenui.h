// The stages on the text screen: each step drawn at its place in the stage's window on
// WorkRect, the factor conditions dialog, the extraction summary and the error boxes.
#pragma once

#include "stageui/stageui.h"

namespace screenui {

class ScreenUi : public stageui::StageUi {
  public:
    void Show(stageui::Step step) override;
    void ReadingSubject(std::int64_t subject) override;
    stageui::FactorConditions AskFactorConditions(int variableCount) override;
    void ExtractionComplete(core::Real trace, core::Real extracted, int factorCount) override;
    void Tell(stageui::Refusal refusal) override;

    void Poll() override;
    void RootStarted(int root) override;
    void RootTried(int root, core::Real eigenvalue) override;
    void RotationStarted() override;
    void RowsNormalised() override;
    void PairRotated(core::Real angle) override;
    void RotationComplete() override;
};

// The "< EXTRACTION COMPLETE >" window; waits for Enter.
void ShowExtractionSummary(core::Real trace, core::Real extracted, int factorCount);

}  // namespace screenui
