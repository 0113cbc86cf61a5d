// Delimited text read in one streaming pass per ForEachRow, a block at a time: the block's
// chunks are split into records and their cells made on threads, then the rows are handed on in
// file order (or, in ForEachRun, each chunk's rows taken on the thread that made its cells and
// the chunks handed back in file order). A field is a view of its bytes in the block, and only a
// quoted field with doubled quotes is rewritten, in place. The block grows to hold the longest
// record, so memory is that of a block and its cells whatever the number of rows.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sysexits.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/fatalerror.h"
#include "core/threadpool.h"
#include "interchange/interchange.h"
#include "interchange/numbertext.h"
#include "interchange/sniffing.h"

namespace interchange {

namespace {

constexpr std::size_t kBufferSize = 1 << 20;

// A field of a record split in a buffer: a view of its bytes there, and what the splitter saw
// of them. One vector of these, where three vectors took three appends of every field.
struct SplitField {
    std::string_view text;
    bool plainNumber = false;         // unquoted, of IsShortPlainDecimal's shape
    std::uint8_t shortestLength = 0;  // as Cell::shortestLength
};

// The fields of records split in a buffer, kept flat.
struct SplitFields {
    std::vector<SplitField> fields;
    std::vector<std::size_t> doubledQuotes;  // the fields that hold ""
    void Clear() {
        fields.clear();
        doubledQuotes.clear();
    }
    // Back to the first `count` fields: a record that could not be split whole is dropped.
    void Truncate(std::size_t count) {
        fields.resize(count);
        while (!doubledQuotes.empty() && doubledQuotes.back() >= count) doubledQuotes.pop_back();
    }
};

// How the split of one record ended. Lines counts the line ends it consumed (inside quotes too);
// for a fault, faultLine is the line of the record where it lies (0 is the record's first).
enum class SplitEnd { Whole, PastBuffer, QuoteNeverClosed, TextAfterQuote };
struct SplitResult {
    SplitEnd end = SplitEnd::Whole;
    std::int64_t lines = 0;
    std::int64_t faultLine = 0;
    bool quoted = false;  // some field of the record was quoted
    bool blank = false;   // an empty line, which is no record
};

// The bytes of a buffer looked at eight at a time, as the bytes of a word: the first in the low
// byte. A test of every byte at once gives the bytes that pass it as their high bits.
constexpr std::uint64_t kEveryByte = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;
constexpr std::uint64_t kLowBits = 0x7F7F7F7F7F7F7F7F;
// A buffer's reads of a word reach this many bytes past the line end that follows its data.
constexpr std::size_t kWordReach = sizeof(std::uint64_t) - 1;

std::uint64_t WordAt(const char* p) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    return word;
}

// No carry crosses a byte: (b & 0x7F) + 0x80 - n is at most 0xFF, and its high bit is set
// exactly when b & 0x7F >= n; a byte with its own high bit set is never below n.
std::uint64_t BytesBelow(std::uint64_t word, std::uint8_t n) {
    return ~(((word & kLowBits) + (0x80 - n) * kEveryByte) | word) & kHighBits;
}

std::uint64_t BytesEqual(std::uint64_t word, char c) {
    return BytesBelow(word ^ (static_cast<unsigned char>(c) * kEveryByte), 1);
}

// How many bytes are marked by their high bits: their low bits summed into the top byte (a
// multiplication, where the machine may have no instruction that counts bits).
std::size_t CountMarked(std::uint64_t highBits) {
    return static_cast<std::size_t>(((highBits >> 7) * kEveryByte) >> 56);
}

// The byte of the buffer where the highest of the high bits stands.
const char* LastMarked(const char* wordStart, std::uint64_t highBits) {
    return wordStart + (63 - std::countl_zero(highBits)) / 8;
}

// Splits records of delimited text in a buffer whose byte after the data is always a line end,
// followed by kWordReach bytes of any value, so that the scan of an unquoted field needs no
// bound. Nothing in the buffer is changed.
class RecordSplitter {
  public:
    explicit RecordSplitter(char delimiter) : delimiter_(delimiter) {}

