// CSV and TSV imports: quoting, line ends, delimiters, missing values, string columns, the
// variable limit and label collisions, each checked on the NAME.dat written (or not written).
#include <sysexits.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "settings/settings.h"
#include "tests/interchange/tables.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// One import and its outcome. The status decides how expected is used: the whole data file must
// equal it on 0, otherwise the message need only contain it.
struct CsvCase {
    const char* title;
    // A std::string and not a const char*, because the UTF-16 and UTF-32 cases hold NUL bytes.
    // They give their length explicitly: the little-endian UTF-16 text is 10 bytes, a 2-byte mark
    // and four 2-byte characters.
    std::string csv;
    interchange::ImportOptions options;
    int status;            // 0: imported
    std::string expected;  // NAME.dat when imported, else a part of the message
    // Empty means the notes are not checked, not that there must be none.
    std::string note;      // a part of the notes, or empty
};

interchange::ImportOptions WithId(std::string column) {
    interchange::ImportOptions options;
    options.idColumn = std::move(column);
    return options;
}

interchange::ImportOptions Listwise() {
    interchange::ImportOptions options;
    options.listwise = true;
    return options;
}

// '.' is not the same as leaving the option alone. Under {} the write.csv2 case reads 2,62 as
// 2.62, while under WithDecimal('.') a column of decimal commas is skipped as text.
interchange::ImportOptions WithDecimal(char decimal) {
    interchange::ImportOptions options;
    options.decimal = decimal;
    return options;
}

// The order given is the order of the columns in the data file: {"c", "a"} on the row 1,2,3 gives
// the record "1 3 1".
interchange::ImportOptions WithVariables(std::vector<std::string> variables) {
    interchange::ImportOptions options;
    options.variables = std::move(variables);
    return options;
}

// Joins prefix1 to prefixN with commas. Columns(3, "v") is "v1,v2,v3" and Columns(3, "") is
// "1,2,3", so a header and a row made this way put the value k in column vk.
std::string Columns(int count, const std::string& prefix) {
    std::string line;
    for (int k = 1; k <= count; ++k) line += (k > 1 ? "," : "") + prefix + std::to_string(k);
    return line + "\n";
}

