// The import: one pass learns the columns (which are numeric, where values are missing or
// too large) and, on the columns the first row suggests, formats and writes the records to the
// temporary data file at once. The subject count heads the raw data file but is known only at
// the end: records are held until they outgrow kHeldRecordBytes, and a larger file is written
// with its count line reserved and the count put in place last. Where the first row's guess
// turns out wrong (a column that is numeric at first holds text later, identifiers that
// collide, a write that fails), that draft is dropped and the records are written in a second
// pass, as they would have been with everything known; the bytes are the same either way.
#include <sysexits.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/numbers.h"
#include "core/text.h"
#include "core/threadpool.h"
#include "interchange/interchange.h"
#include "interchange/numbertext.h"
#include "resultfiles/resultfile.h"
#include "settings/settings.h"

namespace interchange {

namespace {

constexpr std::size_t kLabelLength = core::kLabelLength;
// Subjects are counted in 32 bits by every stage.
constexpr std::int64_t kMaxSubjects = INT32_MAX;
// The current folder, as the settings dialog stores it when "C:" is typed.
constexpr std::string_view kCurrentFolderPath = "C:\\";
constexpr std::size_t kWriteBlock = 1 << 20;
// Records held before the count is known; only a data file with more is written before it.
constexpr std::size_t kHeldRecordBytes = 16 << 20;
// The widest subject count, kMaxSubjects: a reserved count line has room for it.
constexpr std::size_t kCountWidth = 10;
// Rows formatted on the threads at a time, and their tasks per thread.
constexpr std::size_t kBatchRows = 4096;
constexpr std::size_t kBatchBytes = 4 << 20;
constexpr std::size_t kTasksPerThread = 4;

struct ColumnFacts {
    std::int64_t missingCount = 0;
    std::int64_t firstMissingRow = 0;
    std::int64_t firstTextRow = 0;
    std::string firstText;
    std::int64_t firstOutOfRangeRow = 0;
    std::string firstOutOfRange;
    std::int64_t otherDecimalCount = 0;  // text cells that are numbers under the other mark
};

bool IsBlankOrControl(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code <= 32 || code == 127;
}

// Blanks and control characters would end or spoil a token of the raw data file.
std::string Tokenized(std::string_view text) {
    std::string token(text);
    for (char& c : token) {
        if (IsBlankOrControl(c)) c = '_';
    }
    return token;
}

std::string_view TrimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Names and cells come from the file: shown with their control characters made visible.
std::string Quoted(std::string_view text) {
    return "\"" + core::VisibleText(text) + "\"";
}

std::string Place(std::int64_t row, const Column& column) {
    return "row " + std::to_string(row) + ", column " + Quoted(column.name);
}

// The exact name, else the one name that matches ignoring case.
std::optional<std::size_t> FindColumn(const std::vector<Column>& columns, const std::string& name) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].name == name) return k;
    }
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (core::UpperAscii(columns[k].name) == core::UpperAscii(name)) {
            if (found) return std::nullopt;
            found = k;
        }
    }
    return found;
}

std::size_t RequireColumn(const std::vector<Column>& columns, const std::string& name,
                          const std::string& path) {
    const std::optional<std::size_t> index = FindColumn(columns, name);
    if (!index) throw InterchangeError(EX_USAGE, "no column " + Quoted(name) + " in " + path);
    return *index;
}

// The identifier of a row as its token in the raw data file: the cell's text with blanks made
// '_', or a number's shortest form.
// A string identifier of blanks alone (Stata's "\t") would leave the record starting with its
// first value.
bool IsBlankIdentifier(const Cell& cell) {
    return !cell.text.empty() && TrimmedBlanks(cell.text).empty();
}

std::string IdentifierToken(const Cell& cell, std::int64_t row) {
    if (IsBlankIdentifier(cell)) return std::to_string(row);
    if (!cell.text.empty()) return Tokenized(TrimmedBlanks(cell.text));
    std::string token;
    AppendShortest(token, cell.number);
    return token;
}

// The identifier as the program reads its token: upper-cased, cut to a label's length.
std::string ReadForm(std::string_view token) {
    return core::UpperAscii(token.substr(0, kLabelLength));
}

std::uint64_t FormHash(std::string_view form) {
    return std::hash<std::string_view>{}(form);
}

// FormHash(ReadForm(IdentifierToken(cell, row))), made without a copy of the text: the pass that
// learns the columns takes it of every row.
std::uint64_t IdentifierHash(const Cell& cell, std::int64_t row) {
    if (cell.text.empty() || IsBlankIdentifier(cell))
        return FormHash(ReadForm(IdentifierToken(cell, row)));
    const std::string_view text = TrimmedBlanks(cell.text).substr(0, kLabelLength);
    char form[kLabelLength];
    for (std::size_t i = 0; i < text.size(); ++i)
        form[i] = core::UpperAscii(IsBlankOrControl(text[i]) ? '_' : text[i]);
    return FormHash(std::string_view(form, text.size()));
}

// What the pass learns of the whole table.
struct Learned {
    explicit Learned(std::size_t columnCount) : facts(columnCount) {}
    std::vector<ColumnFacts> facts;
    std::vector<std::uint64_t> identifierHashes;  // of the rows that have an identifier
    std::int64_t rows = 0;

    // What was learned of the rows after these added; `later` is left empty.
    void Add(Learned& later);
};

// The facts of a column's later rows added to those of the rows before; `later` is left empty.
void AddFacts(ColumnFacts& column, ColumnFacts& later) {
    if (later.missingCount == 0 && later.firstTextRow == 0 && later.firstOutOfRangeRow == 0)
        return;  // nothing but numbers, none of which was text under the other mark
    if (column.missingCount == 0) column.firstMissingRow = later.firstMissingRow;
    column.missingCount += later.missingCount;
    if (column.firstTextRow == 0 && later.firstTextRow != 0) {
        column.firstTextRow = later.firstTextRow;
        column.firstText = std::move(later.firstText);
    }
    if (column.firstOutOfRangeRow == 0 && later.firstOutOfRangeRow != 0) {
        column.firstOutOfRangeRow = later.firstOutOfRangeRow;
        column.firstOutOfRange = std::move(later.firstOutOfRange);
    }
    column.otherDecimalCount += later.otherDecimalCount;
    later = {};
}

