// A stage run as the menu runs it, on the settings of hsekeep.dat in the working directory:
// the settings loaded, the stage run on them, a repair of them saved, then told.
#pragma once

#include "settings/settings.h"
#include "stageui/stageui.h"

namespace testsupport {

template <class Stage>
stageui::StageOutcome RunStageAsTheMenuDoes(Stage stage, stageui::StageUi& ui) {
    const stageui::StageOutcome outcome = stage(settings::LoadSettings(), {}, ui);
    stageui::SaveAndTell(ui, outcome);
    return outcome;
}

}  // namespace testsupport
