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
#include <string>
#include <string_view>

namespace resultfiles {

namespace {

bool IsLabelSeparator(int c) {
    return c == '\n' || c == '\r' || c == kCtrlZ || c == ' ';
}

char UpperAscii(int c) {
    return static_cast<char>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::size_t SkipDigits(std::string_view text, std::size_t i) {
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i;
}

std::size_t SkipSign(std::string_view text, std::size_t i) {
    return (i < text.size() && (text[i] == '+' || text[i] == '-')) ? i + 1 : i;
}

constexpr int kFastExponent = core::kExactPowersOfTenCount - 1;

int CheckedCount(std::int64_t count) {
    if (count < 0 || count > MaxVariables) core::RaiseFatal(core::kRangeCheckError);
    return static_cast<int>(count);
}

// The next number token. The view points into the file's buffer (valid until the next read)
// or into `spill` when the token straddled a refill.
std::string_view NextNumberToken(InputFile& file, std::string& spill) {
    for (;;) {
        const char* text = file.BufferPosition();
        const std::size_t count = file.BufferedCount();
        std::size_t i = 0;
        while (i < count && static_cast<unsigned char>(text[i]) <= 32 && text[i] != kCtrlZ) ++i;
        file.Advance(i);
        if (i < count) {
            if (text[i] == kCtrlZ) core::RaiseFatal(core::kDiskReadError);
            break;
        }
        if (!file.Refill()) core::RaiseFatal(core::kDiskReadError);
    }
    spill.clear();
    for (;;) {
        const char* text = file.BufferPosition();
        const std::size_t count = file.BufferedCount();
        std::size_t i = 0;
        while (i<count&& static_cast<unsigned char>(text[i])> 32) ++i;
        file.Advance(i);
        if (i < count) {
            if (spill.empty()) return {text, i};
            spill.append(text, i);
            return spill;
        }
        spill.append(text, i);
        if (!file.Refill()) return spill;  // the end of the file ends the token
    }
}

// The one pass for the plain decimals that raw data and result files are made of: a sign, at
// most 19 digits forming an integer m of at most 2^53, an optional fraction of f <= 22 digits,
// no exponent, the delimiter already in the buffer. m and 10^f are then exact doubles and the
// one correctly rounded division m / 10^f is the value ParseReal gives for the token. Anything
// else (exponents, long mantissas, a token that may run past the buffer, a Ctrl-Z or the end
// of the file where a number should start, invalid syntax) is left unread for the token scan
// and ParseReal, which apply every rule and error of the number reads.
[[gnu::always_inline]] inline bool ReadPlainDecimal(InputFile& file, Real& value) {
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    constexpr int kMaxDigits = 19;  // any 19 digits fit in 64 bits
    const char* text = file.BufferPosition();
    const std::size_t count = file.BufferedCount();
    std::size_t i = 0;
    while (i < count && static_cast<unsigned char>(text[i]) <= 32 && text[i] != kCtrlZ) ++i;
    file.Advance(i);  // the token scan would skip the same blanks
    text += i;
    const std::size_t available = count - i;
    std::size_t j = 0;
    const bool negative = j < available && text[j] == '-';
    if (j < available && (text[j] == '-' || text[j] == '+')) ++j;
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fractionDigits = 0;
    const std::size_t integerStart = j;
    while (j < available && IsDigit(text[j])) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[j++] - '0');
        ++digits;
    }
    if (j == integerStart) return false;
    if (j < available && text[j] == '.') {
        const std::size_t fractionStart = ++j;
        while (j < available && IsDigit(text[j])) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[j++] - '0');
            ++digits;
        }
        fractionDigits = static_cast<int>(j - fractionStart);
        if (fractionDigits == 0) return false;
    }
    if (j == available || static_cast<unsigned char>(text[j]) > 32 || digits > kMaxDigits ||
        mantissa > kExactLimit || fractionDigits > kFastExponent) {
        return false;
    }
    file.Advance(j);  // the delimiter stays unread
    const Real magnitude = static_cast<Real>(mantissa) / core::kExactPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return true;
}