void Learned::Add(Learned& later) {
    for (std::size_t k = 0; k < facts.size(); ++k) AddFacts(facts[k], later.facts[k]);
    identifierHashes.insert(identifierHashes.end(), later.identifierHashes.begin(),
                            later.identifierHashes.end());
    later.identifierHashes.clear();
    if (later.rows != 0) rows = later.rows;
    later.rows = 0;
}

// True when every cell of the row but the identifier's is a number.
bool LearnRow(Learned& learned, std::optional<std::size_t> idColumn, std::int64_t row,
              std::span<const Cell> cells) {
    learned.rows = row;
    std::size_t others = 0;  // cells that are no number
    if (idColumn && cells[*idColumn].kind != CellKind::Missing) {
        learned.identifierHashes.push_back(IdentifierHash(cells[*idColumn], row));
    }
    for (std::size_t k = 0; k < cells.size(); ++k) {
        ColumnFacts& column = learned.facts[k];
        if (cells[k].kind == CellKind::Number) continue;
        ++others;
        switch (cells[k].kind) {
            case CellKind::Number:
                break;
            case CellKind::Missing:
                if (column.missingCount++ == 0) column.firstMissingRow = row;
                break;
            case CellKind::Text:
                column.otherDecimalCount += cells[k].numberUnderOtherDecimal;
                if (column.firstTextRow == 0) {
                    column.firstTextRow = row;
                    column.firstText = cells[k].text;
                }
                break;
            case CellKind::OutOfRange:
                if (column.firstOutOfRangeRow == 0) {
                    column.firstOutOfRangeRow = row;
                    column.firstOutOfRange = TrimmedBlanks(cells[k].text);
                }
                break;
        }
    }
    return others == (idColumn && cells[*idColumn].kind != CellKind::Number ? 1 : 0);
}

// Sorts the hashes; true when no two rows' identifiers may read alike.
bool AllDistinct(std::vector<std::uint64_t>& hashes) {
    std::sort(hashes.begin(), hashes.end());
    return std::adjacent_find(hashes.begin(), hashes.end()) == hashes.end();
}

bool IsNumeric(const Column& column, const ColumnFacts& facts) {
    return !column.declaredText && facts.firstTextRow == 0;
}

// Read with the decimal mark `decimal`, the table has `rows` rows.
struct Reading {
    char decimal;
    std::int64_t rows;
};

std::string WhyNotNumeric(const ColumnFacts& facts, const Reading& reading) {
    if (facts.firstTextRow == 0) return "a string column";
    std::string why =
        "row " + std::to_string(facts.firstTextRow) + " holds " + Quoted(facts.firstText);
    const std::int64_t filled = reading.rows - facts.missingCount;
    if (2 * facts.otherDecimalCount > filled) {
        const bool comma = reading.decimal == '.';
        why += "; " + std::to_string(facts.otherDecimalCount) + " of its " +
               std::to_string(filled) + " values are numbers with a decimal " +
               (comma ? "comma: --decimal , reads them" : "point: --decimal . reads them");
    }
    return why;
}

std::vector<std::size_t> SelectVariables(const std::vector<Column>& columns,
                                         const std::vector<ColumnFacts>& facts,
                                         const ImportOptions& options, const Reading& reading,
                                         std::optional<std::size_t> idColumn, std::ostream& notes) {
    std::vector<std::size_t> selected;
    if (!options.variables.empty()) {
        for (const std::string& name : options.variables) {
            const std::size_t k = RequireColumn(columns, name, options.inputPath);
            for (const std::size_t earlier : selected) {
                if (earlier == k) {
                    throw InterchangeError(EX_USAGE, "column " + Quoted(columns[k].name) +
                                                         " is named twice in --vars");
                }
            }
            if (!IsNumeric(columns[k], facts[k])) {
                throw InterchangeError(EX_DATAERR,
                                       "column " + Quoted(columns[k].name) +
                                           " is not numeric: " + WhyNotNumeric(facts[k], reading));
            }
            selected.push_back(k);
        }
        return selected;
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (idColumn && *idColumn == k) continue;
        if (IsNumeric(columns[k], facts[k])) {
            selected.push_back(k);
        } else {
            notes << "korvant import: column " << Quoted(columns[k].name)
                  << " skipped, not numeric (" << WhyNotNumeric(facts[k], reading) << ")\n";
        }
    }
    return selected;
}

void RefuseOutOfRange(const std::string& path, const std::vector<Column>& columns,
                      const std::vector<ColumnFacts>& facts,
                      const std::vector<std::size_t>& selected) {
    const std::size_t* worst = nullptr;
    for (const std::size_t& k : selected) {
        const std::int64_t row = facts[k].firstOutOfRangeRow;
        if (row != 0 && (worst == nullptr || row < facts[*worst].firstOutOfRangeRow)) worst = &k;
    }
    if (worst == nullptr) return;
    const std::string& text = facts[*worst].firstOutOfRange;
    double reading = 0.0;
    const bool tooLarge =
        core::ReadNearestDouble(Trimmed(text), reading) == core::NumberRange::TooLarge;
    const char* why = tooLarge ? " is too large for a double (beyond 1.8E+308)"
                               : " is too small for a double (nearer 0 than "
                                 "2.2E-308; write 0 if 0 is meant)";
    throw InterchangeError(
        EX_DATAERR, path + ": " + Place(facts[*worst].firstOutOfRangeRow, columns[*worst]) + ": " +
                        core::VisibleText(text) + why);
}

struct MissingCells {
    std::int64_t count = 0;
    std::int64_t firstRow = 0;
    std::size_t firstColumn = 0;
};

// The first missing cell in reading order: the earliest row, in it the leftmost column.
MissingCells CountMissing(const std::vector<ColumnFacts>& facts,
                          const std::vector<std::size_t>& checked) {
    MissingCells missing;
    std::set<std::size_t> seen;
    for (const std::size_t k : checked) {
        if (!seen.insert(k).second || facts[k].missingCount == 0) continue;
        missing.count += facts[k].missingCount;
        const std::int64_t row = facts[k].firstMissingRow;
        if (missing.firstRow == 0 || row < missing.firstRow ||
            (row == missing.firstRow && k < missing.firstColumn)) {
            missing.firstRow = row;
            missing.firstColumn = k;
        }
    }
    return missing;
}

bool HasIdentifier(std::span<const Cell> cells, std::optional<std::size_t> idColumn) {
    return !idColumn || cells[*idColumn].kind != CellKind::Missing;
}

