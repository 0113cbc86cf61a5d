// Delimited text read in one streaming pass per ForEachRow. Records are split in the read
// buffer itself: a field is a view of its bytes there, and only a quoted field with doubled
// quotes is rewritten, in place. The buffer grows to hold the longest record, so memory is
// that of one record whatever the number of rows.
#include <fcntl.h>
#include <unistd.h>

#include <sysexits.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interchange/interchange.h"

namespace interchange {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr std::size_t kSniffBytes = 1 << 16;
constexpr int kSniffLines = 20;
constexpr std::array<char, 4> kCandidates{',', ';', '\t', '|'};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool IsNumberSyntax(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const std::size_t exponentStart = i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        if (i == exponentStart) return false;
    }
    return i == text.size();
}

// A plain decimal as data is made of: a sign, digits with an optional point, nothing else.
// Up to 19 digits it is never beyond a double, either way; longer ones are left to the full
// reading.
constexpr std::size_t kPlainDigits = 19;
struct PlainDecimal {
    bool negative = false;
    int wholeLength = 0;        // digits before the point
    int length = 0;             // all digits
    char digits[kPlainDigits];  // without the point
};

inline bool SplitPlainDecimal(std::string_view text, PlainDecimal& decimal) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p < end && (*p == '+' || *p == '-')) decimal.negative = *p++ == '-';
    int length = 0;
    for (; p < end && IsDigit(*p); ++p) {
        if (length == static_cast<int>(kPlainDigits)) return false;
        decimal.digits[length++] = *p;
    }
    decimal.wholeLength = length;
    if (p < end && *p == '.') {
        for (++p; p < end && IsDigit(*p); ++p) {
            if (length == static_cast<int>(kPlainDigits)) return false;
            decimal.digits[length++] = *p;
        }
    }
    decimal.length = length;
    return p == end && length > 0;
}

// The shortest round trip of a plain decimal of at most 15 significant digits, read from its
// own digits. Two different decimals of at most 15 significant digits never round to the same
// double (10^15 < 2^53, and the magnitudes here are far from the subnormals), so the nearest
// double's shortest form in fixed notation is the decimal's own fixed form, and in scientific
// notation its own scientific form. std::to_chars writes the shorter of the two, fixed on a
// tie, and so does this. False, writing nothing, for any other text.
constexpr int kMaxSignificant = 15;
constexpr int kMaxExponent = 14;   // below 10^15: every integer part is an exact double
constexpr int kMinExponent = -20;  // a two-digit exponent, normal doubles

// Most data is written in its own shortest form already ("-12.5", "0.001", "300"): no '+', no
// leading zero but the one before a point, no trailing zero after a point, at most 15
// significant digits and short enough that std::to_chars keeps the fixed form (as the lengths
// in AppendPlainDecimal decide).
bool IsOwnShortestForm(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p < end && *p == '-') ++p;
    const char* const whole = p;
    while (p < end && IsDigit(*p)) ++p;
    const auto wholeLength = p - whole;
    if (p == end) {  // an integer: up to 15 digits, trailing zeros as long as fixed is shorter
        if (wholeLength == 0 || wholeLength > kMaxSignificant) return false;
        if (whole[0] == '0') return wholeLength == 1;
        const char* last = end - 1;
        while (*last == '0') --last;
        const auto significant = last - whole + 1;
        return wholeLength - significant <= 4 + (significant > 1 ? 1 : 0);
    }
    if (*p != '.' || wholeLength == 0) return false;
    const char* const fraction = ++p;
    while (p < end && IsDigit(*p)) ++p;
    if (p != end || p == fraction || end[-1] == '0') return false;
    if (whole[0] != '0') return wholeLength + (end - fraction) <= kMaxSignificant;
    if (wholeLength != 1) return false;
    const char* first = fraction;
    while (*first == '0') ++first;
    const auto zeros = first - fraction;
    const auto significant = end - first;
    return significant <= kMaxSignificant && zeros <= 2 + (significant > 1 ? 1 : 0);
}

