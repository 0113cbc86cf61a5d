#include "shell/mainmenu.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "core/fatalerror.h"
#include "screen/toolkit.h"

namespace shell {

namespace {

constexpr std::string_view kBanner = "********** A RUNTIME ERROR HAS OCCURRED **********";
constexpr std::string_view kFooter = "****** CONSULT MANUAL FOR CORRECTIVE ACTION ******";
// Heading and message start in column (50 - length) div 2. Deliberate: that is one column
// left of the true centre over the 50-column banner; the report has always looked so.
constexpr int kBannerWidth = 50;

struct ErrorText {
    int number;
    const char* message;
};

constexpr ErrorText kMessages[] = {
    {core::kFileNotFound, "FILE NOT FOUND"},
    {core::kPathNotFound, "PATH NOT FOUND"},
    {core::kTooManyOpenFiles, "TOO MANY OPEN FILES"},
    {core::kFileAccessDenied, "FILE ACCESS DENIED"},
    {core::kInvalidFileHandle, "INVALID FILE HANDLE"},
    {core::kNotEnoughMemory, "NOT ENOUGH MEMORY"},
    {core::kInvalidFileAccessCode, "INVALID FILE ACCESS CODE"},
    {core::kInvalidDriveNumber, "INVALID DRIVE NUMBER"},
    {core::kCannotRemoveCurrentDirectory, "CANNOT REMOVE CURRENT DIRECTORY"},
    {core::kCannotRenameAcrossDrives, "CANNOT RENAME ACROSS DRIVES"},
    {core::kDiskReadError, "DISK READ ERROR"},
    {core::kDiskFullError, "DISK FULL ERROR"},
    {core::kFileNotAssigned, "FILE NOT ASSIGNED"},
    {core::kFileNotOpen, "FILE NOT OPEN"},
    {core::kFileNotOpenForInput, "FILE NOT OPEN FOR INPUT"},
    {core::kFileNotOpenForOutput, "FILE NOT OPEN FOR OUTPUT"},
    {core::kInvalidNumericFormat, "INVALID NUMERIC FORMAT"},
    {core::kDiskWriteProtected, "DISK IS WRITE-PROTECTED"},
    {core::kDriveNotReady, "DRIVE NOT READY"},
    {core::kCrcErrorInData, "CRC ERROR IN DATA"},
    {core::kDiskSeekError, "DISK SEEK ERROR"},
    {core::kSectorNotFound, "SECTOR NOT FOUND"},
    {core::kPrinterOutOfPaper, "PRINTER OUT OF PAPER"},
    {core::kDeviceWriteFault, "DEVICE WRITE FAULT"},
    {core::kDeviceReadFault, "DEVICE READ FAULT"},
    {core::kHardwareFailure, "HARDWARE FAILURE"},
    {core::kDivisionByZero, "DIVISION BY ZERO"},
    {core::kRangeCheckError, "RANGE CHECK ERROR"},
    {core::kStackOverflowError, "STACK OVERFLOW ERROR"},
    {core::kHeapOverflowError, "HEAP OVERFLOW ERROR"},
    {core::kInvalidPointerOperation, "INVALID POINTER OPERATION"},
    {core::kFloatingPointOverflow, "FLOATING POINT OVERFLOW"},
    {core::kFloatingPointUnderflow, "FLOATING POINT UNDERFLOW"},
    {core::kInvalidFloatingPointOperation, "INVALID FLOATING POINT OPERATION"},
    {core::kUserBreak, "USER BREAK INTERRUPTION"},
};

int CenteredColumn(std::string_view text) {
    return (kBannerWidth - static_cast<int>(text.size())) / 2;
}

void WriteCentered(std::string_view text) {
    screen::GoToXY(CenteredColumn(text), screen::WhereY());
    screen::Write(text);
    screen::EndLine();
}

}  // namespace

// Only the low 8 bits name the error. Number 0 cannot be reported and falls among the DOS
// errors with the numbers below 100.
const char* ErrorHeading(int errorNumber) {
    const int number = errorNumber & 0xFF;
    if (number < 100) return "DOS IO ERROR";
    if (number < 150) return "FILE IO ERROR";
    if (number < 200) return "DOS CRITICAL ERROR";
    return "FATAL RUNTIME ERROR";
}

const char* ErrorMessage(int errorNumber) {
    const int number = errorNumber & 0xFF;
    for (const ErrorText& entry : kMessages) {
        if (entry.number == number) return entry.message;
    }
    return "UNKNOWN RUNTIME ERROR";
}

// Leaving full-screen mode brings back what the terminal showed before and so wipes the
// report; its lines go to standard error too, where they stay visible.
void WriteReportToStandardError(int errorNumber) {
    const auto line = [](std::string_view text, int column) {
        std::fprintf(stderr, "%*s%.*s\n", column - 1, "", static_cast<int>(text.size()),
                     text.data());
    };
    const std::string_view heading = ErrorHeading(errorNumber);
    const std::string_view message = ErrorMessage(errorNumber);
    line(kBanner, 1);
    line(heading, CenteredColumn(heading));
    line(message, CenteredColumn(message));
    line(kFooter, 1);
}

// Runs once on every end. The screen then reads: row 1 the blinking banner, row 3 the
// heading, row 5 the message, row 7 the footer; after a normal end only a cleared screen.
void RuntimeErrorHandler(int exitStatus) {
    screen::SetWindow(1, 1, screen::kScreenColumns, screen::kScreenRows);
    const int errorNumber = exitStatus & 0xFF;
    screen::ClearWindow();
    if (exitStatus > 0) {
        const char* heading = ErrorHeading(errorNumber);
        const char* message = ErrorMessage(errorNumber);
        screen::SetVideoMode(screen::VideoMode::Blink);
        screen::Write(kBanner);
        screen::EndLine();
        screen::EndLine();
        screen::SetVideoMode(screen::VideoMode::Reverse);
        WriteCentered(heading);
        screen::EndLine();
        WriteCentered(message);
        screen::SetVideoMode(screen::VideoMode::Normal);
        screen::EndLine();
        screen::Write(kFooter);
        screen::EndLine();
        screen::EndLine();
    }
    screen::SetVideoMode(screen::VideoMode::Normal);
    screen::ShowCursor();
    screen::RestoreDisplayMode();
    if (exitStatus > 0) WriteReportToStandardError(errorNumber);
}

}  // namespace shell