bool IsComplete(std::span<const Cell> cells, const std::vector<std::size_t>& selected,
                std::optional<std::size_t> idColumn) {
    for (const std::size_t k : selected) {
        if (cells[k].kind != CellKind::Number) return false;
    }
    return HasIdentifier(cells, idColumn);
}

// Identifiers kept unique as the program reads them: one that another row's identifier already
// has when cut gets a suffix _2, _3, ... in place of its last characters (none that a row has
// of its own). Each identifier that loses characters is noted, the first few on their own line.
// Memory is one hash per row: the forms themselves are kept only for the hashes that more than
// one row has (a hash shared by chance only costs a needless look).
class Identifiers {
  public:
    // From the hashes of every row's form, in any order.
    Identifiers(std::vector<std::uint64_t> hashes, std::ostream& notes)
        : hashes_(std::move(hashes)), notes_(notes) {
        std::sort(hashes_.begin(), hashes_.end());
        for (std::size_t k = 1; k < hashes_.size(); ++k)
            if (hashes_[k] == hashes_[k - 1] && (shared_.empty() || shared_.back() != hashes_[k]))
                shared_.push_back(hashes_[k]);
    }

    // The token to write for the row's identifier cell.
    std::string Token(std::int64_t row, const Cell& cell) {
        const std::string token = IdentifierToken(cell, row);
        std::string form = ReadForm(token);
        const bool unique = !std::binary_search(shared_.begin(), shared_.end(), FormHash(form)) ||
                            given_.insert(form).second;
        if (!unique) {
            const std::string own = form;
            for (int n = 2; given_.count(form) != 0 || Wanted(form); ++n) {
                const std::string suffix = "_" + std::to_string(n);
                form = own.substr(0, kLabelLength - suffix.size()) + suffix;
            }
            given_.insert(form);
        }
        if (!unique || token.size() > kLabelLength) Note(NoteLine(row, cell, form));
        return unique ? token : form;
    }

    // The note that the row's identifier is read as `form`.
    static std::string NoteLine(std::int64_t row, const Cell& cell, const std::string& form) {
        const std::string original =
            cell.text.empty() ? IdentifierToken(cell, row) : std::string(TrimmedBlanks(cell.text));
        return "korvant import: identifier " + Quoted(original) + " (row " + std::to_string(row) +
               ") is read as " + form + "\n";
    }

    // Notes made elsewhere, in row order: the first of `count` changed identifiers, each as
    // NoteLine made it (as many as may be listed).
    void TakeNotes(std::span<const std::string> lines, std::int64_t count) {
        for (const std::string& line : lines) Note(line);
        changed_ += count - static_cast<std::int64_t>(lines.size());
    }

    // Written after the last row.
    void NoteRest(const std::string& sideFile) const {
        if (changed_ > kListed) {
            notes_ << "korvant import: " << changed_ - kListed << " more identifiers cut or "
                   << "made unique; " << sideFile << " lists every one with its original\n";
        }
    }

    static constexpr std::int64_t kListed = 20;

  private:
    void Note(const std::string& line) {
        if (++changed_ <= kListed) notes_ << line;
    }

    // Some row has this form of its own (or one of the same hash).
    bool Wanted(const std::string& form) const {
        return std::binary_search(hashes_.begin(), hashes_.end(), FormHash(form));
    }

    std::vector<std::uint64_t> hashes_;  // sorted
    std::vector<std::uint64_t> shared_;  // sorted, those more than one row has
    std::set<std::string> given_;        // forms of shared hashes and suffixed forms given out
    std::ostream& notes_;
    std::int64_t changed_ = 0;
};

// RFC 4180 as CsvField, appended.
void AppendCsvField(std::string& line, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += text;
        return;
    }
    line += CsvField(text);
}

// One line of the identifier file: the identifier as the program reads it, and the original.
void AppendIdentifierLine(std::string& lines, std::string_view token, const Cell& cell,
                          std::int64_t row) {
    AppendCsvField(lines, ReadForm(token));
    lines += ',';
    if (cell.text.empty()) {
        AppendCsvField(lines, IdentifierToken(cell, row));
    } else {
        AppendCsvField(lines, TrimmedBlanks(cell.text));
    }
    lines += "\r\n";
}

std::string DataFileName(const std::string& name) {
    return settings::ResultFile(std::string(kCurrentFolderPath), name, "dat");
}

std::string DataFilePrefix(const std::string& name) {
    return std::string(kCurrentFolderPath) + name;
}

// A value as the raw data file holds it: the shortest form of its number.
void AppendValue(std::string& records, const Cell& cell) {
    if (cell.text.empty()) {
        AppendShortest(records, cell.number);
    } else {
        AppendShortestOfText(records, cell.text);
    }
}

// The bytes of a short text copied without a call: a word from its start and one from its end,
// which overlap where the text is shorter than two words.
template <typename Word>
void CopyEnds(char* to, const char* from, std::size_t length) {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + length - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + length - sizeof tail, &tail, sizeof tail);
}

void CopyText(char* to, std::string_view text) {
    const std::size_t length = text.size();
    if (length > 16) {
        std::memcpy(to, text.data(), length);
    } else if (length >= 8) {
        CopyEnds<std::uint64_t>(to, text.data(), length);
    } else if (length >= 4) {
        CopyEnds<std::uint32_t>(to, text.data(), length);
    } else if (length >= 2) {
        CopyEnds<std::uint16_t>(to, text.data(), length);
    } else if (length == 1) {
        *to = text[0];
    }
}

// Records as they are formatted on one thread: a field of a few bytes is appended by a check
// and a copy in place, where a std::string's append takes a call.
class RecordText {
  public:
    void Append(std::string_view text) {
        if (size_ + text.size() > capacity_) Grow(size_ + text.size());
        CopyText(bytes_.get() + size_, text);
        size_ += text.size();
    }
    std::string_view View() const { return {bytes_.get(), size_}; }
    std::size_t Size() const { return size_; }
    void Clear() { size_ = 0; }

    // Room for `length` bytes after the text, written from the place returned; Extend then
    // takes the text up to where the writing ended.
    char* Room(std::size_t length) {
        if (size_ + length > capacity_) Grow(size_ + length);
        return bytes_.get() + size_;
    }
    void Extend(const char* end) { size_ = static_cast<std::size_t>(end - bytes_.get()); }

