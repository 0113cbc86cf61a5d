#include <ostream>
#include <string>

#include "printing/printparts.h"
#include "resultfiles/resultfile.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::DumpScreen;
using testsupport::ExpectGolden;
using testsupport::Row;
using testsupport::UseKeys;

class PrintingLayoutTest : public testsupport::TempDirTest {};

// Runs PrintResultFile and returns the fatal error number, 0 when it returned normally. A
// scripted key run that ends while a page waits gives 255, leaving that page on the screen.
int Print(const std::string& fileName, const std::string& device, int& linesOnPage,
          std::int32_t& pageNumber, char method = 'P') {
    const printing::OutputSettings output =
        device == "printer" ? printing::kPrinterOutput : printing::kConsoleOutput;
    printing::PageState page{linesOnPage, pageNumber};
    const int error = testsupport::FatalErrorNumber([&] {
        printing::PrintResultFile({"", fileName, "SCORING WEIGHTS", method, output}, page);
    });
    linesOnPage = page.linesOnPage;
    pageNumber = page.pageNumber;
    return error;
}

int Print(const std::string& fileName, const std::string& device) {
    int linesOnPage = printing::kPageFull;
    std::int32_t pageNumber = 0;
    return Print(fileName, device, linesOnPage, pageNumber);
}

// A result file of `rows` rows R1.. and two columns, followed by a row that would be invalid
// if it were read as one more row of the table.
void WriteTableWithJunk(const std::string& fileName, int rows) {
    std::string text = std::to_string(rows) + " 2\r\nA B \r\n";
    for (int r = 1; r <= rows; ++r)
        text += "R" + std::to_string(r) + "  " + std::to_string(r) + ".25 -0.5 \r\n";
    text += "X1 bad bad \r\n";
    testsupport::WriteFile(fileName, text);
}

// Three rows of eight weights: two strips, and two values too long for the 10-character field.
void WriteWideMatrix() {
    testsupport::WriteFile("T.uwt",
                           "3 8\r\nF1 F2 F3 F4 F5 F6 F7 LONGFACTOR\r\n"
                           "AGE  0.12345 -0.98765 123456.789 0.5 -0.25 1 2 3\r\n"
                           "INCOME  1 -10000.25 0 0.00005 -0.00005 9.87654 -7 8\r\n"
                           "LONGLABEL12  0 0 0 0 0 0 0.1 0.2\r\n");
}

TEST_F(PrintingLayoutTest, MatrixScreenPageShowsAStripOfSixColumnsAndWidensLongValues) {
    WriteWideMatrix();
    EXPECT_EQ(Print("T.uwt", "console"), core::kUserBreak);
    ExpectGolden("printing/screen_matrix_strip", DumpScreen());

    UseKeys("\r");
    EXPECT_EQ(Print("T.uwt", "console"), core::kUserBreak);
    EXPECT_EQ(Row(3), "                  F7 LONGFACTOR");
    EXPECT_EQ(Row(4), "AGE           2.0000     3.0000");
}

TEST_F(PrintingLayoutTest, VectorScreenPageShowsSevenValuesPerLineWithoutRowLabels) {
    testsupport::WriteFile("T.mns",
                           "1 9\r\nV1 V2 V3 V4 V5 V6 V7 V8 V9 \r\n"
                           " 1.5 -2.25 3.125 41.5 23000 -0.0001 0.33333 8 9 \r\n");
    EXPECT_EQ(Print("T.mns", "console"), core::kUserBreak);
    ExpectGolden("printing/screen_vector", DumpScreen());

    UseKeys("\r");
    EXPECT_EQ(Print("T.mns", "console"), core::kUserBreak);
    EXPECT_EQ(Row(3), "        V8         V9");
    EXPECT_EQ(Row(4), "    8.0000     9.0000");
}

// S on the first of two pages returns at once: the second page would wait for a key.
TEST_F(PrintingLayoutTest, SkipEndsTheFileAtOnce) {
    WriteTableWithJunk("T.usc", 25);
    UseKeys("s");
    EXPECT_EQ(Print("T.usc", "console"), 0);
}