bool AppendPlainDecimal(std::string& line, std::string_view text) {
    if (IsOwnShortestForm(text)) {
        line += text;
        return true;
    }
    PlainDecimal decimal;
    if (!SplitPlainDecimal(text, decimal)) return false;
    const char* const digit = decimal.digits;
    const int wholeLength = decimal.wholeLength;
    int first = 0;
    while (first < decimal.length && digit[first] == '0') ++first;
    if (first == decimal.length) {
        line += decimal.negative ? "-0" : "0";
        return true;
    }
    int last = decimal.length - 1;
    while (digit[last] == '0') --last;
    const int significant = last - first + 1;
    const int exponent = wholeLength - first - 1;
    if (significant > kMaxSignificant || exponent > kMaxExponent || exponent < kMinExponent) {
        return false;
    }
    const int sign = decimal.negative ? 1 : 0;
    const int fractionLength = std::max(last - wholeLength + 1, 0);
    const int fixedLength =
        exponent >= 0 ? sign + exponent + 1 + (fractionLength > 0 ? 1 + fractionLength : 0)
                      : sign + 2 - exponent - 1 + significant;
    const int scientificLength = sign + significant + (significant > 1 ? 1 : 0) + 4;
    char out[48];
    char* p = out;
    if (decimal.negative) *p++ = '-';
    if (fixedLength <= scientificLength) {
        if (exponent >= 0) {
            for (int j = first; j < wholeLength; ++j) *p++ = j <= last ? digit[j] : '0';
            if (fractionLength > 0) {
                *p++ = '.';
                for (int j = wholeLength; j <= last; ++j) *p++ = digit[j];
            }
        } else {
            *p++ = '0';
            *p++ = '.';
            for (int j = wholeLength; j <= last; ++j) *p++ = digit[j];
        }
    } else {
        *p++ = digit[first];
        if (significant > 1) {
            *p++ = '.';
            for (int j = first + 1; j <= last; ++j) *p++ = digit[j];
        }
        const int magnitude = exponent < 0 ? -exponent : exponent;
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        *p++ = static_cast<char>('0' + magnitude / 10);
        *p++ = static_cast<char>('0' + magnitude % 10);
    }
    line.append(out, p);
    return true;
}

// The kind test of a plain decimal: SplitPlainDecimal without keeping the digits.
inline bool IsShortPlainDecimal(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    if (p < end && (*p == '+' || *p == '-')) ++p;
    const char* const digitsStart = p;
    while (p < end && IsDigit(*p)) ++p;
    std::size_t length = static_cast<std::size_t>(p - digitsStart);
    if (p < end && *p == '.') {
        const char* const fractionStart = ++p;
        while (p < end && IsDigit(*p)) ++p;
        length += static_cast<std::size_t>(p - fractionStart);
    }
    return p == end && length > 0 && length <= kPlainDigits;
}

// The text of a number (number syntax, trimmed) read exactly; false when a double cannot hold
// it: beyond the largest double, or so small that it would read as 0. A subnormal that keeps
// some digits is taken.
bool ReadNumber(std::string_view trimmed, double& value) {
    const char* first = trimmed.data() + (trimmed.front() == '+' ? 1 : 0);
    const char* last = trimmed.data() + trimmed.size();
    const std::from_chars_result result = std::from_chars(first, last, value);
    if (result.ec != std::errc::result_out_of_range) return true;
    const std::string copy(first, last);
    value = std::strtod(copy.c_str(), nullptr);
    return !std::isinf(value) && value != 0.0;
}

[[noreturn]] void RaiseOpenError(const std::string& path, int error) {
    throw InterchangeError(EX_NOINPUT, "cannot open " + path + ": " + std::strerror(error));
}

