// Delimited text read in one streaming pass per ForEachRow: a 1 MiB buffer, one record's
// fields at a time.
#include <fcntl.h>
#include <unistd.h>

#include <sysexits.h>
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

constexpr int kExactPowers = 22;
constexpr double kPowersOfTen[kExactPowers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The one pass for the plain decimals that data is made of: a sign, digits forming an integer
// m of at most 2^53 with f <= 22 of them after the point, nothing else. m and 10^f are then
// exact doubles and m / 10^f is one correctly rounded division, the value the full
// conversion gives. Anything else is left to it.
bool ReadPlainDecimal(std::string_view text, double& value) {
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    constexpr std::size_t kMaxDigits = 19;  // any 19 digits fit in 64 bits
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
    std::uint64_t mantissa = 0;
    std::size_t digits = 0;
    std::size_t fractionDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        const std::size_t fractionStart = ++i;
        for (; i < text.size() && IsDigit(text[i]); ++i, ++digits) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
        }
        fractionDigits = i - fractionStart;
    }
    if (i != text.size() || digits == 0 || digits > kMaxDigits || mantissa > kExactLimit ||
        fractionDigits > kExactPowers) {
        return false;
    }
    const double magnitude = static_cast<double>(mantissa) / kPowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return true;
}

[[noreturn]] void RaiseOpenError(const std::string& path, int error) {
    throw InterchangeError(EX_NOINPUT, "cannot open " + path + ": " + std::strerror(error));
}

// Splits the records of one file. A record is handed over as its fields, which point into
// `fields_` storage owned here.
class RecordReader {
  public:
    RecordReader(const std::string& path, char delimiter)
        : path_(path), delimiter_(delimiter), buffer_(new char[kBufferSize]) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) RaiseOpenError(path, errno);
    }
    RecordReader(const RecordReader&) = delete;
    RecordReader& operator=(const RecordReader&) = delete;
    ~RecordReader() { ::close(fd_); }

    // False at the end of the file. Blank lines between records are skipped.
    bool Next(std::vector<std::string_view>& fields) {
        for (;;) {
            if (!ReadRecord()) return false;
            if (!(ends_.size() == 1 && ends_[0] == 0 && !quotedRecord_)) break;
        }
        fields.clear();
        std::size_t start = 0;
        for (const std::size_t end : ends_) {
            fields.emplace_back(text_.data() + start, end - start);
            start = end;
        }
        return true;
    }
    std::int64_t RecordLine() const { return recordLine_; }

  private:
    int Get() {
        if (position_ == filled_) {
            for (;;) {
                const ssize_t count = ::read(fd_, buffer_.get(), kBufferSize);
                if (count > 0) {
                    filled_ = static_cast<std::size_t>(count);
                    position_ = 0;
                    break;
                }
                if (count == 0) return -1;
                if (errno != EINTR) {
                    throw InterchangeError(EX_IOERR,
                                           "cannot read " + path_ + ": " + std::strerror(errno));
                }
            }
            if (first_) {
                first_ = false;
                if (filled_ >= 3 && std::string_view(buffer_.get(), 3) == kByteOrderMark) {
                    position_ = 3;
                    return Get();
                }
            }
        }
        return static_cast<unsigned char>(buffer_[position_++]);
    }
    int Peek() {
        const int c = Get();
        if (c >= 0) --position_;
        return c;
    }
    void EndLine(int c) {
        ++line_;
        if (c == '\r' && Peek() == '\n') Get();
    }

    // Fields are appended to text_ with their end offsets in ends_.
    bool ReadRecord() {
        text_.clear();
        ends_.clear();
        quotedRecord_ = false;
        recordLine_ = line_;
        int c = Get();
        if (c < 0) return false;
        for (;;) {
            if (c == '"') {
                quotedRecord_ = true;
                c = ReadQuoted();
            } else if (c >= 0 && c != delimiter_ && c != '\n' && c != '\r') {
                --position_;  // c is still in the buffer
                c = ReadUnquoted();
            }
            ends_.push_back(text_.size());
            if (c == delimiter_) {
                c = Get();
                continue;
            }
            if (c >= 0) EndLine(c);
            return true;
        }
    }

    // The run of an unquoted field, scanned in the buffer itself: almost every field is one.
    // Returns the character that ends it (or -1 at the end of the file).
    int ReadUnquoted() {
        for (;;) {
            const char* start = buffer_.get() + position_;
            const char* end = buffer_.get() + filled_;
            const char* p = start;
            while (p < end && *p != delimiter_ && *p != '\n' && *p != '\r') ++p;
            text_.append(start, p);
            position_ += static_cast<std::size_t>(p - start);
            if (p < end) return Get();
            if (Peek() < 0) return -1;
        }
    }

    // After the opening quote; returns the character after the closing quote.
    int ReadQuoted() {
        const std::int64_t startLine = line_;
        for (;;) {
            int c = Get();
            if (c < 0) {
                throw InterchangeError(EX_DATAERR, path_ + ", line " + std::to_string(startLine) +
                                                       ": a quoted field is never closed");
            }
            if (c == '"') {
                c = Get();
                if (c != '"') {
                    if (c >= 0 && c != delimiter_ && c != '\n' && c != '\r') {
                        throw InterchangeError(EX_DATAERR,
                                               path_ + ", line " + std::to_string(line_) +
                                                   ": text after the closing quote of a field");
                    }
                    return c;
                }
            } else if (c == '\n' || (c == '\r' && Peek() != '\n')) {
                ++line_;  // a CR LF inside quotes is counted at its LF
            }
            text_.push_back(static_cast<char>(c));
        }
    }

    std::string path_;
    char delimiter_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    bool first_ = true;
    std::int64_t line_ = 1;
    std::int64_t recordLine_ = 1;
    std::string text_;
    std::vector<std::size_t> ends_;
    bool quotedRecord_ = false;
};