// The last chunk holds exactly rowStep rows: all of them are shown, and nothing after them is
// read (the junk row would be error 106). Row counts go far beyond 32,767.
struct ExactChunkCase {
    const char* device;
    int rows;
    const char* keys;  // one Enter per screen page
    int lastPageRows;  // data rows on the last screen page
};

void PrintTo(const ExactChunkCase& c, std::ostream* os) {
    *os << c.device << " " << c.rows;
}

class PrintingChunkTest : public PrintingLayoutTest,
                          public ::testing::WithParamInterface<ExactChunkCase> {};

TEST_P(PrintingChunkTest, LastChunkOfRowStepRowsIsReadToItsLastRowOnly) {
    const ExactChunkCase& c = GetParam();
    WriteTableWithJunk("T.usc", c.rows);
    UseKeys(c.keys);
    ASSERT_EQ(Print("T.usc", c.device), 0);

    const std::string last = "R" + std::to_string(c.rows);
    if (std::string(c.device) == "console") {
        EXPECT_EQ(Row(3 + c.lastPageRows).substr(0, last.size()), last);
        EXPECT_EQ(Row(4 + c.lastPageRows), "");
    } else {
        const std::string& out = printer.output;
        EXPECT_NE(out.find("\r\n" + last + std::string(10 - last.size(), ' ')), std::string::npos);
        int dataLines = 0;
        for (std::size_t at = out.find("\r\nR"); at != std::string::npos;
             at = out.find("\r\nR", at + 1))
            ++dataLines;
        EXPECT_EQ(dataLines, c.rows);
    }
}

INSTANTIATE_TEST_SUITE_P(Printing, PrintingChunkTest,
                         ::testing::Values(ExactChunkCase{"console", 19, "\r", 19},
                                           ExactChunkCase{"console", 39, "\r\r", 19},
                                           ExactChunkCase{"printer", 52, "", 52},
                                           ExactChunkCase{"printer", 105, "", 52},
                                           ExactChunkCase{"printer", 40014, "", 52}));

// The estimate of the lines a table needs counts its blocks as if each held columnStep
// columns: 3 x 6 weights count as two blocks (12 lines), seven means as two blocks (8 lines),
// though each prints as one block.
struct PageFitCase {
    const char* fileName;
    int linesOnPage;
    bool newPage;
};

void PrintTo(const PageFitCase& c, std::ostream* os) {
    *os << c.fileName << " at " << c.linesOnPage;
}

class PrintingPageFitTest : public PrintingLayoutTest,
                            public ::testing::WithParamInterface<PageFitCase> {};

TEST_P(PrintingPageFitTest, TableStartsANewPageWhenTheEstimateExceedsTheRestOfThePage) {
    const PageFitCase& c = GetParam();
    testsupport::WriteFile("T.uwt",
                           "3 6\r\nF1 F2 F3 F4 F5 F6 \r\n"
                           "A 1 2 3 4 5 6 \r\nB 1 2 3 4 5 6 \r\nC 1 2 3 4 5 6 \r\n");
    testsupport::WriteFile("T.mns", "1 7\r\nA B C D E F G \r\n1 2 3 4 5 6 7 \r\n");
    int linesOnPage = c.linesOnPage;
    std::int32_t pageNumber = 1;
    ASSERT_EQ(Print(c.fileName, "printer", linesOnPage, pageNumber), 0);
    EXPECT_EQ(pageNumber, c.newPage ? 2 : 1);
    EXPECT_EQ(printer.output[0] == '\f', c.newPage);
}

INSTANTIATE_TEST_SUITE_P(Printing, PrintingPageFitTest,
                         ::testing::Values(PageFitCase{"T.uwt", 44, false},
                                           PageFitCase{"T.uwt", 45, true},
                                           PageFitCase{"T.mns", 48, false},
                                           PageFitCase{"T.mns", 49, true}));

