// The number reader: one token of text to a Real, with the syntax and rounding rules that every
// file of the program is read by.
#include "core/numbers.h"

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

}  // namespace

// A token checked against the number syntax and converted; anything else is error 106.
// Sign, at least one digit, an optional "." with at least one digit, an optional exponent
// "E" or "e" with an optional sign and at least one digit. ".5", "5." and "1,5" are refused;
// so are "inf" and "nan", which std::from_chars alone would take. A magnitude beyond the
// range of a double is refused too; one below it reads as its subnormal value or 0.
//
// Conversion is correctly rounded either way. With at most 15 significant digits m and a
// decimal exponent e of at most 22 in magnitude, m and 10^|e| are exact doubles and
// m * 10^e or m / 10^-e is one correctly rounded operation; the raw data is almost always
// of that kind. Everything else goes to std::from_chars.
Real ParseReal(std::string_view token) {
    std::size_t i = SkipSign(token, 0);
    const bool negative = i > 0 && token[0] == '-';
    std::uint64_t mantissa = 0;
    int digitCount = 0;  // digits taken into the mantissa, leading zeros not counted
    const std::size_t digitsStart = i;
    for (; i < token.size() && IsDigit(token[i]); ++i) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(token[i] - '0');
        if (mantissa != 0) ++digitCount;
    }
    if (i == digitsStart) RaiseFatal(kInvalidNumericFormat, "", kMalformedNumber);
    int decimalExponent = 0;
    if (i < token.size() && token[i] == '.') {
        const std::size_t fractionStart = ++i;
        for (; i < token.size() && IsDigit(token[i]); ++i) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(token[i] - '0');
            if (mantissa != 0) ++digitCount;
            --decimalExponent;
        }
        if (i == fractionStart) RaiseFatal(kInvalidNumericFormat, "", kMalformedNumber);
    }
    if (i < token.size() && (token[i] == 'E' || token[i] == 'e')) {
        std::size_t exponentStart = SkipSign(token, i + 1);
        const bool negativeExponent = token[exponentStart - 1] == '-';
        i = SkipDigits(token, exponentStart);
        if (i == exponentStart) RaiseFatal(kInvalidNumericFormat, "", kMalformedNumber);
        if (i - exponentStart <= 4) {
            int exponent = 0;
            for (; exponentStart < i; ++exponentStart) {
                exponent = exponent * 10 + (token[exponentStart] - '0');
            }
            decimalExponent += negativeExponent ? -exponent : exponent;
        } else {
            digitCount = kFastDigits + 1;  // a long exponent: leave it to the full conversion
        }
    }
    if (i != token.size()) RaiseFatal(kInvalidNumericFormat, "", kMalformedNumber);

    if (digitCount <= kFastDigits && decimalExponent >= -kFastExponent &&
        decimalExponent <= kFastExponent) {
        const double m = static_cast<double>(mantissa);
        const double value = decimalExponent < 0 ? m / kExactPowersOfTen[-decimalExponent]
                                                 : m * kExactPowersOfTen[decimalExponent];
        return negative ? -value : value;
    }

    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    const char* last = token.data() + token.size();
    Real value = 0.0;
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
        const std::string copy(first, last);
        value = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(value)) RaiseFatal(kInvalidNumericFormat, "", kMalformedNumber);
    } else if (result.ec != std::errc() || result.ptr != last) {
        RaiseFatal(kInvalidNumericFormat, "", kMalformedNumber);
    }
    return value;
}

}  // namespace core
