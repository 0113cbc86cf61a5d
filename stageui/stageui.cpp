/*
 * Holds what the stage front ends share: the wording of steps and refusals, the parsing of typed
 * factor conditions, and the path from a problem to its repair. On that path a raw data check
 * yields a Refusal, Refused pairs it with a repaired copy of the settings, and SaveAndTell stores
 * that copy before the message goes out. Nothing here keeps state between calls.
 */
#include "stageui/stageui.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace stageui {

namespace {

// The text a conversion reads: an optional leading "+" is dropped (the conversion itself takes
// only "-"), and a sign left after it makes the text invalid.
bool StripPlus(std::string_view& text) {
    // "+5" leaves "5" and "-5" passes untouched, while "+-5", "++5", a lone "+" and empty text are
    // rejected. Without the sign check "+-5" would be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
    }
    return !text.empty();
}

// Goes with the refusals for which Refused clears the file name; the two switches must agree.
constexpr std::string_view kFileNameReset = "FILE NAME RESET TO NULL";

}  // namespace

std::string_view StepText(Step step) {
    switch (step) {
        case Step::CorrelationWindow:
            return "< CORRELATION ANALYSIS >";
        case Step::StartingCalculations:
            return "Starting Calculations";
        case Step::ReadingSubjects:
            return "Reading Subject #";
        case Step::ComputingMeans:
            return "Computing Means and Sigmas";
        case Step::CalculationsComplete:
        case Step::ImageComplete:
            return "Calculations Complete";
        case Step::WritingCorrelations:
            return "Writing Matrix To Disk";
        case Step::InvertingMatrix:
            return "Inverting R Matrix";
        case Step::ComputingImage:
            return "Computing G Matrix";
        case Step::ExtractionWindow:
            return "< EXTRACTING ROOTS >";
        case Step::RotationWindow:
            return "< VARIMAX ROTATION >";
        case Step::ScoringWindow:
            return "< SCORING IN PROGRESS >";
        case Step::UnrotatedScoresComplete:
            return "Unrotated Scores Complete";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::optional<int> FactorCountFromText(std::string_view digits) {
    if (!StripPlus(digits)) return std::nullopt;
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The end check rejects trailing characters, so "12x" gives nothing rather than 12; a number
    // too large for int fails through error. Zero and negative counts pass, so the range is left
    // to the caller.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<core::Real> EigenvalueFromText(std::string_view number) {
    if (!StripPlus(number)) return std::nullopt;
    core::Real value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars accepts "inf" and "nan" without an error, hence the separate finite test.
    if (error != std::errc{} || end != number.data() + number.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

RefusalLines RefusalText(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return {"", ""};
        case Refusal::RequiredFilesMissing:
            return {"REQUIRED FILES NOT FOUND", "YOU MUST RUN THE ANALYSES IN ORDER"};
        case Refusal::RawDataNotFound:
            return {"RAW DATA FILE NOT FOUND", kFileNameReset};
        case Refusal::TooManyVariables:
            return {"TOO MANY VARIABLES - MAX 100", kFileNameReset};
        case Refusal::NoSubjects:
            return {"NO SUBJECTS IN RAW DATA FILE", kFileNameReset};
        case Refusal::NoVariables:
            return {"NO VARIABLES IN RAW DATA FILE", kFileNameReset};
        case Refusal::SingularMatrix:
            return {"THE CORRELATION MATRIX IS SINGULAR", "ANALYSIS RESET TO PRINCIPAL COMPONENTS"};
    }
    return {"", ""};
}

Refusal RefusalFor(settings::RawDataCounts counts) {
    switch (counts) {
        case settings::RawDataCounts::Ok:
            return Refusal::None;
        case settings::RawDataCounts::TooManyVariables:
            return Refusal::TooManyVariables;
        case settings::RawDataCounts::NoSubjects:
            return Refusal::NoSubjects;
        case settings::RawDataCounts::NoVariables:
            return Refusal::NoVariables;
    }
    return Refusal::None;
}

Refusal RawDataRefusal(const settings::AnalysisSettings& settings,
                       const settings::AnalysisFolder& folder) {
    const settings::AnalysisSettings located = folder.Locate(settings);
    // Existence is tested first, so the counts are taken only from a file that was found.
    if (settings::MissingFiles(settings::Prerequisite::RawData, located.dataPath, located.fileName,
                               located.method))
        return Refusal::RawDataNotFound;
    return RefusalFor(settings::CheckRawDataCounts(located.dataPath, located.fileName));
}

StageOutcome Refused(const settings::AnalysisSettings& settings, Refusal refusal) {
    StageOutcome outcome{refusal, settings};
    switch (refusal) {
        case Refusal::None:
        case Refusal::RequiredFilesMissing:
            break;
        case Refusal::SingularMatrix:
            outcome.settings.method = 'P';
            break;
        case Refusal::RawDataNotFound:
        case Refusal::TooManyVariables:
        case Refusal::NoSubjects:
        case Refusal::NoVariables:
            outcome.settings.fileName.clear();
            break;
    }
    return outcome;
}

void SaveAndTell(StageUi& ui, const StageOutcome& outcome) {
    if (outcome.refusal == Refusal::None) return;
    // Refused changes nothing for missing prerequisite files, so there is no repair to store.
    if (outcome.refusal != Refusal::RequiredFilesMissing) settings::SaveSettings(outcome.settings);
    ui.Tell(outcome.refusal);
}

}  // namespace stageui
