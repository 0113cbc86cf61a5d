/*
 * Runs a keyboard dialog in which the user may change a factor count and a minimum eigenvalue.
 * SetFactorConditions resets both, opens the window and then loops: it shows the values, draws the
 * menu, waits in SelectCondition and calls the prompt chosen. Each prompt repeats until its text
 * converts to an acceptable value; the conversions report bad text as a negative number, which the
 * prompts' range tests refuse. The values live in the caller's variables, which hold refused
 * entries while a prompt is repeating.
 */
#include "extraction/conditions.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "screen/terminal.h"
#include "settings/settings.h"

namespace extraction {

namespace {

constexpr resultfiles::Real kDefaultMinEigenvalue = 1.0;
// The prompts reuse the column and rows of the values shown, so a question replaces the value it
// asks about until the next redraw.
constexpr int kConditionColumn = 8;
constexpr int kFactorRow = 2;
constexpr int kEigenvalueRow = 3;

// The text a conversion reads: an optional leading "+" is dropped (the conversion itself takes
// only "-"), and a sign left after it makes the text invalid.
bool StripPlus(std::string_view& text) {
    // "+5" becomes "5", but "+-5" is refused here; otherwise the conversion would read the
    // remaining "-5" as a valid number.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '+' || text.front() == '-')) return false;
    }
    return !text.empty();
}

}  // namespace

int FactorCountFromText(const std::string& text) {
    std::string_view digits = text;
    if (!StripPlus(digits)) return -1;
    int value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Comparing the end pointer refuses trailing characters, as in "3x", and the error code
    // catches overflow. "-3" does convert and returns -3, so callers must test the range, not just
    // for -1.
    if (error != std::errc{} || end != digits.data() + digits.size()) return -1;
    return value;
}

resultfiles::Real EigenvalueFromText(const std::string& text) {
    std::string_view number = text;
    if (!StripPlus(number)) return -1.0;
    resultfiles::Real value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // from_chars accepts "inf" and "nan" as numbers, hence the finiteness test.
    if (error != std::errc{} || end != number.data() + number.size() || !std::isfinite(value))
        return -1.0;
    return value;
}

void ShowFactorConditions(int factorCount, resultfiles::Real minEigenvalue) {
    screen::GoToXY(kConditionColumn, kFactorRow);
    screen::ClearToEndOfLine();
    screen::Write("Number of Factors : " + std::to_string(factorCount));
    screen::EndLine();
    screen::GoToXY(kConditionColumn, kEigenvalueRow);
    screen::ClearToEndOfLine();
    screen::Write("Minimum Eigenvalue: " + resultfiles::FormatFixed(minEigenvalue, 3));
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

void SelectCondition(char& choice) {
    // '0' stands for no line: drawing it does nothing, so the first digit has no earlier highlight
    // to undo.
    char previous = '0';
    choice = '0';
    for (;;) {
        int key = screen::ReadKeyFrom("123\r");
        if (key == screen::kEnter) {
            if (choice != '0') return;
            continue;
        }
        // The old line goes back to normal before the new one is reversed, so one line at most is
        // highlighted.
        if (key != previous) {
            choice = static_cast<char>(key);
            DrawConditionLine(previous, screen::VideoMode::Normal);
            DrawConditionLine(choice, screen::VideoMode::Reverse);
            previous = choice;
        }
    }
}

void AskFactorCount(int& factorCount, int upperBound) {
    screen::ShowCursor();
    // Declared outside the loop so that a retry offers the refused text for editing. upperBound
    // must be at least 1, or no entry can end the loop.
    std::string text = std::to_string(factorCount);
    do {
        screen::GoToXY(kConditionColumn, kFactorRow);
        screen::ClearToEndOfLine();
        screen::Write("No. of factors to extract? ");
        screen::ReadField(text);
        factorCount = FactorCountFromText(text);
    } while (factorCount < 1 || factorCount > upperBound);
    screen::HideCursor();
}

void AskMinEigenvalue(resultfiles::Real& minEigenvalue) {
    screen::ShowCursor();
    // The edited text holds at most 40 characters: a huge value is offered cut to its first ones.
    std::string text = resultfiles::FormatFixed(minEigenvalue, 3).substr(0, settings::kTextLength);
    do {
        screen::GoToXY(kConditionColumn, kEigenvalueRow);
        screen::ClearToEndOfLine();
        screen::Write("Minimum eigenvalue? ");
        screen::ReadField(text);
        // ".5" reads as 0.5; the changed text is what a retry offers.
        if (!text.empty() && text.front() == '.')
            text = ("0" + text).substr(0, settings::kTextLength);
        // Bad text arrives as -1.0 and fails the same test as a typed zero or negative value.
        minEigenvalue = EigenvalueFromText(text);
    } while (!(minEigenvalue > 0));
    screen::HideCursor();
}

void SetFactorConditions(int& factorCount, resultfiles::Real& minEigenvalue, int variableCount) {
    minEigenvalue = kDefaultMinEigenvalue;
    factorCount = variableCount;
    screen::OpenWindow(2, screen::WorkRect, "< SET FACTOR CONDITIONS >");
    screen::ClearWindow();
    char choice = '0';
    // Each pass redraws both rows, replacing a finished prompt with the new value, and draws the
    // menu in normal mode, clearing the highlight left by the last choice.
    do {
        ShowFactorConditions(factorCount, minEigenvalue);
        DrawConditionMenu();
        SelectCondition(choice);
        if (choice == '1') AskFactorCount(factorCount, variableCount);
        if (choice == '2') AskMinEigenvalue(minEigenvalue);
    } while (choice != '3');
}

}  // namespace extraction