const std::vector<CsvCase>& Cases() {
    // Expected data is a count line (subjects, then variables), a label line with a blank after
    // each label, and one record per subject, all ended by CR LF. Without an identifier column a
    // record starts with its row number in the table, and dropped rows leave gaps: the listwise
    // case keeps rows 1 and 3 of four and writes them as 1 and 3.
    static const std::vector<CsvCase> cases = {
        {"plain, LF",
         "a,b\n1,2\n3.25,-4e-3\n",
         {},
         0,
         "2 2\r\nA B \r\n1 1 2\r\n2 3.25 -0.004\r\n",
         ""},
        {"CR LF and no line end at the end",
         "a,b\r\n1,2\r\n3,4",
         {},
         0,
         "2 2\r\nA B \r\n1 1 2\r\n2 3 4\r\n",
         ""},
        {"byte order mark", "\xEF\xBB\xBFx,y\r\n5,6\r\n", {}, 0, "1 2\r\nX Y \r\n1 5 6\r\n", ""},
        {"quoted numbers, quoted delimiter and line break in an identifier",
         "who,v,w\n\"Smith, J\",\"1.5\",2\n\"two\nlines\",3,\" 4 \"\n", WithId("who"), 0,
         "2 2\r\nV W \r\nSmith,_J 1.5 2\r\ntwo_lines 3 4\r\n", ""},
        {"doubled quotes in a column name",
         "\"say \"\"hi\"\"\",b\n1,2\n",
         {},
         0,
         "1 2\r\nSAY_\"HI\" B \r\n1 1 2\r\n",
         "labelled SAY_\"HI\""},
        {"semicolon sniffed",
         "a;b;c\n1;2;3\n4;5;6\n",
         {},
         0,
         "2 3\r\nA B C \r\n1 1 2 3\r\n2 4 5 6\r\n",
         ""},
        {"tab sniffed", "a\tb\n1\t2\n", {}, 0, "1 2\r\nA B \r\n1 1 2\r\n", ""},
        {"pipe sniffed", "a|b\n1|2\n", {}, 0, "1 2\r\nA B \r\n1 1 2\r\n", ""},
        {"comma inside quotes does not fool the sniffer",
         "\"a,x\";b\n1;2\n",
         {},
         0,
         "1 2\r\nA,X B \r\n1 1 2\r\n",
         ""},
        {"blank lines are skipped",
         "a,b\n\n1,2\n\n3,4\n\n",
         {},
         0,
         "2 2\r\nA B \r\n1 1 2\r\n2 3 4\r\n",
         ""},
        {"forms of numbers",
         "a\n.5\n5.\n+7\n1E3\n",
         {},
         0,
         "4 1\r\nA \r\n1 0.5\r\n2 5\r\n3 7\r\n4 1000\r\n",
         ""},
        {"missing values refused",
         "a,b,c\n1,2,3\n4,NA,6\n,.,9\n",
         {},
         EX_DATAERR,
         "3 missing values, the first in row 2, column \"b\"",
         ""},
        {"missing values listwise", "a,b\n1,2\n3,\n5,6\n7,NA\n", Listwise(), 0,
         "2 2\r\nA B \r\n1 1 2\r\n3 5 6\r\n", "2 of 4 subjects dropped"},
        {"every row missing", "a,b\n1,\n,2\n", Listwise(), EX_DATAERR,
         "every row has a missing value", ""},
        {"missing identifier counts as missing", "id,a\nx,1\n,2\n", WithId("id"), EX_DATAERR,
         "1 missing value, the first in row 2, column \"id\"", ""},
        {"string column skipped and named",
         "name,a\nAnn,1\nBob,2\n",
         {},
         0,
         "2 1\r\nA \r\n1 1\r\n2 2\r\n",
         "column \"name\" skipped, not numeric (row 1 holds \"Ann\")"},
        {"string column asked for", "a,b\n1,2\n3,x\n", WithVariables({"a", "B"}), EX_DATAERR,
         "column \"b\" is not numeric: row 2 holds \"x\"", ""},
        {"--vars chooses and orders", "a,b,c\n1,2,3\n", WithVariables({"c", "a"}), 0,
         "1 2\r\nC A \r\n1 3 1\r\n", ""},
        {"--vars names no column", "a,b\n1,2\n", WithVariables({"z"}), EX_USAGE, "no column \"z\"",
         ""},
        {"--id names no column", "a,b\n1,2\n", WithId("z"), EX_USAGE, "no column \"z\"", ""},
        {"no numeric column", "a,b\nx,y\n", {}, EX_DATAERR, "no numeric column", ""},
        {"no rows", "a,b\r\n", {}, EX_DATAERR, "no rows of data", ""},
        {"empty file", "", {}, EX_DATAERR, "no header row", ""},
        {"101 columns",
         Columns(101, "v") + Columns(101, ""),
         {},
         EX_DATAERR,
         "101 numeric columns, at most 100 variables",
         ""},
        {"101 columns, two chosen", Columns(101, "v") + Columns(101, ""),
         WithVariables({"v101", "v1"}), 0, "1 2\r\nV101 V1 \r\n1 101 1\r\n", ""},
        {"a number beyond a double",
         "a,b\n1,2\n3,1e400\n",
         {},
         EX_DATAERR,
         "in.csv: row 2, column \"b\": 1e400 is too large for a double",
         ""},
        {"a number too small for a double",
         "a\n1e-400\n",
         {},
         EX_DATAERR,
         "in.csv: row 1, column \"a\": 1e-400 is too small for a double",
         ""},
        {"a ragged row",
         "a,b\n1,2\n3\n",
         {},
         EX_DATAERR,
         "line 3: 1 fields where the header has 2",
         ""},
        {"an unclosed quote",
         "a,b\n1,\"2\n3,4\n",
         {},
         EX_DATAERR,
         "line 2: a quoted field is never closed",
         ""},
        {"text after a closing quote",
         "a,b\n1,\"2\"x\n",
         {},
         EX_DATAERR,
         "text after the closing quote",
         ""},
        {"labels cut, made unique and distinct",
         "income_1990,INCOME_1991,Income 1992,,income_1_2,x y\n1,2,3,4,5,6\n",
         {},
         0,
         "1 6\r\nINCOME_199 INCOME_1_3 INCOME_1_4 V4 INCOME_1_2 X_Y \r\n1 1 2 3 4 5 6\r\n",
         "column \"INCOME_1991\" is labelled INCOME_1_3"},
        {"R's write.csv2: semicolons, decimal commas and unnamed row names",
         "\"\";\"mpg\";\"wt\"\r\n\"Mazda RX4\";21;2,62\r\n\"Valiant\";18,1;3,46\r\n",
         {},
         0,
         "2 2\r\nMPG WT \r\nMazda_RX4 21 2.62\r\nValiant 18.1 3.46\r\n",
         "the first column has no name: it holds the identifiers"},
        {"decimal commas and points in one semicolon file are refused",
         "a;b\n3,5;1\n2;1.5\n",
         {},
         EX_DATAERR,
         "numbers with a decimal comma (line 2 holds \"3,5\") and with a decimal point (line 3 "
         "holds \"1.5\")",
         ""},
        {"--decimal , reads decimal commas in quoted fields of a comma file",
         "a,b\n\"3,5\",1\n\"-0,25e1\",2\n", WithDecimal(','), 0,
         "2 2\r\nA B \r\n1 3.5 1\r\n2 -2.5 2\r\n", ""},
        {"under a decimal comma a point makes text, and the note names the point",
         "a;b\n1.5;1\n2.5;2\n", WithDecimal(','), 0, "2 1\r\nB \r\n1 1\r\n2 2\r\n",
         "column \"a\" skipped, not numeric (row 1 holds \"1.5\"; 2 of its 2 values are numbers "
         "with a decimal point: --decimal . reads them)"},
        {"a column of decimal commas dropped under --decimal . is named so",
         "a;b\n3,5;1\n;2\n4,5;3\n", WithDecimal('.'), 0, "3 1\r\nB \r\n1 1\r\n2 2\r\n3 3\r\n",
         "2 of its 2 values are numbers with a decimal comma: --decimal , reads them"},
        {"a few comma numbers in a text column are no decimal column",
         "a,b\nx,1\n\"1,5\",2\ny,3\n",
         {},
         0,
         "3 1\r\nB \r\n1 1\r\n2 2\r\n3 3\r\n",
         "column \"a\" skipped, not numeric (row 1 holds \"x\")\n"},
        {"R's write.csv: an unnamed first column is the identifiers",
         "\"\",\"x\",\"V1\"\n\"1\",1,2\n\"2\",3,4\n",
         {},
         0,
         "2 2\r\nX V1 \r\n1 1 2\r\n2 3 4\r\n",
         "--id COLUMN names another"},
        {"--id naming another column leaves the unnamed one a variable", ",x,who\n5,1,a\n",
         WithId("who"), 0, "1 2\r\nV1 X \r\na 5 1\r\n", ""},
        {"R's write.table with tabs: the header has no field for the row names",
         "\"mpg\"\t\"cyl\"\n\"Mazda RX4\"\t21\t6\n\"Datsun 710\"\t22.8\t4\n",
         {},
         0,
         "2 2\r\nMPG CYL \r\nMazda_RX4 21 6\r\nDatsun_710 22.8 4\r\n",
         "it holds the identifiers"},
        {"row names and then a row without one",
         "x\ty\na\t1\t2\nb\t3\n",
         {},
         EX_DATAERR,
         "line 3: 2 fields where the first row has 3 (a row name and one field per column of "
         "the header's 2)",
         ""},
        {"identifiers kept unique after the cut, a row's own identifier kept",
         "who,a\nMerc 450SL,1\nMerc 450SLC,2\nMERC_450_2,3\n", WithId("who"), 0,
         "3 1\r\nA \r\nMerc_450SL 1\r\nMERC_450_3 2\r\nMERC_450_2 3\r\n",
         "korvant import: identifier \"Merc 450SLC\" (row 2) is read as MERC_450_3\n"},
        {"UTF-16 little-endian",
         std::string("\xFF\xFE"
                     "a\0,\0b\0\n\0",
                     10),
         {},
         EX_DATAERR,
         "in.csv is UTF-16 (little-endian) text",
         ""},
        {"UTF-16 big-endian",
         std::string("\xFE\xFF\0a\0,\0b", 8),
         {},
         EX_DATAERR,
         "is UTF-16 (big-endian) text",
         ""},
        {"UTF-32 little-endian",
         std::string("\xFF\xFE\0\0a\0\0\0", 8),
         {},
         EX_DATAERR,
         "is UTF-32 (little-endian) text",
         ""},
        {"UTF-32 big-endian", std::string("\0\0\xFE\xFF\0\0\0a", 8), WithDecimal('.'), EX_DATAERR,
         "is UTF-32 (big-endian) text", ""},
    };
    return cases;
}

