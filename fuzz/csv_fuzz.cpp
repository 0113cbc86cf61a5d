// Coverage-guided fuzz target for the hand-written reader of delimited text. The input lives in
// memory only (a memfd, which the reader opens as the regular file it is), so no disk is in the
// loop. The first byte picks the delimiter (sniffed, or one of , ; tab |); the rest is the text.
// The table is read twice, row by row and in runs, and must come out the same both times, down to
// the message of the error that ends the reading; every cell the reader calls a
// number must be written by the import's shortest form as text that reads back as the same
// double as the cell's own text. An InterchangeError is an expected outcome for malformed text;
// a crash, a sanitizer report, any other exception, a hang or unbounded memory is a fault.
#include <sys/mman.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interchange/interchange.h"

namespace {

constexpr char kDelimiters[] = {0, ',', ';', '\t', '|'};

struct Read {
    std::vector<interchange::Column> columns;
    std::vector<std::string> cells;  // kind and text of every cell, in order
    std::string fault;               // the message of the error that ended the reading
};

double ValueOfText(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return std::strtod(std::string(text).c_str(), nullptr);
}

// The shortest form of a number cell reads back as the double its text stands for, and the
// part of its text that the reader marks to be written as it stands is that form.
void CheckNumber(const interchange::Cell& cell) {
    const std::string_view text = cell.text;
    std::string written;
    interchange::AppendShortestOfText(written, text);
    if (cell.shortestLength > 0 && text.substr(0, cell.shortestLength) != written) std::abort();
    double back = 0;
    const auto parsed = std::from_chars(written.data(), written.data() + written.size(), back);
    if (parsed.ec != std::errc() || parsed.ptr != written.data() + written.size()) std::abort();
    const double meant = ValueOfText(text);
    if (std::signbit(back) != std::signbit(meant) || !(back == meant)) std::abort();
}

void TakeCells(std::span<const interchange::Cell> cells, std::vector<std::string>& into) {
    for (const interchange::Cell& cell : cells) {
        if (cell.kind == interchange::CellKind::Number) CheckNumber(cell);
        into.push_back(std::to_string(static_cast<int>(cell.kind)) + ":" + std::string(cell.text));
    }
}

// The cells of the runs, each slot's kept until it is handed back; rows must come in order.
class RunCells final : public interchange::RunHandler {
  public:
    RunCells(std::size_t width, Read& read) : width_(width), read_(read) {}
    void Start(std::span<const interchange::Cell> firstRow, int slots) override {
        if (firstRow.size() != width_ || slots < 1 || !slots_.empty()) std::abort();
        slots_.resize(static_cast<std::size_t>(slots));
    }
    void Take(int slot, std::int64_t firstRow, std::size_t count,
              std::span<const interchange::Cell> cells) override {
        Slot& own = slots_.at(static_cast<std::size_t>(slot));
        if (cells.size() != count * width_ || count == 0) std::abort();
        own.firstRow = firstRow;
        own.count = count;
        TakeCells(cells, own.cells);
    }
    void Done(int slot) override {
        Slot& own = slots_.at(static_cast<std::size_t>(slot));
        if (own.firstRow != rows_ + 1) std::abort();
        rows_ += static_cast<std::int64_t>(own.count);
        read_.cells.insert(read_.cells.end(), own.cells.begin(), own.cells.end());
        own = {};
    }

  private:
    struct Slot {
        std::int64_t firstRow = 0;
        std::size_t count = 0;
        std::vector<std::string> cells;
    };
    std::size_t width_;
    Read& read_;
    std::vector<Slot> slots_;
    std::int64_t rows_ = 0;
};

Read ReadTable(const std::string& path, char delimiter, bool inRuns) {
    Read read;
    try {
        const auto source = interchange::OpenDelimitedText(path, delimiter);
        read.columns = source->Columns();
        if (inRuns) {
            RunCells runs(read.columns.size(), read);
            source->ForEachRun(runs);
        } else {
            source->ForEachRow([&](std::int64_t, std::span<const interchange::Cell> cells) {
                if (cells.size() != read.columns.size()) std::abort();
                TakeCells(cells, read.cells);
            });
        }
    } catch (const interchange::InterchangeError& error) {
        if (error.status < 64 || error.status > 78) std::abort();
        read.fault = error.what();
    }
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char delimiter = kDelimiters[data[0] % sizeof kDelimiters];
    const int fd = ::memfd_create("csv_fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    const auto* text = reinterpret_cast<const char*>(data + 1);
    for (std::size_t done = 0; done < size - 1;) {
        const ssize_t count = ::write(fd, text + done, size - 1 - done);
        if (count <= 0) std::abort();
        done += static_cast<std::size_t>(count);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const Read byRows = ReadTable(path, delimiter, false);
    const Read inRuns = ReadTable(path, delimiter, true);
    if (byRows.cells != inRuns.cells || byRows.columns.size() != inRuns.columns.size() ||
        byRows.fault != inRuns.fault)
        std::abort();
    ::close(fd);
    return 0;
}