// Kept out of line so that ReadReal, which runs once per value of a file, stays a small
// function without the string and the full conversion.
[[gnu::noinline]] Real ReadAnyReal(InputFile& file) {
    std::string spill;
    return core::ParseReal(NextNumberToken(file, spill));
}

}  // namespace

Label ReadLabel(InputFile& file) {
    for (;;) {
        const char* text = file.BufferPosition();
        const std::size_t count = file.BufferedCount();
        std::size_t i = 0;
        while (i < count && IsLabelSeparator(static_cast<unsigned char>(text[i]))) ++i;
        file.Advance(i);
        if (i < count) break;
        if (!file.Refill()) core::RaiseFatal(core::kDiskReadError);
    }
    Label label;
    for (;;) {
        const char* text = file.BufferPosition();
        const std::size_t count = file.BufferedCount();
        std::size_t i = 0;
        for (; i < count && !IsLabelSeparator(static_cast<unsigned char>(text[i])); ++i) {
            if (label.size() < static_cast<std::size_t>(kLabelLength)) {
                label += UpperAscii(static_cast<unsigned char>(text[i]));
            }
        }
        if (i < count) {
            file.Advance(i + 1);  // the one separator that ends the token
            return label;
        }
        file.Advance(i);
        if (!file.Refill()) return label;  // the end of the file ends the token
    }
}

void ReadLabelList(InputFile& file, int n, LabelList& list) {
    for (int i = 1; i <= n; ++i) SetLabel(i, list, ReadLabel(file));
}

std::int64_t ReadInteger(InputFile& file) {
    std::string spill;
    const std::string_view token = NextNumberToken(file, spill);
    const std::size_t digitsStart = SkipSign(token, 0);
    if (digitsStart == token.size() || SkipDigits(token, digitsStart) != token.size()) {
        core::RaiseFatal(core::kInvalidNumericFormat);
    }
    const char* first = token.data() + (token[0] == '+' ? 1 : 0);
    const char* last = token.data() + token.size();
    std::int64_t value = 0;
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc() || result.ptr != last)
        core::RaiseFatal(core::kInvalidNumericFormat);
    return value;
}

Real ReadReal(InputFile& file) {
    Real value;
    if (ReadPlainDecimal(file, value)) return value;
    return ReadAnyReal(file);
}

// The range is checked once, so the values go straight into the vector's entries; the one
// pass is expanded into the loop, which reads almost every value of the raw data.
Label ReadSubject(InputFile& file, int n, Vector& values) {
    if (n < 0 || n > MaxVariables) core::RaiseFatal(core::kRangeCheckError);
    Label identifier = ReadLabel(file);
    Real* const entries = &values(1);
    for (int k = 0; k < n; ++k) {
        if (!ReadPlainDecimal(file, entries[k])) entries[k] = ReadAnyReal(file);
    }
    return identifier;
}

// The header only sizes what follows; a score file may have more rows than a Matrix holds.
FileHeader ReadFileHeader(const std::string& fileName) {
    InputFile file(fileName);
    const std::int64_t rows = ReadInteger(file);
    const std::int64_t columns = ReadInteger(file);
    if (rows < 0 || rows > INT_MAX || columns < 0 || columns > INT_MAX) {
        core::RaiseFatal(core::kRangeCheckError);
    }
    return {static_cast<int>(rows), static_cast<int>(columns)};
}

FileHeader ReadMatrixFile(const std::string& fileName, Matrix& matrix, LabelList* columnLabels,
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

int ReadVectorFile(const std::string& fileName, Vector& vector, LabelList* labels) {
    InputFile file(fileName);
    ReadInteger(file);  // 1 in every vector file
    const int n = CheckedCount(ReadInteger(file));
    LabelList list = NewLabelList(n);
    ReadLabelList(file, n, list);
    for (int k = 1; k <= n; ++k) vector(k) = ReadReal(file);
    file.Close();
    if (labels != nullptr) *labels = std::move(list);
    return n;
}

}  // namespace resultfiles