// Splits the records of one file into fields that point into the buffer. A record is split
// once it lies whole in the buffer: one that runs past the end is moved to the front, more is
// read after it and it is split again, so nothing of a record is changed before it is whole.
class RecordReader {
  public:
    RecordReader(const std::string& path, char delimiter)
        : path_(path), delimiter_(delimiter), buffer_(kBufferSize + 1) {
        for (int c = '0'; c <= '9'; ++c) byteKinds_[static_cast<std::size_t>(c)] = kDigit;
        byteKinds_['.'] = kPoint;
        for (const char end : {delimiter, '\n', '\r'}) {
            byteKinds_[static_cast<unsigned char>(end)] = kFieldEnd;
        }
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) RaiseOpenError(path, errno);
    }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    ~RecordReader() { ::close(fd_); }

    // False at the end of the file. Blank lines between records are skipped. The fields stay
    // valid until the next call.
    bool Next(std::vector<std::string_view>& fields) {
        for (;;) {
            recordLine_ = line_;
            if (position_ == filled_ && !Fill()) return false;
            if (!Split(fields)) {
                Fill();
                continue;
            }
            if (!(fields.size() == 1 && fields[0].empty() && !quotedRecord_)) break;
        }
        Unescape(fields);
        return true;
    }
    std::int64_t RecordLine() const { return recordLine_; }
    // Every `from` of a field of the current record becomes `to`, in the buffer itself.
    void Replace(std::string_view& field, char from, char to) {
        char* const start = buffer_.data() + (field.data() - buffer_.data());
        std::replace(start, start + field.size(), from, to);
    }
    // Field k of the record is unquoted and of the shape IsShortPlainDecimal accepts: a number.
    bool IsPlainNumber(std::size_t k) const { return plainNumbers_[k] != 0; }

  private:
    // Reads more after the record at position_, moving it to the front of the buffer first
    // (and growing the buffer when the record fills it). False at the end of the file.
    bool Fill() {
        if (position_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + position_, filled_ - position_);
            filled_ -= position_;
            position_ = 0;
        }
        if (filled_ == Capacity()) buffer_.resize(2 * Capacity() + 1);
        for (;;) {
            const ssize_t count = ::read(fd_, buffer_.data() + filled_, Capacity() - filled_);
            if (count > 0) {
                filled_ += static_cast<std::size_t>(count);
                break;
            }
            if (count == 0) {
                atEnd_ = true;
                buffer_[filled_] = '\n';
                return false;
            }
            if (errno != EINTR) {
                throw InterchangeError(EX_IOERR,
                                       "cannot read " + path_ + ": " + std::strerror(errno));
            }
        }
        buffer_[filled_] = '\n';
        if (first_) {
            first_ = false;
            if (filled_ >= 3 && std::string_view(buffer_.data(), 3) == kByteOrderMark) {
                position_ = 3;
            }
        }
        return true;
    }

    // The byte after the data is always a line end, so that a field's scan needs no bound.
    std::size_t Capacity() const { return buffer_.size() - 1; }

    bool IsFieldEnd(char c) const { return c == delimiter_ || c == '\n' || c == '\r'; }

    // An unquoted field up to its end, its bytes counted by kind on the way: the number test
    // of almost every field costs no second look at it.
    void SplitUnquoted(const char*& p, std::vector<std::string_view>& fields) {
        const char* const start = p;
        std::size_t others = 0;
        std::size_t points = 0;
        for (;; ++p) {
            const std::uint8_t kind = byteKinds_[static_cast<unsigned char>(*p)];
            if (kind == kFieldEnd) break;
            others += kind == kOther;
            points += kind == kPoint;
        }
        const auto length = static_cast<std::size_t>(p - start);
        const bool leadingSign = others == 1 && (*start == '-' || *start == '+');
        const std::size_t digits = length - others - points;
        plainNumbers_.push_back((others == 0 || leadingSign) && points <= 1 && digits > 0 &&
                                digits <= kPlainDigits);
        fields.emplace_back(start, length);
    }

    // Splits the record at position_ into fields; false when it runs past the buffer before
    // the end of the file. On success position_ is past the record's line end and line_ counts
    // its lines.
    bool Split(std::vector<std::string_view>& fields) {
        fields.clear();
        plainNumbers_.clear();
        doubledQuotes_.clear();
        quotedRecord_ = false;
        const char* const end = buffer_.data() + filled_;
        const char* p = buffer_.data() + position_;
        std::int64_t lines = 0;  // line breaks inside quoted fields
        for (;;) {
            if (p < end && *p == '"') {
                quotedRecord_ = true;
                if (!SplitQuoted(p, end, lines, fields)) return false;
            } else {
                SplitUnquoted(p, fields);
                if (p == end && !atEnd_) return false;
            }
            if (p == end) break;  // the end of the file ends the record
            if (*p == delimiter_) {
                ++p;
                continue;
            }
            if (*p == '\r') {
                if (p + 1 == end && !atEnd_) return false;
                if (p + 1 < end && p[1] == '\n') ++p;
            }
            ++p;
            ++lines;
            break;
        }
        position_ = static_cast<std::size_t>(p - buffer_.data());
        line_ += lines;
        return true;
    }

    // The quoted field at p, up to the character after its closing quote. A CR LF inside
    // quotes is counted as one line break, at its LF.
    bool SplitQuoted(const char*& p, const char* end, std::int64_t& lines,
                     std::vector<std::string_view>& fields) {
        const std::int64_t startLine = line_ + lines;
        const char* const start = ++p;
        bool doubled = false;
        for (;;) {
            const auto* quote =
                static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            if (quote == nullptr) {
                if (!atEnd_) return false;
                throw InterchangeError(EX_DATAERR, path_ + ", line " + std::to_string(startLine) +
                                                       ": a quoted field is never closed");
            }
            for (; p < quote; ++p) {
                if (*p == '\n' || (*p == '\r' && p[1] != '\n')) ++lines;
            }
            p = quote + 1;
            if (p == end && !atEnd_) return false;
            if (p < end && *p == '"') {
                doubled = true;
                ++p;
                continue;
            }
            break;
        }
        if (p < end && !IsFieldEnd(*p)) {
            throw InterchangeError(EX_DATAERR, path_ + ", line " + std::to_string(line_ + lines) +
                                                   ": text after the closing quote of a field");
        }
        if (doubled) doubledQuotes_.push_back(fields.size());
        plainNumbers_.push_back(0);
        fields.emplace_back(start, static_cast<std::size_t>(p - 1 - start));
        return true;
    }

    // Each "" of a quoted field becomes ", in the buffer itself: the field only shrinks.
    void Unescape(std::vector<std::string_view>& fields) {
        for (const std::size_t k : doubledQuotes_) {
            char* const start = buffer_.data() + (fields[k].data() - buffer_.data());
            char* out = start;
            for (std::size_t i = 0; i < fields[k].size(); ++i) {
                *out++ = start[i];
                if (start[i] == '"') ++i;  // the second quote of the pair
            }
            fields[k] = std::string_view(start, static_cast<std::size_t>(out - start));
        }
    }

    std::string path_;
    char delimiter_;
    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t position_ = 0;  // the start of the next record
    std::size_t filled_ = 0;
    bool first_ = true;
    bool atEnd_ = false;
    std::int64_t line_ = 1;
    std::int64_t recordLine_ = 1;
    bool quotedRecord_ = false;
    std::vector<std::size_t> doubledQuotes_;  // fields of the record that hold ""
    static constexpr std::uint8_t kOther = 0;
    static constexpr std::uint8_t kDigit = 1;
    static constexpr std::uint8_t kPoint = 2;
    static constexpr std::uint8_t kFieldEnd = 3;  // the delimiter, CR, LF
    std::array<std::uint8_t, 256> byteKinds_{};
    std::vector<unsigned char> plainNumbers_;
};

