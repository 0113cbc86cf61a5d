// Delimited text split on threads: the rows, their cells and the line named by a fault are the
// same whatever the thread count, on files large enough to be cut into many chunks, with
// records whose quoted fields hold line ends wherever a chunk may start.
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interchange/interchange.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::WriteFile;

// Everything a handler sees of one row.
struct SeenRow {
    std::int64_t number;
    std::vector<interchange::CellKind> kinds;
    std::vector<std::string> texts;
    std::vector<double> numbers;
    bool operator==(const SeenRow&) const = default;
};

struct Reading {
    std::vector<SeenRow> rows;
    std::string fault;  // the message of the error that ended the reading, if any
};

SeenRow Seen(std::int64_t number, std::span<const interchange::Cell> cells) {
    SeenRow row{number, {}, {}, {}};
    for (const interchange::Cell& cell : cells) {
        row.kinds.push_back(cell.kind);
        row.texts.emplace_back(cell.text);
        row.numbers.push_back(
            cell.kind == interchange::CellKind::Number ? interchange::NumberOf(cell) : 0.0);
    }
    return row;
}

// The rows of a reading in runs, as they are handed back; records every breach of the order a
// handler is promised: started once with the first row before any run, a slot's run taken by
// one thread at a time, runs handed back in file order, each after it was taken.
class RunRecorder final : public interchange::RunHandler {
  public:
    RunRecorder(std::size_t width, Reading& reading) : width_(width), reading_(reading) {}

    void Start(std::span<const interchange::Cell> firstRow, int slots) override {
        if (!slots_.empty()) breaches_.push_back("started twice");
        first_ = Seen(1, firstRow);
        slots_ = std::vector<Slot>(static_cast<std::size_t>(slots));
    }
    void Take(int slot, std::int64_t firstRow, std::size_t count,
              std::span<const interchange::Cell> cells) override {
        if (slot < 0 || static_cast<std::size_t>(slot) >= slots_.size()) {
            breaches_.push_back("a run of no slot");  // only the calling thread writes, mostly
            return;
        }
        Slot& own = slots_[static_cast<std::size_t>(slot)];
        if (own.busy.exchange(true)) own.breach = "a slot taken by two threads at once";
        if (!own.rows.empty()) own.breach = "a slot taken again before it was handed back";
        if (cells.size() != count * width_) own.breach = "cells for other than the rows";
        for (std::size_t r = 0; r < count; ++r) {
            own.rows.push_back(
                Seen(firstRow + static_cast<std::int64_t>(r), cells.subspan(r * width_, width_)));
        }
        own.busy = false;
    }
    void Done(int slot) override {
        Slot& own = slots_.at(static_cast<std::size_t>(slot));
        if (!own.breach.empty()) breaches_.push_back(own.breach);
        if (own.rows.empty()) breaches_.push_back("a run handed back that was not taken");
        for (SeenRow& row : own.rows) {
            if (row.number != static_cast<std::int64_t>(reading_.rows.size()) + 1)
                breaches_.push_back("row " + std::to_string(row.number) + " out of order");
            reading_.rows.push_back(std::move(row));
        }
        own.rows.clear();
    }

    std::vector<std::string> Breaches() const {
        std::vector<std::string> breaches = breaches_;
        if (!reading_.rows.empty() && !(reading_.rows[0] == first_))
            breaches.push_back("started with another first row");
        return breaches;
    }

  private:
    struct Slot {
        std::atomic<bool> busy = false;
        std::vector<SeenRow> rows;
        std::string breach;
    };
    std::size_t width_;
    Reading& reading_;
    SeenRow first_{};
    std::vector<Slot> slots_;
    std::vector<std::string> breaches_;
};

enum class Delivery { Rows, Runs };

Reading ReadAll(const std::string& path, int threads, bool numbersAhead,
                Delivery delivery = Delivery::Rows) {
    ::setenv("KORVANT_THREADS", std::to_string(threads).c_str(), 1);
    Reading reading;
    std::unique_ptr<RunRecorder> recorder;
    try {
        const auto source = interchange::OpenDelimitedText(path, 0);
        if (numbersAhead) source->ReadNumbersAhead();
        if (delivery == Delivery::Runs) {
            recorder = std::make_unique<RunRecorder>(source->Columns().size(), reading);
            source->ForEachRun(*recorder);
        } else {
            source->ForEachRow([&](std::int64_t number, std::span<const interchange::Cell> cells) {
                reading.rows.push_back(Seen(number, cells));
            });
        }
    } catch (const interchange::InterchangeError& error) {
        reading.fault = error.what();
    }
    ::unsetenv("KORVANT_THREADS");
    if (recorder) {
        for (const std::string& breach : recorder->Breaches()) ADD_FAILURE() << breach;
    }
    return reading;
}