TEST_F(PrintingLayoutTest, OneSubjectDataFilePrintsAsAMatrixRowWithItsLabel) {
    testsupport::WriteFile("T.dat", "1 3\r\nA B C\r\nS1 1 2.5 -3\r\n");
    ASSERT_EQ(Print("T.dat", "printer"), 0);
    EXPECT_NE(printer.output.find("\r\n                   A          B          C \r\n"
                                  "S1            1.0000     2.5000    -3.0000 \r\n"),
              std::string::npos)
        << printer.output;
    // Four heading lines, two title lines, two heading lines, the row label and the values.
    EXPECT_EQ(printer.nextStatus, 10u);
}

// A row count beyond 32 bits is refused at once, as every other reader of a header refuses it;
// one within 32 bits is taken at its word until the file runs out.
TEST_F(PrintingLayoutTest, RowCountBeyondThirtyTwoBitsIsARangeCheckError) {
    for (auto [rows, error] : {std::pair{"2147483648", core::kRangeCheckError},
                               {"9000000000000000000", core::kRangeCheckError},
                               {"2147483647", core::kDiskReadError}}) {
        testsupport::WriteFile("T.usc", std::string(rows) + " 3\r\nA B C \r\nS1 1 2 3 \r\n");
        EXPECT_EQ(Print("T.usc", "printer"), error) << rows;
    }
}

// A stage that kept no factors leaves a pattern with no columns: its rows are read, nothing is
// printed.
TEST_F(PrintingLayoutTest, TableWithoutColumnsPrintsNothing) {
    testsupport::WriteFile("T.uev", "2 0\r\n\r\nA \r\nB \r\n");
    ASSERT_EQ(Print("T.uev", "printer"), 0);
    EXPECT_EQ(printer.output, "");
}

struct HeadingCase {
    char method;
    const char* fileName;
    std::int32_t pageBefore;
    bool formFeed;
    std::string left;   // the heading text, blanks follow up to the page text
    std::string right;  // the page text, ending in column 80
};

void PrintTo(const HeadingCase& c, std::ostream* os) {
    *os << c.method << " " << c.fileName << " " << c.pageBefore;
}

class PrintingHeadingTest : public PrintingLayoutTest,
                            public ::testing::WithParamInterface<HeadingCase> {};

TEST_P(PrintingHeadingTest, HeadingEndsWithThePageNumberInColumn80) {
    const HeadingCase& c = GetParam();
    printing::PageState page{20, c.pageBefore};
    printing::PrintPageHeading(c.fileName, c.method, page);
    EXPECT_EQ(page.pageNumber, c.pageBefore + 1);
    EXPECT_EQ(page.linesOnPage, 0);
    // The printer is asked before the form feed and before each of the four lines.
    EXPECT_EQ(printer.nextStatus, c.formFeed ? 5u : 4u);

    const std::string blanks(80 - c.left.size() - c.right.size(), ' ');
    EXPECT_EQ(printer.output, std::string(c.formFeed ? "\f" : "") + "\r\n" + c.left + blanks +
                                  c.right + "\r\n" + std::string(80, '-') + "\r\n\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Printing, PrintingHeadingTest,
    ::testing::Values(
        HeadingCase{'P', "survey.cor", 0, false, "Principal Components Analysis of SURVEY Data",
                    "PAGE 1"},
        HeadingCase{'I', "Survey.uev", 9, true, "Image Factor Analysis of SURVEY Data", "PAGE 10"},
        // A blank method letter is taken for principal components; the four characters from
        // the first dot go, whatever follows them.
        HeadingCase{' ', "a.b.mns", 40000, true, "Principal Components Analysis of ANS Data",
                    "PAGE 40001"},
        // A heading too long for the line loses the end of its page text.
        HeadingCase{
            'P', "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.rsc", 1, true,
            "Principal Components Analysis of NNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN Data",
            "PA"}));

}  // namespace