class CsvImportTest : public testsupport::TempDirTest {};

// One thread reads and writes on a path of its own.
constexpr const char* kThreadCounts[] = {"1", "4"};

// Runs one import with the thread count set in the environment, which the whole process shares,
// and removes it afterwards so that tests calling tables::Import directly do not inherit it.
tables::ImportResult ImportOnThreads(const char* threads, const std::string& path,
                                     const interchange::ImportOptions& options) {
    ::setenv("KORVANT_THREADS", threads, 1);
    // Held in a local so that the variable can be removed before returning.
    tables::ImportResult result = tables::Import(path, options);
    ::unsetenv("KORVANT_THREADS");
    return result;
}

// Both thread counts are held to the same expected text, so a difference between the two reading
// paths shows up as a failure in one of them.
TEST_F(CsvImportTest, TableOfCases) {
    for (const char* threads : kThreadCounts) {
        for (const CsvCase& test : Cases()) {
            SCOPED_TRACE(test.title + std::string(", threads ") + threads);
            // A failed import leaves an existing data file in place, so the file of the case
            // before must go first, or the check that nothing was written would find it.
            std::filesystem::remove("T.dat");
            WriteFile("in.csv", test.csv);
            const tables::ImportResult result = ImportOnThreads(threads, "in.csv", test.options);
            // EXPECT and not ASSERT, so that one failing case does not hide the ones after it.
            EXPECT_EQ(result.status, test.status) << result.message;
            if (test.status == 0) {
                EXPECT_EQ(result.data, test.expected);
            } else {
                // Only a part is looked for, so a case can pin down the row, column or line it
                // cares about without repeating the whole message.
                EXPECT_NE(result.message.find(test.expected), std::string::npos) << result.message;
                EXPECT_FALSE(std::filesystem::exists("T.dat"));
            }
            if (!test.note.empty()) {
                EXPECT_NE(result.notes.find(test.note), std::string::npos) << result.notes;
            }
        }
    }
}