// About 3 MB (2 MB with lone CRs) of records: every seventh holds a quoted field with line ends
// (LF, CR LF, a lone CR) and doubled quotes, some lines are blank, the numbers have every form the
// reader knows.
std::string LargeCsv(const std::string& lineEnd) {
    std::string csv = "\xEF\xBB\xBFid,x,note,y" + lineEnd;
    for (int row = 1; row <= 100000; ++row) {
        csv += "r" + std::to_string(row) + "," + std::to_string(row % 1000) + "." +
               std::to_string(row % 7) + ",";
        switch (row % 7) {
            case 0:
                csv += "\"a\nb" + lineEnd + "c\rd\"\"e\"";
                break;
            case 3:
                csv += "\"" + std::string(static_cast<std::size_t>(row % 50), '\n') + "\"";
                break;
            case 5:
                csv += "NA";
                break;
            default:
                csv += "text" + std::to_string(row);
        }
        csv += "," + std::to_string(row % 13) + "e-" + std::to_string(row % 5) + lineEnd;
        if (row % 1000 == 0) csv += lineEnd;
    }
    return csv;
}

class ThreadedRowsTest : public testsupport::TempDirTest {};

TEST_F(ThreadedRowsTest, EveryThreadCountSeesTheSameRows) {
    for (const std::string lineEnd : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(static_cast<int>(lineEnd.back()));
        const std::string csv = LargeCsv(lineEnd);
        ASSERT_GT(csv.size(), 2u << 20);
        WriteFile("in.csv", csv);
        const Reading alone = ReadAll("in.csv", 1, false);
        ASSERT_EQ(alone.fault, "");
        ASSERT_EQ(alone.rows.size(), 100000u);
        EXPECT_EQ(alone.rows[6].texts[2], "a\nb" + lineEnd + "c\rd\"e");
        EXPECT_EQ(alone.rows[99999].numbers[3], 4e-0);
        for (const int threads : {2, 5, 16}) {
            for (const bool numbersAhead : {false, true}) {
                SCOPED_TRACE(threads);
                EXPECT_TRUE(ReadAll("in.csv", threads, numbersAhead).rows == alone.rows);
            }
        }
        for (const int threads : {1, 3, 16}) {
            SCOPED_TRACE("in runs on " + std::to_string(threads));
            EXPECT_TRUE(ReadAll("in.csv", threads, false, Delivery::Runs).rows == alone.rows);
        }
    }
}

// A fault late in a large file is named at its line, by every thread count, after every row
// before it was delivered (in runs too).
TEST_F(ThreadedRowsTest, AFaultLateInTheFileNamesItsLine) {
    const std::string body = LargeCsv("\n");
    std::int64_t lines = 1;  // the line the tail starts on: a lone CR ends a line too
    for (std::size_t i = 0; i < body.size(); ++i) {
        lines += body[i] == '\n' || (body[i] == '\r' && body[i + 1] != '\n');
    }
    struct Fault {
        const char* title;
        std::string tail;
        std::string message;
    };
    const std::vector<Fault> faults = {
        {"ragged", "1,2\n", "line " + std::to_string(lines) + ": 2 fields where the header has 4"},
        {"never closed", "r,1,\"open\n\n",
         "line " + std::to_string(lines) + ": a quoted field is never closed"},
        {"text after quote", "r,1,\"a\nb\"c,2\n",
         "line " + std::to_string(lines + 1) + ": text after the closing quote of a field"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.title);
        WriteFile("in.csv", body + fault.tail);
        for (const int threads : {1, 16}) {
            for (const Delivery delivery : {Delivery::Rows, Delivery::Runs}) {
                const Reading reading = ReadAll("in.csv", threads, true, delivery);
                EXPECT_NE(reading.fault.find(fault.message), std::string::npos) << reading.fault;
                EXPECT_EQ(reading.rows.size(), 100000u);
            }
        }
    }
}

// In runs, small tables end as row by row: a header alone gives no row (and no start), a first
// row of the wrong length is refused before any run.
TEST_F(ThreadedRowsTest, SmallTablesInRunsEndAsRowByRow) {
    const std::vector<std::string> tables = {
        "a,b\n",         "a,b\n1,2\n",    "a,b\n\n\n1,2\n3,4",
        "a,b\n1\n2,3\n", "a,b\n1,2\n3\n", "a,b\n1,\"x\n",
    };
    for (const std::string& table : tables) {
        SCOPED_TRACE(table);
        WriteFile("in.csv", table);
        const Reading byRows = ReadAll("in.csv", 1, false);
        for (const int threads : {1, 16}) {
            const Reading inRuns = ReadAll("in.csv", threads, false, Delivery::Runs);
            EXPECT_TRUE(inRuns.rows == byRows.rows);
            EXPECT_EQ(inRuns.fault, byRows.fault);
        }
    }
}

}  // namespace
