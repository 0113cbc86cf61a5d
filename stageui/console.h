// The stages without a screen: every step is one plain line on a stream (standard error for
// the command line), and the factor conditions come from the caller.
#pragma once

#include <ostream>

#include "stageui/stageui.h"

namespace stageui {

class ConsoleUi : public StageUi {
  public:
    // conditions.factorCount 0 or below asks for as many factors as variables (the dialog's
    // default); a count above the number of variables is cut to it; a minimum eigenvalue that
    // is not above 0 is the dialog's default, 1.
    ConsoleUi(std::ostream& out, FactorConditions conditions);

    void Show(Step step) override;
    void ReadingSubject(std::int64_t subject) override;
    FactorConditions AskFactorConditions(int variableCount) override;
    void ExtractionComplete(core::Real trace, core::Real extracted, int factorCount) override;
    void Tell(Refusal refusal) override;

    void RootTried(int root, core::Real eigenvalue) override;
    void RotationStarted() override;
    void RotationComplete() override;

    // Subjects read by the last pass over the raw data.
    std::int64_t SubjectsRead() const { return subjectsRead_; }

  private:
    void Line(std::string_view text);

    std::ostream& out_;
    FactorConditions conditions_;
    std::int64_t subjectsRead_ = 0;
};

}  // namespace stageui