    // Appends the fields of the record at `p` and moves `p` past its line end. atEnd says that
    // `end` is the end of the file; otherwise a record that reaches `end` is PastBuffer and
    // nothing of it is appended, `p` unmoved.
    SplitResult Split(const char*& p, const char* end, bool atEnd, SplitFields& out) const {
        const std::size_t firstField = out.fields.size();
        const char* q = p;
        SplitResult result;
        for (;;) {
            if (q < end && *q == '"') {
                result.quoted = true;
                SplitQuoted(q, end, atEnd, result, out);
                if (result.end != SplitEnd::Whole) break;
            } else {
                SplitUnquoted(q, out);
                if (q == end && !atEnd) result.end = SplitEnd::PastBuffer;
            }
            if (result.end != SplitEnd::Whole || q == end) break;  // the file's end ends it
            if (*q == delimiter_) {
                ++q;
                continue;
            }
            if (*q == '\r') {
                if (q + 1 == end && !atEnd) {
                    result.end = SplitEnd::PastBuffer;
                    break;
                }
                if (q + 1 < end && q[1] == '\n') ++q;
            }
            ++q;
            ++result.lines;
            break;
        }
        if (result.end != SplitEnd::Whole) {
            out.Truncate(firstField);
            return result;
        }
        result.blank =
            out.fields.size() == firstField + 1 && out.fields.back().text.empty() && !result.quoted;
        if (result.blank) out.Truncate(firstField);
        p = q;
        return result;
    }

    // The first position after `from` that follows a line end, or `end`: where a record may
    // start, unless a quoted field holds that line end.
    static const char* NextLineStart(const char* from, const char* end) {
        for (const char* p = from; p < end; ++p) {
            if (*p == '\n') return p + 1;
            if (*p == '\r' && (p + 1 == end || p[1] != '\n')) return p + 1;
        }
        return end;
    }

  private:
    bool IsFieldEnd(char c) const { return c == delimiter_ || c == '\n' || c == '\r'; }

    // An unquoted field up to its end, eight bytes at a time, its digits and points counted on
    // the way and its last point and last byte other than '0' marked: the number test of almost
    // every field, and whether it is written as it stands, cost no second look at it (and no
    // branch per byte).
    void SplitUnquoted(const char*& p, SplitFields& out) const {
        const char* const start = p;
        std::size_t digits = 0;
        std::size_t points = 0;
        const char* point = nullptr;
        const char* lastNonZero = nullptr;
        for (;; p += sizeof(std::uint64_t)) {
            const std::uint64_t word = WordAt(p);
            const std::uint64_t ends =
                BytesEqual(word, delimiter_) | BytesEqual(word, '\n') | BytesEqual(word, '\r');
            // The high bits of the field's bytes in the word: those before the first end.
            const std::uint64_t field = ends == 0 ? kHighBits : ((ends & -ends) - 1) & kHighBits;
            const std::uint64_t digitBytes = BytesBelow(word ^ ('0' * kEveryByte), 10) & field;
            const std::uint64_t pointBytes = BytesEqual(word, '.') & field;
            const std::uint64_t nonZeroBytes = ~BytesEqual(word, '0') & field;
            digits += CountMarked(digitBytes);
            points += CountMarked(pointBytes);
            if (pointBytes != 0) point = LastMarked(p, pointBytes);
            if (nonZeroBytes != 0) lastNonZero = LastMarked(p, nonZeroBytes);
            if (ends != 0) {
                p += std::countr_zero(ends) / 8;
                break;
            }
        }
        const auto length = static_cast<std::size_t>(p - start);
        const std::size_t others = length - digits - points;
        const bool leadingSign = others == 1 && (*start == '-' || *start == '+');
        const bool plain =
            (others == 0 || leadingSign) && points <= 1 && digits > 0 && digits <= kPlainDigits;
        out.fields.push_back(
            {std::string_view(start, length), plain,
             plain ? OwnShortestLength(start, p, point, lastNonZero) : std::uint8_t{0}});
    }

