// Delimited text split on threads: the rows, their cells and the line named by a fault are the
// same whatever the thread count, on files large enough to be cut into many chunks, with
// records whose quoted fields hold line ends wherever a chunk may start.
#include <cstdlib>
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

Reading ReadAll(const std::string& path, int threads, bool numbersAhead) {
    ::setenv("KORVANT_THREADS", std::to_string(threads).c_str(), 1);
    Reading reading;
    try {
        const auto source = interchange::OpenDelimitedText(path, 0);
        if (numbersAhead) source->ReadNumbersAhead();
        source->ForEachRow([&](std::int64_t number, std::span<const interchange::Cell> cells) {
            SeenRow row{number, {}, {}, {}};
            for (const interchange::Cell& cell : cells) {
                row.kinds.push_back(cell.kind);
                row.texts.emplace_back(cell.text);
                row.numbers.push_back(
                    cell.kind == interchange::CellKind::Number ? interchange::NumberOf(cell) : 0.0);
            }
            reading.rows.push_back(std::move(row));
        });
    } catch (const interchange::InterchangeError& error) {
        reading.fault = error.what();
    }
    ::unsetenv("KORVANT_THREADS");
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
    }
}

// A fault late in a large file is named at its line, by every thread count, after every row
// before it was delivered.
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
            const Reading reading = ReadAll("in.csv", threads, true);
            EXPECT_NE(reading.fault.find(fault.message), std::string::npos) << reading.fault;
            EXPECT_EQ(reading.rows.size(), 100000u);
        }
    }
}

}  // namespace
