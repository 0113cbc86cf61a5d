// The number text of delimited tables, inside the interchange layer: the syntax of a number
// cell, its kinds of decimal mark and its exact reading, shared by the record reader, the cell
// classification and the shortest-form writer.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/numbers.h"

namespace interchange {

// A plain decimal as data is made of: a sign, digits with an optional point, nothing else (a
// number cell without an exponent). Up to 19 digits it is never beyond a double, either way;
// longer ones are left to the full reading.
constexpr std::size_t kPlainDigits = 19;
inline bool IsShortPlainDecimal(const core::NumberParts& number) {
    return number.exponentDigits.empty() &&
           number.integerDigits.size() + number.fractionDigits.size() <= kPlainDigits;
}

inline std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

inline bool HasPoint(std::string_view text) {
    return text.find('.') != std::string_view::npos;
}

// A number written with a decimal comma: one comma, no point, and the number syntax once the
// comma is read as a point.
bool IsCommaNumber(std::string_view text);

// A number written with a decimal point ("." alone is a missing value).
bool IsPointNumber(std::string_view text);

// The text of a number (the number cells' syntax, trimmed) read exactly; false when a double
// cannot hold it: beyond the largest double, or so small that it would read as 0 (which the
// raw data reader takes as 0: a table's cell is refused rather than changed). A subnormal that
// keeps some digits is taken.
inline bool ReadNumber(std::string_view trimmed, double& value) {
    return core::ReadNearestDouble(trimmed, value) == core::NumberRange::Within;
}

}  // namespace interchange