// The first bytes of the file, as they are.
std::string ReadRawHead(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) RaiseOpenError(path, errno);
    std::string head(kSniffBytes, '\0');
    std::size_t filled = 0;
    while (filled < head.size()) {
        const ssize_t count = ::read(fd, head.data() + filled, head.size() - filled);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    head.resize(filled);
    return head;
}

// A byte order mark of UTF-32 or UTF-16 names an encoding whose every character holds zero
// bytes: such a file is refused as what it is, not misread field by field.
void RefuseWideEncodings(const std::string& path, std::string_view head) {
    struct WideMark {
        std::string_view bytes;
        const char* encoding;
    };
    static constexpr std::array<WideMark, 4> kMarks{{
        {std::string_view("\xFF\xFE\0\0", 4), "UTF-32 (little-endian)"},
        {std::string_view("\0\0\xFE\xFF", 4), "UTF-32 (big-endian)"},
        {"\xFF\xFE", "UTF-16 (little-endian)"},
        {"\xFE\xFF", "UTF-16 (big-endian)"},
    }};
    for (const WideMark& mark : kMarks) {
        if (head.starts_with(mark.bytes)) {
            throw InterchangeError(EX_DATAERR,
                                   path + " is " + mark.encoding +
                                       " text (its byte order mark says so); save it as UTF-8 "
                                       "(in R: fileEncoding = \"UTF-8\")");
        }
    }
}

std::string_view WithoutByteOrderMark(std::string_view head) {
    if (head.starts_with(kByteOrderMark)) head.remove_prefix(kByteOrderMark.size());
    return head;
}

bool HasPoint(std::string_view text) {
    return text.find('.') != std::string_view::npos;
}

// A number written with a decimal comma: one comma, no point, and the number syntax once the
// comma is read as a point.
bool IsCommaNumber(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    if (std::count(trimmed.begin(), trimmed.end(), ',') != 1 || HasPoint(trimmed)) return false;
    std::string asPoint(trimmed);
    std::replace(asPoint.begin(), asPoint.end(), ',', '.');
    return IsNumberSyntax(asPoint);
}

