// CSV and TSV imports: quoting, line ends, delimiters, missing values, string columns, the
// variable limit and label collisions, each checked on the NAME.dat written (or not written).
#include <sysexits.h>

#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "settings/settings.h"
#include "tests/interchange/tables.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

struct CsvCase {
    const char* title;
    std::string csv;
    interchange::ImportOptions options;
    int status;            // 0: imported
    std::string expected;  // NAME.dat when imported, else a part of the message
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

interchange::ImportOptions WithVariables(std::vector<std::string> variables) {
    interchange::ImportOptions options;
    options.variables = std::move(variables);
    return options;
}

std::string Columns(int count, const std::string& prefix) {
    std::string line;
    for (int k = 1; k <= count; ++k) line += (k > 1 ? "," : "") + prefix + std::to_string(k);
    return line + "\n";
}

const std::vector<CsvCase>& Cases() {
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
         "row 2, column \"b\": 1e400 is beyond what a double can hold",
         ""},
        {"a number too small for a double",
         "a\n1e-400\n",
         {},
         EX_DATAERR,
         "1e-400 is beyond what a double can hold",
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
    };
    return cases;
}

class CsvImportTest : public testsupport::TempDirTest {};

TEST_F(CsvImportTest, TableOfCases) {
    for (const CsvCase& test : Cases()) {
        SCOPED_TRACE(test.title);
        std::filesystem::remove("T.dat");
        WriteFile("in.csv", test.csv);
        const tables::ImportResult result = tables::Import("in.csv", test.options);
        EXPECT_EQ(result.status, test.status) << result.message;
        if (test.status == 0) {
            EXPECT_EQ(result.data, test.expected);
        } else {
            EXPECT_NE(result.message.find(test.expected), std::string::npos) << result.message;
            EXPECT_FALSE(std::filesystem::exists("T.dat"));
        }
        if (!test.note.empty()) {
            EXPECT_NE(result.notes.find(test.note), std::string::npos) << result.notes;
        }
    }
}

// Records of every length across the reader's 1 MiB buffer: quoted identifiers with doubled
// quotes, delimiters and line breaks, and values, all where the buffer ends and refills.
TEST_F(CsvImportTest, RecordsAcrossBufferRefills) {
    std::string csv = "\xEF\xBB\xBFname,x,y\r\n";
    std::string expected;
    constexpr int kRows = 50000;
    for (int row = 1; row <= kRows; ++row) {
        const std::string padding(static_cast<std::size_t>(row % 37), 'p');
        const std::string id = "id" + std::to_string(row) + padding;
        if (row % 3 == 0) {
            csv += "\"" + id + "\"\"q,\r\nz\"";
            expected += id + "\"q,__z";
        } else {
            csv += id;
            expected += id;
        }
        const std::string x = std::to_string(row) + "." + std::to_string(row % 1000);
        const std::string y = "-" + std::to_string(row % 97) + "e-" + std::to_string(row % 9);
        csv += "," + x + ",\"" + y + "\"\r\n";
        std::string values;
        interchange::AppendShortest(values, std::strtod(x.c_str(), nullptr));
        values += ' ';
        interchange::AppendShortest(values, std::strtod(y.c_str(), nullptr));
        expected += " " + values + "\r\n";
    }
    ASSERT_GT(csv.size(), 2u << 20);
    WriteFile("in.csv", csv);
    const tables::ImportResult result = tables::Import("in.csv", WithId("name"));
    ASSERT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(result.data, std::to_string(kRows) + " 2\r\nX Y \r\n" + expected);
}

// Fields longer than the whole read buffer: the buffer grows to hold the record, the quoted
// field keeps its doubled quote and line break, and the lines after it are still counted right.
TEST_F(CsvImportTest, RecordsLongerThanTheBuffer) {
    const std::string quoted(3 << 20, 'q');
    const std::string unquoted((3 << 20) / 2, 'u');
    const std::string csv = "who,s,x\r\n\"" + quoted + "\"\"\r\n" + quoted + "\"," + unquoted +
                            ",1.5\r\nshort," + unquoted + ",-2\r\n";
    WriteFile("in.csv", csv);
    const tables::ImportResult result = tables::Import("in.csv", WithId("who"));
    ASSERT_EQ(result.status, 0) << result.message;
    EXPECT_EQ(result.data, "2 1\r\nX \r\n" + quoted + "\"__" + quoted + " 1.5\r\nshort -2\r\n");
    EXPECT_NE(result.notes.find("column \"s\" skipped"), std::string::npos);

    WriteFile("in.csv", csv + "3\r\n");
    const tables::ImportResult ragged = tables::Import("in.csv", WithId("who"));
    EXPECT_EQ(ragged.status, EX_DATAERR);
    EXPECT_NE(ragged.message.find("line 5: 1 fields where the header has 3"), std::string::npos)
        << ragged.message;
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
    EXPECT_EQ(tables::Import("in.csv").notes.find("result files"), std::string::npos);
    WriteFile("T.uev", "");
    EXPECT_NE(tables::Import("in.csv").notes.find(
                  "the result files of T are from the data imported before"),
              std::string::npos);
}

TEST_F(CsvImportTest, FailureLeavesTheOldDataFileAndSettingsAlone) {
    WriteFile("T.dat", "old");
    WriteFile("hsekeep.dat", "OLD\r\nC:\\\r\nP\r\n");
    WriteFile("in.csv", "a\n1\nx\n");
    EXPECT_EQ(tables::Import("in.csv").status, EX_DATAERR);
    EXPECT_EQ(ReadFile("T.dat"), "old");
    EXPECT_EQ(ReadFile("hsekeep.dat"), "OLD\r\nC:\\\r\nP\r\n");
}

TEST_F(CsvImportTest, GivenDelimiterOverridesTheSniffer) {
    WriteFile("in.csv", "a;b,c\n1;2,3\n");
    interchange::ImportOptions options;
    options.delimiter = ',';
    options.variables = {"b"};  // "a;b" is text-named column 1, "c" column 2
    const tables::ImportResult result = tables::Import("in.csv", options);
    EXPECT_EQ(result.status, EX_USAGE);
    options.variables = {"c"};
    EXPECT_EQ(tables::Import("in.csv", options).data, "1 1\r\nC \r\n1 3\r\n");
}

TEST(SniffDelimiterTest, PrefersTheDelimiterThatSplitsEveryLineAlike) {
    EXPECT_EQ(interchange::SniffDelimiter("a,b;c\n1,2;3\n4,5\n"), ',');
    EXPECT_EQ(interchange::SniffDelimiter("a;b;c\n1,5;2;3\n4;5,5;6\n"), ';');
    EXPECT_EQ(interchange::SniffDelimiter("single\n1\n"), ',');
    EXPECT_EQ(interchange::SniffDelimiter("a\tb"), '\t');
}

}  // namespace
