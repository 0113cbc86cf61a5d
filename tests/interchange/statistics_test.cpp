// SPSS, Stata and SAS files written by ReadStat with the values of one table give the same
// NAME.dat as the table's CSV; their missing values are refused or dropped like empty cells.
#include <readstat.h>
#include <sysexits.h>

#include <string>
#include <vector>

#include "tests/interchange/tables.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::WriteFile;

// Values every format holds exactly (IBM floats of SAS transport files and the base-30
// numbers of SPSS portable files included).
tables::Table SampleTable() {
    // Upper-case names of at most 8 characters: SPSS portable files take no other.
    return {{"ID", "GRP", "X1", "X2", "INCOME"},
            {true, true, false, false, false},
            {{"r1", "a", "1", "-2.5", "1250.75"},
             {"r2", "b", "3", "0.125", "-3"},
             {"r3", "a", "7", "1024", "0"},
             {"r4", "c", "-8", "6.0625", "99999"}}};
}

// With listwise false a missing value makes the import fail; with true the subject holding it is
// dropped. The tests pass "id" for a column named ID, so they also rely on the name matching
// without regard to case.
interchange::ImportOptions WithId(std::string column, bool listwise = false) {
    interchange::ImportOptions options;
    options.idColumn = std::move(column);
    options.listwise = listwise;
    return options;
}

class StatisticsImportTest : public testsupport::TempDirTest {};

// The extension picks both the ReadStat writer and the reader Import opens. A new entry needs a
// branch in BeginWriting, which throws for an extension it does not know.
const std::vector<std::string> kFormats = {".sav", ".zsav", ".por", ".dta", ".sas7bdat", ".xpt"};

TEST_F(StatisticsImportTest, EveryFormatGivesTheDataFileOfTheCsv) {
    const tables::Table table = SampleTable();
    WriteFile("in.csv", tables::AsCsv(table));
    // The CSV import is the yardstick. It writes CSV.dat and the others STAT.dat, so neither
    // result can be mistaken for the other.
    const tables::ImportResult csv = tables::Import("in.csv", WithId("id"), "CSV");
    ASSERT_EQ(csv.status, 0) << csv.message;
    // Pins the yardstick itself, so that all formats being wrong in the same way would still fail.
    // The counts are 4 subjects and 3 variables, because ID becomes the row label and GRP holds
    // strings.
    EXPECT_EQ(csv.data,
              "4 3\r\nX1 X2 INCOME \r\nr1 1 -2.5 1250.75\r\nr2 3 0.125 -3\r\nr3 7 1024 0\r\n"
              "r4 -8 6.0625 99999\r\n");
    for (const std::string& extension : kFormats) {
        SCOPED_TRACE(extension);
        tables::WriteWithReadStat(table, "in" + extension);
        const tables::ImportResult result = tables::Import("in" + extension, WithId("id"), "STAT");
        ASSERT_EQ(result.status, 0) << result.message;
        // SAS and SPSS portable files keep names upper-case; the labels are upper-case anyway.
        std::string expected = csv.data;
        std::string actual = result.data;
        // Both sides are folded, row labels included (r1 becomes R1), so this comparison says
        // nothing about case.
        for (char& c : expected) c = static_cast<char>(std::toupper(c));
        for (char& c : actual) c = static_cast<char>(std::toupper(c));
        EXPECT_EQ(actual, expected);
        EXPECT_NE(result.notes.find("column \"GRP\" skipped, not numeric (row 1 holds \"a\")"),
                  std::string::npos)
            << result.notes;
    }
}

