// Numbers as text: the one number reader and the one formatter of the 17-character value field
// and of fixed-point tables, so every file, screen and printed page reads and rounds alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/matrix.h"

namespace core {

// The pieces of the number syntax that the token readers share with ParseReal.
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// The index of the first character at or after i that is not a digit (or that is past the end).
inline std::size_t SkipDigits(std::string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i;
}
// i + 1 when text[i] is a sign, else i.
inline std::size_t SkipSign(std::string_view text, std::size_t i) {
    return (i < text.size() && (text[i] == '+' || text[i] == '-')) ? i + 1 : i;
}

// A whole token checked against the number syntax and converted, correctly rounded; anything
// else is error 106 (rules in numberreader.cpp).
Real ParseReal(std::string_view token);

// 10^0 .. 10^22, each an exact double.
constexpr int kExactPowersOfTenCount = 23;
extern const double kExactPowersOfTen[kExactPowersOfTenCount];

// The 17-character value field: sign or blank, d.dddddddddd, E, exponent sign, two digits.
// Rounded half up at the twelfth significant digit of the exact binary value.
std::string FormatValueField(Real value);
// The same field appended to `line`, for writers that form a line or a file in one buffer.
void AppendValueField(std::string& line, Real value);
// The same field from the exact decimal expansion of the value: slow, the reference that the
// formatter above is checked against and what it falls back on.
std::string ExactValueField(Real value);

// Fixed-point text with exactly `decimals` decimals, right-aligned in `minWidth` characters
// (wider when needed). Used by every screen and printed table so they all round alike.
std::string FormatFixed(Real value, int decimals, int minWidth = 0);

}  // namespace core
