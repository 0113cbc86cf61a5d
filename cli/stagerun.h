// The stages 2 to 5 without the screen, as the menu runs them, for `korvant run` and
// `korvant verify`.
#pragma once

#include <functional>

#include "cli/stageprogress.h"
#include "settings/settings.h"
#include "stageui/stageui.h"

namespace cli {

struct StageRange {
    int first = 2;
    int last = 5;
};

// What the stages run on: the settings (repaired as the stages refuse) and the folder. With
// saveRepairs the settings live in hsekeep.dat of the working directory, and a repair is saved
// there before it is told, as the menu saves it; a scratch analysis keeps its repairs to itself.
struct StageTarget {
    settings::AnalysisSettings settings;
    settings::AnalysisFolder folder;
    bool saveRepairs = true;
};

// Runs the stages of `range` on `target`: each stage's prerequisite files are checked first, as
// the menu checks them, and each stage runs on the settings as the one before left them, since
// a refusal may have repaired them. Returns 0 when every stage ran (a singular matrix under the
// image method only says so: the later stages run under principal components), EX_NOINPUT
// after "REQUIRED FILES NOT FOUND" or "RAW DATA FILE NOT FOUND", EX_DATAERR after raw data
// counts the analysis cannot use. A run-time error is thrown as core::FatalError. `stageDone`,
// when given, is called after each stage that ran to its end.
int RunStages(StageTarget& target, StageRange range, stageui::FactorConditions conditions,
              const StageDisplay& display, const std::function<void(int stage)>& stageDone = {});

// The exit status of a refusal that ends a run; 0 for none and for a singular matrix.
int RefusalStatus(stageui::Refusal refusal);

// SIGINT, SIGTERM and SIGHUP become a user break (255) at the next poll or read, as in the
// menu; SIGPIPE and SIGXFSZ are ignored, so the writes they stand for fail with an error.
void InstallBreakSignals();

}  // namespace cli
