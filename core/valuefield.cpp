#include "core/numbers.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace core {

namespace {

// Digits printed beyond the rounding position. glibc's printf prints the correctly rounded decimal
// expansion of the binary value, so a printed tail other than 500000 tells on which side of the
// half the exact tail lies; only 500000 needs the exact expansion.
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

}  // namespace

// The field from the exact decimal expansion that printf gives: slow, but plainly right. It
// settles what the integer formatter leaves open, and the tests check that formatter against it.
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

namespace {

// The integer formatter. A finite nonzero magnitude is a = m * 2^q with m < 2^53. Its decimal
// exponent E is floor(log10 a), and E' = floor(floor(log2 a) * log10 2) is E or E - 1. With
// k = 11 - E', the leading decimal digits are T = floor(m * 2^q * 10^k) (twelve of them, or
// thirteen when E' = E - 1), and the field is the first eleven, rounded up exactly when the
// twelfth is 5 or more: only the floor matters, never the digits after the twelfth.
//
// 10^k is held as a 128-bit integer F with a binary exponent b, 10^k = (F + d) * 2^b with
// 0 <= d < 1, F truncated. For 0 <= k <= 55, 10^k = 5^k * 2^k and 5^k < 2^128, so d = 0 and T
// is exact: every magnitude from about 1E-44 to 1E+11 (all correlations, means, weights and
// scores) is decided without any fallback. Otherwise the exact product lies in
// [m * F, m * F + m) * 2^b and its floor is T or T + 1; when both give the same field (all but
// a near-tie at the twelfth digit, met only by magnitudes of 1E+12 and more written with few
// digits) the field is decided, else the exact expansion decides.

__extension__ typedef unsigned __int128 UInt128;

// 10^k for k in [kLowestPower, kHighestPower]: E' from -101 to 100, beyond which a value is
// written as zero or overflows the two-digit exponent whatever its digits.
constexpr int kLowestPower = 11 - 100;
constexpr int kHighestPower = 11 + 101;

struct PowerOfTen {
    std::uint64_t high = 0;  // F = high * 2^64 + low, with its top bit set
    std::uint64_t low = 0;
    int binaryExponent = 0;  // b
    bool exact = false;      // d = 0
};

// Just enough of a big unsigned integer to build the table at compile time: 8 x 64 bits.
struct BigNumber {
    std::uint64_t limbs[8] = {};

