// The first look at a delimited file, inside the interchange layer: its head as it is, the
// encodings it is refused for, and the byte order mark that the record reader skips too.
#pragma once

#include <string>
#include <string_view>

namespace interchange {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first bytes of the file, as they are.
std::string ReadRawHead(const std::string& path);

// A byte order mark of UTF-32 or UTF-16 names an encoding whose every character holds zero
// bytes: such a file is refused as what it is, not misread field by field.
void RefuseWideEncodings(const std::string& path, std::string_view head);

std::string_view WithoutByteOrderMark(std::string_view head);

}  // namespace interchange