  private:
    void Grow(std::size_t needed) {
        const std::size_t capacity = std::max({needed, 2 * capacity_, kWriteBlock + (1 << 16)});
        auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
        if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
        bytes_ = std::move(bytes);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Complete rows waiting to be formatted on the threads: each row's fields back to back, its
// identifier token first and then its values, each either written as it stands or the text of
// a number that is written in its shortest form. Or records formatted already (Ready).
class RecordBatch {
  public:
    explicit RecordBatch(std::size_t fieldsPerRow) : fieldsPerRow_(fieldsPerRow) {}

    void AddText(std::string_view text, bool verbatim) {
        bytes_ += text;
        EndField(verbatim);
    }
    void AddShortest(double value) {
        AppendShortest(bytes_, value);
        EndField(true);
    }
    std::size_t Rows() const { return ends_.size() / fieldsPerRow_; }
    bool Full() const { return Rows() >= kBatchRows || bytes_.size() >= kBatchBytes; }
    RecordText& Ready() { return ready_; }
    void Clear() {
        bytes_.clear();
        ends_.clear();
        verbatim_.clear();
        ready_.Clear();
    }

    // The records of rows [begin, end) appended to `records`, as the raw data file holds them.
    void Format(std::size_t begin, std::size_t end, std::string& records) const {
        std::size_t field = begin * fieldsPerRow_;
        std::size_t start = field == 0 ? 0 : ends_[field - 1];
        for (std::size_t row = begin; row < end; ++row) {
            for (std::size_t k = 0; k < fieldsPerRow_; ++k, ++field) {
                const std::string_view text(bytes_.data() + start, ends_[field] - start);
                start = ends_[field];
                if (k > 0) records += ' ';
                if (verbatim_[field] != 0) {
                    records += text;
                } else {
                    AppendShortestOfText(records, text);
                }
            }
            records += "\r\n";
        }
    }

  private:
    void EndField(bool verbatim) {
        ends_.push_back(bytes_.size());
        verbatim_.push_back(verbatim ? 1 : 0);
    }

    std::size_t fieldsPerRow_;
    std::string bytes_;
    std::vector<std::size_t> ends_;  // where each field's text ends in bytes_
    std::vector<char> verbatim_;     // per field: 1 to write as it stands
    RecordText ready_;               // written before the rows
};

// NAME.dat: the count line, the labels and the records. Records are held until they outgrow
// kHeldRecordBytes, so that a file of that size or less is written whole once its count is
// known, "N n" on the first line. A larger file is written as it comes, its count line
// reserved: blanks as wide as the widest count line, which the count then overwrites, the
// blanks after it left (every reader skips them before the labels).
class DataFileWriter {
  public:
    DataFileWriter(resultfiles::AtomicOutputFile& out, std::size_t variableCount,
                   const std::vector<std::string>& labels)
        : out_(out), variables_(std::to_string(variableCount)) {
        for (const std::string& label : labels) labelLine_ += label + " ";
        labelLine_ += "\r\n";
    }

    // The records go to the file from where they stand, in writes of at most 64 KB: a
    // megabyte at a time the kernel often first had to prepare the fresh pages it took for
    // them, which cost it more than the copy.
    void Append(std::span<const std::string_view> records) {
        if (reserved_) {
            out_.WriteGathered(records);
            return;
        }
        // Room for all it may hold, so that it is not copied as it grows (which doubled the
        // memory of the import where the last write to it just passed a doubling).
        if (held_.empty()) held_.reserve(kHeldRecordBytes + kWriteBlock);
        for (const std::string_view text : records) held_ += text;
        if (held_.size() <= kHeldRecordBytes) return;
        const std::string head = std::string(ReservedWidth(), ' ') + "\r\n" + labelLine_;
        const std::string_view parts[] = {head, held_};
        out_.WriteGathered(parts);
        std::string().swap(held_);
        reserved_ = true;
    }

    void Finish(std::int64_t subjects) {
        const std::string countLine = std::to_string(subjects) + " " + variables_;
        if (reserved_) {
            out_.Overwrite(0, countLine);
            return;
        }
        const std::string head = countLine + "\r\n" + labelLine_;
        const std::string_view parts[] = {head, held_};
        out_.WriteGathered(parts);
    }

  private:
    std::size_t ReservedWidth() const { return kCountWidth + 1 + variables_.size(); }

    resultfiles::AtomicOutputFile& out_;
    std::string variables_;  // the variable count as written
    std::string labelLine_;
    std::string held_;
    bool reserved_ = false;  // the count line is reserved and the records go to the file
};

// What the records hold: the columns written, their labels, where the identifiers come from.
struct RecordPlan {
    std::vector<std::size_t> selected;
    std::vector<std::string> labels;
    std::optional<std::size_t> idColumn;
    std::string dataFile;
    std::string identifierFile;
};

// Identifiers of blanks alone, counted.
struct BlankIdentifiers {
    std::int64_t count = 0;
    std::int64_t firstRow = 0;

    void Count(std::int64_t row) {
        if (count++ == 0) firstRow = row;
    }
    void Add(const BlankIdentifiers& later) {
        if (count == 0) firstRow = later.firstRow;
        count += later.count;
    }
};

// The records of a run of rows, made on one of the reader's threads and handed to the writer in
// file order: the records, and what the writer keeps of their identifiers.
struct RecordRun {
    RecordText records;
    std::string identifierLines;
    std::vector<std::string> notes;  // of the first identifiers changed, as many as are listed
    std::int64_t changed = 0;        // identifiers changed
    std::int64_t written = 0;
    BlankIdentifiers blanks;
    std::string valueText;  // a value's shortest form, made from its whole text
};

// The records of the complete rows, written to NAME.dat (and their identifiers with the
// originals to NAME.ids) as one group, in file order. Rows come one of two ways:
// - Add, row by row on the reading thread, which makes the identifier tokens (their suffixes
//   need the row order); the values of a batch of rows are put in their shortest forms on the
//   pool, each task a run of consecutive rows, and appended task by task.
// - FormatRow, for a draft, on any thread into a run of its own; the runs are then handed over
//   in file order (TakeRun, TakeRecords) as records formatted already.
// With more than one thread the batches are written by a thread of its own, in file order, while
// the reading thread fills the next (batchesInFlight at most); the first failure there is raised
// on the reading thread at its next batch, at AwaitQueued or at Finish.
// Notes on the identifiers are kept until Notes() is asked for.
class RecordWriter {
  public:
    // identifierHashes: those of every row (Identifiers); empty when no two are alike.
    // batchesInFlight: with a formatting thread, the batches queued for it at most.
    // Raises the fatal error when a file of the group cannot be created.
    RecordWriter(RecordPlan plan, std::vector<std::uint64_t> identifierHashes,
                 core::ThreadPool& pool, bool formatAside,
                 std::size_t batchesInFlight = kBatchesInFlight)
        : plan_(std::move(plan)),
          pool_(pool),
          group_(Members(plan_)),
          identifiers_(std::move(identifierHashes), notes_),
          dataFile_(group_.File(plan_.dataFile), plan_.selected.size(), plan_.labels) {
        if (plan_.idColumn) {
            group_.File(plan_.identifierFile);
            identifierLines_ = "identifier,original\r\n";
        }
        for (std::size_t k = 0; k < (formatAside ? batchesInFlight : 1); ++k) {
            batches_.push_back(std::make_unique<RecordBatch>(1 + plan_.selected.size()));
            spare_.push_back(batches_.back().get());
        }
        filling_ = TakeSpare();
        try {
            if (formatAside) formatter_ = std::thread([this] { FormatAside(); });
        } catch (const std::system_error&) {
            // At the system's limit of threads: the reading thread formats the batches itself.
        }
        formatsAlone_ = !formatter_.joinable() && pool_.ThreadCount() == 1;
    }
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    ~RecordWriter() { StopFormatter(); }

    const std::vector<std::size_t>& Selected() const { return plan_.selected; }
    std::int64_t Written() const { return written_; }

    // Takes the row when it is complete.
    void Add(std::int64_t row, std::span<const Cell> cells) {
        if (!IsComplete(cells, plan_.selected, plan_.idColumn)) return;
        ++written_;
        const std::string identifier = RecordIdentifier(row, cells);
        if (formatsAlone_) {
            AppendRecord(records_, valueText_, identifier, cells);
            if (records_.Size() >= kWriteBlock) WriteRecords();
            return;
        }
        filling_->AddText(identifier, true);
        for (const std::size_t k : plan_.selected) {
            if (cells[k].shortestLength > 0) {
                filling_->AddText(cells[k].text.substr(0, cells[k].shortestLength), true);
            } else if (cells[k].text.empty()) {
                filling_->AddShortest(cells[k].number);
            } else {
                filling_->AddText(cells[k].text, false);
            }
        }
        if (filling_->Full()) HandOver();
    }

    // The record of a complete row (IsComplete) appended to the run, on any thread. Only a
    // draft, whose identifiers are each a row's own (none reads like another's), formats rows
    // so: a row's identifier token does not depend on the rows before it.
    void FormatRow(std::int64_t row, std::span<const Cell> cells, RecordRun& run) const {
        ++run.written;
        if (!plan_.idColumn) {
            AppendRecord(run.records, run.valueText, std::to_string(row), cells);
            return;
        }
        const Cell& cell = cells[*plan_.idColumn];
        if (IsBlankIdentifier(cell)) run.blanks.Count(row);
        const std::string token = IdentifierToken(cell, row);
        if (token.size() > kLabelLength && run.changed++ < Identifiers::kListed) {
            run.notes.push_back(Identifiers::NoteLine(row, cell, ReadForm(token)));
        }
        AppendIdentifierLine(run.identifierLines, token, cell, row);
        AppendRecord(run.records, run.valueText, token, cells);
    }

    // What a run formatted by FormatRow holds besides its records, taken in file order.
    void TakeRun(RecordRun& run) {
        written_ += run.written;
        blanks_.Add(run.blanks);
        identifiers_.TakeNotes(run.notes, run.changed);
        if (plan_.idColumn) {
            identifierLines_ += run.identifierLines;
            if (identifierLines_.size() >= kWriteBlock) WriteIdentifierLines();
        }
        run.written = 0;
        run.blanks = {};
        run.notes.clear();
        run.changed = 0;
        run.identifierLines.clear();
    }

    // The records written, or queued for the formatting thread to write; `records` is left
    // empty (with the memory of records written before).
    void TakeRecords(RecordText& records) {
        if (!formatter_.joinable()) {
            const std::string_view views[] = {records.View()};
            dataFile_.Append(views);
            records.Clear();
            return;
        }
        RecordBatch* batch = TakeSpare();
        std::swap(batch->Ready(), records);
        Queue(batch);
    }

    // Waits until the formatting thread has written every batch queued; raises its failure.
    void AwaitQueued() {
        if (!formatter_.joinable()) return;
        std::unique_lock lock(mutex_);
        // Every batch but the one being filled is back.
        changed_.wait(lock, [this] { return spare_.size() + 1 == batches_.size() || failure_; });
        if (failure_) std::rethrow_exception(failure_);
    }

    // The rest of the records, then the count line; the identifier notes are complete after.
    void Finish(std::int64_t subjects) {
        if (formatter_.joinable()) {
            Queue(filling_);
            filling_ = nullptr;
            StopFormatter();
            if (failure_) std::rethrow_exception(failure_);
        } else if (formatsAlone_) {
            WriteRecords();
        } else {
            WriteBatch(*filling_);
        }
        dataFile_.Finish(subjects);
        if (plan_.idColumn) WriteIdentifierLines();
        identifiers_.NoteRest(plan_.identifierFile);
    }

    std::string Notes() const { return notes_.str(); }
    const BlankIdentifiers& Blanks() const { return blanks_; }
    void Commit() { group_.Commit(); }

    // Enough for the reading thread to fill one batch while the last is formatted and written.
    static constexpr std::size_t kBatchesInFlight = 3;

  private:
    static std::vector<std::string> Members(const RecordPlan& plan) {
        std::vector<std::string> members{plan.dataFile};
        if (plan.idColumn) members.push_back(plan.identifierFile);
        return members;
    }

    // The record's first token: the row's identifier (its line added to the identifier
    // file's), or the row number.
    std::string RecordIdentifier(std::int64_t row, std::span<const Cell> cells) {
        if (!plan_.idColumn) return std::to_string(row);
        const Cell& cell = cells[*plan_.idColumn];
        if (IsBlankIdentifier(cell)) blanks_.Count(row);
        std::string token = identifiers_.Token(row, cell);
        AppendIdentifierLine(identifierLines_, token, cell, row);
        if (identifierLines_.size() >= kWriteBlock) WriteIdentifierLines();
        return token;
    }

    // A record formatted as it comes, into the text that goes to the file (where a batch would
    // only copy its fields once more); valueText is room for a value's shortest form. The room
    // for the values copied as they stand (each at most 255 bytes) is made once per record.
    void AppendRecord(RecordText& records, std::string& valueText, std::string_view identifier,
                      std::span<const Cell> cells) const {
        records.Append(identifier);
        const std::size_t room = plan_.selected.size() * (1 + UINT8_MAX) + 2;
        char* to = records.Room(room);
        for (const std::size_t k : plan_.selected) {
            const Cell& cell = cells[k];
            *to++ = ' ';
            if (cell.shortestLength > 0) {
                CopyText(to, cell.text.substr(0, cell.shortestLength));
                to += cell.shortestLength;
            } else {
                valueText.clear();
                AppendValue(valueText, cell);
                records.Extend(to);
                records.Append(valueText);
                to = records.Room(room);
            }
        }
        *to++ = '\r';
        *to++ = '\n';
        records.Extend(to);
    }

    void WriteRecords() {
        const std::string_view records[] = {records_.View()};
        dataFile_.Append(records);
        records_.Clear();
    }

    void WriteIdentifierLines() {
        const std::string_view lines[] = {identifierLines_};
        group_.File(plan_.identifierFile).WriteGathered(lines);
        identifierLines_.clear();
    }

    // The full batch written, here or by the formatting thread, and an empty one to fill.
    void HandOver() {
        if (!formatter_.joinable()) {
            WriteBatch(*filling_);
            filling_->Clear();
            return;
        }
        Queue(filling_);
        filling_ = TakeSpare();
    }

    void Queue(RecordBatch* batch) {
        {
            const std::lock_guard lock(mutex_);
            full_.push_back(batch);
        }
        changed_.notify_all();
    }

    // Waits for a batch the formatting thread is done with; raises its failure.
    RecordBatch* TakeSpare() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !spare_.empty() || failure_; });
        if (failure_) std::rethrow_exception(failure_);
        RecordBatch* batch = spare_.back();
        spare_.pop_back();
        return batch;
    }

    void FormatAside() {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return !full_.empty() || stopping_; });
            if (full_.empty()) return;
            RecordBatch* batch = full_.front();
            full_.pop_front();
            const bool failed = failure_ != nullptr;
            lock.unlock();
            std::exception_ptr failure;
            try {
                if (!failed) WriteBatch(*batch);
            } catch (...) {
                failure = std::current_exception();
            }
            batch->Clear();
            lock.lock();
            if (failure && !failure_) failure_ = failure;
            spare_.push_back(batch);
            lock.unlock();
            changed_.notify_all();
        }
    }

    // Lets the formatting thread finish the batches queued, and waits for it.
    void StopFormatter() {
        if (!formatter_.joinable()) return;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        formatter_.join();
    }

    void WriteBatch(RecordBatch& batch) {
        if (batch.Ready().Size() > 0) {
            const std::string_view ready[] = {batch.Ready().View()};
            dataFile_.Append(ready);
        }
        const std::size_t rows = batch.Rows();
        if (rows == 0) return;
        const std::size_t tasks =
            std::min(rows, kTasksPerThread * static_cast<std::size_t>(pool_.ThreadCount()));
        taskRecords_.resize(tasks);
        pool_.Run(static_cast<int>(tasks), [&](int task) {
            // Formatted into a string of the task's own: the strings of the vector share cache
            // lines, and every append changes a length.
            const auto t = static_cast<std::size_t>(task);
            std::string records;
            records.swap(taskRecords_[t]);
            records.clear();
            batch.Format(rows * t / tasks, rows * (t + 1) / tasks, records);
            records.swap(taskRecords_[t]);
        });
        taskViews_.assign(taskRecords_.begin(), taskRecords_.begin() + tasks);
        dataFile_.Append(taskViews_);
    }

    RecordPlan plan_;
    core::ThreadPool& pool_;
    resultfiles::ResultGroup group_;
    std::ostringstream notes_;
    Identifiers identifiers_;
    DataFileWriter dataFile_;               // written by the formatting thread alone while it runs
    std::vector<std::string> taskRecords_;  // one per task of a batch, in row order
    std::vector<std::string_view> taskViews_;  // of those of the last batch, for the writes
    bool formatsAlone_ = false;  // the reading thread alone: the records are formatted in records_
    RecordText records_;
    std::string valueText_;  // a value's shortest form, made from its whole text
    std::string identifierLines_;
    std::int64_t written_ = 0;
    BlankIdentifiers blanks_;

    std::vector<std::unique_ptr<RecordBatch>> batches_;
    RecordBatch* filling_ = nullptr;  // the reading thread's
    std::mutex mutex_;                // guards what follows
    std::condition_variable changed_;
    std::vector<RecordBatch*> spare_;
    std::deque<RecordBatch*> full_;  // in file order
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread formatter_;
};

