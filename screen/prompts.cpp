#include "screen/toolkit.h"

#include <string>

namespace screen {

namespace {

// Enter and Backspace are written out because '\r' and '\b' would not show in the sets below.
const std::string kFirstKeys =
    std::string(1, static_cast<char>(kEnter)) + std::string(AllowedChars);
const std::string kLaterKeys = std::string(1, static_cast<char>(kEnter)) +
                               std::string(1, static_cast<char>(kBackspace)) +
                               std::string(AllowedChars);

}  // namespace

// A key without a character arrives as 0 and a second code; both are read here so that the
// second code can never be taken for a character. No allowed set holds code 0.
int ReadKeyFrom(std::string_view allowed) {
    for (;;) {
        int key = ReadKey();
        if (key == 0) {
            ReadKey();
            if (allowed.empty()) return key;
            continue;
        }
        if (allowed.empty() || allowed.find(static_cast<char>(key)) != std::string_view::npos)
            return key;
    }
}

// The first key decides: Enter keeps the old text, any other allowed character starts a new
// one. Backspace is deliberately not accepted as the first key. The field is not clipped: a
// long text wraps inside the window like any other write.
void ReadField(std::string& text) {
    const int x = WhereX();
    const int y = WhereY();
    Write(text);
    GoToXY(x, y);
    int key = ReadKeyFrom(kFirstKeys);
    if (key == kEnter) return;
    text.assign(1, static_cast<char>(key));
    do {
        GoToXY(x, y);
        ClearToEndOfLine();
        Write(text);
        key = ReadKeyFrom(kLaterKeys);
        if (key == kBackspace) {
            if (!text.empty()) text.pop_back();
        } else if (key != kEnter && text.size() < static_cast<std::size_t>(kFieldLength)) {
            text += static_cast<char>(key);
        }
    } while (key != kEnter);
}

char ChooseHighlighted(std::string_view digits, void (*draw)(char item, VideoMode mode)) {
    const std::string allowed = std::string(digits) + '\r';
    char previous = '0';
    char choice = '0';
    int key;
    do {
        key = ReadKeyFrom(allowed);
        if (key != previous && key != kEnter) {
            choice = static_cast<char>(key);
            draw(previous, VideoMode::Normal);
            draw(choice, VideoMode::Reverse);
            previous = choice;
        }
    } while (choice == '0' || key != kEnter);
    return choice;
}

}  // namespace screen