    // For a plain decimal at [start, end): the length of what is left of it without the zeros
    // that end its fraction and a point left bare, when that is the shortest form of its double
    // in the shapes data mostly has; 0 for the others, which the writer looks at in full. Those
    // shapes are an integer without trailing zeros, and digits with a point and a fraction,
    // whose whole part starts with 1 to 9; "0" and "-0"; each at most 15 significant digits
    // (two such decimals never read as the same double, so each is the shortest form of its
    // own). `point` is the point or null, `lastNonZero` the last byte other than '0' or null.
    static std::uint8_t OwnShortestLength(const char* start, const char* end, const char* point,
                                          const char* lastNonZero) {
        if (*start == '+') return 0;
        const char* const whole = start + (*start == '-' ? 1 : 0);
        const auto kept = [start](const char* keptEnd) {
            return static_cast<std::uint8_t>(keptEnd - start);
        };
        if (*whole < '1' || *whole > '9') {
            const bool zero = *whole == '0' && end - whole == 1;
            return zero ? kept(end) : 0;
        }
        if (point == nullptr) {
            const bool fits = lastNonZero == end - 1 && end - whole <= kMaxOwnDigits;
            return fits ? kept(end) : 0;
        }
        if (lastNonZero == point) {  // nothing but zeros after the point: the integer before it
            const bool fits = point[-1] != '0' && point - whole <= kMaxOwnDigits;
            return fits ? kept(point) : 0;
        }
        return lastNonZero - whole <= kMaxOwnDigits ? kept(lastNonZero + 1) : 0;
    }
    static constexpr std::ptrdiff_t kMaxOwnDigits = 15;

    // The quoted field at p, up to the character after its closing quote. A CR LF inside
    // quotes is counted as one line break, at its LF.
    void SplitQuoted(const char*& p, const char* end, bool atEnd, SplitResult& result,
                     SplitFields& out) const {
        const std::int64_t startLine = result.lines;
        const char* const start = ++p;
        bool doubled = false;
        for (;;) {
            const auto* quote =
                static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
            if (quote == nullptr) {
                result.end = atEnd ? SplitEnd::QuoteNeverClosed : SplitEnd::PastBuffer;
                result.faultLine = startLine;
                return;
            }
            for (; p < quote; ++p) {
                if (*p == '\n' || (*p == '\r' && p[1] != '\n')) ++result.lines;
            }
            p = quote + 1;
            if (p == end && !atEnd) {
                result.end = SplitEnd::PastBuffer;
                return;
            }
            if (p < end && *p == '"') {
                doubled = true;
                ++p;
                continue;
            }
            break;
        }
        if (p < end && !IsFieldEnd(*p)) {
            result.end = SplitEnd::TextAfterQuote;
            result.faultLine = result.lines;
            return;
        }
        if (doubled) out.doubledQuotes.push_back(out.fields.size());
        out.fields.push_back({std::string_view(start, static_cast<std::size_t>(p - 1 - start))});
    }

