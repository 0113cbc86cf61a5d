// The shortest text that reads back as the double of a number cell's text, written from the
// text's own digits where they allow it.
#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>

#include "core/numbers.h"
#include "interchange/interchange.h"
#include "interchange/numbertext.h"

namespace interchange {

using core::IsDigit;

namespace {

// A plain decimal split into its sign, its digits and where its point stands.
struct PlainDecimal {
    bool negative = false;
    int wholeLength = 0;        // digits before the point
    int length = 0;             // all digits
    char digits[kPlainDigits];  // without the point
};

bool SplitPlainDecimal(std::string_view text, PlainDecimal& decimal) {
    core::NumberParts parts;
    if (!core::SplitNumber(text, core::kTableCellSyntax, parts) || !IsShortPlainDecimal(parts)) {
        return false;
    }
    decimal.negative = parts.negative;
    decimal.wholeLength = static_cast<int>(parts.integerDigits.size());
    decimal.length = decimal.wholeLength + static_cast<int>(parts.fractionDigits.size());
    std::copy(parts.fractionDigits.begin(), parts.fractionDigits.end(),
              std::copy(parts.integerDigits.begin(), parts.integerDigits.end(), decimal.digits));
    return true;
}

// The shortest round trip of a plain decimal of at most 15 significant digits, read from its
// own digits. Two different decimals of at most 15 significant digits never round to the same
// double (10^15 < 2^53, and the magnitudes here are far from the subnormals), so the nearest
// double's shortest form in fixed notation is the decimal's own fixed form, and in scientific
// notation its own scientific form. std::to_chars writes the shorter of the two, fixed on a
// tie, and so does this. False, writing nothing, for any other text.
constexpr int kMaxSignificant = 15;
constexpr int kMaxExponent = 14;   // below 10^15: every integer part is an exact double
constexpr int kMinExponent = -20;  // a two-digit exponent, normal doubles

// Most data is written in its own shortest form already ("-12.5", "0.001", "300"): no '+', no
// leading zero but the one before a point, no trailing zero after a point, at most 15
// significant digits and short enough that std::to_chars keeps the fixed form (as the lengths
// in AppendPlainDecimal decide).
bool IsOwnShortestForm(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p < end && *p == '-') ++p;
    const char* const whole = p;
    while (p < end && IsDigit(*p)) ++p;
    const auto wholeLength = p - whole;
    if (p == end) {  // an integer: up to 15 digits, trailing zeros as long as fixed is shorter
        if (wholeLength == 0 || wholeLength > kMaxSignificant) return false;
        if (whole[0] == '0') return wholeLength == 1;
        const char* last = end - 1;
        while (*last == '0') --last;
        const auto significant = last - whole + 1;
        return wholeLength - significant <= 4 + (significant > 1 ? 1 : 0);
    }
    if (*p != '.' || wholeLength == 0) return false;
    const char* const fraction = ++p;
    while (p < end && IsDigit(*p)) ++p;
    if (p != end || p == fraction || end[-1] == '0') return false;
    if (whole[0] != '0') return wholeLength + (end - fraction) <= kMaxSignificant;
    if (wholeLength != 1) return false;
    const char* first = fraction;
    while (*first == '0') ++first;
    const auto zeros = first - fraction;
    const auto significant = end - first;
    return significant <= kMaxSignificant && zeros <= 2 + (significant > 1 ? 1 : 0);
}

bool AppendPlainDecimal(std::string& line, std::string_view text) {
    if (IsOwnShortestForm(text)) {
        line += text;
        return true;
    }
    PlainDecimal decimal;
    if (!SplitPlainDecimal(text, decimal)) return false;
    const char* const digit = decimal.digits;
    const int wholeLength = decimal.wholeLength;
    int first = 0;
    while (first < decimal.length && digit[first] == '0') ++first;
    if (first == decimal.length) {
        line += decimal.negative ? "-0" : "0";
        return true;
    }
    int last = decimal.length - 1;
    while (digit[last] == '0') --last;
    const int significant = last - first + 1;
    const int exponent = wholeLength - first - 1;
    if (significant > kMaxSignificant || exponent > kMaxExponent || exponent < kMinExponent) {
        return false;
    }
    const int sign = decimal.negative ? 1 : 0;
    const int fractionLength = std::max(last - wholeLength + 1, 0);
    const int fixedLength =
        exponent >= 0 ? sign + exponent + 1 + (fractionLength > 0 ? 1 + fractionLength : 0)
                      : sign + 2 - exponent - 1 + significant;
    const int scientificLength = sign + significant + (significant > 1 ? 1 : 0) + 4;
    char out[48];
    char* p = out;
    if (decimal.negative) *p++ = '-';
    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            for (int j = first; j < wholeLength; ++j) *p++ = j <= last ? digit[j] : '0';
            if (fractionLength > 0) {
                *p++ = '.';
                for (int j = wholeLength; j <= last; ++j) *p++ = digit[j];
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            for (int j = wholeLength; j <= last; ++j) *p++ = digit[j];
        }
    } else {
        *p++ = digit[first];
        if (significant > 1) {
            *p++ = '.';
            for (int j = first + 1; j <= last; ++j) *p++ = digit[j];
        }
        const int magnitude = exponent < 0 ? -exponent : exponent;
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        *p++ = static_cast<char>('0' + magnitude / 10);
        *p++ = static_cast<char>('0' + magnitude % 10);
    }
    line.append(out, p);
    return true;
}

}  // namespace

void AppendShortest(std::string& line, double value) {
    char text[32];
    const std::to_chars_result printed = std::to_chars(text, text + sizeof text, value);
    line.append(text, printed.ptr);
}

void AppendShortestOfText(std::string& line, std::string_view numberText) {
    if (AppendPlainDecimal(line, numberText)) return;
    double value = 0.0;
    ReadNumber(Trimmed(numberText), value);
    AppendShortest(line, value);
}

}  // namespace interchange