// Records of every length across the reader's 1 MiB buffer: quoted identifiers with doubled
// quotes, delimiters and line breaks, and values, all where the buffer ends and refills.
TEST_F(CsvImportTest, RecordsAcrossBufferRefills) {
    // The byte order mark stands directly before the name of the identifier column, so
    // WithId("name") finds that column only if the mark has been taken off.
    std::string csv = "\xEF\xBB\xBFname,x,y\r\n";
    std::string expected;
    constexpr int kRows = 50000;
    for (int row = 1; row <= kRows; ++row) {
        // 0 to 36 extra characters vary the record length, so that the buffer ends at different
        // places within a record.
        const std::string padding(static_cast<std::size_t>(row % 37), 'p');
        // The row number ends by the seventh character, so the identifiers still differ when only
        // their first ten characters are read. None has to be renamed, and the data holds them at
        // full length.
        const std::string id = "id" + std::to_string(row) + padding;
        if (row % 3 == 0) {
            // The doubled quote comes back as one quote, the comma stays, and CR and LF turn into
            // one underscore each: id3ppp""q,CR LF z is written as id3ppp"q,__z.
            csv += "\"" + id + "\"\"q,\r\nz\"";
            expected += id + "\"q,__z";
        } else {
            csv += id;
            expected += id;
        }
        // Row 1234 gives x = 1234.234 and y = -70e-1.
        const std::string x = std::to_string(row) + "." + std::to_string(row % 1000);
        const std::string y = "-" + std::to_string(row % 97) + "e-" + std::to_string(row % 9);
        csv += "," + x + ",\"" + y + "\"\r\n";
        std::string values;
        // The expected text goes through strtod and AppendShortest, so this test is about digits
        // surviving a refill. The exact form of written numbers is pinned by the literals in
        // Cases().
        interchange::AppendShortest(values, std::strtod(x.c_str(), nullptr));
        values += ' ';
        interchange::AppendShortest(values, std::strtod(y.c_str(), nullptr));
        expected += " " + values + "\r\n";
    }
    // More than 2 MiB means that a 1 MiB buffer must be refilled at least twice. The check keeps a
    // smaller table from passing without testing that.
    ASSERT_GT(csv.size(), 2u << 20);
    WriteFile("in.csv", csv);
    for (const char* threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        const tables::ImportResult result = ImportOnThreads(threads, "in.csv", WithId("name"));
        ASSERT_EQ(result.status, 0) << result.message;
        EXPECT_EQ(result.data, std::to_string(kRows) + " 2\r\nX Y \r\n" + expected);
    }
}

