// Number cells of delimited text: their syntax, their kind and their exact reading.
#include "interchange/numbertext.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/numbers.h"
#include "interchange/interchange.h"

namespace interchange {

using core::IsDigit;

namespace {

// The kind test of a plain decimal: SplitPlainDecimal without keeping the digits.
inline bool IsShortPlainDecimal(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* const digitsStart = p;
    while (p < end && IsDigit(*p)) ++p;
    std::size_t length = static_cast<std::size_t>(p - digitsStart);
    if (p < end && *p == '.') {
        const char* const fractionStart = ++p;
        while (p < end && IsDigit(*p)) ++p;
        length += static_cast<std::size_t>(p - fractionStart);
    }
    return p == end && length > 0 && length <= kPlainDigits;
}

}  // namespace

bool IsNumberSyntax(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponentStart = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        if (i == exponentStart) return false;
    }
    return i == text.size();
}

bool ReadNumber(std::string_view trimmed, double& value) {
    const char* first = trimmed.data() + (trimmed.front() == '+' ? 1 : 0);
    const char* last = trimmed.data() + trimmed.size();
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc::result_out_of_range) return true;
    const std::string copy(first, last);
    value = std::strtod(copy.c_str(), nullptr);
    return !std::isinf(value) && value != 0.0;
}

bool IsCommaNumber(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    if (std::count(trimmed.begin(), trimmed.end(), ',') != 1 || HasPoint(trimmed)) return false;
    std::string asPoint(trimmed);
    std::replace(asPoint.begin(), asPoint.end(), ',', '.');
    return IsNumberSyntax(asPoint);
}

bool IsPointNumber(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    return HasPoint(trimmed) && trimmed != "." && IsNumberSyntax(trimmed);
}

CellKind ClassifyText(std::string_view text) {
    if (IsShortPlainDecimal(text)) return CellKind::Number;
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty() || trimmed == "NA" || trimmed == ".") return CellKind::Missing;
    if (!IsNumberSyntax(trimmed)) return CellKind::Text;
    double value = 0.0;
    return ReadNumber(trimmed, value) ? CellKind::Number : CellKind::OutOfRange;
}

double NumberOf(const Cell& cell) {
    if (cell.text.empty()) return cell.number;
    double value = 0.0;
    ReadNumber(Trimmed(cell.text), value);
    return value;
}

}  // namespace interchange
