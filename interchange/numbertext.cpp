// Number cells of delimited text: their syntax, their kind and their exact reading.
#include "interchange/numbertext.h"

#include <algorithm>
#include <string>

#include "core/numbers.h"
#include "interchange/interchange.h"

namespace interchange {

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

// A short plain decimal needs no reading: it is always within the range of a double.
CellKind ClassifyText(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    core::NumberParts number;
    if (!core::SplitNumber(trimmed, core::kTableCellSyntax, number)) {
        const bool missing = trimmed.empty() || trimmed == "NA" || trimmed == ".";
        return missing ? CellKind::Missing : CellKind::Text;
    }
    if (IsShortPlainDecimal(number)) return CellKind::Number;
    double value = 0.0;
    return ReadNumber(trimmed, value) ? CellKind::Number : CellKind::OutOfRange;
}

double NumberOf(const Cell& cell) {
    if (cell.text.empty() || cell.numberKnown) return cell.number;
    double value = 0.0;
    ReadNumber(Trimmed(cell.text), value);
    return value;
}

}  // namespace interchange
