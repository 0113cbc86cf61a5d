#include "screen/toolkit.h"

#include <memory>
#include <string>

namespace screen {

namespace {

constexpr std::string_view kErrorTitle = "<<**** ERROR ****>>";
constexpr std::string_view kHitReturn = "HIT RETURN";
constexpr std::string_view kFileNameReset = "FILE NAME RESET TO NULL";
constexpr int kBoxWidth = 41;  // WorkRect's columns; CenterLine centres for this width
constexpr int kFirstLineRow = 3;
constexpr int kSecondLineRow = 6;
constexpr int kPromptRow = 9;
const std::string kEnterOnly(1, static_cast<char>(kEnter));

enum class Screen { Saved, NotSaved };
enum class Repair { None, MethodToP, FileNameToEmpty };

void RepairSettings(Repair repair) {
    if (repair == Repair::None) return;
    settings::AnalysisSettings settings = settings::LoadSettings();
    if (repair == Repair::MethodToP)
        settings.Method = 'P';
    else
        settings.FileName.clear();
    settings::SaveSettings(settings);
}

// The error box: the settings are repaired before the user answers, so ending the program
// while the box is open still leaves the repaired file.
void ErrorBox(Screen screen, std::string_view firstLine, std::string_view secondLine,
              Repair repair) {
    std::unique_ptr<ScreenImage> saved;
    if (screen == Screen::Saved) {
        saved = std::make_unique<ScreenImage>();
        SaveScreen(*saved);
    }
    OpenWindow(1, WorkRect, kErrorTitle);
    ClearWindow();
    CenterLine(firstLine, kFirstLineRow, VideoMode::Normal);
    CenterLine(secondLine, kSecondLineRow, VideoMode::Normal);
    CenterLine(kHitReturn, kPromptRow, VideoMode::Normal);
    GoToXY(1, 8);
    RepairSettings(repair);
    ReadKeyFrom(kEnterOnly);
    if (saved) RestoreScreen(*saved);
}

void PrinterNotReadyBox() {
    auto saved = std::make_unique<ScreenImage>();
    SaveScreen(*saved);
    OpenWindow(1, WorkRect, kErrorTitle);
    ClearWindow();
    CenterLine("PRINTER NOT READY", kFirstLineRow, VideoMode::Normal);
    CenterLine("FIX PROBLEM THEN PRESS ENTER TO RETRY", kSecondLineRow, VideoMode::Normal);
    ReadKeyFrom(kEnterOnly);
    RestoreScreen(*saved);
}

bool HasFault(std::uint8_t status) {
    return (status & kPrinterIoError) != 0 || (status & kPrinterSelected) == 0;
}

}  // namespace

// Centred for the 41 columns of WorkRect whatever the current window is; every caller draws
// in a window of that width.
void CenterLine(std::string_view text, int row, VideoMode mode) {
    GoToXY(1, row);
    ClearToEndOfLine();
    GoToXY((kBoxWidth - static_cast<int>(text.size())) / 2 + 1, row);
    SetVideoMode(mode);
    Write(text);
    SetVideoMode(VideoMode::Normal);
}

// Clears the caller's window before the box is drawn and not after: the correlation stage's
// window is WorkRect itself, so the box is drawn on an empty window.
void SingularMatrixError() {
    ClearWindow();
    OpenWindow(1, WorkRect, kErrorTitle);
    CenterLine("THE CORRELATION MATRIX IS SINGULAR", kFirstLineRow, VideoMode::Normal);
    CenterLine("ANALYSIS RESET TO PRINCIPAL COMPONENTS", kSecondLineRow, VideoMode::Normal);
    CenterLine(kHitReturn, kPromptRow, VideoMode::Normal);
    GoToXY(1, 8);
    RepairSettings(Repair::MethodToP);
    ReadKeyFrom(kEnterOnly);
}

void TooManyVariablesError() {
    ErrorBox(Screen::Saved, "TOO MANY VARIABLES - MAX 100", kFileNameReset,
             Repair::FileNameToEmpty);
}

void RawDataNotFoundError() {
    ErrorBox(Screen::Saved, "RAW DATA FILE NOT FOUND", kFileNameReset, Repair::FileNameToEmpty);
}

void NoSubjectsError() {
    ErrorBox(Screen::Saved, "NO SUBJECTS IN RAW DATA FILE", kFileNameReset,
             Repair::FileNameToEmpty);
}

void NoVariablesError() {
    ErrorBox(Screen::Saved, "NO VARIABLES IN RAW DATA FILE", kFileNameReset,
             Repair::FileNameToEmpty);
}

void RequiredFilesError() {
    ErrorBox(Screen::NotSaved, "REQUIRED FILES NOT FOUND", "YOU MUST RUN THE ANALYSES IN ORDER",
             Repair::None);
}

bool RefuseRawDataCounts(settings::RawDataCounts counts) {
    switch (counts) {
        case settings::RawDataCounts::Ok:
            return false;
        case settings::RawDataCounts::TooManyVariables:
            TooManyVariablesError();
            return true;
        case settings::RawDataCounts::NoSubjects:
            NoSubjectsError();
            return true;
        case settings::RawDataCounts::NoVariables:
            NoVariablesError();
            return true;
    }
    return false;
}

std::uint8_t PrinterStatus(PortRequest request, PrinterPort port) {
    if (request == PortRequest::Initialise) Delay(1000);
    const std::uint8_t status = PrinterPortService(request, port);
    if (request == PortRequest::Initialise) Delay(2000);
    return status;
}

// The user cannot leave this loop from the box: it ends only when the printer is ready.
void WaitForPrinter(PrinterPort port) {
    for (;;) {
        std::uint8_t status = PrinterStatus(PortRequest::ReadStatus, port);
        if (HasFault(status)) {
            PrinterStatus(PortRequest::Initialise, port);
            status = PrinterStatus(PortRequest::ReadStatus, port);
        }
        if (!HasFault(status) && (status & kPrinterOutOfPaper) == 0) return;
        PrinterNotReadyBox();
    }
}

}  // namespace screen
