// The token reads written out literally, one character at a time through InputFile::Get and
// Peek, as the rules state them. Slow and plain: the buffered readers are compared with it.
#pragma once

#include <string>

#include "core/numbers.h"
#include "resultfiles/resultfile.h"

namespace testsupport {

inline bool IsReferenceLabelSeparator(int c) {
    return c == '\n' || c == '\r' || c == resultfiles::kCtrlZ || c == ' ';
}

// Separators skipped, the token upper-cased in a..z and cut to 10, one separator consumed;
// the end of the file before a token is error 100.
inline core::Label ReferenceReadLabel(resultfiles::InputFile& file) {
    int c = file.Get();
    while (c != resultfiles::kEndOfFile && IsReferenceLabelSeparator(c)) c = file.Get();
    if (c == resultfiles::kEndOfFile) core::RaiseFatal(core::kDiskReadError);
    core::Label label;
    while (c != resultfiles::kEndOfFile && !IsReferenceLabelSeparator(c)) {
        if (label.size() < static_cast<std::size_t>(core::kLabelLength)) {
            label += static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
        }
        c = file.Get();
    }
    return label;
}

// Codes of 32 or less skipped; a Ctrl-Z or the end of the file before a token is error 100;
// the token runs to the next code of 32 or less, which stays unread.
inline core::Real ReferenceReadReal(resultfiles::InputFile& file) {
    int c = file.Peek();
    while (c != resultfiles::kEndOfFile && c <= 32 && c != resultfiles::kCtrlZ) {
        file.Get();
        c = file.Peek();
    }
    if (c == resultfiles::kEndOfFile || c == resultfiles::kCtrlZ) {
        core::RaiseFatal(core::kDiskReadError);
    }
    std::string token;
    while (c != resultfiles::kEndOfFile && c > 32) {
        token += static_cast<char>(file.Get());
        c = file.Peek();
    }
    return core::ParseReal(token);
}

}  // namespace testsupport
