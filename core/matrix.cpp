#include "core/matrix.h"

#include <cstddef>

namespace core {

namespace {

std::size_t CheckedIndex(int index) {
    if (index < 1 || index > MaxVariables) RaiseFatal(kRangeCheckError);
    return static_cast<std::size_t>(index - 1);
}

std::size_t CheckedCell(int row, int column) {
    return CheckedIndex(row) * MaxVariables + CheckedIndex(column);
}

// Unlike the bare lists of the original design, every entry access is checked: an index
// outside 1..n is a fault in the caller and ends the run as a range check error.
std::size_t CheckedLabelIndex(int i, const LabelList& list) {
    if (i < 1 || static_cast<std::size_t>(i) > list.entries.size()) RaiseFatal(kRangeCheckError);
    return static_cast<std::size_t>(i - 1);
}

}  // namespace

Real& Matrix::operator()(int row, int column) {
    return cells[CheckedCell(row, column)];
}
Real Matrix::operator()(int row, int column) const {
    return cells[CheckedCell(row, column)];
}

Real& Vector::operator()(int index) {
    return cells[CheckedIndex(index)];
}
Real Vector::operator()(int index) const {
    return cells[CheckedIndex(index)];
}

LabelList NewLabelList(int n) {
    if (n < 0) RaiseFatal(kRangeCheckError);
    LabelList list;
    list.entries.resize(static_cast<std::size_t>(n));
    return list;
}

void FreeLabelList(int n, LabelList& list) {
    if (n < 0 || static_cast<std::size_t>(n) != list.entries.size()) RaiseFatal(kRangeCheckError);
    list.entries.clear();
    list.entries.shrink_to_fit();
}

Label GetLabel(int i, const LabelList& list) {
    return list.entries[CheckedLabelIndex(i, list)];
}

void SetLabel(int i, LabelList& list, std::string_view text) {
    list.entries[CheckedLabelIndex(i, list)] = Label(text.substr(0, kLabelLength));
}

}  // namespace core
