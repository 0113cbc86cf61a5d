// The numeric types every layer shares: Real, the 1-based range-checked Matrix and Vector (with
// unchecked row views for hot loops), and the label lists that name their rows and columns.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatalerror.h"

namespace core {

using Real = double;
constexpr int MaxVariables = 100;
constexpr int kLabelLength = 10;

// The 0-based offset of a 1-based index 1..100: outside that range fatal error 201, never
// undefined behaviour. Inline: a loop over elements pays only a compare and a branch per index.
inline std::size_t CheckedOffset(int index) {
    if (index < 1 || index > MaxVariables) [[unlikely]]
        RaiseFatal(kRangeCheckError);
    return static_cast<std::size_t>(index - 1);
}

// 100 x 100, 1-based, stored row after row. Two ways in, as Eigen has operator() and coeff():
//   m(row, column)  both indices checked, every time;
//   m.Row(row)      the row checked once, then row[column - 1] unchecked: the view for a loop
//                   that walks a row (it is 0-based, as a span is; the development build's
//                   library assertions still catch an index outside 0..99).
// A view points into the matrix and must not outlive it.
struct Matrix {
    using RowView = std::span<Real, MaxVariables>;
    using ConstRowView = std::span<const Real, MaxVariables>;

    Real& operator()(int row, int column) { return cells_[Cell(row, column)]; }
    Real operator()(int row, int column) const { return cells_[Cell(row, column)]; }
    RowView Row(int row) {
        return RowView(cells_.data() + CheckedOffset(row) * MaxVariables, MaxVariables);
    }
    ConstRowView Row(int row) const {
        return ConstRowView(cells_.data() + CheckedOffset(row) * MaxVariables, MaxVariables);
    }

  private:
    static std::size_t Cell(int row, int column) {
        return CheckedOffset(row) * MaxVariables + CheckedOffset(column);
    }
    std::array<Real, MaxVariables * MaxVariables> cells_{};
};

// 100 entries, 1-based: v(index) checked like Matrix, v.Entries() all of them as an unchecked
// 0-based view (entries[index - 1]).
struct Vector {
    using View = std::span<Real, MaxVariables>;
    using ConstView = std::span<const Real, MaxVariables>;

    Real& operator()(int index) { return cells_[CheckedOffset(index)]; }
    Real operator()(int index) const { return cells_[CheckedOffset(index)]; }
    View Entries() { return cells_; }
    ConstView Entries() const { return cells_; }

  private:
    std::array<Real, MaxVariables> cells_{};
};

// A label is at most 10 characters and never holds a blank, CR, LF or Ctrl-Z.
using Label = std::string;

// Entries 1..n. Indices outside 1..n are fatal error 201.
struct LabelList {
    std::vector<Label> entries;  // entries[0] is label 1
};

LabelList NewLabelList(int n);
Label GetLabel(int i, const LabelList& list);
void SetLabel(int i, LabelList& list, std::string_view text);  // keeps the first 10 characters

}  // namespace core
