// Token reads. Labels end at LF, CR, Ctrl-Z or blank (a tab belongs to the label), are
// upper-cased in a..z only and cut to 10 characters; exactly one separator after a label is
// consumed. Number tokens are delimited by any code of 32 or less, and the delimiter after
// one is left unread. A read that finds no token (end of file, or a Ctrl-Z where a number
// should start) is a damaged file: error 100, never a silent 0 and never a hang.
#include "resultfiles/resultfile.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text.h"
#include "resultfiles/plainvalues.h"

namespace resultfiles {

using core::kLabelLength;
using core::Label;
using core::LabelList;
using core::Matrix;
using core::MaxVariables;
using core::NewLabelList;
using core::Real;
using core::SetLabel;
using core::Vector;

namespace {

bool IsLabelSeparator(int c) {
    return c == '\n' || c == '\r' || c == kCtrlZ || c == ' ';
}

// What failed, for the messages; the file is named where it was opened.
constexpr std::string_view kBadCount = "count out of range";
constexpr std::string_view kEndsEarly = "ends early";
constexpr std::string_view kWhileReading = "while reading";

int CheckedCount(std::int64_t count) {
    if (count < 0 || count > MaxVariables) core::RaiseFatal(core::kRangeCheckError, "", kBadCount);
    return static_cast<int>(count);
}

// A vector file is a matrix of one row: "1 n".
int ReadVectorCounts(InputFile& file) {
    if (ReadInteger(file) != 1) core::RaiseFatal(core::kRangeCheckError, "", kBadCount);
    return CheckedCount(ReadInteger(file));
}

// The next number token. The view points into the file's buffer (valid until the next read)
// or into `spill` when the token straddled a refill.
std::string_view NextNumberToken(InputFile& file, std::string& spill) {
    for (;;) {
        if (!file.Fill()) core::RaiseFatal(core::kDiskReadError, "", kEndsEarly);
        const char* p = SkipNumberDelimiters(file.Cursor());
        file.SetCursor(p);
        if (p < file.End()) {
            if (*p == kCtrlZ) core::RaiseFatal(core::kDiskReadError, "", kEndsEarly);
            break;
        }
    }
    spill.clear();
    for (;;) {
        const char* const start = file.Cursor();
        const char* p = start;
        while (static_cast<unsigned char>(*p) > 32) ++p;  // the sentinel ends the scan too
        file.SetCursor(p);
        const auto length = static_cast<std::size_t>(p - start);
        if (p < file.End()) {
            if (spill.empty()) return {start, length};
            spill.append(start, length);
            return spill;
        }
        spill.append(start, length);
        if (!file.Refill()) return spill;  // the end of the file ends the token
    }
}

// Every number read that the one pass does not settle: the token scan, refills and ParseReal,
// which apply every rule and error of the number reads. Kept out of line so that the loops
// that call it stay small.
[[gnu::noinline]] Real ReadAnyReal(InputFile& file) {
    std::string spill;
    return core::ParseReal(NextNumberToken(file, spill));
}

void AppendUpperCased(Label& label, const char* first, const char* last) {
    const auto room =
        static_cast<std::ptrdiff_t>(kLabelLength) - static_cast<std::ptrdiff_t>(label.size());
    if (last - first > room) last = first + room;
    for (; first < last; ++first) label += core::UpperAscii(*first);
}

}  // namespace

Label ReadLabel(InputFile& file) {
    for (;;) {
        if (!file.Fill()) core::RaiseFatal(core::kDiskReadError, "", kEndsEarly);
        const char* p = file.Cursor();
        const char* const end = file.End();
        while (p < end && IsLabelSeparator(static_cast<unsigned char>(*p))) ++p;
        file.SetCursor(p);
        if (p < end) break;
    }
    Label label;
    for (;;) {
        const char* const start = file.Cursor();
        const char* p = start;
        while (!IsLabelSeparator(static_cast<unsigned char>(*p))) ++p;  // the sentinel is one
        AppendUpperCased(label, start, p);
        if (p < file.End()) {
            file.SetCursor(p + 1);  // the one separator that ends the token
            return label;
        }
        file.SetCursor(p);
        if (!file.Refill()) return label;  // the end of the file ends the token
    }
}

void ReadLabelList(InputFile& file, int n, LabelList& list) {
    for (int i = 1; i <= n; ++i) SetLabel(i, list, ReadLabel(file));
}

std::int64_t ReadInteger(InputFile& file) {
    std::string spill;
    const std::string_view token = NextNumberToken(file, spill);
    if (!core::IsNumber(token, core::kWholeNumberSyntax)) {
        core::RaiseFatal(core::kInvalidNumericFormat, "", core::kMalformedNumber);
    }
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    const char* last = token.data() + token.size();
    std::int64_t value = 0;
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last)
        core::RaiseFatal(core::kInvalidNumericFormat, "", core::kMalformedNumber);
    return value;
}

Real ReadReal(InputFile& file) {
    if (file.Fill()) {
        const char* const token = SkipNumberDelimiters(file.Cursor());
        Real value;
        const char* const next = ParsePlainDecimal(token, value);
        if (next != nullptr && next < file.End()) {
            file.SetCursor(next);
            return value;
        }
        file.SetCursor(token);
    }
    return ReadAnyReal(file);
}