    char delimiter_;
};

// The fault of a record that could not be split, as the user reads it.
[[noreturn]] void RaiseSplitFault(const std::string& path, const SplitResult& result,
                                  std::int64_t recordLine) {
    const std::string place = path + ", line " + std::to_string(recordLine + result.faultLine);
    if (result.end == SplitEnd::QuoteNeverClosed) {
        throw InterchangeError(EX_DATAERR, place + ": a quoted field is never closed");
    }
    throw InterchangeError(EX_DATAERR, place + ": text after the closing quote of a field");
}

// Each "" of a quoted field becomes ", in the bytes of the field itself: the field only
// shrinks. The bytes must be the caller's to change.
void Unescape(SplitFields& split) {
    for (const std::size_t k : split.doubledQuotes) {
        std::string_view& field = split.fields[k].text;
        char* const start = const_cast<char*>(field.data());
        char* out = start;
        for (std::size_t i = 0; i < field.size(); ++i) {
            *out++ = start[i];
            if (start[i] == '"') ++i;  // the second quote of the pair
        }
        field = std::string_view(start, static_cast<std::size_t>(out - start));
    }
}

// Reads a file into a buffer of its own, in blocks: the part of a record that runs past a
// block is moved to the front and more is read after it (the buffer grows when one record
// fills it), so nothing of a record is changed before it is whole.
class BlockBuffer {
  public:
    BlockBuffer(const std::string& path, std::size_t size)
        : path_(path), fd_(OpenRegularFile(path)), buffer_(size + kTail) {}
    BlockBuffer(const BlockBuffer&) = delete;
    BlockBuffer& operator=(const BlockBuffer&) = delete;
    ~BlockBuffer() { ::close(fd_); }

    char* Begin() { return buffer_.data(); }
    char* End() { return buffer_.data() + filled_; }
    bool AtEnd() const { return atEnd_; }

    // Keeps the bytes from `keep` on, moves them to the front and fills the rest of the
    // buffer; false when nothing more could be read (the end of the file).
    bool Refill(const char* keep) {
        const auto kept = static_cast<std::size_t>(End() - keep);
        std::memmove(buffer_.data(), keep, kept);
        filled_ = kept;
        if (filled_ == Capacity()) buffer_.resize(2 * Capacity() + kTail);
        const std::size_t before = filled_;
        while (filled_ < Capacity() && !atEnd_) ReadSome();
        buffer_[filled_] = '\n';
        if (first_) {
            first_ = false;
            if (std::string_view(buffer_.data(), filled_).starts_with(kByteOrderMark)) {
                std::memmove(buffer_.data(), buffer_.data() + 3, filled_ - 3);
                filled_ -= 3;
                buffer_[filled_] = '\n';
            }
        }
        return filled_ > before;
    }

  private:
    void ReadSome() {
        core::RaiseUserBreakIfRequested();
        const ssize_t count = ::read(fd_, buffer_.data() + filled_, Capacity() - filled_);
        if (count > 0) {
            filled_ += static_cast<std::size_t>(count);
        } else if (count == 0) {
            atEnd_ = true;
        } else if (errno != EINTR) {
            throw InterchangeError(EX_IOERR, "cannot read " + path_ + ": " + std::strerror(errno));
        }
    }

    // After the data: the line end the splitter stops at, and the bytes its reads reach.
    static constexpr std::size_t kTail = 1 + kWordReach;
    std::size_t Capacity() const { return buffer_.size() - kTail; }

    std::string path_;
    int fd_;
    std::vector<char> buffer_;
    std::size_t filled_ = 0;
    bool first_ = true;
    bool atEnd_ = false;
};

// The records of one file one at a time, in a buffer of the longest record's size. Blank lines
// between records are skipped.
class RecordReader {
  public:
    RecordReader(const std::string& path, char delimiter)
        : path_(path), splitter_(delimiter), buffer_(path, kBufferSize) {
        buffer_.Refill(buffer_.Begin());
        position_ = buffer_.Begin();
    }

    // False at the end of the file. The fields stay valid until the next call.
    bool Next(std::vector<std::string_view>& fields) {
        for (;;) {
            recordLine_ = line_;
            if (position_ == buffer_.End() && !Refill()) return false;
            split_.Clear();
            const SplitResult result =
                splitter_.Split(position_, buffer_.End(), buffer_.AtEnd(), split_);
            if (result.end == SplitEnd::PastBuffer) {
                Refill();
                continue;
            }
            if (result.end != SplitEnd::Whole) RaiseSplitFault(path_, result, line_);
            line_ += result.lines;
            if (!result.blank) break;
        }
        Unescape(split_);
        fields.clear();
        for (const SplitField& field : split_.fields) fields.push_back(field.text);
        return true;
    }
    std::int64_t RecordLine() const { return recordLine_; }

