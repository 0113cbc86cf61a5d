#include "core/numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

namespace core {

namespace {

// Digits printed beyond the rounding position. Both glibc and std::to_chars print the
// correctly rounded decimal expansion of the binary value, so a printed tail other than
// 500000 tells on which side of the half the exact tail lies; only 500000 needs the exact
// expansion.
constexpr int kGuardDigits = 6;
// Enough digits for the exact expansion of any double, fraction or significand.
constexpr int kExactDigits = 1100;
constexpr std::size_t kValueFieldWidth = 17;

std::string Printed(const char* format, int precision, double value) {
    const int length = std::snprintf(nullptr, 0, format, precision, value);
    std::string text(static_cast<std::size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, precision, value);
    return text;
}

// Adds one unit in the last place of a run of decimal digits (skipping a '.'); returns true
// when the carry runs out of the first digit.
bool IncrementDigits(std::string& digits) {
    for (std::size_t i = digits.size(); i-- > 0;) {
        if (digits[i] == '.') continue;
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    return true;
}

// Rounding half up on the exact binary value: the magnitude goes up exactly when the first
// dropped digit of its exact decimal expansion is 5 or more. `guarded` holds the kept digits
// followed by kGuardDigits correctly rounded ones; `exact` prints the exact expansion with
// the same layout.
template <typename ExactPrinter>
bool RoundsUp(const std::string& guarded, ExactPrinter exact) {
    const std::string tail = guarded.substr(guarded.size() - kGuardDigits);
    if (tail != "500000") return tail[0] >= '5';
    const std::string full = exact();
    return full[guarded.size() - kGuardDigits] >= '5';
}

// The field decided from the exact binary value, for the values the fast path cannot settle.
std::string ExactValueField(Real value) {
    CheckFinite(value);
    const double magnitude = std::fabs(value);
    static const std::string zero = " 0.0000000000E+00";
    if (magnitude == 0.0) return zero;  // negative zero included

    // "d.ddddddddddgggggge±xxx": 11 kept digits, the guard digits, the exponent.
    const std::string guarded = Printed("%.*e", 10 + kGuardDigits, magnitude);
    const std::size_t ePosition = guarded.find('e');
    int exponent = std::stoi(guarded.substr(ePosition + 1));
    std::string digits = guarded.substr(0, 12);  // "d.dddddddddd"
    const bool up = RoundsUp(guarded.substr(0, ePosition),
                             [&] { return Printed("%.*e", kExactDigits, magnitude); });
    if (up && IncrementDigits(digits)) {
        digits = "1.0000000000";
        ++exponent;
    }
    if (exponent >= 100) RaiseFatal(kFloatingPointOverflow);
    if (exponent < -99) return zero;

    std::string field;
    field.reserve(kValueFieldWidth);
    field += value < 0 ? '-' : ' ';
    field += digits;
    field += 'E';
    field += exponent < 0 ? '-' : '+';
    const int exponentMagnitude = std::abs(exponent);
    field += static_cast<char>('0' + exponentMagnitude / 10);
    field += static_cast<char>('0' + exponentMagnitude % 10);
    return field;
}

}  // namespace

// The value field: sign or blank, d.dddddddddd, "E", exponent sign, two exponent digits.
// Magnitude a = |value| is rounded to 11 significant digits, half up at the twelfth digit of
// its exact expansion; a carry out of the first digit gives 1.0000000000 and exponent + 1.
// A two-digit exponent bounds the field: a value that rounds to 1E+100 or more is a floating
// point overflow (error 205, raised before any file is touched), and a value that rounds
// below 1E-99 is written as zero, which is what it reads back as in the analysis anyway.
//
// Result files hold one field per value, so the common case avoids printf: the value is
// printed correctly rounded to 17 significant digits and those are rounded half up at the
// twelfth. That settles every value except where the six digits after the eleventh read
// exactly 500000 (the exact value may lie just below the tie) or the exponent leaves two
// digits, and those go to ExactValueField.
void AppendValueField(std::string& line, Real value) {
    if (value == 0) {  // negative zero too
        line += " 0.0000000000E+00";
        return;
    }
    if (!std::isfinite(value)) {
        line += ExactValueField(value);  // raises the error
        return;
    }
    char text[40];
    const std::to_chars_result printed =
        std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 16);
    const char* p = text;
    const bool negative = *p == '-';
    if (negative) ++p;
    char digits[17];
    digits[0] = p[0];
    for (int d = 1; d < 17; ++d) digits[d] = p[d + 1];  // p[1] is the point
    int exponent = 0;
    std::from_chars(p[19] == '+' ? p + 20 : p + 19, printed.ptr, exponent);
    if (std::string_view(digits + 11, kGuardDigits) == "500000") {
        line += ExactValueField(value);
        return;
    }
    if (digits[11] >= '5') {
        int d = 10;
        while (d >= 0 && digits[d] == '9') digits[d--] = '0';
        if (d >= 0) {
            ++digits[d];
        } else {
            digits[0] = '1';
            ++exponent;
        }
    }
    if (exponent > 99 || exponent < -99) {
        line += ExactValueField(value);
        return;
    }
    char field[kValueFieldWidth];
    field[0] = negative ? '-' : ' ';
    field[1] = digits[0];
    field[2] = '.';
    for (int d = 1; d <= 10; ++d) field[d + 2] = digits[d];
    field[13] = 'E';
    field[14] = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    field[15] = static_cast<char>('0' + magnitude / 10);
    field[16] = static_cast<char>('0' + magnitude % 10);
    line.append(field, kValueFieldWidth);
}

std::string FormatValueField(Real value) {
    std::string field;
    field.reserve(kValueFieldWidth);
    AppendValueField(field, value);
    return field;
}

// Fixed point with `decimals` decimals, rounded half up on the exact binary value like the
// value field, so a screen, a printed page and a result file never disagree on a digit.
// A value that rounds to zero is shown without a minus sign.
std::string FormatFixed(Real value, int decimals, int minWidth) {
    CheckFinite(value);
    if (decimals < 0) decimals = 0;
    const double magnitude = std::fabs(value);
    const std::string guarded = Printed("%.*f", decimals + kGuardDigits, magnitude);
    const std::size_t keptLength = guarded.size() - kGuardDigits - (decimals == 0 ? 1 : 0);
    std::string digits = guarded.substr(0, keptLength);
    const bool up = RoundsUp(guarded, [&] { return Printed("%.*f", kExactDigits, magnitude); });
    if (up && IncrementDigits(digits)) digits.insert(digits.begin(), '1');

    const bool allZero = digits.find_first_not_of("0.") == std::string::npos;
    std::string text = (value < 0 && !allZero) ? "-" + digits : digits;
    if (static_cast<int>(text.size()) < minWidth) {
        text.insert(0, static_cast<std::size_t>(minWidth) - text.size(), ' ');
    }
    return text;
}

}  // namespace core