const PlainValuesReader kTakePlainValues = ChosenPlainValuesReader();

// The values go straight into the caller's block. The position stays in a local pointer
// while the one pass takes value after value; anything else (the end of the buffered data,
// an exponent, an error) hands the position back and reads that one value the slow way,
// which refills the buffer when the token goes on past it. The rest of a record that needed
// the slow way is taken by the byte loop: its values are likely of the same kind (exponent
// notation, say), and the wide reads would only look at each window to hand it on.
Label ReadSubjectValues(InputFile& file, int n, Real* values) {
    Label identifier = ReadLabel(file);
    PlainValuesReader takePlainValues = kTakePlainValues;
    int k = 0;
    while (k < n) {
        if (file.Fill()) {
            file.SetCursor(takePlainValues(file.Cursor(), file.End(), values, k, n));
            if (k == n) break;
        }
        values[k++] = ReadAnyReal(file);
        takePlainValues = TakePlainValuesByBytes;
    }
    return identifier;
}

namespace {

// Only what the label reads skip: no token starts in [first, last).
bool HoldsNoToken(const char* first, const char* last) {
    for (; first < last; ++first) {
        if (!IsLabelSeparator(static_cast<unsigned char>(*first))) return false;
    }
    return true;
}

}  // namespace

LineRecord ReadRecordOnItsLine(InputFile& piece, int n, Real* values, Label& identifier) {
    const char* const end = piece.End();
    const char* line = piece.Cursor();
    const char* lineEnd;
    for (;;) {
        const void* newline = std::memchr(line, '\n', static_cast<std::size_t>(end - line));
        lineEnd = newline == nullptr ? end : static_cast<const char*>(newline);
        if (!HoldsNoToken(line, lineEnd)) break;
        if (lineEnd == end) {
            piece.SetCursor(end);
            return LineRecord::End;
        }
        line = lineEnd + 1;
    }
    piece.SetCursor(line);
    identifier = ReadSubjectValues(piece, n, values);
    const char* const recordEnd = piece.Cursor();
    if (recordEnd > lineEnd || !HoldsNoToken(recordEnd, lineEnd)) return LineRecord::Shared;
    piece.SetCursor(lineEnd == end ? end : lineEnd + 1);
    return LineRecord::Read;
}

// The header only sizes what follows; a score file may have more rows than a Matrix holds.
FileHeader ReadFileHeader(const std::string& fileName) {
    return core::InFile(fileName, kWhileReading, [&]() -> FileHeader {
        InputFile file(fileName);
        const std::int64_t rows = ReadInteger(file);
        const std::int64_t columns = ReadInteger(file);
        if (rows < 0 || rows > INT_MAX || columns < 0 || columns > INT_MAX) {
            core::RaiseFatal(core::kRangeCheckError, "", kBadCount);
        }
        return {static_cast<int>(rows), static_cast<int>(columns)};
    });
}

int ReadVectorHeader(const std::string& fileName) {
    return core::InFile(fileName, kWhileReading, [&] {
        InputFile file(fileName);
        return ReadVectorCounts(file);
    });
}

namespace {

FileHeader ReadMatrixText(const std::string& fileName, Matrix& matrix, LabelList* columnLabels,
                          LabelList* rowLabels) {
    InputFile file(fileName);
    const int rows = CheckedCount(ReadInteger(file));
    const int columns = CheckedCount(ReadInteger(file));
    LabelList columnList = NewLabelList(columns);
    ReadLabelList(file, columns, columnList);
    LabelList rowList = NewLabelList(rows);
    for (int j = 1; j <= rows; ++j) {
        SetLabel(j, rowList, ReadLabel(file));
        for (int k = 1; k <= columns; ++k) matrix(j, k) = ReadReal(file);
    }
    file.Close();
    if (columnLabels != nullptr) *columnLabels = std::move(columnList);
    if (rowLabels != nullptr) *rowLabels = std::move(rowList);
    return {rows, columns};
}

int ReadVectorText(const std::string& fileName, Vector& vector, LabelList* labels) {
    InputFile file(fileName);
    const int n = ReadVectorCounts(file);
    LabelList list = NewLabelList(n);
    ReadLabelList(file, n, list);
    for (int k = 1; k <= n; ++k) vector(k) = ReadReal(file);
    file.Close();
    if (labels != nullptr) *labels = std::move(list);
    return n;
}

}  // namespace

FileHeader ReadMatrixFile(const std::string& fileName, Matrix& matrix, LabelList* columnLabels,
                          LabelList* rowLabels) {
    return core::InFile(fileName, kWhileReading,
                        [&] { return ReadMatrixText(fileName, matrix, columnLabels, rowLabels); });
}

int ReadVectorFile(const std::string& fileName, Vector& vector, LabelList* labels) {
    return core::InFile(fileName, kWhileReading,
                        [&] { return ReadVectorText(fileName, vector, labels); });
}

}  // namespace resultfiles