  private:
    bool Refill() {
        const bool more = buffer_.Refill(position_);
        position_ = buffer_.Begin();
        return more;
    }

    std::string path_;
    RecordSplitter splitter_;
    BlockBuffer buffer_;
    const char* position_ = nullptr;  // the start of the next record
    SplitFields split_;
    std::int64_t line_ = 1;
    std::int64_t recordLine_ = 1;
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

    void ReadNumbersAhead() override { numbersAhead_ = true; }

    void ForEachRow(const RowHandler& row) override {
        Place place;
        ForEachBlock([&](std::span<Chunk> chunks, std::size_t, ChunkThreads& pool) {
            RunOnChunks(pool, chunks.size(), [&](std::size_t k) { MakeCells(chunks[k]); });
            for (Chunk& chunk : chunks) Deliver(chunk, place, row);
        });
    }

    // Each chunk's rows are a run, taken on the thread that made its cells; the first block's
    // cells are all made before the handler is started with the first row.
    void ForEachRun(RunHandler& runs) override {
        Place place;
        bool started = false;  // the handler has the first row
        ForEachBlock([&](std::span<Chunk> chunks, std::size_t slots, ChunkThreads& pool) {
            for (Chunk& chunk : chunks) NumberRows(chunk, place);
            const auto take = [&](std::size_t k) {
                if (chunks[k].fullRows > 0) TakeRun(chunks[k], k, runs);
            };
            if (started) {
                RunOnChunks(pool, chunks.size(), [&](std::size_t k) {
                    MakeCells(chunks[k]);
                    take(k);
                });
            } else {
                RunOnChunks(pool, chunks.size(), [&](std::size_t k) { MakeCells(chunks[k]); });
                started = StartRuns(chunks, slots, runs);
                if (started) RunOnChunks(pool, chunks.size(), take);
            }
            for (std::size_t k = 0; k < chunks.size(); ++k) {
                if (started && chunks[k].fullRows > 0) runs.Done(static_cast<int>(k));
                RefuseRest(chunks[k], place);
            }
        });
    }

  private:
    // A block of the file is split in chunks on threads: each chunk's records from its start
    // until one starts at or past its limit. A chunk starts at a line start, which is a record's
    // start unless a quoted field holds that line end; the chunk before it tells: it ends where
    // its last record does, and a chunk that does not start there is split again from there.
    struct Chunk {
        const char* start = nullptr;
        const char* limit = nullptr;
        const char* end = nullptr;  // where the record after its last one starts
        SplitFields split;
        std::vector<std::size_t> firstFields;   // per record, and one past the last
        std::vector<std::int64_t> lineOffsets;  // per record: the chunk's lines before it
        std::int64_t lines = 0;                 // the line ends of its records
        SplitResult stop;                       // Whole, or why it stopped at `end`
        std::int64_t stopOffset = 0;            // the chunk's lines before that record
        std::vector<Cell> cells;                // per record, one per column
        // Set by NumberRows: the records before the first row (the header), the number of the
        // first row, and how many rows from it on have a field per column.
        std::size_t skipped = 0;
        std::int64_t firstRow = 0;
        std::size_t fullRows = 0;
    };
    static constexpr std::size_t kChunkBytes = 1 << 18;
    // On one thread: small enough that a chunk's fields and cells stay in the cache from their
    // making to their delivery.
    static constexpr std::size_t kChunkBytesAlone = 1 << 15;

    // The threads of a reading, started when a block first has more than one chunk: a small
    // file is read on the calling thread alone.
    struct ChunkThreads {
        int count;
        std::optional<core::ThreadPool> pool;
    };

