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

// Control characters (and DEL) as \xHH, so that a text from a file cannot move the cursor or
// change the terminal it is shown on; every other byte as it is.
std::string VisibleText(std::string_view text);

}  // namespace core
