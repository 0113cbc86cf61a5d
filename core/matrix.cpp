#include "core/matrix.h"

#include <cstddef>

namespace core {

namespace {

// Unlike the bare lists of the original design, every entry access is checked: an index
// outside 1..n is a fault in the caller and ends the run as a range check error.
std::size_t CheckedLabelIndex(int i, const LabelList& list) {
    if (i < 1 || static_cast<std::size_t>(i) > list.entries.size()) RaiseFatal(kRangeCheckError);
    return static_cast<std::size_t>(i - 1);
}

}  // namespace

LabelList NewLabelList(int n) {
    if (n < 0) RaiseFatal(kRangeCheckError);
    LabelList list;
    list.entries.resize(static_cast<std::size_t>(n));
    return list;
}

Label GetLabel(int i, const LabelList& list) {
    return list.entries[CheckedLabelIndex(i, list)];
}

void SetLabel(int i, LabelList& list, std::string_view text) {
    list.entries[CheckedLabelIndex(i, list)] = Label(text.substr(0, kLabelLength));
}

}  // namespace core