// Fields longer than the whole read buffer: the buffer grows to hold the record, the quoted
// field keeps its doubled quote and line break, and the lines after it are still counted right.
TEST_F(CsvImportTest, RecordsLongerThanTheBuffer) {
    // 3 MiB, three times the read buffer, and it is used twice in the one identifier.
    const std::string quoted(3 << 20, 'q');
    // 1.5 MiB, so an unquoted field alone also exceeds the buffer. The parentheses matter: 3 << 20
    // / 2 would be 3 << 10, only 3072 characters.
    const std::string unquoted((3 << 20) / 2, 'u');
    const std::string csv = "who,s,x\r\n\"" + quoted + "\"\"\r\n" + quoted + "\"," + unquoted +
                            ",1.5\r\nshort," + unquoted + ",-2\r\n";
    for (const char* threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        WriteFile("in.csv", csv);
        const tables::ImportResult result = ImportOnThreads(threads, "in.csv", WithId("who"));
        ASSERT_EQ(result.status, 0) << result.message;
        // Column s is text and is left out, so x is the only variable. The identifier is written
        // whole, with one quote for the doubled one and two underscores for CR LF.
        EXPECT_EQ(result.data, "2 1\r\nX \r\n" + quoted + "\"__" + quoted + " 1.5\r\nshort -2\r\n");
        EXPECT_NE(result.notes.find("column \"s\" skipped"), std::string::npos);

        WriteFile("in.csv", csv + "3\r\n");
        const tables::ImportResult ragged = ImportOnThreads(threads, "in.csv", WithId("who"));
        EXPECT_EQ(ragged.status, EX_DATAERR);
        EXPECT_NE(ragged.message.find("line 5: 1 fields where the header has 3"), std::string::npos)
            << ragged.message;
    }
}

// A table read in many runs on threads gives the files and notes of one read row by row:
// identifiers cut (more than are listed, in every run) or missing, subjects dropped, and a
// column found to be text late in the file, after the records of its first rows were written.
TEST_F(CsvImportTest, ReadInManyRunsOnThreadsAsRowByRow) {
    for (const bool textLate : {false, true}) {
        SCOPED_TRACE(textLate ? "text late in a column" : "every column numeric");
        std::string csv = "who,x,y,z\r\n";
        constexpr int kRows = 100000;
        for (int row = 1; row <= kRows; ++row) {
            const std::string number = std::to_string(row);
            // Blanks alone count as a missing identifier. This test comes first, so a row
            // divisible by both 13 and 97, such as 1261, has no identifier rather than a long one.
            if (row % 13 == 0) {
                csv += "\"  \"";  // no identifier
            } else if (row % 97 == 0) {
                // L and nine digits fill the ten characters that are read, so "-long" is lost
                // without a collision: row 97 is L000000097-long and is read as L000000097.
                csv += "L" + std::string(9 - number.size(), '0') + number + "-long";
            } else {
                csv += "s" + number;
            }
            // y is empty in every 50th row. With the missing identifiers that drops 7692 + 2000 -
            // 153 = 9539 rows, where 153 rows have both missing.
            csv += "," + number + ".5," + (row % 50 == 0 ? "" : std::to_string(row % 7) + "e-3");
            // Row 95555 is divisible by neither 13 nor 50, so it is not dropped, and its text
            // turns z from a numeric column into a skipped one.
            csv += "," + std::string(textLate && row == 95555 ? "none" : "-" + number) + "\r\n";
        }
        ASSERT_GT(csv.size(), 2u << 20);
        WriteFile("in.csv", csv);
        interchange::ImportOptions options = WithId("who");
        options.listwise = true;
        // The import on one thread is the reference. Its notes are checked here in detail, and the
        // threaded runs below need only match it.
        const tables::ImportResult alone = ImportOnThreads("1", "in.csv", options);
        ASSERT_EQ(alone.status, 0) << alone.message;
        EXPECT_NE(alone.notes.find("is read as L000000097"), std::string::npos) << alone.notes;
        // Rows 13, 26, ... and 50, 100, ...
        EXPECT_NE(alone.notes.find("9539 of 100000 subjects dropped"), std::string::npos);
        // The note must be there when the text is and must be absent when every column is numeric.
        EXPECT_EQ(alone.notes.find("column \"z\" skipped") != std::string::npos, textLate);
        // Taken now, because each import below writes T.ids again.
        const std::string identifiers = ReadFile("T.ids");
        for (const char* threads : {"3", "16"}) {
            SCOPED_TRACE(threads);
            const tables::ImportResult result = ImportOnThreads(threads, "in.csv", options);
            EXPECT_EQ(result.notes, alone.notes);
            // EXPECT_TRUE on a comparison, because EXPECT_EQ would print both files, megabytes
            // long, on a mismatch.
            EXPECT_TRUE(result.data == alone.data);
            EXPECT_TRUE(ReadFile("T.ids") == identifiers);
        }
    }
}