// The columns the import will most likely write, from the first row: the named ones, or every
// column but the identifiers that is not text there. Empty when the import will be refused
// whatever follows (a name the table lacks or one named twice, too many columns).
std::vector<std::size_t> LikelySelection(const std::vector<Column>& columns,
                                         std::span<const Cell> firstRow,
                                         const ImportOptions& options,
                                         std::optional<std::size_t> idColumn) {
    std::vector<std::size_t> selected;
    for (const std::string& name : options.variables) {
        const std::optional<std::size_t> k = FindColumn(columns, name);
        if (!k || std::find(selected.begin(), selected.end(), *k) != selected.end()) return {};
        selected.push_back(*k);
    }
    if (options.variables.empty()) {
        for (std::size_t k = 0; k < columns.size(); ++k) {
            if (idColumn == k || columns[k].declaredText) continue;
            if (firstRow[k].kind != CellKind::Text) selected.push_back(k);
        }
    }
    if (selected.size() > static_cast<std::size_t>(core::MaxVariables)) return {};
    return selected;
}

// False when the row shows that the draft cannot stand: a selected column holds text (it will
// not be selected) or a number beyond a double, or, unless subjects with missing values are
// dropped, a value or identifier is missing (the import will be refused).
bool FitsDraft(std::span<const Cell> cells, const std::vector<std::size_t>& selected,
               std::optional<std::size_t> idColumn, bool listwise) {
    for (const std::size_t k : selected) {
        const CellKind kind = cells[k].kind;
        if (kind == CellKind::Text || kind == CellKind::OutOfRange) return false;
        if (kind == CellKind::Missing && !listwise) return false;
    }
    return listwise || HasIdentifier(cells, idColumn);
}

