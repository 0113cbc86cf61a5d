// The program's version, from the project's version in the build.
#pragma once

namespace core {

inline constexpr const char* kVersion = KORVANT_VERSION;                           // "2.5"
inline constexpr const char* kVersionLine = "KORVANT - VERSION " KORVANT_VERSION;  // as shown

}  // namespace core
