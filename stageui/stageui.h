// The one seam between a stage driver and its user: the progress lines of the stage windows,
// the factor conditions, and the problems the user can fix. The screen implementation draws the
// stage windows and dialogs; the console one writes plain lines (console.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/matrix.h"
#include "core/progress.h"
#include "settings/settings.h"

namespace stageui {

// The fixed steps of the stages, in the order a stage shows them.
enum class Step {
    CorrelationWindow,  // stage 2 opens its window
    StartingCalculations,
    ReadingSubjects,  // then ReadingSubject counts them
    ComputingMeans,
    CalculationsComplete,
    WritingCorrelations,
    InvertingMatrix,  // method I: the lines above make way
    ComputingImage,
    ImageComplete,
    ExtractionWindow,  // stage 3, after the factor conditions
    RotationWindow,    // stage 4
    ScoringWindow,     // stage 5
    UnrotatedScoresComplete,
};
// The message of a step, or the title of the window it opens.
std::string_view StepText(Step step);

// The answers of the factor conditions dialog: factorCount in 1..variableCount (for at least
// one variable) and minEigenvalue above 0.
struct FactorConditions {
    int factorCount = 0;
    core::Real minEigenvalue = 1.0;
};

// Whole-text conversions of the answers to the two prompts of the factor conditions (on the
// screen or on the command line): nothing when the text is not a number (or not a finite one).
std::optional<int> FactorCountFromText(std::string_view text);
std::optional<core::Real> EigenvalueFromText(std::string_view text);

// A problem the user can fix. The stage ends after it, except after SingularMatrix, where the
// correlation files stay and the analysis falls back to principal components.
enum class Refusal {
    None,
    RequiredFilesMissing,  // no repair
    RawDataNotFound,       // the file name is emptied
    TooManyVariables,      // the file name is emptied
    NoSubjects,            // the file name is emptied
    NoVariables,           // the file name is emptied
    SingularMatrix,        // method P is stored
};
// The two lines of the message ("THE CORRELATION MATRIX IS SINGULAR", ...).
struct RefusalLines {
    std::string_view first;
    std::string_view second;
};
RefusalLines RefusalText(Refusal refusal);

class StageUi : public core::Progress {
  public:
    virtual void Show(Step step) = 0;
    // Subject `subject` (from 1) is about to be read; a user break may end the run here.
    virtual void ReadingSubject(std::int64_t subject) = 0;
    virtual FactorConditions AskFactorConditions(int variableCount) = 0;
    // The extraction's summary: the trace, the percentage of it extracted, the roots accepted.
    virtual void ExtractionComplete(core::Real trace, core::Real extracted, int factorCount) = 0;
    // Tells the user; the stored settings are repaired already (Refuse does both).
    virtual void Tell(Refusal refusal) = 0;
};

// Refusal::None for RawDataCounts::Ok.
Refusal RefusalFor(settings::RawDataCounts counts);

// What option 1 refuses once its settings are stored: a raw data file that is missing or whose
// counts the analysis cannot use; Refusal::None when it can go on.
Refusal RawDataRefusal(const settings::AnalysisSettings& settings,
                       const settings::AnalysisFolder& folder = {});

// How a stage ended: the problem it met (Refusal::None when it ran to its end) and the settings
// as that problem repairs them. A stage tells nothing of it itself: its caller stores the
// repaired settings where it keeps them, then tells the user (Tell), so that a program ended
// while the message waits has already stored the repair.
struct StageOutcome {
    Refusal refusal = Refusal::None;
    settings::AnalysisSettings settings;  // as the stage was given them, repaired
};

// The outcome of a refusal of a stage run with `settings`: the file name emptied, or the method
// set to P, as the refusal says.
StageOutcome Refused(const settings::AnalysisSettings& settings, Refusal refusal);
// The outcome of a stage that ran to its end on `settings`.
inline StageOutcome Completed(const settings::AnalysisSettings& settings) {
    return {Refusal::None, settings};
}

// For the faces whose settings live in "hsekeep.dat": saves a repair, then tells the user.
// Nothing for Refusal::None.
void SaveAndTell(StageUi& ui, const StageOutcome& outcome);

}  // namespace stageui