// The records as the first row suggests them, written while the pass learns the table; none
// when the first row already shows they would not stand or the files cannot be made (the
// second pass then meets the same failure and reports it in its place).
std::unique_ptr<RecordWriter> StartDraft(const std::vector<Column>& columns,
                                         std::span<const Cell> firstRow,
                                         const ImportOptions& options,
                                         std::optional<std::size_t> idColumn,
                                         core::ThreadPool& pool, bool formatAside,
                                         std::size_t batchesInFlight) {
    RecordPlan plan{LikelySelection(columns, firstRow, options, idColumn),
                    {},
                    idColumn,
                    DataFileName(options.name),
                    IdentifierFileName(DataFilePrefix(options.name))};
    if (plan.selected.empty() || !FitsDraft(firstRow, plan.selected, idColumn, options.listwise))
        return nullptr;
    std::vector<std::string> names;
    for (const std::size_t k : plan.selected) names.push_back(columns[k].name);
    plan.labels = MakeLabels(names, [](std::size_t, const std::string&) {});
    try {
        return std::make_unique<RecordWriter>(std::move(plan), std::vector<std::uint64_t>{}, pool,
                                              formatAside, batchesInFlight);
    } catch (const core::FatalError&) {
        return nullptr;
    }
}

// The pass that learns the table and writes the draft as it reads. Each run of rows is learned
// and formatted in a slot of its own on the reader's thread; in file order its facts are added
// to those of the rows before it and its records handed to the draft (which is dropped at the
// first run with a row that does not fit it).
class FirstPass final : public RunHandler {
  public:
    FirstPass(const std::vector<Column>& columns, const ImportOptions& options,
              std::optional<std::size_t> idColumn, core::ThreadPool& pool, bool formatAside)
        : columns_(columns),
          options_(options),
          idColumn_(idColumn),
          pool_(pool),
          formatAside_(formatAside),
          learned_(columns.size()) {}

