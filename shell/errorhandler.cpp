#include "shell/mainmenu.h"

#include <cstdio>
#include <string>
#include <string_view>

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
    {2, "FILE NOT FOUND"},
    {3, "PATH NOT FOUND"},
    {4, "TOO MANY OPEN FILES"},
    {5, "FILE ACCESS DENIED"},
    {6, "INVALID FILE HANDLE"},
    {8, "NOT ENOUGH MEMORY"},
    {12, "INVALID FILE ACCESS CODE"},
    {15, "INVALID DRIVE NUMBER"},
    {16, "CANNOT REMOVE CURRENT DIRECTORY"},
    {17, "CANNOT RENAME ACROSS DRIVES"},
    {100, "DISK READ ERROR"},
    {101, "DISK FULL ERROR"},
    {102, "FILE NOT ASSIGNED"},
    {103, "FILE NOT OPEN"},
    {104, "FILE NOT OPEN FOR INPUT"},
    {105, "FILE NOT OPEN FOR OUTPUT"},
    {106, "INVALID NUMERIC FORMAT"},
    {150, "DISK IS WRITE-PROTECTED"},
    {152, "DRIVE NOT READY"},
    {154, "CRC ERROR IN DATA"},
    {156, "DISK SEEK ERROR"},
    {158, "SECTOR NOT FOUND"},
    {159, "PRINTER OUT OF PAPER"},
    {160, "DEVICE WRITE FAULT"},
    {161, "DEVICE READ FAULT"},
    {162, "HARDWARE FAILURE"},
    {200, "DIVISION BY ZERO"},
    {201, "RANGE CHECK ERROR"},
    {202, "STACK OVERFLOW ERROR"},
    {203, "HEAP OVERFLOW ERROR"},
    {204, "INVALID POINTER OPERATION"},
    {205, "FLOATING POINT OVERFLOW"},
    {206, "FLOATING POINT UNDERFLOW"},
    {207, "INVALID FLOATING POINT OPERATION"},
    {255, "USER BREAK INTERRUPTION"},
};

int CenteredColumn(std::string_view text) {
    return (kBannerWidth - static_cast<int>(text.size())) / 2;
}

void WriteCentered(std::string_view text) {
    screen::GoToXY(CenteredColumn(text), screen::WhereY());
    screen::Write(text);
    screen::EndLine();
}

// Leaving full-screen mode brings back what the terminal showed before and so wipes the
// report; its lines go to standard error too, where they stay visible.
void WriteReportToStandardError(std::string_view heading, std::string_view message) {
    const auto line = [](std::string_view text, int column) {
        std::fprintf(stderr, "%*s%.*s\n", column - 1, "", static_cast<int>(text.size()),
                     text.data());
    };
    line(kBanner, 1);
    line(heading, CenteredColumn(heading));
    line(message, CenteredColumn(message));
    line(kFooter, 1);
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
    if (exitStatus > 0)
        WriteReportToStandardError(ErrorHeading(errorNumber), ErrorMessage(errorNumber));
}

}  // namespace shell
