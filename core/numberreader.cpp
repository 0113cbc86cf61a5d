// The number syntax and the number reader: one token of text to a Real, with the syntax and
// rounding rules that every file of the program is read by.
#include "core/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace core {

const double kExactPowersOfTen[kExactPowersOfTenCount] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

namespace {

constexpr int kFastDigits = 15;
constexpr int kFastExponent = kExactPowersOfTenCount - 1;

// The mantissa's digits from its first that is not 0 on, trailing zeros counted.
std::size_t SignificantDigitCount(const NumberParts& parts) {
    const std::string_view integer = parts.integerDigits;
    const std::string_view fraction = parts.fractionDigits;
    const std::size_t integerZeros = std::min(integer.find_first_not_of('0'), integer.size());
    if (integerZeros < integer.size()) return integer.size() - integerZeros + fraction.size();
    return fraction.size() - std::min(fraction.find_first_not_of('0'), fraction.size());
}

}  // namespace

// std::from_chars reads the number correctly rounded, but for a magnitude beyond the range of
// a double it says only that, and leaves the value; strtod then tells an overflow (an
// infinity) from an underflow (a signed 0).
NumberRange ReadNearestDouble(std::string_view number, double& value) {
    const char* first = number.data() + (number.front() == '+' ? 1 : 0);  // from_chars takes no '+'
    const char* last = number.data() + number.size();
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc::result_out_of_range) return NumberRange::Within;
    const std::string copy(first, last);
    value = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(value)) return NumberRange::TooLarge;
    return value == 0.0 ? NumberRange::TooSmall : NumberRange::Within;
}

// A token checked against the number syntax (kRealSyntax) and converted; anything else is
// error 106. A magnitude beyond the range of a double is refused too; one below it reads as
// its subnormal value or 0.
//
// Conversion is correctly rounded either way. With at most 15 significant digits m and a
// decimal exponent e of at most 22 in magnitude, m and 10^|e| are exact doubles and
// m * 10^e or m / 10^-e is one correctly rounded operation; the raw data is almost always
// of that kind. Everything else goes to ReadNearestDouble.
Real ParseReal(std::string_view token) {
    NumberParts parts;
    if (!SplitNumber(token, kRealSyntax, parts)) {
        RaiseFatal(kInvalidNumericFormat, "", kMalformedNumber);
    }
    const bool shortExponent = parts.exponentDigits.size() <= 4;  // a longer one: the full path
    int decimalExponent = -static_cast<int>(parts.fractionDigits.size());
    if (shortExponent) {
        int exponent = 0;
        for (const char digit : parts.exponentDigits) exponent = exponent * 10 + (digit - '0');
        decimalExponent += parts.negativeExponent ? -exponent : exponent;
    }
    if (shortExponent && SignificantDigitCount(parts) <= kFastDigits &&
        decimalExponent >= -kFastExponent && decimalExponent <= kFastExponent) {
        std::uint64_t mantissa = 0;
        for (const std::string_view digits : {parts.integerDigits, parts.fractionDigits}) {
            for (const char digit : digits) {
                mantissa = mantissa * 10 + static_cast<std::uint64_t>(digit - '0');
            }
        }
        const double m = static_cast<double>(mantissa);
        const double value = decimalExponent < 0 ? m / kExactPowersOfTen[-decimalExponent]
                                                 : m * kExactPowersOfTen[decimalExponent];
        return parts.negative ? -value : value;
    }
    Real value = 0.0;
    if (ReadNearestDouble(token, value) == NumberRange::TooLarge) {
        RaiseFatal(kInvalidNumericFormat, "", kMalformedNumber);
    }
    return value;
}

}  // namespace core