    void Start(std::span<const Cell> firstRow, int slots) override {
        for (int k = 0; k < slots; ++k) slots_.emplace_back(columns_.size());
        // Every slot's records may wait for the formatting thread while the next runs are made.
        draft_ = StartDraft(columns_, firstRow, options_, idColumn_, pool_, formatAside_,
                            slots_.size() + RecordWriter::kBatchesInFlight);
        if (draft_ && idColumn_) {
            const std::vector<std::size_t>& selected = draft_->Selected();
            identifierSelected_ =
                std::find(selected.begin(), selected.end(), *idColumn_) != selected.end();
        }
    }

    void Take(int slot, std::int64_t firstRow, std::size_t count,
              std::span<const Cell> cells) override {
        Slot& own = slots_[static_cast<std::size_t>(slot)];
        const std::size_t width = columns_.size();
        for (std::size_t r = 0; r < count; ++r) {
            const std::int64_t row = firstRow + static_cast<std::int64_t>(r);
            const std::span<const Cell> rowCells = cells.subspan(r * width, width);
            // Where every selected cell is a number, only the identifier needs a look.
            const bool numbers =
                LearnRow(own.learned, idColumn_, row, rowCells) && !identifierSelected_;
            if (!draft_ || !own.fits) continue;
            const std::vector<std::size_t>& selected = draft_->Selected();
            const bool identified = HasIdentifier(rowCells, idColumn_);
            own.fits = numbers ? options_.listwise || identified
                               : FitsDraft(rowCells, selected, idColumn_, options_.listwise);
            if (own.fits && (numbers ? identified : IsComplete(rowCells, selected, idColumn_))) {
                draft_->FormatRow(row, rowCells, own.run);
            }
        }
    }

    void Done(int slot) override {
        Slot& own = slots_[static_cast<std::size_t>(slot)];
        learned_.Add(own.learned);
        if (!draft_) return;
        if (!own.fits) {
            draft_.reset();
            return;
        }
        try {
            draft_->TakeRun(own.run);
            // A single slot is filled run after run (a row at a time by some sources): its
            // records gather into writes of a block.
            if (slots_.size() > 1 || own.run.records.Size() >= kWriteBlock) {
                draft_->TakeRecords(own.run.records);
            }
        } catch (const core::FatalError&) {
            draft_.reset();  // the second pass reports the failure, after any in the data
        }
    }

    Learned& Facts() { return learned_; }

    // After the pass: the draft with every record handed over and written, or none when it
    // did not stand.
    std::unique_ptr<RecordWriter> TakeDraft() {
        if (!draft_) return nullptr;
        try {
            if (slots_.size() == 1) draft_->TakeRecords(slots_[0].run.records);
            draft_->AwaitQueued();
        } catch (const core::FatalError&) {
            draft_.reset();
        }
        return std::move(draft_);
    }

  private:
    struct Slot {
        explicit Slot(std::size_t columnCount) : learned(columnCount) {}
        Learned learned;
        RecordRun run;
        bool fits = true;  // every row of the run fits the draft
    };

    const std::vector<Column>& columns_;
    const ImportOptions& options_;
    std::optional<std::size_t> idColumn_;
    core::ThreadPool& pool_;
    bool formatAside_;
    Learned learned_;
    std::vector<Slot> slots_;
    std::unique_ptr<RecordWriter> draft_;  // changed only between runs, on the calling thread
    bool identifierSelected_ = false;      // the draft writes the identifier column as a value
};

void PointSettingsAt(const std::string& name) {
    try {
        settings::AnalysisSettings settings = settings::LoadSettingsOrDefaults();
        settings.fileName = name;
        settings.dataPath = kCurrentFolderPath;
        settings::SaveSettings(settings);
    } catch (const core::FatalError& error) {
        throw InterchangeError(EX_CANTCREAT, "cannot write hsekeep.dat", error.number);
    }
}

}  // namespace

std::string IdentifierFileName(const std::string& prefix) {
    return prefix + ".ids";
}

