// Number cells of delimited text: their syntax, their kind and their exact reading.
#include "interchange/numbertext.h"

#include <algorithm>
#include <string>

#include "core/numbers.h"
#include "interchange/interchange.h"

namespace interchange {

namespace {

// The kind test of a plain decimal.
bool IsShortPlainDecimal(std::string_view text) {
    core::NumberParts parts;
    return SplitShortPlainDecimal(text, parts);
}

}  // namespace

bool SplitShortPlainDecimal(std::string_view text, core::NumberParts& parts) {
    return core::SplitNumber(text, kPlainDecimalSyntax, parts) &&
           parts.integerDigits.size() + parts.fractionDigits.size() <= kPlainDigits;
}

bool IsCommaNumber(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    if (std::count(trimmed.begin(), trimmed.end(), ',') != 1 || HasPoint(trimmed)) return false;
    std::string asPoint(trimmed);
    std::replace(asPoint.begin(), asPoint.end(), ',', '.');
    return core::IsNumber(asPoint, core::kTableCellSyntax);
}

bool IsPointNumber(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    return HasPoint(trimmed) && core::IsNumber(trimmed, core::kTableCellSyntax);
}

CellKind ClassifyText(std::string_view text) {
    if (IsShortPlainDecimal(text)) return CellKind::Number;
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty() || trimmed == "NA" || trimmed == ".") return CellKind::Missing;
    if (!core::IsNumber(trimmed, core::kTableCellSyntax)) return CellKind::Text;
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
