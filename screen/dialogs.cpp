/*
 * Draws fixed-size message boxes that wait for Enter, and holds callers until the printer reports
 * ready. The boxes share one layout: a titled frame on WorkRect, with lines placed by CenterLine.
 * The printer wait polls the port status, tries one initialisation on a fault, and shows its box
 * before polling again.
 */
#include "screen/toolkit.h"

#include <memory>
#include <string>

namespace screen {

namespace {

constexpr std::string_view kErrorTitle = "<<**** ERROR ****>>";
constexpr std::string_view kHitReturn = "HIT RETURN";
constexpr int kBoxWidth = 41;  // WorkRect's columns; CenterLine centres for this width
constexpr int kFirstLineRow = 3;
constexpr int kSecondLineRow = 6;
constexpr int kPromptRow = 9;
const std::string kEnterOnly(1, static_cast<char>(kEnter));

void PrinterNotReadyBox() {
    auto saved = std::make_unique<ScreenImage>();
    SaveScreen(*saved);
    OpenWindow(FrameStyle::Single, WorkRect, kErrorTitle);
    ClearWindow();
    CenterLine("PRINTER NOT READY", kFirstLineRow, VideoMode::Normal);
    CenterLine("FIX PROBLEM THEN PRESS ENTER TO RETRY", kSecondLineRow, VideoMode::Normal);
    ReadKeyFrom(kEnterOnly);
    RestoreScreen(*saved);
}

// Paper-out is left out on purpose: initialising is tried only for these faults, so WaitForPrinter
// tests paper separately.
bool HasFault(std::uint8_t status) {
    return (status & kPrinterIoError) != 0 || (status & kPrinterSelected) == 0;
}

}  // namespace

// Centred for the 41 columns of WorkRect whatever the current window is; every caller draws
// in a window of that width.
void CenterLine(std::string_view text, int row, VideoMode mode) {
    GoToXY(1, row);
    ClearToEndOfLine();
    // A 17-character text starts at column (41 - 17) / 2 + 1 = 13. Text over 41 characters does
    // not fit.
    GoToXY((kBoxWidth - static_cast<int>(text.size())) / 2 + 1, row);
    SetVideoMode(mode);
    Write(text);
    SetVideoMode(VideoMode::Normal);
}

// Only Restored saves the screen and puts it back; with the other backdrops the box stays after
// Enter.
void ErrorDialog(std::string_view firstLine, std::string_view secondLine, DialogBackdrop backdrop) {
    std::unique_ptr<ScreenImage> saved;
    if (backdrop == DialogBackdrop::Restored) {
        saved = std::make_unique<ScreenImage>();
        SaveScreen(*saved);
    }
    if (backdrop == DialogBackdrop::Cleared) ClearWindow();
    OpenWindow(FrameStyle::Single, WorkRect, kErrorTitle);
    if (backdrop != DialogBackdrop::Cleared) ClearWindow();
    CenterLine(firstLine, kFirstLineRow, VideoMode::Normal);
    CenterLine(secondLine, kSecondLineRow, VideoMode::Normal);
    CenterLine(kHitReturn, kPromptRow, VideoMode::Normal);
    GoToXY(1, 8);
    ReadKeyFrom(kEnterOnly);
    if (saved) RestoreScreen(*saved);
}

// Initialise blocks for three seconds of delays, and its status is taken before the last two.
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
            // Read afresh, because the status from Initialise predates the settling delay.
            status = PrinterStatus(PortRequest::ReadStatus, port);
        }
        if (!HasFault(status) && (status & kPrinterOutOfPaper) == 0) return;
        PrinterNotReadyBox();
    }
}

}  // namespace screen