std::vector<std::string> MakeLabels(
    const std::vector<std::string>& names,
    const std::function<void(std::size_t index, const std::string& label)>& changed) {
    std::vector<std::string> wanted;
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string label = core::UpperAscii(Tokenized(names[k])).substr(0, kLabelLength);
        if (names[k].empty()) label = "V" + std::to_string(k + 1);
        wanted.push_back(label);
    }
    const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
    std::set<std::string> taken;
    std::vector<std::string> labels;
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string label = wanted[k];
        for (int n = 2; taken.count(label) != 0; ++n) {
            const std::string suffix = "_" + std::to_string(n);
            label = wanted[k].substr(0, kLabelLength - suffix.size()) + suffix;
            if (wantedSet.count(label) != 0) label = wanted[k];  // keep later columns' own labels
        }
        taken.insert(label);
        if (label != core::UpperAscii(names[k]).substr(0, kLabelLength)) changed(k, label);
        labels.push_back(label);
    }
    return labels;
}

ImportSummary ImportTable(TableSource& source, const ImportOptions& options, std::ostream& notes) {
    const std::vector<Column>& columns = source.Columns();
    std::optional<std::size_t> idColumn;
    if (!options.idColumn.empty()) {
        idColumn = RequireColumn(columns, options.idColumn, options.inputPath);
    } else if (!columns.empty() && columns[0].name.empty()) {
        idColumn = 0;
        notes << "korvant import: the first column has no name: it holds the identifiers (as R "
                 "writes row names); --id COLUMN names another\n";
    }
    // With more than one thread, one formats and writes beside the reading one, with the pool's.
    const int threads = core::ThreadCount();
    const bool formatAside = threads > 1;
    core::ThreadPool pool(formatAside ? threads - 1 : 1);
    FirstPass pass(columns, options, idColumn, pool, formatAside);
    source.ForEachRun(pass);
    std::unique_ptr<RecordWriter> draft = pass.TakeDraft();
    Learned& learned = pass.Facts();
    const std::int64_t rows = learned.rows;
    if (rows == 0) throw InterchangeError(EX_DATAERR, options.inputPath + ": no rows of data");

    const std::vector<ColumnFacts>& facts = learned.facts;
    const std::vector<std::size_t> selected =
        SelectVariables(columns, facts, options, {source.DecimalMark(), rows}, idColumn, notes);
    if (selected.empty()) {
        throw InterchangeError(EX_DATAERR, options.inputPath + ": no numeric column");
    }
    if (selected.size() > static_cast<std::size_t>(core::MaxVariables)) {
        throw InterchangeError(EX_DATAERR, options.inputPath + ": " +
                                               std::to_string(selected.size()) +
                                               " numeric columns, at most 100 variables can be "
                                               "analysed (choose them with --vars)");
    }
    RefuseOutOfRange(options.inputPath, columns, facts, selected);
    // Identifiers that read alike get suffixes that depend on rows after them.
    if (draft && (draft->Selected() != selected || !AllDistinct(learned.identifierHashes))) {
        draft.reset();
    }

    std::vector<std::size_t> checked = selected;
    if (idColumn) checked.push_back(*idColumn);
    const MissingCells missing = CountMissing(facts, checked);
    std::int64_t subjects = rows;
    if (missing.count > 0 && !options.listwise) {
        throw InterchangeError(
            EX_DATAERR, options.inputPath + ": " + std::to_string(missing.count) +
                            " missing value" + (missing.count == 1 ? "" : "s") + ", the first in " +
                            Place(missing.firstRow, columns[missing.firstColumn]) +
                            " (--missing listwise drops the subjects that have one)");
    }
    if (missing.count > 0) {
        if (draft) {
            subjects = draft->Written();
        } else {
            subjects = 0;
            source.ForEachRow([&](std::int64_t, std::span<const Cell> cells) {
                if (IsComplete(cells, selected, idColumn)) ++subjects;
            });
        }
        if (subjects == 0) {
            throw InterchangeError(EX_DATAERR,
                                   options.inputPath + ": every row has a missing value");
        }
    }
    if (subjects > kMaxSubjects) {
        throw InterchangeError(EX_DATAERR, options.inputPath + ": " + std::to_string(subjects) +
                                               " subjects, at most 2147483647 can be analysed");
    }

    std::vector<std::string> names;
    for (const std::size_t k : selected) names.push_back(columns[k].name);
    const std::vector<std::string> labels =
        MakeLabels(names, [&](std::size_t index, const std::string& label) {
            notes << "korvant import: column " << Quoted(names[index]) << " is labelled " << label
                  << "\n";
        });

    const std::string dataFile = DataFileName(options.name);
    const std::string identifierFile = IdentifierFileName(DataFilePrefix(options.name));
    const bool drafted = draft != nullptr;
    std::unique_ptr<RecordWriter> writer = std::move(draft);
    if (!drafted) {
        try {
            writer = std::make_unique<RecordWriter>(
                RecordPlan{selected, labels, idColumn, dataFile, identifierFile},
                std::move(learned.identifierHashes), pool, formatAside);
        } catch (const core::FatalError& error) {
            throw InterchangeError(EX_CANTCREAT, "cannot create " + dataFile, error.number);
        }
    }
    try {
        if (!drafted) {
            source.ForEachRow(
                [&](std::int64_t row, std::span<const Cell> cells) { writer->Add(row, cells); });
        }
        writer->Finish(subjects);
        notes << writer->Notes();
        if (writer->Written() != subjects) {
            throw InterchangeError(EX_DATAERR,
                                   options.inputPath + " changed while it was being read");
        }
        writer->Commit();
        const BlankIdentifiers& blanks = writer->Blanks();
        if (blanks.count > 0) {
            notes << "korvant import: " << blanks.count << " identifier"
                  << (blanks.count == 1 ? " is" : "s are") << " blank (the first in row "
                  << blanks.firstRow << "); their subjects are identified by their row numbers\n";
        }
        // Row numbers are their own originals: an identifier file of earlier data would not fit.
        if (!idColumn && resultfiles::FileExists(identifierFile)) {
            resultfiles::EraseFile(identifierFile);
        }
    } catch (const core::FatalError& error) {
        throw InterchangeError(EX_IOERR, "cannot write " + dataFile, error.number);
    }
    PointSettingsAt(options.name);
    if (AnyResultFileExists(DataFilePrefix(options.name))) {
        notes << "korvant import: the result files of " << options.name
              << " are from the data imported before; run the stages again\n";
    }
    if (subjects < rows) {
        notes << "korvant import: " << rows - subjects << " of " << rows
              << " subjects dropped for missing values\n";
    }
    return {subjects, static_cast<int>(selected.size()), rows - subjects, dataFile};
}

}  // namespace interchange