    // Where a reading stands, from chunk to chunk and block to block.
    struct Place {
        bool headerSeen = false;
        std::int64_t rowNumber = 0;  // of the last row numbered
        std::int64_t line = 1;       // the line the next chunk starts on
    };

    // Splits the file into chunks and calls blockTask(chunks, slots, threads) with each block's
    // chunks of whole records in file order, where slots is the most chunks a block has. With
    // threads, a block holds a chunk for each of 2 x threads; on one thread a chunk is split,
    // made into cells and handed on before the next, which starts where its last record ends.
    template <typename BlockTask>
    void ForEachBlock(const BlockTask& blockTask) const {
        const RecordSplitter splitter(delimiter_);
        ChunkThreads pool{core::ThreadCount(), {}};
        if (pool.count == 1) {
            ForEachChunkAlone(
                splitter, [&](Chunk& chunk) { blockTask(std::span<Chunk>(&chunk, 1), 1, pool); });
            return;
        }
        std::vector<Chunk> chunks(static_cast<std::size_t>(2 * pool.count));
        BlockBuffer buffer(path_, std::max(kBufferSize, chunks.size() * kChunkBytes));
        buffer.Refill(buffer.Begin());
        for (;;) {
            const std::size_t used = SplitBlock(buffer, splitter, chunks, pool);
            blockTask(std::span<Chunk>(chunks.data(), used), chunks.size(), pool);
            if (buffer.AtEnd()) break;
            buffer.Refill(chunks[used - 1].end);
        }
    }

    template <typename ChunkTask>
    void ForEachChunkAlone(const RecordSplitter& splitter, const ChunkTask& chunkTask) const {
        BlockBuffer buffer(path_, kBufferSize);
        buffer.Refill(buffer.Begin());
        Chunk chunk;
        for (;;) {
            const char* const end = buffer.End();
            const char* start = buffer.Begin();
            do {
                chunk.start = start;
                chunk.limit = start + std::min<std::size_t>(kChunkBytesAlone,
                                                            static_cast<std::size_t>(end - start));
                SplitChunk(chunk, splitter, end, buffer.AtEnd());
                chunkTask(chunk);
                start = chunk.end;
            } while (chunk.stop.end == SplitEnd::Whole && start != end);
            if (buffer.AtEnd()) return;
            buffer.Refill(start);
        }
    }

    static void SplitChunk(Chunk& chunk, const RecordSplitter& splitter, const char* blockEnd,
                           bool atEnd) {
        chunk.split.Clear();
        chunk.firstFields.clear();
        chunk.lineOffsets.clear();
        chunk.lines = 0;
        chunk.stop = {};
        const char* p = chunk.start;
        while (p < chunk.limit) {
            const std::size_t first = chunk.split.fields.size();
            const SplitResult result = splitter.Split(p, blockEnd, atEnd, chunk.split);
            if (result.end != SplitEnd::Whole) {
                chunk.stop = result;
                chunk.stopOffset = chunk.lines;
                break;
            }
            if (!result.blank) {
                chunk.firstFields.push_back(first);
                chunk.lineOffsets.push_back(chunk.lines);
            }
            chunk.lines += result.lines;
        }
        chunk.firstFields.push_back(chunk.split.fields.size());
        chunk.end = p;
    }

