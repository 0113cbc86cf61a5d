#include "shell/mainmenu.h"

#include <string>

#include "screen/toolkit.h"

namespace shell {

namespace {

constexpr char kBackslash = '\\';
constexpr std::size_t kFileNameLength = 8;

// Only a..z change: the field accepts no other letters.
char UpperCase(char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

void UpperCase(std::string& text) {
    for (char& ch : text) ch = UpperCase(ch);
}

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
        UpperCase(fileName);
    } while (fileName.empty());
    if (fileName.size() > kFileNameLength) fileName.resize(kFileNameLength);
    const std::size_t stop = fileName.find('.');
    if (stop != std::string::npos) fileName.resize(stop);
}

// Accepts a path that starts with a drive letter A..F and gives it a backslash as its third
// and as its last character where they are missing. Every change keeps at most 40
// characters, so a 40-character path gets no final backslash and the inserted one pushes the
// last character out. The second character is never looked at: "CC" becomes "CC\".
bool ValidatePath(std::string& path) {
    if (path.size() < 2) return false;
    if (path[0] < 'A' || path[0] > 'F') return false;
    if (path.back() != kBackslash &&
        path.size() < static_cast<std::size_t>(settings::kTextLength)) {
        path.push_back(kBackslash);
    }
    if (path.size() < 3 || path[2] != kBackslash) {
        path.insert(2, 1, kBackslash);
        if (path.size() > static_cast<std::size_t>(settings::kTextLength))
            path.resize(settings::kTextLength);
    }
    return true;
}

void AskDataPath(std::string& dataPath) {
    bool accepted = false;
    do {
        ShowPrompt(" Data Disk Path? ");
        screen::ReadField(dataPath);
        UpperCase(dataPath);
        accepted = ValidatePath(dataPath);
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
        if (key != screen::kEnter) method = UpperCase(static_cast<char>(key));
    } while (key != screen::kEnter);
}

}  // namespace

void SetParameters(settings::AnalysisSettings& settings) {
    screen::OpenWindow(2, screen::StatusRect, "< SET PARAMETERS >");
    screen::ClearWindow();
    // Deliberate: the dialog's window takes one row more than the status window, the row
    // of the frame's bottom edge.
    screen::SetWindow(screen::StatusRect.x1, screen::StatusRect.y1, screen::StatusRect.x2,
                      screen::StatusRect.y2 + 1);
    screen::ShowCursor();
    AskFileName(settings.FileName);
    AskDataPath(settings.DataPath);
    AskMethod(settings.Method);
    screen::HideCursor();
    settings::SaveSettings(settings);
}

}  // namespace shell
