#include "core/text.h"

#include <cstdio>

namespace core {

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& ch : upper) ch = UpperAscii(ch);
    return upper;
}

namespace {

void AppendEscaped(std::string& shown, unsigned char byte) {
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    shown += escape;
}

bool IsC1SecondByte(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F;
}

}  // namespace

std::string VisibleText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscaped(shown, byte);
        } else if (byte == 0xC2 && i + 1 < text.size() &&
                   IsC1SecondByte(static_cast<unsigned char>(text[i + 1]))) {
            AppendEscaped(shown, byte);
            AppendEscaped(shown, static_cast<unsigned char>(text[++i]));
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace core
