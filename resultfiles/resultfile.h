// Result files: the shared numeric types, label lists, the two text layouts (matrix and vector)
// with their writers and readers, and the raw data file. Everything that passes between the
// stages goes through here.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resultfiles/fatalerror.h"
#include "resultfiles/textfiles.h"

namespace resultfiles {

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

// The 17-character value field: sign or blank, d.dddddddddd, E, exponent sign, two digits.
// Rounded half up at the twelfth significant digit of the exact binary value.
std::string FormatValueField(Real value);
// The same field appended to `line`, for writers that form a line or a file in one buffer.
void AppendValueField(std::string& line, Real value);

// Fixed-point text with exactly `decimals` decimals, right-aligned in `minWidth` characters
// (wider when needed). Used by every screen and printed table so they all round alike.
std::string FormatFixed(Real value, int decimals, int minWidth = 0);

// Writers. fileName is the whole DOS-style name (path + name + "." + extension); the file is
// replaced atomically, so a failure leaves the old file whole.
void WriteMatrixFile(const std::string& fileName, int rows, int columns, const Matrix& matrix,
                     const LabelList& rowLabels, const LabelList& columnLabels);
void WriteVectorFile(const std::string& fileName, int n, const Vector& vector,
                     const LabelList& labels);
// The same layouts into a member of a ResultGroup, which the stage then commits whole.
void WriteMatrixFile(AtomicOutputFile& file, int rows, int columns, const Matrix& matrix,
                     const LabelList& rowLabels, const LabelList& columnLabels);
void WriteVectorFile(AtomicOutputFile& file, int n, const Vector& vector, const LabelList& labels);
// Raise the error (205 or 207) that writing these values would raise, and touch no file: a
// stage that writes several files checks them all before it replaces the first, so a failure
// leaves the files of an earlier run together as they were.
void CheckMatrixValues(int rows, int columns, const Matrix& matrix);
void CheckVectorValues(int n, const Vector& vector);

// Token reads on an open input file (rules in readers.cpp).
Label ReadLabel(InputFile& file);
void ReadLabelList(InputFile& file, int n, LabelList& list);
std::int64_t ReadInteger(InputFile& file);
Real ReadReal(InputFile& file);

struct FileHeader {
    int rows = 0;
    int columns = 0;
};
FileHeader ReadFileHeader(const std::string& fileName);
// The element count of a vector file, from its header alone. A first count other than 1, or
// an element count outside 0..100, is a damaged file: error 201.
int ReadVectorHeader(const std::string& fileName);

// Whole-file readers. Counts outside 0..100, and a vector file whose first count is not 1, are
// fatal error 201. Labels are returned only when
// asked for (the pointers may be null).
FileHeader ReadMatrixFile(const std::string& fileName, Matrix& matrix, LabelList* columnLabels,
                          LabelList* rowLabels);
int ReadVectorFile(const std::string& fileName, Vector& vector, LabelList* labels);

// The raw data file: subjects, variables, variable labels, then one record per subject.
struct RawDataFile {
    InputFile file;
    std::int64_t subjectCount = 0;   // N as declared
    std::int64_t variableCount = 0;  // n as declared
};
// Opens dataPath + fileName + ".dat" and reads the two counts; the file stands before the labels.
RawDataFile OpenRawData(const std::string& dataPath, const std::string& fileName);
// One record: the identifier and values 1..n into `values`.
Label ReadSubject(InputFile& file, int n, Vector& values);

}  // namespace resultfiles
