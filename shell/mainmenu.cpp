#include "shell/mainmenu.h"

#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/fatalerror.h"
#include "core/version.h"
#include "correlation/correlation.h"
#include "extraction/extraction.h"
#include "printing/printing.h"
#include "resultfiles/analysislock.h"
#include "scores/scores.h"
#include "screen/toolkit.h"
#include "screenui/screenui.h"
#include "stageui/stageui.h"
#include "varimax/rotation.h"

namespace shell {

namespace {

constexpr int kTitleRedraws = 19;
constexpr int kTitlePauseMilliseconds = 500;

// The fully drawn main screen with nothing highlighted; restored at the top of every pass.
// Exactly one copy exists from the first drawing on; it is replaced, never shared.
std::unique_ptr<screen::ScreenImage> mainScreen;

struct MenuItem {
    char item;
    int row;
    std::string_view text;
};

// Items 1 to 3 fill the menu's 28 columns themselves; the others are cleared to the edge so
// that a highlight runs the full width.
constexpr MenuItem kMenuItems[] = {
    {'1', 1, "1. Set Analysis Parameters  "},
    {'2', 3, "2. Calculate Correlations   "},
    {'3', 5, "3. Extract Roots and Vectors"},
    {'4', 7, "4. Rotate Vectors"},
    {'5', 9, "5. Calculate Factor Scores"},
    {'6', 11, "6. Print Results"},
    {'9', 13, "9. Quit"},
};

bool SameSettings(const settings::AnalysisSettings& a, const settings::AnalysisSettings& b) {
    return a.fileName == b.fileName && a.dataPath == b.dataPath && a.method == b.method;
}

void KeepMainScreen() {
    mainScreen = std::make_unique<screen::ScreenImage>();
    screen::SaveScreen(*mainScreen);
}

void ShowStatus(const settings::AnalysisSettings& settings) {
    screen::OpenWindow(screen::FrameStyle::Single, screen::StatusRect, "");
    screen::GoToXY(8, 1);
    screen::ClearToEndOfLine();
    screen::Write("Active Data File: " + settings.fileName);
    screen::GoToXY(8, 2);
    screen::ClearToEndOfLine();
    screen::Write("Data Path: " + settings.dataPath);
    screen::GoToXY(8, 3);
    screen::ClearToEndOfLine();
    screen::Write(settings.method == 'I' ? "Method: Image Covariance"
                                         : "Method: Principal Components");
}

void DrawMenuItem(char item, screen::VideoMode mode) {
    for (const MenuItem& entry : kMenuItems) {
        if (entry.item != item) continue;
        screen::SetVideoMode(mode);
        screen::GoToXY(1, entry.row);
        screen::Write(entry.text);
        if (item >= '4') screen::ClearToEndOfLine();
        screen::SetVideoMode(screen::VideoMode::Normal);
    }
}

// The menu window lies inside the area that DrawMainScreen has just cleared.
void DrawMenu() {
    screen::OpenWindow(screen::FrameStyle::Double, screen::MenuRect, "< SELECT AN OPTION >");
    for (const MenuItem& entry : kMenuItems) DrawMenuItem(entry.item, screen::VideoMode::Normal);
}

void DrawMainScreen(const settings::AnalysisSettings& settings) {
    screen::OpenWindow(screen::FrameStyle::Double, screen::MainRect, "<<<< KORVANT >>>>");
    screen::ClearWindow();
    ShowStatus(settings);
    DrawMenu();
    KeepMainScreen();
}

char ChooseMenuItem() {
    screen::OpenWindow(screen::FrameStyle::None, screen::MenuRect, "");
    return screen::ChooseHighlighted("1234569", DrawMenuItem);
}

// The stage redraws the menu frame as a single line without its title while it runs.
void DeactivateMenu() {
    screen::OpenWindow(screen::FrameStyle::Single, screen::MenuRect, "");
}

// After the dialog the raw data file must exist and hold counts the analysis can use; the
// refusing boxes empty the stored file name.
void SetAnalysisParameters(settings::AnalysisSettings& settings) {
    DeactivateMenu();
    SetParameters(settings);
    const stageui::Refusal refusal = stageui::RawDataRefusal(settings);
    if (refusal != stageui::Refusal::None) {
        screenui::ScreenUi ui;
        const stageui::StageOutcome outcome = stageui::Refused(settings, refusal);
        stageui::SaveAndTell(ui, outcome);
        settings = outcome.settings;
    }
    screen::RestoreScreen(*mainScreen);
    mainScreen.reset();
    ShowStatus(settings);
    KeepMainScreen();
}

// The correlation and scoring stages may repair the settings (method P after a singular
// matrix, an empty file name for unusable raw data counts): any change is shown in a fresh
// main screen.
void ShowRepairedSettings(settings::AnalysisSettings& settings,
                          const settings::AnalysisSettings& repaired) {
    if (SameSettings(settings, repaired)) return;
    settings = repaired;
    mainScreen.reset();
    DrawMainScreen(settings);
}

using Stage = stageui::StageOutcome (*)(const settings::AnalysisSettings&,
                                        const settings::AnalysisFolder&, stageui::StageUi&);

// A stage runs only when the files it needs exist; it is told on the screen. A repair of the
// settings is stored before it is told.
void RunStage(settings::Prerequisite prerequisite, settings::AnalysisSettings& settings,
              Stage stage) {
    // A second writer in the folder (a `korvant run`, another menu) is waited for in silence:
    // the screen shows nothing of it, and a break still ends the wait.
    const resultfiles::AnalysisLock lock = resultfiles::AnalysisLock::ForWriting({});
    settings::FinishInterruptedCommit(settings);
    screenui::ScreenUi ui;
    if (settings::MissingFiles(prerequisite, settings.dataPath, settings.fileName,
                               settings.method)) {
        stageui::SaveAndTell(ui,
                             stageui::Refused(settings, stageui::Refusal::RequiredFilesMissing));
        return;
    }
    DeactivateMenu();
    const stageui::StageOutcome outcome = stage(settings, {}, ui);
    stageui::SaveAndTell(ui, outcome);
    ShowRepairedSettings(settings, outcome.settings);
}

}  // namespace

void TitleScreen() {
    screen::OpenWindow(screen::FrameStyle::Single, screen::MainRect, "");
    screen::OpenWindow(screen::FrameStyle::Single, screen::BannerRect, "");
    screen::GoToXY(2, 2);
    screen::SetVideoMode(screen::VideoMode::Normal);
    screen::Write(std::string(" ") + core::kVersionLine + " ");
    // Redrawing only the frame leaves the text inside: the frame flashes single, double, ...
    screen::FrameStyle bannerStyle = screen::FrameStyle::Single;
    int frameStep = 1;
    do {
        screen::OpenWindow(bannerStyle, screen::BannerRect, "");
        ++frameStep;
        bannerStyle = bannerStyle == screen::FrameStyle::Single ? screen::FrameStyle::Double
                                                                : screen::FrameStyle::Single;
        screen::Delay(kTitlePauseMilliseconds);
    } while (!screen::KeyStruck() && frameStep != kTitleRedraws + 1);
    // Any keystroke ends the title, also one that types nothing; a key that ended it is left
    // waiting: it is the main menu's first key.
}

void MainMenu() {
    settings::AnalysisSettings settings = settings::LoadSettingsOrDefaults();
    DrawMainScreen(settings);
    char choice = '0';
    do {
        screen::RestoreScreen(*mainScreen);
        choice = ChooseMenuItem();
        switch (choice) {
            case '1':
                SetAnalysisParameters(settings);
                break;
            case '2':
                RunStage(settings::Prerequisite::RawData, settings, correlation::CorrelationStage);
                break;
            case '3':
                RunStage(settings::Prerequisite::ExtractionStage, settings,
                         extraction::ExtractionStage);
                break;
            case '4':
                RunStage(settings::Prerequisite::RotationStage, settings, varimax::RotationStage);
                break;
            case '5':
                RunStage(settings::Prerequisite::ScoringStage, settings, scores::ScoringStage);
                break;
            case '6':
                DeactivateMenu();
                // The stored settings: without hsekeep.dat option 6 is the file-not-found error.
                printing::PrintStage(settings::LoadSettings(), {});
                break;
            default:
                break;
        }
    } while (choice != '9');
    screen::SetWindow(1, 1, screen::kScreenColumns, screen::kScreenRows);
    screen::ClearWindow();
}

void RunProgram() {
    screen::InitScreen();
    screen::RecordDisplayMode();
    screen::HideCursor();
    screen::SetVideoMode(screen::VideoMode::Normal);
    screen::SetWindow(1, 1, screen::kScreenColumns, screen::kScreenRows);
    screen::ClearWindow();
    TitleScreen();
    MainMenu();
    screen::ShowCursor();
    screen::RestoreDisplayMode();
}

// Whatever ends the run, the report is shown and the terminal given back. Should the report
// itself fail (the terminal gone), the terminal is still left and the report goes to standard
// error alone.
int RunWithErrorScreen(const std::function<void()>& program) {
    int status = 0;
    try {
        program();
    } catch (...) {
        status = core::ErrorNumberOfCurrentException();
    }
    try {
        RuntimeErrorHandler(status);
    } catch (...) {
        if (status == 0) status = core::ErrorNumberOfCurrentException();
        screen::CurrentBackend().LeaveDisplayMode();
        WriteReportToStandardError(status);
    }
    return status;
}

int RunProgramWithErrorScreen() {
    return RunWithErrorScreen([] {
        const bool onTerminal = isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
        screen::UseBackend(onTerminal ? screen::MakeTerminalBackend()
                                      : screen::MakeHeadlessBackend());
        RunProgram();
    });
}

}  // namespace shell
