/*
 * Draws the progress of the analysis stages at fixed places in a framed window on WorkRect. Show
 * opens a stage's window on its window step, and the later steps and callbacks write into that
 * window by relative position, so the window step has to come first. Several messages share a row
 * and replace one another, which is why some calls clear the row and others rely on it being blank
 * already. Questions, refusals and the extraction summary go to dialogs that wait for the user.
 */
#include "screenui/screenui.h"

#include <charconv>
#include <string>
#include <string_view>

#include "core/numbers.h"
#include "screen/toolkit.h"
#include "screenui/conditions.h"

namespace screenui {

namespace {

using stageui::Step;

constexpr int kAngleColumn = 29;  // where "Angle of Rotation = " written at column 9 ends
constexpr int kAngleRow = 6;

void OpenStageWindow(Step step) {
    screen::OpenWindow(screen::FrameStyle::Double, screen::WorkRect, stageui::StepText(step));
}

// Clears from x to the right before writing, so a shorter text leaves nothing of a longer one,
// while whatever stands left of x stays. WorkRect spans columns 36 to 76 and rows 11 to 19, so x
// runs from 1 to 41 and y from 1 to 9.
void WriteAt(int x, int y, std::string_view text) {
    screen::GoToXY(x, y);
    screen::ClearToEndOfLine();
    screen::Write(text);
}

// Lines that were cleared before: written without clearing or ending the line.
void PlaceAt(int x, int y, std::string_view text) {
    screen::GoToXY(x, y);
    screen::Write(text);
}

}  // namespace

void ScreenUi::Show(Step step) {
    const std::string_view text = stageui::StepText(step);
    switch (step) {
        case Step::CorrelationWindow:
        case Step::ExtractionWindow:
        case Step::RotationWindow:
            OpenStageWindow(step);
            // OpenWindow draws only the frame and the title, so the text of an earlier stage would
            // still show inside without this.
            screen::ClearWindow();
            break;
        case Step::ScoringWindow:  // drawn over whatever the window held
            OpenStageWindow(step);
            break;
        case Step::StartingCalculations:
            PlaceAt(11, 3, text);
            screen::EndLine();
            break;
        case Step::ReadingSubjects:
        case Step::ComputingMeans:
            // Clearing from column 11 also removes the subject number that ReadingSubject left at
            // column 28 of this row.
            WriteAt(11, 5, text);
            break;
        case Step::CalculationsComplete:
            WriteAt(11, 5, text);
            screen::EndLine();
            break;
        case Step::WritingCorrelations:
            WriteAt(11, 7, text);
            break;
        case Step::InvertingMatrix:
            // The messages of the pass make way.
            for (int row : {3, 5, 7}) {
                screen::GoToXY(10, row);
                screen::ClearToEndOfLine();
            }
            // The loop above has blanked rows 3, 5 and 7, so this message and the two image
            // messages that follow on rows 5 and 7 can be placed without clearing.
            PlaceAt(11, 3, text);
            break;
        case Step::ComputingImage:
            PlaceAt(11, 5, text);
            break;
        case Step::ImageComplete:
            PlaceAt(11, 7, text);
            break;
        case Step::UnrotatedScoresComplete:
            PlaceAt(9, 5, text);
            break;
    }
}

// Replaces only the number: clearing starts at column 28, so the message that Show put at column
// 11 keeps its first 17 columns. The longest 64-bit value takes 20 characters with its sign, so
// the buffer of 24 always has room. The poll lets a user break take effect between subjects.
void ScreenUi::ReadingSubject(std::int64_t subject) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, subject).ptr;
    WriteAt(28, 5, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    screen::Poll();
}

stageui::FactorConditions ScreenUi::AskFactorConditions(int variableCount) {
    return SetFactorConditions(variableCount);
}

void ScreenUi::ExtractionComplete(core::Real trace, core::Real extracted, int factorCount) {
    ShowExtractionSummary(trace, extracted, factorCount);
}

// The missing files leave their box for the menu to redraw over; the singular matrix comes at
// the end of the correlation stage, whose window is the box's; every other box gives back the
// screen it covered.
void ScreenUi::Tell(stageui::Refusal refusal) {
    // With nothing to refuse, no box opens and no Enter is awaited.
    if (refusal == stageui::Refusal::None) return;
    const stageui::RefusalLines lines = stageui::RefusalText(refusal);
    const screen::DialogBackdrop backdrop =
        refusal == stageui::Refusal::RequiredFilesMissing ? screen::DialogBackdrop::Left
        : refusal == stageui::Refusal::SingularMatrix     ? screen::DialogBackdrop::Cleared
                                                          : screen::DialogBackdrop::Restored;
    screen::ErrorDialog(lines.first, lines.second, backdrop);
}

void ScreenUi::Poll() {
    screen::Poll();
}

void ScreenUi::RootStarted(int root) {
    WriteAt(13, 4, "Working on Root " + std::to_string(root));
}

void ScreenUi::RootTried(int root, core::Real eigenvalue) {
    WriteAt(11, 6, "Eigenvalue " + std::to_string(root) + " = " + core::FormatFixed(eigenvalue, 4));
}

// Written without clearing, so it relies on the blank window left by the RotationWindow step.
void ScreenUi::RotationStarted() {
    PlaceAt(13, 4, "Starting Rotation");
    screen::EndLine();
}

void ScreenUi::RowsNormalised() {
    PlaceAt(9, kAngleRow, "Angle of Rotation = ");
}

// Needs the label from RowsNormalised on the row. The label's 20 characters start at column 9, so
// the number begins at 9 + 20 = 29 and each new angle overwrites only the last one.
void ScreenUi::PairRotated(core::Real angle) {
    WriteAt(kAngleColumn, kAngleRow, core::FormatFixed(angle, 3));
}

void ScreenUi::RotationComplete() {
    // The closing message starts at column 13, so without clearing from column 9 the first four
    // letters of the angle label would remain in front of it.
    screen::GoToXY(9, kAngleRow);
    screen::ClearToEndOfLine();
    PlaceAt(13, kAngleRow, "Rotation Complete");
}

void ShowExtractionSummary(core::Real trace, core::Real extracted, int factorCount) {
    screen::OpenWindow(screen::FrameStyle::Double, screen::WorkRect, "< EXTRACTION COMPLETE >");
    screen::ClearWindow();
    screen::GoToXY(15, 2);
    screen::Write("Trace = " + core::FormatFixed(trace, 3, 2));
    screen::EndLine();
    screen::GoToXY(9, 4);
    // The value is printed as given, so the caller must pass a percentage of the trace and not a
    // sum.
    screen::Write(core::FormatFixed(extracted, 2) + "% of the total trace");
    screen::EndLine();
    screen::GoToXY(9, 6);
    screen::Write("was extracted by " + std::to_string(factorCount) +
                  (factorCount > 1 ? " roots." : " root."));
    screen::GoToXY(15, 9);
    screen::Write("Press Return");
    // Enter is the only key accepted. The summary then stays on the screen, since nothing here
    // saves or restores what it covered.
    screen::ReadKeyFrom("\r");
}

}  // namespace screenui