TEST_F(StatisticsImportTest, SystemMissingIsRefusedOrDroppedInEveryFormat) {
    tables::Table table = SampleTable();
    // Indexes count from 0: this empties X2 of r2, which the message below reports as row 2.
    table.rows[1][3] = std::nullopt;
    for (const std::string& extension : kFormats) {
        SCOPED_TRACE(extension);
        tables::WriteWithReadStat(table, "in" + extension);
        const tables::ImportResult refused = tables::Import("in" + extension, WithId("id"));
        EXPECT_EQ(refused.status, EX_DATAERR);
        EXPECT_NE(refused.message.find("1 missing value, the first in row 2, column"),
                  std::string::npos)
            << refused.message;
        // The same file again, now listwise: losing r2 leaves 3 subjects with all 3 variables,
        // hence the "3 3" that starts the data.
        const tables::ImportResult dropped = tables::Import("in" + extension, WithId("id", true));
        ASSERT_EQ(dropped.status, 0) << dropped.message;
        EXPECT_EQ(dropped.data.substr(0, 4), "3 3\r");
        EXPECT_NE(dropped.notes.find("1 of 4 subjects dropped"), std::string::npos);
    }
}

// ReadStat calls this for each piece of output. The context is the pointer given to the begin
// call, here &fd, so that variable must live until writing has ended.
ssize_t WriteBytes(const void* bytes, size_t length, void* context) {
    return ::write(*static_cast<int*>(context), bytes, length);
}

// A user-missing code of SPSS and a tagged missing value of Stata are missing, not numbers.
TEST_F(StatisticsImportTest, UserMissingAndTaggedMissingAreMissing) {
    for (const std::string& extension : {std::string(".sav"), std::string(".dta")}) {
        SCOPED_TRACE(extension);
        const std::string path = "coded" + extension;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        readstat_writer_t* writer = readstat_writer_init();
        readstat_set_data_writer(writer, WriteBytes);
        readstat_variable_t* score =
            readstat_add_variable(writer, "score", READSTAT_TYPE_DOUBLE, 0);
        // Declares -99 as user-missing. This belongs to the variable's description, so it has to
        // come before the begin call writes the header.
        if (extension == ".sav") readstat_variable_add_missing_double_value(score, -99);
        // The row count is announced up front and must agree with the loop that follows.
        ASSERT_EQ(extension == ".sav" ? readstat_begin_writing_sav(writer, &fd, 3)
                                      : readstat_begin_writing_dta(writer, &fd, 3),
                  READSTAT_OK);
        for (int row = 0; row < 3; ++row) {
            readstat_begin_row(writer);
            // Rows 1 and 2 hold the plain numbers 1 and 2, so the third is the first missing one
            // and the message can be checked for its place.
            if (row != 2) {
                readstat_insert_double_value(writer, score, row + 1);
            } else if (extension == ".sav") {
                // Stored as an ordinary double; only the declaration above makes it missing, so a
                // reader ignoring that would import -99 as data.
                readstat_insert_double_value(writer, score, -99);
            } else {
                // Stata's .a, a missing value that carries a letter, as distinct from the plain
                // system missing.
                readstat_insert_tagged_missing_value(writer, score, 'a');
            }
            readstat_end_row(writer);
        }
        // Ending the writing can still put out bytes, so it comes before the writer is freed and
        // the descriptor closed.
        readstat_end_writing(writer);
        readstat_writer_free(writer);
        ::close(fd);
        // Default options leave listwise off, so the single missing cell must stop the import.
        const tables::ImportResult refused = tables::Import(path);
        EXPECT_EQ(refused.status, EX_DATAERR) << refused.data;
        EXPECT_NE(refused.message.find("the first in row 3, column \"score\""), std::string::npos)
            << refused.message;
    }
}

TEST_F(StatisticsImportTest, DamagedFileIsBadData) {
    // The extension alone sends this text to the statistics reader, which must reject the content.
    WriteFile("broken.sav", "not an SPSS file at all");
    const tables::ImportResult result = tables::Import("broken.sav");
    EXPECT_EQ(result.status, EX_DATAERR);
    EXPECT_NE(result.message.find("not a readable SPSS file"), std::string::npos) << result.message;
    // A refused file must leave no data file behind; Import returns empty data when there is none.
    EXPECT_TRUE(result.data.empty());
}

}  // namespace
