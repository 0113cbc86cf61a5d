// Imports of tables whose records outgrow what the import holds before it knows the subject
// count (16 MiB), so that the records are written while the table is still being read: the
// count line is reserved and filled in at the end, every reader reads the file as if it had been
// written knowing the count, the bytes do not depend on the thread count, and a guess of the
// columns that the last row overturns (text in a numeric column, an identifier that collides, a
// value missing) gives what an import that knew it from the start gives.
#include <sysexits.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "tests/interchange/tables.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::WriteFile;

constexpr std::size_t kHeldRecordBytes = 16 << 20;
constexpr int kRows = 600000;

// Row i of the table "id,a,b,c,d": every value is already in its shortest form, so a record
// is its cells' text.
std::vector<std::string> TableRow(int i) {
    return {"S" + std::to_string(i), std::to_string(i) + ".25", std::to_string(i % 977) + ".5",
            std::to_string(i % 13), "-" + std::to_string(i % 101) + ".125"};
}

struct LargeCase {
    const char* title;
    interchange::ImportOptions options;
    int column;                  // the cell of the last row given below (0 .. 4)
    std::string lastCell;        // its text there
    bool dEmptyInEveryFifthRow;  // d missing in rows 5, 10, ...
    std::vector<int> written;    // the columns NAME.dat holds, in order
    std::string lastIdentifier;  // the last record's identifier as written
    int status;                  // 0: imported
    std::string message;         // a part of the notes when imported, else of the message
};

// The cells of row i as the case writes them.
std::vector<std::string> Cells(const LargeCase& test, int i) {
    std::vector<std::string> cells = TableRow(i);
    if (test.dEmptyInEveryFifthRow && i % 5 == 0) cells[4].clear();
    if (i == kRows) cells[static_cast<std::size_t>(test.column)] = test.lastCell;
    return cells;
}

std::string Csv(const LargeCase& test) {
    std::string csv = "id,a,b,c,d\r\n";
    for (int i = 1; i <= kRows; ++i) {
        const std::vector<std::string> cells = Cells(test, i);
        for (std::size_t k = 0; k < cells.size(); ++k) csv += (k > 0 ? "," : "") + cells[k];
        csv += "\r\n";
    }
    return csv;
}

// NAME.dat as an import that knew every column from the start writes it: the count line
// exact when the records fit what is held, else padded with blanks to the widest count.
std::string ExpectedData(const LargeCase& test) {
    std::string records;
    for (int i = 1; i <= kRows; ++i) {
        const std::vector<std::string> cells = Cells(test, i);
        if (test.options.idColumn.empty()) {
            records += std::to_string(i);
        } else {
            records += i == kRows ? test.lastIdentifier : cells[0];
        }
        for (const int k : test.written) records += " " + cells[static_cast<std::size_t>(k)];
        records += "\r\n";
    }
    const std::string variables = std::to_string(test.written.size());
    std::string countLine = std::to_string(kRows) + " " + variables;
    if (records.size() > kHeldRecordBytes) countLine.resize(10 + 1 + variables.size(), ' ');
    const std::vector<std::string> labels{"ID", "A", "B", "C", "D"};
    std::string labelLine;
    for (const int k : test.written) labelLine += labels[static_cast<std::size_t>(k)] + " ";
    return countLine + "\r\n" + labelLine + "\r\n" + records;
}

interchange::ImportOptions Options(std::string id, bool listwise) {
    interchange::ImportOptions options;
    options.idColumn = std::move(id);
    options.listwise = listwise;
    return options;
}

bool TemporaryFileLeft() {
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().starts_with(".korvant-")) return true;
    return false;
}

class LargeTableImportTest : public testsupport::TempDirTest {};