// The identifier file keeps every original beside the identifier the program reads, in the
// data file's order, and goes when data without an identifier column replaces it.
TEST_F(CsvImportTest, IdentifierFileHoldsTheOriginals) {
    // The row "gone" has no value and is dropped, so it must not appear in the identifier file.
    // The last identifier is x,"y" and has to be quoted again when it is written as CSV.
    WriteFile("in.csv", "who,a\n\"Merc 450SL\",1\n\"Merc 450SLC\",2\ngone,\n\"x,\"\"y\"\"\",4\n");
    // The lambda is called on the spot, because the helpers above set one option each and this
    // import needs two.
    const tables::ImportResult result = tables::Import("in.csv", [] {
        interchange::ImportOptions options = WithId("who");
        options.listwise = true;
        return options;
    }());
    ASSERT_EQ(result.status, 0) << result.message;
    // Both Merc names share their first ten characters in capitals, MERC_450SL. The first keeps
    // them, and the second gives up the last two for _2 to stay at ten.
    EXPECT_EQ(ReadFile("T.ids"),
              "identifier,original\r\nMERC_450SL,Merc 450SL\r\nMERC_450_2,Merc 450SLC\r\n"
              "\"X,\"\"Y\"\"\",\"x,\"\"y\"\"\"\r\n");
    // Without an identifier column, who is merely a text column that is skipped, so the old T.ids
    // would no longer describe the data and has to go.
    EXPECT_EQ(tables::Import("in.csv", Listwise()).status, 0);
    EXPECT_FALSE(std::filesystem::exists("T.ids"));
}

// Every identifier that loses characters is listed, the first 20 on a line each.
TEST_F(CsvImportTest, EveryCutIdentifierIsListed) {
    std::string csv = "who,a\n";
    // All 25 share the ten characters "respondent", so every one is cut and all but the first also
    // collide.
    for (int row = 1; row <= 25; ++row) csv += "respondent" + std::to_string(row) + ",1\n";
    WriteFile("in.csv", csv);
    const tables::ImportResult result = tables::Import("in.csv", WithId("who"));
    ASSERT_EQ(result.status, 0) << result.message;
    // The first holder of the ten characters keeps them. Later ones lose as many as the suffix
    // needs: eight characters and _2 for row 2, seven and _25 for row 25.
    EXPECT_NE(result.notes.find("identifier \"respondent1\" (row 1) is read as RESPONDENT\n"),
              std::string::npos)
        << result.notes;
    EXPECT_NE(result.notes.find("identifier \"respondent2\" (row 2) is read as RESPONDE_2\n"),
              std::string::npos);
    // Rows 1 to 20 have used up the lines of the list, so row 21 is the first to be only counted,
    // in the "5 more" below.
    EXPECT_EQ(result.notes.find("(row 21)"), std::string::npos);
    EXPECT_NE(result.notes.find("5 more identifiers cut or made unique; C:\\T.ids lists every "
                                "one with its original"),
              std::string::npos);
    // The file has no such limit: the last row is in it although the notes do not name it.
    EXPECT_NE(ReadFile("T.ids").find("RESPOND_25,respondent25\r\n"), std::string::npos);
}

