// Delimited text read in one streaming pass per ForEachRow. Records are split in the read
// buffer itself: a field is a view of its bytes there, and only a quoted field with doubled
// quotes is rewritten, in place. The buffer grows to hold the longest record, so memory is
// that of one record whatever the number of rows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sysexits.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/fatalerror.h"
#include "interchange/interchange.h"
#include "interchange/numbertext.h"
#include "interchange/sniffing.h"

namespace interchange {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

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
        fd_ = OpenRegularFile(path);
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
            core::RaiseUserBreakIfRequested();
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

}  // namespace

// Opened without blocking, so that a FIFO nobody writes cannot hold the import, and refused
// unless fstat shows a regular file: a device such as /dev/zero would never end, and a pipe
// could not be read a second time.
int OpenRegularFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        throw InterchangeError(EX_NOINPUT, "cannot open " + path + ": " + std::strerror(errno));
    }
    struct stat status {};
    const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    const int flags = regular ? ::fcntl(fd, F_GETFL) : -1;
    if (!regular || flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        throw InterchangeError(EX_NOINPUT, path +
                                               " is not a file (a folder, pipe or device): "
                                               "the import reads its table more than once, "
                                               "so save it to a file first");
    }
    return fd;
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
