/*
 * Lets the user set the number of factors and the minimum eigenvalue before an analysis begins.
 * SetFactorConditions holds both values and loops: it shows them, draws the menu, waits for a
 * confirmed choice and passes the chosen value through its prompt, until choice 3 returns them.
 * The prompts write over the rows that show the values, and the next pass of the loop puts the new
 * value back in place of the prompt. The other functions draw in whatever window is set, so the
 * dialog's window must be open before they are called.
 */
#include "screenui/conditions.h"

#include "core/numbers.h"
#include "screen/terminal.h"

namespace screenui {

namespace {

constexpr core::Real kDefaultMinEigenvalue = 1.0;
constexpr int kConditionColumn = 8;
constexpr int kFactorRow = 2;
constexpr int kEigenvalueRow = 3;

}  // namespace

void ShowFactorConditions(const stageui::FactorConditions& conditions) {
    screen::GoToXY(kConditionColumn, kFactorRow);
    // The row may still hold the prompt, which is longer: "No. of factors to extract? " takes 27
    // characters, "Number of Factors : 5" only 21.
    screen::ClearToEndOfLine();
    screen::Write("Number of Factors : " + std::to_string(conditions.factorCount));
    screen::EndLine();
    screen::GoToXY(kConditionColumn, kEigenvalueRow);
    screen::ClearToEndOfLine();
    screen::Write("Minimum Eigenvalue: " + core::FormatFixed(conditions.minEigenvalue, 3));
    screen::EndLine();
}

void DrawConditionLine(char choice, screen::VideoMode mode) {
    screen::SetVideoMode(mode);
    switch (choice) {
        case '1':
            screen::GoToXY(kConditionColumn, 6);
            screen::Write("1. Change Number of Factors");
            break;
        case '2':
            screen::GoToXY(kConditionColumn, 7);
            screen::Write("2. Change Minimum Eigenvalue");
            break;
        case '3':
            screen::GoToXY(kConditionColumn, 8);
            screen::Write("3. Begin Analysis");
            break;
        default:
            break;
    }
    screen::SetVideoMode(screen::VideoMode::Normal);
}

void DrawConditionMenu() {
    for (char choice : {'1', '2', '3'}) DrawConditionLine(choice, screen::VideoMode::Normal);
}

char SelectCondition() {
    char previous = '0';
    char choice = '0';
    for (;;) {
        int key = screen::ReadKeyFrom("123\r");
        if (key == screen::kEnter) {
            if (choice != '0') return choice;
            continue;
        }
        if (key != previous) {
            choice = static_cast<char>(key);
            DrawConditionLine(previous, screen::VideoMode::Normal);
            DrawConditionLine(choice, screen::VideoMode::Reverse);
            previous = choice;
        }
    }
}

// The upper bound must be at least 1, or no answer can end the loop.
int AskFactorCount(int factorCount, int upperBound) {
    screen::ShowCursor();
    // Set once before the loop, so a retry offers the rejected text for correction, not the former
    // value.
    std::string text = std::to_string(factorCount);
    do {
        screen::GoToXY(kConditionColumn, kFactorRow);
        screen::ClearToEndOfLine();
        screen::Write("No. of factors to extract? ");
        screen::ReadField(text);
        factorCount = stageui::FactorCountFromText(text).value_or(0);  // 0: asked again
    } while (factorCount < 1 || factorCount > upperBound);
    screen::HideCursor();
    return factorCount;
}

core::Real AskMinEigenvalue(core::Real minEigenvalue) {
    screen::ShowCursor();
    // The edited text holds at most 40 characters: a huge value is offered cut to its first ones.
    std::string text = core::FormatFixed(minEigenvalue, 3).substr(0, screen::kFieldLength);
    do {
        screen::GoToXY(kConditionColumn, kEigenvalueRow);
        screen::ClearToEndOfLine();
        screen::Write("Minimum eigenvalue? ");
        screen::ReadField(text);
        // ".5" reads as 0.5; the changed text is what a retry offers.
        if (!text.empty() && text.front() == '.')
            text = ("0" + text).substr(0, screen::kFieldLength);
        // The negated test below also repeats for a NaN, which compares false with everything; a
        // test for <= 0 would accept it.
        minEigenvalue = stageui::EigenvalueFromText(text).value_or(0.0);  // 0: asked again
    } while (!(minEigenvalue > 0));
    screen::HideCursor();
    return minEigenvalue;
}

stageui::FactorConditions SetFactorConditions(int variableCount) {
    stageui::FactorConditions conditions{variableCount, kDefaultMinEigenvalue};
    screen::OpenWindow(screen::FrameStyle::Double, screen::WorkRect, "< SET FACTOR CONDITIONS >");
    screen::ClearWindow();
    char choice = '0';
    do {
        ShowFactorConditions(conditions);
        // Drawing all the lines in normal mode also removes the highlight that the previous
        // SelectCondition left on the confirmed line.
        DrawConditionMenu();
        choice = SelectCondition();
        if (choice == '1')
            conditions.factorCount = AskFactorCount(conditions.factorCount, variableCount);
        if (choice == '2') conditions.minEigenvalue = AskMinEigenvalue(conditions.minEigenvalue);
    } while (choice != '3');
    return conditions;
}

}  // namespace screenui
