// Numbers as text: the one number syntax and reader, and the one formatter of the 17-character
// value field and of fixed-point tables, so every file, screen and printed page reads and rounds
// alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/matrix.h"

namespace core {

// 0-9: the digits of the number syntax below, and of the fast reads that implement parts of it.
inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The number syntax: the one grammar of every text that the program reads as a number,
//     number   = [sign] mantissa [exponent]
//     mantissa = digits ["." digits]
//     exponent = ("E" | "e") [sign] digits
//     sign     = "+" | "-"        digits = one or more of 0-9
// over the whole text, no blanks. This is what Turbo Pascal's Val reads as a real, and so what
// the raw data and the result files are read by: ".5", "5.", "1,5", "0x1F", "inf" and "nan"
// are no numbers. A reader of other texts takes the grammar with its differences named here.
struct NumberSyntax {
    enum class Point {
        Never,              // no point: a whole number
        DigitsOnBothSides,  // as the grammar says
        DigitsOnEitherSide  // also ".5" and "5.", but not "." alone
    };
    Point point = Point::DigitsOnBothSides;
    bool exponent = true;
};
// The values of the raw data and the result files.
inline constexpr NumberSyntax kRealSyntax{};
// The counts of the result files: a sign and digits.
inline constexpr NumberSyntax kWholeNumberSyntax{NumberSyntax::Point::Never, false};
// The number cells of imported tables: R, pandas and spreadsheets write ".5" and "5." too.
inline constexpr NumberSyntax kTableCellSyntax{NumberSyntax::Point::DigitsOnEitherSide, true};

// A number's text in its parts, views into that text.
struct NumberParts {
    bool negative = false;
    std::string_view integerDigits;   // before the point; empty only in ".5"
    std::string_view fractionDigits;  // after it; empty without a point and in "5."
    bool negativeExponent = false;
    std::string_view exponentDigits;  // empty without an exponent
};

// Where the digits from `p` on end (at `end` at the latest).
inline const char* DigitsEnd(const char* p, const char* end) {
    while (p < end && IsDigit(*p)) ++p;
    return p;
}

// True when the whole `text` is a number of `syntax`, its parts then in `parts`. Inline: the
// readers of every cell and of every value that the fast reads leave call it.
inline bool SplitNumber(std::string_view text, NumberSyntax syntax, NumberParts& parts) {
    const char* p = text.data();
    const char* const end = p + text.size();
    parts = NumberParts{};
    parts.negative = p < end && *p == '-';
    if (p < end && (*p == '-' || *p == '+')) ++p;
    const char* const integer = p;
    p = DigitsEnd(p, end);
    parts.integerDigits = std::string_view(integer, static_cast<std::size_t>(p - integer));
    const bool point = syntax.point != NumberSyntax::Point::Never && p < end && *p == '.';
    if (point) {
        const char* const fraction = ++p;
        p = DigitsEnd(p, end);
        parts.fractionDigits = std::string_view(fraction, static_cast<std::size_t>(p - fraction));
    }
    const bool mantissaComplete =
        syntax.point == NumberSyntax::Point::DigitsOnEitherSide
            ? !parts.integerDigits.empty() || !parts.fractionDigits.empty()
            : !parts.integerDigits.empty() && (!point || !parts.fractionDigits.empty());
    if (!mantissaComplete) return false;
    if (syntax.exponent && p < end && (*p == 'E' || *p == 'e')) {
        ++p;
        parts.negativeExponent = p < end && *p == '-';
        if (p < end && (*p == '-' || *p == '+')) ++p;
        const char* const exponent = p;
        p = DigitsEnd(p, end);
        if (p == exponent) return false;
        parts.exponentDigits = std::string_view(exponent, static_cast<std::size_t>(p - exponent));
    }
    return p == end;
}
inline bool IsNumber(std::string_view text, NumberSyntax syntax) {
    NumberParts parts;
    return SplitNumber(text, syntax, parts);
}

// Where a double's range leaves a number's text.
enum class NumberRange {
    Within,    // the nearest double, a subnormal included
    TooLarge,  // beyond the largest double: the value is an infinity
    TooSmall   // nearer 0 than the smallest subnormal: the value is a signed 0
};
// The double nearest to a text of the number syntax (with any of its options), correctly
// rounded, and where the text lies against the range of a double.
NumberRange ReadNearestDouble(std::string_view number, double& value);

// A whole token of the number syntax converted, correctly rounded; anything else, and a
// magnitude beyond the largest double, is error 106. One below the smallest subnormal reads as
// 0 (rules in numberreader.cpp).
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