std::string ReadHead(const std::string& path) {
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
    if (head.starts_with(kByteOrderMark)) head.erase(0, kByteOrderMark.size());
    return head;
}

class DelimitedText final : public TableSource {
  public:
    DelimitedText(const std::string& path, char delimiter) : path_(path), delimiter_(delimiter) {
        RecordReader reader(path_, delimiter_);
        std::vector<std::string_view> fields;
        if (!reader.Next(fields)) {
            throw InterchangeError(EX_DATAERR, path_ + ": no header row");
        }
        for (const std::string_view field : fields) columns_.push_back({std::string(field)});
    }
    const std::vector<Column>& Columns() const override { return columns_; }

    void ForEachRow(const RowHandler& row) override {
        RecordReader reader(path_, delimiter_);
        std::vector<std::string_view> fields;
        reader.Next(fields);  // the header
        std::vector<Cell> cells(columns_.size());
        std::int64_t rowNumber = 0;
        while (reader.Next(fields)) {
            ++rowNumber;
            if (fields.size() != columns_.size()) {
                throw InterchangeError(EX_DATAERR, path_ + ", line " +
                                                       std::to_string(reader.RecordLine()) + ": " +
                                                       std::to_string(fields.size()) +
                                                       " fields where the header has " +
                                                       std::to_string(columns_.size()));
            }
            for (std::size_t k = 0; k < fields.size(); ++k) cells[k] = ClassifyText(fields[k]);
            row(rowNumber, cells);
        }
    }

  private:
    std::string path_;
    char delimiter_;
    std::vector<Column> columns_;
};

}  // namespace

Cell ClassifyText(std::string_view text) {
    Cell cell;
    cell.text = text;
    if (ReadPlainDecimal(text, cell.number)) {
        cell.kind = CellKind::Number;
        return cell;
    }
    const std::string_view trimmed = Trimmed(text);
    if (trimmed.empty() || trimmed == "NA" || trimmed == ".") return cell;
    if (!IsNumberSyntax(trimmed)) {
        cell.kind = CellKind::Text;
        return cell;
    }
    const char* first = trimmed.data() + (trimmed.front() == '+' ? 1 : 0);
    const char* last = trimmed.data() + trimmed.size();
    const std::from_chars_result result = std::from_chars(first, last, cell.number);
    cell.kind = CellKind::Number;
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond the largest double, or so small that it would read as 0: a value the
        // double cannot hold. A subnormal that keeps some digits is taken.
        const std::string copy(first, last);
        cell.number = std::strtod(copy.c_str(), nullptr);
        if (std::isinf(cell.number) || cell.number == 0.0) cell.kind = CellKind::OutOfRange;
    }
    return cell;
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
    int bestCount = 0;
    for (std::size_t d = 0; d < kCandidates.size(); ++d) {
        const std::vector<int>& perLine = counts[d];
        if (perLine.empty() || perLine[0] == 0) continue;
        bool equal = true;
        for (const int count : perLine) equal = equal && count == perLine[0];
        if (equal && perLine[0] > bestCount) {
            best = kCandidates[d];
            bestCount = perLine[0];
        }
    }
    return best;
}

std::unique_ptr<TableSource> OpenDelimitedText(const std::string& path, char delimiter) {
    if (delimiter == 0) delimiter = SniffDelimiter(ReadHead(path));
    return std::make_unique<DelimitedText>(path, delimiter);
}

}  // namespace interchange