TEST_F(LargeTableImportTest, LastRowOverturnsTheGuessOfTheFirst) {
    const std::vector<LargeCase> cases = {
        {"every column as the first row shows it",
         Options("id", false),
         1,
         "600000.25",
         false,
         {1, 2, 3, 4},
         "S600000",
         0,
         ""},
        {"a numeric column holds text in the last row",
         Options("id", false),
         2,
         "n/a",
         false,
         {1, 3, 4},
         "S600000",
         0,
         "column \"b\" skipped, not numeric (row 600000 holds \"n/a\")"},
        {"rows dropped for a column that turns out to be text",
         Options("id", true),
         4,
         "none",
         true,
         {1, 2, 3},
         "S600000",
         0,
         "column \"d\" skipped"},
        {"the last identifier reads as the first",
         Options("id", false),
         0,
         "s1",
         false,
         {1, 2, 3, 4},
         "S1_2",
         0,
         "identifier \"s1\" (row 600000) is read as S1_2"},
        {"row numbers as identifiers",
         Options("", false),
         4,
         "-1.125",
         false,
         {1, 2, 3, 4},
         "600000",
         0,
         "column \"id\" skipped"},
        {"a value missing in the last row",
         Options("id", false),
         3,
         "",
         false,
         {},
         "",
         EX_DATAERR,
         "1 missing value, the first in row 600000, column \"c\""},
    };
    for (const LargeCase& test : cases) {
        SCOPED_TRACE(test.title);
        std::filesystem::remove("T.dat");
        WriteFile("in.csv", Csv(test));
        const tables::ImportResult result = tables::Import("in.csv", test.options);
        ASSERT_EQ(result.status, test.status) << result.message;
        EXPECT_FALSE(TemporaryFileLeft());
        if (test.status != 0) {
            EXPECT_NE(result.message.find(test.message), std::string::npos) << result.message;
            EXPECT_FALSE(std::filesystem::exists("T.dat"));
            continue;
        }
        if (!test.message.empty()) {
            EXPECT_NE(result.notes.find(test.message), std::string::npos) << result.notes;
        }
        const std::string expected = ExpectedData(test);
        ASSERT_EQ(result.data.size(), expected.size());
        EXPECT_TRUE(result.data == expected) << result.data.substr(0, 80);
    }
}

// The file written before its count is known reads, token by token as every stage reads it,
// as the table: the counts, the labels and every subject; and its bytes are the same whatever
// the number of threads that formatted the records.
TEST_F(LargeTableImportTest, ReservedCountLineReadsAsTheCountAtEveryThreadCount) {
    const LargeCase plain{
        "", Options("id", false), 1, "600000.25", false, {1, 2, 3, 4}, "S600000", 0, ""};
    WriteFile("in.csv", Csv(plain));
    std::vector<std::string> data;
    for (const char* threads : {"1", "2", "7"}) {
        ::setenv("KORVANT_THREADS", threads, 1);
        const tables::ImportResult result = tables::Import("in.csv", plain.options);
        ASSERT_EQ(result.status, 0) << result.message;
        data.push_back(result.data);
    }
    ::unsetenv("KORVANT_THREADS");
    EXPECT_TRUE(data[0] == data[1] && data[0] == data[2]);
    ASSERT_EQ(data[0].substr(0, 14), "600000 4    \r\n");

    resultfiles::RawDataFile raw = resultfiles::OpenRawData("C:\\", "T");
    ASSERT_EQ(raw.subjectCount, kRows);
    ASSERT_EQ(raw.variableCount, 4);
    core::LabelList labels = core::NewLabelList(4);
    resultfiles::ReadLabelList(raw.file, 4, labels);
    EXPECT_EQ(labels.entries, (std::vector<core::Label>{"A", "B", "C", "D"}));
    core::Real values[4];
    for (int i = 1; i <= kRows; ++i) {
        const std::vector<std::string> cells = TableRow(i);
        ASSERT_EQ(resultfiles::ReadSubjectValues(raw.file, 4, values), cells[0]);
        for (std::size_t k = 1; k <= 4; ++k) {
            ASSERT_EQ(values[k - 1], std::strtod(cells[k].c_str(), nullptr))
                << "subject " << i << ", variable " << k;
        }
    }
}

}  // namespace
