#include "shell/mainmenu.h"

#include <optional>
#include <string>

#include "core/text.h"

#include "screen/toolkit.h"

namespace shell {

namespace {

void ShowPrompt(std::string_view prompt) {
    screen::GoToXY(1, 2);
    screen::ClearToEndOfLine();
    screen::Write(prompt);
}

// The name is asked until it is not empty, and only then cut: first to 8 characters, then at
// its first full stop. Deliberate: ".X" therefore ends as an empty name without a new prompt.
void AskFileName(std::string& fileName) {
    do {
        ShowPrompt(" File Name? ");
        screen::ReadField(fileName);
        fileName = core::UpperAscii(fileName);
    } while (fileName.empty());
    fileName = settings::StoredFileName(fileName);
}

void AskDataPath(std::string& dataPath) {
    bool accepted = false;
    do {
        ShowPrompt(" Data Disk Path? ");
        screen::ReadField(dataPath);
        dataPath = core::UpperAscii(dataPath);
        if (const std::optional<std::string> stored = settings::StoredDataPath(dataPath)) {
            dataPath = *stored;
            accepted = true;
        }
    } while (!accepted);
}

// The letter under the cursor is always the one that Enter confirms.
void AskMethod(char& method) {
    ShowPrompt(" Principal Components / Image Covariance Analysis (P/I)? ");
    int key = 0;
    do {
        screen::Write(std::string(1, method));
        screen::GoToXY(screen::WhereX() - 1, screen::WhereY());
        key = screen::ReadKeyFrom("ipIP\r");
        if (key != screen::kEnter) method = core::UpperAscii(static_cast<char>(key));
    } while (key != screen::kEnter);
}

}  // namespace

void SetParameters(settings::AnalysisSettings& settings) {
    screen::OpenWindow(screen::FrameStyle::Double, screen::StatusRect, "< SET PARAMETERS >");
    screen::ClearWindow();
    // Deliberate: the dialog's window takes one row more than the status window, the row
    // of the frame's bottom edge.
    screen::SetWindow(screen::StatusRect.x1, screen::StatusRect.y1, screen::StatusRect.x2,
                      screen::StatusRect.y2 + 1);
    screen::ShowCursor();
    AskFileName(settings.fileName);
    AskDataPath(settings.dataPath);
    AskMethod(settings.method);
    screen::HideCursor();
    settings::SaveSettings(settings);
}

}  // namespace shell