// A number written with a decimal point ("." alone is a missing value).
bool IsPointNumber(std::string_view text) {
    const std::string_view trimmed = Trimmed(text);
    return HasPoint(trimmed) && trimmed != "." && IsNumberSyntax(trimmed);
}

// Where a number with a decimal mark was first seen.
struct FirstNumber {
    std::int64_t line = 0;
    std::string text;
};

// The decimal mark of a ';'-delimited file: a comma when some numbers are written with one and
// none with a point, a point otherwise; both in one file cannot be read either way alone.
char SniffDecimalMark(const std::string& path) {
    RecordReader reader(path, ';');
    std::vector<std::string_view> fields;
    reader.Next(fields);  // the header
    FirstNumber comma;
    FirstNumber point;
    while (reader.Next(fields) && (comma.line == 0 || point.line == 0)) {
        for (const std::string_view field : fields) {
            FirstNumber* const seen =
                IsCommaNumber(field) ? &comma : (IsPointNumber(field) ? &point : nullptr);
            if (seen != nullptr && seen->line == 0) {
                *seen = {reader.RecordLine(), std::string(Trimmed(field))};
            }
        }
    }
    if (comma.line != 0 && point.line != 0) {
        throw InterchangeError(
            EX_DATAERR, path + ": numbers with a decimal comma (line " +
                            std::to_string(comma.line) + " holds \"" + comma.text +
                            "\") and with a decimal point (line " + std::to_string(point.line) +
                            " holds \"" + point.text +
                            "\"); say which mark the numbers use with --decimal , or --decimal .");
    }
    return comma.line != 0 ? ',' : '.';
}

class DelimitedText final : public TableSource {
  public:
    DelimitedText(const std::string& path, char delimiter, char decimal)
        : path_(path), delimiter_(delimiter), decimal_(decimal) {
        RecordReader reader(path_, delimiter_);
        std::vector<std::string_view> fields;
        if (!reader.Next(fields)) {
            throw InterchangeError(EX_DATAERR, path_ + ": no header row");
        }
        for (const std::string_view field : fields) columns_.push_back({std::string(field)});
        // R writes row names without a header field: the rows are one field longer.
        if (reader.Next(fields) && fields.size() == columns_.size() + 1) {
            columns_.insert(columns_.begin(), Column{});
            rowNames_ = true;
        }
    }
    const std::vector<Column>& Columns() const override { return columns_; }
    char DecimalMark() const override { return decimal_; }
    std::string ReadAs() const override {
        if (decimal_ == '.' && delimiter_ != ';') return {};
        return decimal_ == ',' ? "decimal comma" : "decimal point";
    }

    void ForEachRow(const RowHandler& row) override {
        RecordReader reader(path_, delimiter_);
        std::vector<std::string_view> fields;
        reader.Next(fields);  // the header
        std::vector<Cell> cells(columns_.size());
        std::int64_t rowNumber = 0;
        while (reader.Next(fields)) {
            ++rowNumber;
            if (fields.size() != columns_.size()) RaiseRagged(reader, fields.size());
            for (std::size_t k = 0; k < fields.size(); ++k) {
                cells[k] = decimal_ == ',' ? CommaCell(reader, k, fields[k])
                                           : PointCell(reader, k, fields[k]);
            }
            row(rowNumber, cells);
        }
    }

  private:
    [[noreturn]] void RaiseRagged(const RecordReader& reader, std::size_t fieldCount) const {
        const std::string place = path_ + ", line " + std::to_string(reader.RecordLine()) + ": " +
                                  std::to_string(fieldCount) + " fields where ";
        if (rowNames_) {
            throw InterchangeError(EX_DATAERR,
                                   place + "the first row has " + std::to_string(columns_.size()) +
                                       " (a row name and one field per column of the header's " +
                                       std::to_string(columns_.size() - 1) + ")");
        }
        throw InterchangeError(EX_DATAERR,
                               place + "the header has " + std::to_string(columns_.size()));
    }

    static Cell PointCell(const RecordReader& reader, std::size_t k, std::string_view field) {
        const CellKind kind = reader.IsPlainNumber(k) ? CellKind::Number : ClassifyText(field);
        return Cell{kind, 0.0, field, kind == CellKind::Text && IsCommaNumber(field)};
    }

