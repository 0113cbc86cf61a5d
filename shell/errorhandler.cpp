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

int CenteredColumn(std::string_view text) {
    return (kBannerWidth - static_cast<int>(text.size())) / 2;
}

void WriteCentered(std::string_view text) {
    screen::GoToXY(CenteredColumn(text), screen::WhereY());
    screen::Write(text);
    screen::EndLine();
}

}  // namespace

// Leaving full-screen mode brings back what the terminal showed before and so wipes the
// report; its lines go to standard error too, where they stay visible.
void WriteReportToStandardError(int errorNumber) {
    const auto line = [](std::string_view text, int column) {
        std::fprintf(stderr, "%*s%.*s\n", column - 1, "", static_cast<int>(text.size()),
                     text.data());
    };
    const std::string_view heading = core::ErrorHeading(errorNumber);
    const std::string_view message = core::ErrorWords(errorNumber);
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
        const char* heading = core::ErrorHeading(errorNumber);
        const char* message = core::ErrorWords(errorNumber);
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