TEST_F(CsvImportTest, NamesTheNewFileInTheSettingsAsTheDialogWould) {
    settings::SaveSettings({"OLD", "C:\\DATA\\", 'I'});
    WriteFile("in.csv", "a,b\n1,2\n3,4\n");
    ASSERT_EQ(tables::Import("in.csv", {}, "SURVEY").status, 0);
    EXPECT_EQ(ReadFile("hsekeep.dat"), "SURVEY\r\nC:\\\r\nI\r\n");
    EXPECT_EQ(settings::CheckRawDataCounts("C:\\", "SURVEY"), settings::RawDataCounts::Ok);
}

TEST_F(CsvImportTest, ResultFilesOfTheDataBeforeAreNoted) {
    WriteFile("in.csv", "a,b\n1,2\n3,4\n");
    // T has no result files yet, so the first import must not mention any.
    EXPECT_EQ(tables::Import("in.csv").notes.find("result files"), std::string::npos);
    // An empty file is enough to bring the note about.
    WriteFile("T.uev", "");
    EXPECT_NE(tables::Import("in.csv").notes.find(
                  "the result files of T are from the data imported before"),
              std::string::npos);
}

TEST_F(CsvImportTest, FailureLeavesTheOldDataFileAndSettingsAlone) {
    WriteFile("T.dat", "old");
    WriteFile("hsekeep.dat", "OLD\r\nC:\\\r\nP\r\n");
    // The x in row 2 makes the only column text, which leaves nothing to import. This shows only
    // after a good first row, and the old files must still be untouched.
    WriteFile("in.csv", "a\n1\nx\n");
    EXPECT_EQ(tables::Import("in.csv").status, EX_DATAERR);
    EXPECT_EQ(ReadFile("T.dat"), "old");
    EXPECT_EQ(ReadFile("hsekeep.dat"), "OLD\r\nC:\\\r\nP\r\n");
}

TEST_F(CsvImportTest, GivenDelimiterOverridesTheSniffer) {
    // Every line has one semicolon and one comma, so either would split it into two fields. The
    // given comma makes the columns "a;b" and "c".
    WriteFile("in.csv", "a;b,c\n1;2,3\n");
    interchange::ImportOptions options;
    options.delimiter = ',';
    options.variables = {"b"};  // "a;b" is text-named column 1, "c" column 2
    const tables::ImportResult result = tables::Import("in.csv", options);
    EXPECT_EQ(result.status, EX_USAGE);
    // The same options otherwise: c holds 3, the text after the comma, which shows that the lines
    // of data are split as the header is.
    options.variables = {"c"};
    EXPECT_EQ(tables::Import("in.csv", options).data, "1 1\r\nC \r\n1 3\r\n");
}

TEST(SniffDelimiterTest, PrefersTheDelimiterThatSplitsEveryLineAlike) {
    // The comma gives two fields on all three lines, while the semicolon is missing from the last.
    EXPECT_EQ(interchange::SniffDelimiter("a,b;c\n1,2;3\n4,5\n"), ',');
    // The semicolon gives three fields on every line. The comma occurs only in the decimals and
    // not in the header.
    EXPECT_EQ(interchange::SniffDelimiter("a;b;c\n1,5;2;3\n4;5,5;6\n"), ';');
    // With no delimiter anywhere the answer falls back to the comma.
    EXPECT_EQ(interchange::SniffDelimiter("single\n1\n"), ',');
    // A lone header without a line end is enough to decide on.
    EXPECT_EQ(interchange::SniffDelimiter("a\tb"), '\t');
    // R's row names: every line after the header one field longer.
    EXPECT_EQ(interchange::SniffDelimiter("\"x\"\t\"y\"\n\"a b\"\t1\t2\n\"c\"\t3\t4\n"), '\t');
    // Equal counts outrank the row-name form at the same number of fields.
    EXPECT_EQ(interchange::SniffDelimiter("\"\";\"x\"\n\"1\";3,5\n\"2\";4,5\n"), ';');
}

}  // namespace