    // Under a decimal comma a point makes text; a comma is read as the point, in the buffer,
    // and put back when the field is no number so.
    static Cell CommaCell(RecordReader& reader, std::size_t k, std::string_view field) {
        if (IsPointNumber(field)) return Cell{CellKind::Text, 0.0, field, true};
        if (reader.IsPlainNumber(k) && !HasPoint(field)) return Cell{CellKind::Number, 0.0, field};
        if (!IsCommaNumber(field)) return Cell{ClassifyText(field), 0.0, field};
        reader.Replace(field, ',', '.');
        const CellKind kind = ClassifyText(field);
        if (kind == CellKind::Text) reader.Replace(field, '.', ',');
        return Cell{kind, 0.0, field};
    }

    std::string path_;
    char delimiter_;
    char decimal_;
    bool rowNames_ = false;  // the first column is the rows' unnamed names
    std::vector<Column> columns_;
};

// How well a delimiter splits the lines, from its count on each: 0 when it does not split them
// alike, else higher for more fields. Alike is every line the same count, or every line after
// the header one more than the header (R's row names, which have no header field); of equal
// counts the first form ranks higher.
int DelimiterRank(const std::vector<int>& perLine) {
    if (perLine.empty()) return 0;
    const bool rowNames = perLine.size() > 1 && perLine[1] == perLine[0] + 1;
    const int rowCount = rowNames ? perLine[0] + 1 : perLine[0];
    for (std::size_t line = rowNames ? 1 : 0; line < perLine.size(); ++line) {
        if (perLine[line] != rowCount) return 0;
    }
    return 2 * rowCount + (rowNames ? 0 : 1) - 1;
}

}  // namespace

CellKind ClassifyText(std::string_view text) {
    if (IsShortPlainDecimal(text)) return CellKind::Number;
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty() || trimmed == "NA" || trimmed == ".") return CellKind::Missing;
    if (!IsNumberSyntax(trimmed)) return CellKind::Text;
    double value = 0.0;
    return ReadNumber(trimmed, value) ? CellKind::Number : CellKind::OutOfRange;
}

void AppendShortestOfText(std::string& line, std::string_view numberText) {
    if (AppendPlainDecimal(line, numberText)) return;
    double value = 0.0;
    ReadNumber(Trimmed(numberText), value);
    AppendShortest(line, value);
}
char SniffDelimiter(std::string_view head) {
    // Counts per line outside quotes, for the first complete lines.
    std::array<std::vector<int>, kCandidates.size()> counts;
    std::array<int, kCandidates.size()> current{};
    bool quoted = false;
    int lines = 0;
    std::size_t lineStart = 0;
    for (std::size_t i = 0; i < head.size() && lines < kSniffLines; ++i) {
        const char c = head[i];
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        if (c == '\n' || c == '\r') {
            const bool blank = i == lineStart;  // blank lines tell nothing
            if (c == '\r' && i + 1 < head.size() && head[i + 1] == '\n') ++i;
            lineStart = i + 1;
            if (blank) continue;
            for (std::size_t d = 0; d < kCandidates.size(); ++d) {
                counts[d].push_back(current[d]);
                current[d] = 0;
            }
            ++lines;
            continue;
        }
        for (std::size_t d = 0; d < kCandidates.size(); ++d) {
            if (c == kCandidates[d]) ++current[d];
        }
    }
    if (lines == 0) {  // one line without its end
        for (std::size_t d = 0; d < kCandidates.size(); ++d) counts[d].push_back(current[d]);
    }
    char best = ',';
    int bestRank = 0;
    for (std::size_t d = 0; d < kCandidates.size(); ++d) {
        const int rank = DelimiterRank(counts[d]);
        if (rank > bestRank) {
            best = kCandidates[d];
            bestRank = rank;
        }
    }
    if (bestRank > 0) return best;
    // No candidate splits the lines alike: the one that splits the header most, so that the
    // row that does not fit is named as what it is.
    int headerFields = 0;
    for (std::size_t d = 0; d < kCandidates.size(); ++d) {
        if (counts[d][0] > headerFields) {
            best = kCandidates[d];
            headerFields = counts[d][0];
        }
    }
    return best;
}

std::unique_ptr<TableSource> OpenDelimitedText(const std::string& path, char delimiter,
                                               char decimal) {
    const std::string head = ReadRawHead(path);
    RefuseWideEncodings(path, head);
    if (delimiter == 0) delimiter = SniffDelimiter(WithoutByteOrderMark(head));
    if (decimal == 0) decimal = delimiter == ';' ? SniffDecimalMark(path) : '.';
    return std::make_unique<DelimitedText>(path, delimiter, decimal);
}

}  // namespace interchange