    constexpr int BitLength() const {
        for (int i = 7; i >= 0; --i) {
            if (limbs[i] != 0) return i * 64 + std::bit_width(limbs[i]);
        }
        return 0;
    }
    constexpr void MultiplyBy(std::uint64_t factor) {
        UInt128 carry = 0;
        for (std::uint64_t& limb : limbs) {
            const UInt128 product = static_cast<UInt128>(limb) * factor + carry;
            limb = static_cast<std::uint64_t>(product);
            carry = product >> 64;
        }
    }
    // Floor division; floor(floor(x / a) / b) = floor(x / (a * b)) keeps a chain of them exact.
    constexpr void DivideBy(std::uint64_t divisor) {
        UInt128 remainder = 0;
        for (int i = 7; i >= 0; --i) {
            const UInt128 part = (remainder << 64) | limbs[i];
            limbs[i] = static_cast<std::uint64_t>(part / divisor);
            remainder = part % divisor;
        }
    }
    // The leading 128 bits, truncated (or padded with zeros below), as a power of the table
    // for a number that counts units of 2^unitExponent.
    constexpr PowerOfTen Top128(int unitExponent) const {
        const int from = BitLength() - 128;
        const auto word = [&](int bit) -> std::uint64_t {  // bits [bit, bit + 64)
            if (bit <= -64 || bit >= 512) return 0;
            if (bit < 0) return limbs[0] << -bit;
            const int index = bit / 64;
            const int offset = bit % 64;
            const std::uint64_t lowPart = limbs[index] >> offset;
            if (offset == 0 || index == 7) return lowPart;
            return lowPart | (limbs[index + 1] << (64 - offset));
        };
        PowerOfTen power;
        power.low = word(from);
        power.high = word(from + 64);
        power.binaryExponent = from + unitExponent;
        power.exact = true;
        for (int i = 0; i < from; ++i) {
            if (((limbs[i / 64] >> (i % 64)) & 1) != 0) power.exact = false;
        }
        return power;
    }
};

// 10^k for k >= 0 from the exact integers; for k < 0 from floor(2^511 / 10^-k), which has at
// least 211 bits for every k of the table, so its leading 128 bits are 10^k truncated.
constexpr std::array<PowerOfTen, kHighestPower - kLowestPower + 1> MakePowersOfTen() {
    std::array<PowerOfTen, kHighestPower - kLowestPower + 1> table{};
    BigNumber tenToThe;
    tenToThe.limbs[0] = 1;
    for (int k = 0; k <= kHighestPower; ++k, tenToThe.MultiplyBy(10)) {
        table[k - kLowestPower] = tenToThe.Top128(0);
    }
    BigNumber reciprocal;
    reciprocal.limbs[7] = std::uint64_t{1} << 63;
    for (int k = -1; k >= kLowestPower; --k) {
        reciprocal.DivideBy(10);
        table[k - kLowestPower] = reciprocal.Top128(-511);
        table[k - kLowestPower].exact = false;  // 10^k with k < 0 is no binary fraction
    }
    return table;
}

constexpr std::array<PowerOfTen, kHighestPower - kLowestPower + 1> kPowersOfTen = MakePowersOfTen();

constexpr std::uint64_t kTenTo10 = 10'000'000'000;
constexpr std::uint64_t kTenTo11 = 100'000'000'000;
constexpr std::uint64_t kTenTo12 = 1'000'000'000'000;

// The eleven kept digits (10^10 <= digits < 10^11) and the decimal exponent.
struct RoundedDecimal {
    std::uint64_t digits = 0;
    int exponent = 0;
    bool operator==(const RoundedDecimal&) const = default;
};

// T, the twelve leading digits found for the estimate E' (or thirteen when the estimate was one
// low), rounded half up at the twelfth digit, with the carry out of the first digit.
RoundedDecimal RoundHalfUp(std::uint64_t twelveDigits, int estimatedExponent) {
    RoundedDecimal rounded{0, estimatedExponent};
    if (twelveDigits >= kTenTo12) {
        twelveDigits /= 10;  // floor(floor(x) / 10) = floor(x / 10)
        ++rounded.exponent;
    }
    rounded.digits = twelveDigits / 10 + (twelveDigits % 10 >= 5 ? 1 : 0);
    if (rounded.digits == kTenTo11) {
        rounded.digits = kTenTo10;
        ++rounded.exponent;
    }
    return rounded;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void WritePair(char* out, unsigned pair) {
    out[0] = kDigitPairs[2 * pair];
    out[1] = kDigitPairs[2 * pair + 1];
}

// " d.ddddddddddE+xx" into out[0..16]; |exponent| <= 99.
void WriteField(char* out, bool negative, RoundedDecimal rounded) {
    const auto lead = static_cast<unsigned>(rounded.digits / kTenTo10);
    const std::uint64_t rest = rounded.digits % kTenTo10;
    const auto upper = static_cast<unsigned>(rest / 100'000'000);  // digits 2 and 3
    auto lower = static_cast<std::uint32_t>(rest % 100'000'000);   // digits 4 to 11
    out[0] = negative ? '-' : ' ';
    out[1] = static_cast<char>('0' + lead);
    out[2] = '.';
    WritePair(out + 3, upper);
    for (int pair = 3; pair >= 0; --pair) {
        WritePair(out + 5 + 2 * pair, lower % 100);
        lower /= 100;
    }
    out[13] = 'E';
    out[14] = rounded.exponent < 0 ? '-' : '+';
    WritePair(out + 15,
              static_cast<unsigned>(rounded.exponent < 0 ? -rounded.exponent : rounded.exponent));
}

void AppendZeroField(std::string& line) {
    line += " 0.0000000000E+00";
}

}  // namespace

// The value field: sign or blank, d.dddddddddd, "E", exponent sign, two exponent digits.
// Magnitude a = |value| is rounded to 11 significant digits, half up at the twelfth digit of
// its exact expansion; a carry out of the first digit gives 1.0000000000 and exponent + 1.
// A two-digit exponent bounds the field: a value that rounds to 1E+100 or more is a floating
// point overflow (error 205, raised before any file is touched), and a value that rounds
// below 1E-99 is written as zero, which is what it reads back as in the analysis anyway.
// The digits come from integer arithmetic on the binary value (see above); ExactValueField
// settles the near-ties that arithmetic leaves open and raises the errors.
void AppendValueField(std::string& line, Real value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const bool negative = (bits >> 63) != 0;
    const int biasedExponent = static_cast<int>((bits >> 52) & 0x7ff);
    if (biasedExponent == 0) {  // zero, negative zero and subnormals, all below 1E-99
        AppendZeroField(line);
        return;
    }
    const int binaryLog = biasedExponent - 1023;              // floor(log2 a), a = m * 2^q
    const int estimatedExponent = (binaryLog * 78913) >> 18;  // floor(binaryLog * log10 2)
    if (estimatedExponent < 11 - kHighestPower) {             // a < 1E-101
        AppendZeroField(line);
        return;
    }
    if (estimatedExponent > 11 - kLowestPower) {  // infinite, NaN or a >= 1E+101
        line += ExactValueField(value);           // raises the error
        return;
    }
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int q = biasedExponent - 1075;
    const PowerOfTen& power = kPowersOfTen[11 - estimatedExponent - kLowestPower];

    // m * F has at most 181 bits; `top` holds its bits from 64 up. T = m * F >> shift, where
    // shift = -(q + b) lies between 135 and 145 for every entry of the table.
    const UInt128 lowProduct = static_cast<UInt128>(m) * power.low;
    const UInt128 top = static_cast<UInt128>(m) * power.high + (lowProduct >> 64);
    const int topShift = -(q + power.binaryExponent) - 64;
    const auto twelveDigits = static_cast<std::uint64_t>(top >> topShift);
    RoundedDecimal rounded = RoundHalfUp(twelveDigits, estimatedExponent);

    // With a truncated power the floor may be one more, but only when the remainder below
    // 2^shift is within m of the top: then its upper bits are all ones.
    const UInt128 remainderMask = (UInt128{1} << topShift) - 1;
    if (!power.exact && (top & remainderMask) == remainderMask &&
        RoundHalfUp(twelveDigits + 1, estimatedExponent) != rounded) {
        line += ExactValueField(value);
        return;
    }
    if (rounded.exponent > 99) {
        line += ExactValueField(value);  // raises the overflow
        return;
    }
    if (rounded.exponent < -99) {
        AppendZeroField(line);
        return;
    }
    const std::size_t start = line.size();
    line.resize(start + kValueFieldWidth);
    WriteField(line.data() + start, negative, rounded);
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
