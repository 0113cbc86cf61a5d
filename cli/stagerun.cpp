/*
 * Runs a range of analysis stages in order, each with its own progress display, and turns the way
 * a stage ended into an exit status. For each stage the settings are located, an interrupted
 * commit is finished, the needed files are checked and the stage function is called. The settings
 * a stage returns feed the next one, and the first refusal with a nonzero status ends the run.
 */
#include "cli/stagerun.h"

#include <sysexits.h>

#include <iostream>

#include "core/fatalerror.h"
#include "correlation/correlation.h"
#include "extraction/extraction.h"
#include "resultfiles/resultfile.h"
#include "scores/scores.h"
#include "screen/backends.h"
#include "settings/settings.h"
#include "varimax/rotation.h"

namespace cli {

namespace {

// Pairs a stage function with the files it needs, so that RunStages can refuse before calling it.
struct StageEntry {
    settings::Prerequisite prerequisite;
    stageui::StageOutcome (*run)(const settings::AnalysisSettings&, const settings::AnalysisFolder&,
                                 stageui::StageUi&);
};

StageEntry Stage(int stage) {
    switch (stage) {
        case 2:
            return {settings::Prerequisite::RawData, correlation::CorrelationStage};
        case 3:
            return {settings::Prerequisite::ExtractionStage, extraction::ExtractionStage};
        case 4:
            return {settings::Prerequisite::RotationStage, varimax::RotationStage};
        default:
            return {settings::Prerequisite::ScoringStage, scores::ScoringStage};
    }
}

// The subject count for the bar of the stages that read the raw data. The stage reads the
// header again and raises any error it holds itself, so a header that cannot be read here only
// leaves the total unknown.
std::int64_t SubjectCount(int stage, const settings::AnalysisSettings& settings) {
    if (stage != 2 && stage != 5) return 0;
    try {
        resultfiles::RawDataFile raw =
            resultfiles::OpenRawData(settings.dataPath, settings.fileName);
        // Closed at once, since only the count is wanted and the stage opens the file itself.
        raw.file.Close();
        return raw.subjectCount > 0 ? raw.subjectCount : 0;
    } catch (const core::FatalError&) {
        return 0;
    }
}

}  // namespace

// A singular matrix counts as success, so the stage gets its final line and the run goes on. The
// return after the switch covers a value outside the enumeration.
int RefusalStatus(stageui::Refusal refusal) {
    switch (refusal) {
        case stageui::Refusal::None:
        case stageui::Refusal::SingularMatrix:
            return EX_OK;
        case stageui::Refusal::RequiredFilesMissing:
        case stageui::Refusal::RawDataNotFound:
            return EX_NOINPUT;
        case stageui::Refusal::TooManyVariables:
        case stageui::Refusal::NoSubjects:
        case stageui::Refusal::NoVariables:
            return EX_DATAERR;
    }
    return EX_SOFTWARE;
}

int RunStages(StageTarget& target, StageRange range, stageui::FactorConditions conditions,
              const StageDisplay& display, const std::function<void(int stage)>& stageDone) {
    for (int stage = range.first; stage <= range.last; ++stage) {
        // Located anew for each stage, because the previous one may have changed the settings.
        const settings::AnalysisSettings located = target.folder.Locate(target.settings);
        // Has to come before the subject count and the file check, which look at the files on
        // disk.
        settings::FinishInterruptedCommit(located);
        const StageEntry entry = Stage(stage);
        StageProgress ui(std::cerr, display, conditions, stage, SubjectCount(stage, located));
        const stageui::StageOutcome outcome =
            settings::MissingFiles(entry.prerequisite, located.dataPath, located.fileName,
                                   located.method)
                ? stageui::Refused(target.settings, stageui::Refusal::RequiredFilesMissing)
                : entry.run(target.settings, target.folder, ui);
        // Without saveRepairs a refusal is still told, but the settings are not saved here.
        if (target.saveRepairs) {
            stageui::SaveAndTell(ui, outcome);
        } else if (outcome.refusal != stageui::Refusal::None) {
            ui.Tell(outcome.refusal);
        }
        // Assigned before the status is tested, so the caller sees the changed settings after a
        // refusal too.
        target.settings = outcome.settings;
        const int status = RefusalStatus(outcome.refusal);
        // Returning here skips both the final line and stageDone; the display's destructor clears
        // any bar.
        if (status != EX_OK) return status;
        ui.Finish();
        if (stageDone) stageDone(stage);
    }
    return EX_OK;
}

void InstallBreakSignals() {
    screen::InstallBreakSignals();
}

}  // namespace cli
