/*
 * Builds new strings byte by byte, one in ASCII upper case, the other with control bytes escaped.
 */
#include "core/text.h"

#include <cstdio>

namespace core {

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& ch : upper) ch = UpperAscii(ch);
    return upper;
}

std::string VisibleText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, bytes above 127 are negative and would pass for control characters
        // without this.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace core
