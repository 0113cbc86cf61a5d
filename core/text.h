// Small rules for text that several layers apply alike: ASCII upper case, and text from a file
// made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace core {

// Only a..z change: the program's names and fields hold no other letters, and a byte above 127
// is no letter of any one code page.
constexpr char UpperAscii(char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}
std::string UpperAscii(std::string_view text);

// Control characters as \xHH, so that a text from a file cannot move the cursor or change the
// terminal it is shown on: the C0 controls, DEL, and the C1 controls in their UTF-8 form (C2 80
// to C2 9F, which some terminals obey as ESC sequences). Every other byte stays as it is, the
// backslash included, so applying it twice changes nothing more. Every message that shows a
// name, a cell or a path taken from a file goes through here.
std::string VisibleText(std::string_view text);

}  // namespace core
