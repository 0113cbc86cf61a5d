#include "printing/printing.h"

#include <string_view>

#include "printing/printparts.h"
#include "settings/settings.h"
#include "stageui/stageui.h"

namespace printing {

namespace {

struct MenuLine {
    char choice;
    int row;  // at column 8 of the selection window
    std::string_view text;
};

constexpr MenuLine kMenuLines[] = {
    {'1', 2, "1. Raw Data"},
    {'2', 3, "2. Correlation Results"},
    {'3', 4, "3. Unrotated Factor Results"},
    {'4', 5, "4. Varimax Rotation Results"},
    {'5', 6, "5. Factor Scores"},
    {'9', 7, "9. Quit"},
};

// Each group prints the files of its group of the result file table, in table order.
struct PrintGroup {
    char choice;
    settings::Prerequisite prerequisite;
    resultfiles::FileGroup files;
};

constexpr PrintGroup kGroups[] = {
    {'1', settings::Prerequisite::PrintRawData, resultfiles::FileGroup::RawData},
    {'2', settings::Prerequisite::PrintCorrelation, resultfiles::FileGroup::Correlation},
    {'3', settings::Prerequisite::PrintUnrotated, resultfiles::FileGroup::Unrotated},
    {'4', settings::Prerequisite::PrintVarimax, resultfiles::FileGroup::Varimax},
    {'5', settings::Prerequisite::PrintScores, resultfiles::FileGroup::Scores},
};

constexpr std::string_view kMenuChoices = "123459";
constexpr int kMenuColumn = 8;

const MenuLine* FindMenuLine(char choice) {
    for (const MenuLine& line : kMenuLines)
        if (line.choice == choice) return &line;
    return nullptr;
}

const PrintGroup* FindGroup(char choice) {
    for (const PrintGroup& group : kGroups)
        if (group.choice == choice) return &group;
    return nullptr;
}

}  // namespace

// The page state lives for one visit: page numbers run on across files, groups and devices,
// and the first printed table of a visit starts page 1.
void PrintStage(const settings::AnalysisSettings& given, const settings::AnalysisFolder& folder) {
    const settings::AnalysisSettings settings = folder.Locate(given);
    PageState page;
    bool lastGroupPrinted = false;

    PrintSelection selection;
    do {
        selection = SelectPrintFiles(settings.dataPath, settings.fileName, settings.method);
        if (selection.choice != '9') {
            const OutputSettings output = AskOutputDevice();
            lastGroupPrinted = output.device == OutputDevice::Printer;
            for (const resultfiles::ResultFileInfo& file : selection.list) {
                PrintResultFile(
                    {settings.dataPath, settings.fileName + "." + std::string(file.extension),
                     std::string(file.title), settings.method, output},
                    page);
            }
        }
    } while (selection.choice != '9');

    // Only a visit whose last group went to the printer ejects its last page.
    if (lastGroupPrinted) {
        EjectPage();
    } else {
        screen::ClearWindow();
    }
}

// A group with a missing file has shown its error box; the menu is then drawn afresh.
PrintSelection SelectPrintFiles(const std::string& dataPath, const std::string& fileName,
                                char method) {
    PrintSelection selection;
    do {
        DrawPrintMenu();
        selection.choice = ChoosePrintGroup();
        selection.list = BuildPrintList(dataPath, fileName, method, selection.choice);
    } while (selection.choice != '9' && selection.list.empty());
    return selection;
}

void DrawPrintMenu() {
    screen::OpenWindow(screen::FrameStyle::Double, screen::WorkRect, "< SELECT FILES TO PRINT >");
    screen::ClearWindow();
    for (char choice : kMenuChoices) DrawPrintMenuItem(choice, screen::VideoMode::Normal);
}

void DrawPrintMenuItem(char choice, screen::VideoMode mode) {
    screen::SetVideoMode(mode);
    if (const MenuLine* line = FindMenuLine(choice)) {
        screen::GoToXY(kMenuColumn, line->row);
        screen::Write(line->text);
    }
    screen::SetVideoMode(screen::VideoMode::Normal);
}

char ChoosePrintGroup() {
    return screen::ChooseHighlighted(kMenuChoices, DrawPrintMenuItem);
}

// The files of the image method only (the image covariance matrix of group 2) are printed only
// under method I.
PrintList BuildPrintList(const std::string& dataPath, const std::string& fileName, char method,
                         char choice) {
    const PrintGroup* group = FindGroup(choice);
    if (group == nullptr) return {};
    if (settings::MissingFiles(group->prerequisite, dataPath, fileName, method)) {
        const stageui::RefusalLines lines =
            stageui::RefusalText(stageui::Refusal::RequiredFilesMissing);
        screen::ErrorDialog(lines.first, lines.second, screen::DialogBackdrop::Left);
        return {};
    }
    return resultfiles::GroupFiles(group->files, method);
}

// S is shown as the default; a letter replaces it on the screen and Enter takes what is shown.
OutputSettings AskOutputDevice() {
    char answer = 'S';
    screen::ShowCursor();
    screen::GoToXY(3, 9);
    screen::ClearToEndOfLine();
    screen::Write("Output to Screen or Printer (S/P)? ");
    int key;
    do {
        screen::Write(std::string_view(&answer, 1));
        screen::GoToXY(screen::WhereX() - 1, screen::WhereY());
        key = screen::ReadKeyFrom("pPsS\r");
        if (key != screen::kEnter) answer = (key == 'p' || key == 'P') ? 'P' : 'S';
    } while (key != screen::kEnter);
    screen::HideCursor();

    return answer == 'P' ? kPrinterOutput : kConsoleOutput;
}

void EjectPage() {
    screen::WaitForPrinter(screen::PrinterPort::Lpt1);
    screen::PrinterFormFeed();
}

}  // namespace printing
