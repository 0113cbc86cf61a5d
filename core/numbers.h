// Numbers as text: the one number reader and the one formatter of the 17-character value field
// and of fixed-point tables, so every file, screen and printed page reads and rounds alike.
#pragma once

#include <string>
#include <string_view>

#include "core/matrix.h"

namespace core {

// A whole token checked against the number syntax and converted, correctly rounded; anything
// else is error 106 (rules in numbers.cpp).
Real ParseReal(std::string_view token);

// 10^0 .. 10^22, each an exact double.
constexpr int kExactPowersOfTenCount = 23;
extern const double kExactPowersOfTen[kExactPowersOfTenCount];

// The 17-character value field: sign or blank, d.dddddddddd, E, exponent sign, two digits.
// Rounded half up at the twelfth significant digit of the exact binary value.
std::string FormatValueField(Real value);
// The same field appended to `line`, for writers that form a line or a file in one buffer.
void AppendValueField(std::string& line, Real value);

// Fixed-point text with exactly `decimals` decimals, right-aligned in `minWidth` characters
// (wider when needed). Used by every screen and printed table so they all round alike.
std::string FormatFixed(Real value, int decimals, int minWidth = 0);

}  // namespace core