    // Splits the block into chunks and returns how many hold its whole records in order: the
    // last of them ends where the record that runs past the block (if any) starts.
    static std::size_t SplitBlock(BlockBuffer& buffer, const RecordSplitter& splitter,
                                  std::vector<Chunk>& chunks, ChunkThreads& pool) {
        const char* const begin = buffer.Begin();
        const char* const end = buffer.End();
        const auto size = static_cast<std::size_t>(end - begin);
        const std::size_t count = std::clamp<std::size_t>(size / kChunkBytes, 1, chunks.size());
        for (std::size_t k = 0; k < count; ++k) {
            chunks[k].start =
                k == 0 ? begin
                       : RecordSplitter::NextLineStart(
                             std::max(begin + k * (size / count) - 1, chunks[k - 1].start), end);
            if (k > 0) chunks[k - 1].limit = chunks[k].start;
        }
        chunks[count - 1].limit = end;
        const bool atEnd = buffer.AtEnd();
        RunOnChunks(pool, count,
                    [&](std::size_t k) { SplitChunk(chunks[k], splitter, end, atEnd); });
        for (std::size_t k = 1; k < count; ++k) {
            if (chunks[k - 1].stop.end != SplitEnd::Whole) return k;
            if (chunks[k].start != chunks[k - 1].end) {
                chunks[k].start = chunks[k - 1].end;
                chunks[k].limit = std::max(chunks[k].limit, chunks[k].start);
                SplitChunk(chunks[k], splitter, end, atEnd);
            }
        }
        return count;
    }

