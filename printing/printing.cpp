#include "printing/printing.h"

#include <cstdint>
#include <string_view>

#include "printing/printparts.h"
#include "settings/settings.h"

namespace printing {

namespace {

struct PrintGroup {
    char choice;
    int row;  // of the menu line, at column 8 of the selection window
    std::string_view menuLine;
    int stageCode;  // for MissingFiles
    int entryCount;
    PrintListEntry entries[4];
};

// The whole vocabulary of the stage, in print order within each group.
const PrintGroup kGroups[] = {
    {'1', 2, "1. Raw Data", 4, 1, {{"dat", "RAW DATA MATRIX"}}},
    {'2',
     3,
     "2. Correlation Results",
     5,
     4,
     {{"mns", "VARIABLE MEANS"},
      {"sig", "UNADJUSTED STANDARD DEVIATIONS"},
      {"cor", "CORRELATION MATRIX"},
      {"cov", "IMAGE COVARIANCE MATRIX"}}},
    {'3',
     4,
     "3. Unrotated Factor Results",
     6,
     3,
     {{"uel", "UNROTATED SOLUTION: EIGENVALUES"},
      {"uet", "UNROTATED SOLUTION: PERCENTAGES OF TRACE"},
      {"uev", "UNROTATED SOLUTION: FACTOR PATTERN"}}},
    {'4',
     5,
     "4. Varimax Rotation Results",
     7,
     3,
     {{"rcm", "VARIMAX ROTATION: PERCENTAGE COMMUNALITIES"},
      {"rpt", "VARIMAX ROTATION: PERCENTAGES OF TRACE"},
      {"rev", "VARIMAX ROTATION: FACTOR PATTERN"}}},
    {'5',
     6,
     "5. Factor Scores",
     8,
     4,
     {{"uwt", "UNROTATED SCORING WEIGHTS"},
      {"usc", "UNROTATED FACTOR SCORES"},
      {"rwt", "VARIMAX ROTATED SCORING WEIGHTS"},
      {"rsc", "VARIMAX ROTATED FACTOR SCORES"}}},
    {'9', 7, "9. Quit", -1, 0, {}},
};

constexpr std::string_view kMenuChoices = "123459";
constexpr int kPrinter = 1;  // LPT1
constexpr int kMenuColumn = 8;

const PrintGroup* FindGroup(char choice) {
    for (const PrintGroup& group : kGroups)
        if (group.choice == choice) return &group;
    return nullptr;
}

}  // namespace

// The page state lives for one visit: page numbers run on across files, groups and devices,
// and the first printed table of a visit starts page 1.
void PrintStage() {
    const settings::AnalysisSettings settings = settings::LoadSettings();
    int linesOnPage = kPageFull;
    std::int32_t pageNumber = 0;
    std::string lastDevice;

    PrintSelection selection;
    do {
        selection = SelectPrintFiles(settings.DataPath, settings.FileName, settings.Method);
        if (selection.choice != '9') {
            const OutputDevice output = AskOutputDevice();
            lastDevice = output.device;
            for (int k = 1; k <= selection.list.count; ++k) {
                const PrintListEntry& entry = selection.list.entries[k - 1];
                PrintResultFile(settings.DataPath, settings.FileName + "." + entry.extension,
                                entry.title, output.device, output.rowStep, output.columnStep,
                                linesOnPage, pageNumber, settings.Method);
            }
        }
    } while (selection.choice != '9');

    // Only a visit whose last group went to the printer ejects its last page.
    if (lastDevice == "printer") {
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
    } while (selection.choice != '9' && selection.list.count <= 0);
    return selection;
}

void DrawPrintMenu() {
    screen::OpenWindow(screen::FrameStyle::Double, screen::WorkRect, "< SELECT FILES TO PRINT >");
    screen::ClearWindow();
    for (char choice : kMenuChoices) DrawPrintMenuItem(choice, screen::VideoMode::Normal);
}

void DrawPrintMenuItem(char choice, screen::VideoMode mode) {
    screen::SetVideoMode(mode);
    if (const PrintGroup* group = FindGroup(choice)) {
        screen::GoToXY(kMenuColumn, group->row);
        screen::Write(group->menuLine);
    }
    screen::SetVideoMode(screen::VideoMode::Normal);
}

// A digit highlights its line, Enter confirms the highlighted one; Enter with nothing
// highlighted is ignored.
char ChoosePrintGroup() {
    char previous = '0';
    char choice = '0';
    int key;
    do {
        key = screen::ReadKeyFrom("123459\r");
        if (key != previous && key != screen::kEnter) {
            choice = static_cast<char>(key);
            DrawPrintMenuItem(previous, screen::VideoMode::Normal);
            DrawPrintMenuItem(choice, screen::VideoMode::Reverse);
            previous = choice;
        }
    } while (key != screen::kEnter || kMenuChoices.find(choice) == std::string_view::npos);
    return choice;
}

// Group 2 always holds four entries; the image covariance matrix is counted, and so printed,
// only under the image method.
PrintList BuildPrintList(const std::string& dataPath, const std::string& fileName, char method,
                         char choice) {
    PrintList list;
    const PrintGroup* group = FindGroup(choice);
    if (group == nullptr || group->entryCount == 0) return list;
    if (settings::MissingFiles(group->stageCode, dataPath, fileName, method)) {
        screen::RequiredFilesError();
        return list;
    }
    for (int k = 1; k <= group->entryCount; ++k) list.entries[k - 1] = group->entries[k - 1];
    list.count = group->entryCount;
    if (choice == '2' && method != 'I') list.count = 3;
    return list;
}

// S is shown as the default; a letter replaces it on the screen and Enter takes what is shown.
OutputDevice AskOutputDevice() {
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

    if (answer == 'P') return {"printer", 52, 5};
    return {"console", 19, 5};
}

void EjectPage() {
    screen::WaitForPrinter(kPrinter);
    screen::PrinterFormFeed();
}

}  // namespace printing
