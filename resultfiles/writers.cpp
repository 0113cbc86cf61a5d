/*
 * Turns matrices and vectors into the text of result files, or tests that they could be turned
 * into it. The two writers form the complete text and pass it to the output file in one Write; the
 * target changes only when that file is committed. The two checks run the same count test and
 * value formatting but need no file.
 */
#include "resultfiles/resultfile.h"

#include <string>

namespace resultfiles {

using core::AppendValueField;
using core::GetLabel;
using core::LabelList;
using core::Matrix;
using core::MaxVariables;
using core::Vector;

namespace {

// Zero passes, and the loops over that count then do nothing.
void CheckCount(int count) {
    if (count < 0 || count > MaxVariables) core::RaiseFatal(core::kRangeCheckError);
}

// Each label is followed by a blank, the last one too; a count of 0 leaves a bare line end.
void AppendLabels(std::string& text, int count, const LabelList& labels) {
    for (int k = 1; k <= count; ++k) {
        text += GetLabel(k, labels);
        text += ' ';
    }
    text += "\r\n";
}

// The whole file is formed in memory first, so a value that cannot be written (not finite,
// or too large for the field) ends the run before the old file is touched.
std::string MatrixFileText(int rows, int columns, const Matrix& matrix, const LabelList& rowLabels,
                           const LabelList& columnLabels) {
    CheckCount(rows);
    CheckCount(columns);
    std::string text = std::to_string(rows) + " " + std::to_string(columns) + "\r\n";
    // The counts must be checked by now, since a negative one would turn into a huge size in the
    // cast. The two extra rows allow for the count and label lines: 3 rows by 2 columns reserve 5
    // * 48 = 240 bytes.
    text.reserve(static_cast<std::size_t>(rows + 2) *
                 (12 + 18 * static_cast<std::size_t>(columns)));
    AppendLabels(text, columns, columnLabels);
    for (int j = 1; j <= rows; ++j) {
        text += GetLabel(j, rowLabels);
        text += ' ';
        for (int k = 1; k <= columns; ++k) {
            AppendValueField(text, matrix(j, k));
            text += ' ';
        }
        text += "\r\n";
    }
    return text;
}

// Laid out as a matrix of one row, but the value line carries no row label: n = 3 gives "1 3",
// three labels, then three values.
std::string VectorFileText(int n, const Vector& vector, const LabelList& labels) {
    CheckCount(n);
    std::string text = "1 " + std::to_string(n) + "\r\n";
    AppendLabels(text, n, labels);
    for (int k = 1; k <= n; ++k) {
        AppendValueField(text, vector(k));
        text += ' ';
    }
    text += "\r\n";
    return text;
}

}  // namespace

void WriteMatrixFile(AtomicOutputFile& file, int rows, int columns, const Matrix& matrix,
                     const LabelList& rowLabels, const LabelList& columnLabels) {
    file.Write(MatrixFileText(rows, columns, matrix, rowLabels, columnLabels));
}

void WriteVectorFile(AtomicOutputFile& file, int n, const Vector& vector, const LabelList& labels) {
    file.Write(VectorFileText(n, vector, labels));
}

// Formats each value as the writer would and drops the text, so an unwritable value ends the run
// here.
void CheckMatrixValues(int rows, int columns, const Matrix& matrix) {
    CheckCount(rows);
    CheckCount(columns);
    std::string field;
    for (int j = 1; j <= rows; ++j) {
        for (int k = 1; k <= columns; ++k) {
            field.clear();
            AppendValueField(field, matrix(j, k));
        }
    }
}

void CheckVectorValues(int n, const Vector& vector) {
    CheckCount(n);
    std::string field;
    for (int k = 1; k <= n; ++k) {
        field.clear();
        AppendValueField(field, vector(k));
    }
}

}  // namespace resultfiles