    // Runs task(0) .. task(count - 1) on the threads; the first exception of a task is raised
    // again here.
    template <typename Task>
    static void RunOnChunks(ChunkThreads& threads, std::size_t count, const Task& task) {
        if (threads.count == 1 || count == 1) {
            for (std::size_t k = 0; k < count; ++k) task(k);
            return;
        }
        if (!threads.pool) threads.pool.emplace(threads.count);
        std::mutex failureMutex;
        std::exception_ptr failure;
        threads.pool->Run(static_cast<int>(count), [&](int k) {
            try {
                task(static_cast<std::size_t>(k));
            } catch (...) {
                const std::lock_guard<std::mutex> lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
        });
        if (failure) std::rethrow_exception(failure);
    }

    // The cells of the chunk's records that have a field per column (a record of another
    // length is refused when it is delivered). The chunk's bytes are its own now.
    void MakeCells(Chunk& chunk) const {
        Unescape(chunk.split);
        const std::vector<SplitField>& fields = chunk.split.fields;
        const std::size_t width = columns_.size();
        const std::size_t records = chunk.lineOffsets.size();
        chunk.cells.resize(records * width);
        for (std::size_t r = 0; r < records; ++r) {
            const std::size_t first = chunk.firstFields[r];
            if (chunk.firstFields[r + 1] - first != width) continue;
            for (std::size_t k = 0; k < width; ++k) {
                const SplitField& field = fields[first + k];
                Cell& cell = chunk.cells[r * width + k];
                cell = decimal_ == ','
                           ? CommaCell(field.plainNumber, field.text)
                           : PointCell(field.plainNumber, field.text, field.shortestLength);
                if (numbersAhead_ && cell.kind == CellKind::Number) {
                    cell.number = NumberOf(cell);
                    cell.numberKnown = true;
                }
            }
        }
    }

    void Deliver(Chunk& chunk, Place& place, const RowHandler& row) const {
        NumberRows(chunk, place);
        const std::size_t width = columns_.size();
        for (std::size_t i = 0; i < chunk.fullRows; ++i) {
            row(chunk.firstRow + static_cast<std::int64_t>(i),
                std::span<const Cell>(chunk.cells.data() + (chunk.skipped + i) * width, width));
        }
        RefuseRest(chunk, place);
    }

    // The chunk's rows numbered in file order, and those that may be handed on counted: up to
    // the first record without a field per column, which RefuseRest refuses.
    void NumberRows(Chunk& chunk, Place& place) const {
        const std::size_t records = chunk.lineOffsets.size();
        chunk.skipped = 0;
        if (!place.headerSeen && records > 0) {
            place.headerSeen = true;
            chunk.skipped = 1;
        }
        chunk.firstRow = place.rowNumber + 1;
        place.rowNumber += static_cast<std::int64_t>(records - chunk.skipped);
        std::size_t r = chunk.skipped;
        while (r < records && chunk.firstFields[r + 1] - chunk.firstFields[r] == columns_.size())
            ++r;
        chunk.fullRows = r - chunk.skipped;
    }

    // After the chunk's rows that were handed on: the record of the wrong length after them, or
    // the fault that stopped the chunk's splitting, is raised; else the place moves on to the
    // line after the chunk.
    void RefuseRest(const Chunk& chunk, Place& place) const {
        const std::size_t r = chunk.skipped + chunk.fullRows;
        if (r < chunk.lineOffsets.size()) {
            RaiseRagged(place.line + chunk.lineOffsets[r],
                        chunk.firstFields[r + 1] - chunk.firstFields[r]);
        }
        if (chunk.stop.end == SplitEnd::QuoteNeverClosed ||
            chunk.stop.end == SplitEnd::TextAfterQuote) {
            RaiseSplitFault(path_, chunk.stop, place.line + chunk.stopOffset);
        }
        place.line += chunk.lines;
    }

    void TakeRun(const Chunk& chunk, std::size_t slot, RunHandler& runs) const {
        const std::size_t width = columns_.size();
        runs.Take(static_cast<int>(slot), chunk.firstRow, chunk.fullRows,
                  std::span<const Cell>(chunk.cells.data() + chunk.skipped * width,
                                        chunk.fullRows * width));
    }

    // Starts the handler with the block's first row, when the block has one that a run may
    // take; true when the handler is started.
    bool StartRuns(std::span<Chunk> chunks, std::size_t slots, RunHandler& runs) const {
        const std::size_t width = columns_.size();
        for (const Chunk& chunk : chunks) {
            if (chunk.lineOffsets.size() == chunk.skipped) continue;
            if (chunk.fullRows == 0) return false;
            runs.Start(std::span<const Cell>(chunk.cells.data() + chunk.skipped * width, width),
                       static_cast<int>(slots));
            return true;
        }
        return false;
    }

    [[noreturn]] void RaiseRagged(std::int64_t line, std::size_t fieldCount) const {
        const std::string place = path_ + ", line " + std::to_string(line) + ": " +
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

    static Cell PointCell(bool plain, std::string_view field, std::uint8_t shortestLength) {
        const CellKind kind = plain ? CellKind::Number : ClassifyText(field);
        return Cell{kind,  0.0,           field, kind == CellKind::Text && IsCommaNumber(field),
                    false, shortestLength};
    }

    // Under a decimal comma a point makes text; a comma is read as the point, in the field's
    // bytes, and put back when the field is no number so.
    static Cell CommaCell(bool plain, std::string_view field) {
        if (IsPointNumber(field)) return Cell{CellKind::Text, 0.0, field, true};
        if (plain && !HasPoint(field)) return Cell{CellKind::Number, 0.0, field};
        if (!IsCommaNumber(field)) return Cell{ClassifyText(field), 0.0, field};
        Replace(field, ',', '.');
        const CellKind kind = ClassifyText(field);
        if (kind == CellKind::Text) Replace(field, '.', ',');
        return Cell{kind, 0.0, field};
    }

    static void Replace(std::string_view field, char from, char to) {
        char* const start = const_cast<char*>(field.data());
        std::replace(start, start + field.size(), from, to);
    }

    std::string path_;
    char delimiter_;
    char decimal_;
    bool rowNames_ = false;  // the first column is the rows' unnamed names
    bool numbersAhead_ = false;
    std::vector<Column> columns_;
};

}  // namespace

// Opened without blocking, so that a FIFO nobody writes cannot hold the reading, and refused
// unless fstat shows a regular file: a device such as /dev/zero would never end, and a pipe
// could not be read from its start again, as every table is (its first bytes for the encoding
// and the delimiter, its header, then its rows).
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
                                               ": not a file (a folder, pipe or device): a "
                                               "table must be a file that can be read again "
                                               "from its start (its first lines are read to "
                                               "learn its layout before its rows), so save it "
                                               "to a file first");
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
