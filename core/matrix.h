// The numeric types every layer shares: Real, the 1-based range-checked Matrix and Vector, and
// the label lists that name their rows and columns.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatalerror.h"

namespace core {

using Real = double;
constexpr int MaxVariables = 100;
constexpr int kLabelLength = 10;

// 100 x 100, 1-based. An index outside 1..100 is fatal error 201, never undefined behaviour.
struct Matrix {
    Real& operator()(int row, int column);
    Real operator()(int row, int column) const;

  private:
    std::array<Real, MaxVariables * MaxVariables> cells{};
};

// 100 entries, 1-based, range-checked like Matrix.
struct Vector {
    Real& operator()(int index);
    Real operator()(int index) const;

  private:
    std::array<Real, MaxVariables> cells{};
};

// A label is at most 10 characters and never holds a blank, CR, LF or Ctrl-Z.
using Label = std::string;

// Entries 1..n. Indices outside 1..n are fatal error 201.
struct LabelList {
    std::vector<Label> entries;  // entries[0] is label 1
};

LabelList NewLabelList(int n);
void FreeLabelList(int n, LabelList& list);
Label GetLabel(int i, const LabelList& list);
void SetLabel(int i, LabelList& list, std::string_view text);  // keeps the first 10 characters

}  // namespace core
