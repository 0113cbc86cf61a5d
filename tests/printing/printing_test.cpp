#include "printing/printing.h"

#include <cstdio>
#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "tests/support/resultwriters.h"
#include "tests/support/testenv.h"

namespace {

using core::LabelList;
using testsupport::DumpScreen;
using testsupport::ExpectGolden;
using testsupport::Row;
using testsupport::UseKeys;

class PrintingStageTest : public testsupport::TempDirTest {};

// Runs the stage with these keys; returns the fatal error number, 0 when the stage returned.
// When the keys run out while a key is awaited the run ends with 255 and that screen stays.
int RunStage(const std::string& keys) {
    UseKeys(keys);
    return testsupport::FatalErrorNumber(
        [] { printing::PrintStage(settings::LoadSettings(), {}); });
}

LabelList Labels(const std::string& stem, int n) {
    LabelList list = core::NewLabelList(n);
    for (int i = 1; i <= n; ++i) core::SetLabel(i, list, stem + std::to_string(i));
    return list;
}

// Values with all four printed decimals in use, signs mixed.
double Value(int i, int j) {
    return ((i * 37 + j * 91) % 199 - 99) / 101.0;
}

constexpr int kVariables = 17;
constexpr int kFactors = 3;

// A complete small analysis of the data file "Survey": 17 variables, 3 factors. The
// correlation matrix is three strips of 17 rows, too long for one page.
void WriteAnalysis(char method) {
    testsupport::WriteFile("hsekeep.dat", std::string("Survey\r\n\r\n") + method + "\r\n");
    const LabelList variables = Labels("VAR", kVariables);
    const LabelList factors = Labels("FACTOR", kFactors);
    core::Vector means, sigmas, eigenvalues, traces;
    core::Matrix correlations, covariances, pattern;
    for (int i = 1; i <= kVariables; ++i) {
        means(i) = 40 + Value(i, 1) * 30;
        sigmas(i) = 2 + Value(i, 2);
        for (int j = 1; j <= kVariables; ++j) {
            correlations(i, j) = i == j ? 1.0 : Value(std::min(i, j), std::max(i, j)) * 0.9;
            covariances(i, j) = correlations(i, j) * 0.75;
        }
        for (int k = 1; k <= kFactors; ++k) pattern(i, k) = Value(i, k + 5);
    }
    for (int k = 1; k <= kFactors; ++k) {
        eigenvalues(k) = 6.5 / k;
        traces(k) = eigenvalues(k) * 100 / kVariables;
    }
    testsupport::WriteVectorFile("Survey.mns", kVariables, means, variables);
    testsupport::WriteVectorFile("Survey.sig", kVariables, sigmas, variables);
    testsupport::WriteMatrixFile("Survey.cor", kVariables, kVariables, correlations, variables,
                                 variables);
    if (method == 'I')
        testsupport::WriteMatrixFile("Survey.cov", kVariables, kVariables, covariances, variables,
                                     variables);
    testsupport::WriteVectorFile("Survey.uel", kFactors, eigenvalues, factors);
    testsupport::WriteVectorFile("Survey.uet", kFactors, traces, factors);
    testsupport::WriteMatrixFile("Survey.uev", kVariables, kFactors, pattern, variables, factors);
}

// Printer bytes as text: each CR LF shows as "|" and a line end, the form feed as <FF>, any
// other control byte in hexadecimal, so the golden file is exact and readable.
std::string Visible(const std::string& bytes) {
    std::string out;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        const unsigned char ch = static_cast<unsigned char>(bytes[k]);
        if (ch == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n') {
            out += "|\n";
            ++k;
        } else if (ch == '\f') {
            out += "<FF>";
        } else if (ch < 32 || ch >= 127 || ch == '|' || ch == '<') {
            char code[8];
            std::snprintf(code, sizeof code, "<%02X>", ch);
            out += code;
        } else {
            out += static_cast<char>(ch);
        }
    }
    return out;
}

// Group 2 then group 3 in one visit, both to the printer: page numbers run on, a small table
// follows the previous one on its page, the correlation matrix runs over a page boundary inside
// its third strip, and quitting ejects the last page.
TEST_F(PrintingStageTest, TwoGroupsOnThePrinterUnderEachMethod) {
    for (char method : {'P', 'I'}) {
        SCOPED_TRACE(method);
        printer.output.clear();
        WriteAnalysis(method);
        ASSERT_EQ(RunStage("2\rP\r3\rP\r9\r"), 0);
        ExpectGolden(std::string("printing/analysis_") + method, Visible(printer.output));
        EXPECT_EQ(printer.output.back(), '\f');
    }
}

TEST_F(PrintingStageTest, QuitAtOnceAsksNoDeviceAndPrintsNothing) {
    WriteAnalysis('P');
    ASSERT_EQ(RunStage("9\r"), 0);
    EXPECT_EQ(printer.output, "");
    for (int row = 11; row <= 19; ++row)
        EXPECT_EQ(testsupport::RowText(row).substr(35, 41), std::string(41, ' ')) << row;
}

TEST_F(PrintingStageTest, GroupWithAMissingFileShowsTheErrorBoxThenTheMenuAgain) {
    WriteAnalysis('I');
    std::remove("Survey.cov");

    ASSERT_EQ(RunStage("2\r"), core::kUserBreak);
    EXPECT_NE(Row(13).find("REQUIRED FILES NOT FOUND"), std::string::npos);

    ASSERT_EQ(RunStage("2\r\r"), core::kUserBreak);
    ExpectGolden("printing/menu_after_missing_files", DumpScreen());

    ASSERT_EQ(RunStage("2\r\r9\r"), 0);
    EXPECT_EQ(printer.output, "");
}

// Each menu line checks for exactly the files it prints: with all of them the device question
// comes, without any one of them the error box.
TEST_F(PrintingStageTest, EachGroupChecksForTheFilesItPrints) {
    const struct {
        const char* keys;
        std::vector<std::string> files;
    } groups[] = {
        {"1\r", {"dat"}},
        {"2\r", {"mns", "sig", "cor", "cov"}},
        {"3\r", {"uel", "uet", "uev"}},
        {"4\r", {"rcm", "rpt", "rev"}},
        {"5\r", {"uwt", "usc", "rwt", "rsc"}},
    };
    testsupport::WriteFile("hsekeep.dat", "Survey\r\n\r\nI\r\n");
    for (const auto& group : groups) {
        for (const std::string& extension : group.files)
            testsupport::WriteFile("Survey." + extension, "1 1\r\nA \r\n 1.0 \r\n");
        ASSERT_EQ(RunStage(group.keys), core::kUserBreak);
        EXPECT_NE(Row(19).find("Output to Screen or Printer"), std::string::npos) << group.keys;
        for (const std::string& extension : group.files) {
            SCOPED_TRACE(group.keys + extension);
            std::rename(("Survey." + extension).c_str(), "aside");
            ASSERT_EQ(RunStage(group.keys), core::kUserBreak);
            EXPECT_NE(Row(13).find("REQUIRED FILES NOT FOUND"), std::string::npos);
            std::rename("aside", ("Survey." + extension).c_str());
        }
        for (const std::string& extension : group.files)
            std::remove(("Survey." + extension).c_str());
    }
}

TEST_F(PrintingStageTest, DeviceQuestionShowsTheLatestLetterOverTheDefault) {
    WriteAnalysis('P');
    ASSERT_EQ(RunStage("6\r1x3\rpX"), core::kUserBreak);
    ExpectGolden("printing/device_question", DumpScreen());

    // s after p takes the screen: the first screen page waits.
    ASSERT_EQ(RunStage("3\rps\r"), core::kUserBreak);
    EXPECT_EQ(Row(25), "                     Hit RETURN to continue or S to skip");
    EXPECT_EQ(printer.output, "");
}

TEST_F(PrintingStageTest, SkipLeavesOneFileAndGoesOnWithTheNext) {
    WriteAnalysis('P');
    // Enter takes the screen; S on the first page of the means (three pages) skips the other
    // two, and the standard deviations come next.
    ASSERT_EQ(RunStage("2\r\rs"), core::kUserBreak);
    EXPECT_NE(Row(1).find("UNADJUSTED STANDARD DEVIATIONS"), std::string::npos);
    EXPECT_NE(Row(3).find("VAR1"), std::string::npos);
}

TEST_F(PrintingStageTest, NoFinalEjectWhenTheLastGroupWentToTheScreen) {
    WriteAnalysis('P');
    ASSERT_EQ(RunStage("3\rP\r9\r"), 0);
    const std::string printed = printer.output;
    ASSERT_EQ(printed.back(), '\f');

    printer.output.clear();
    // Group 3 on the screen is three files of one page each.
    ASSERT_EQ(RunStage("3\rP\r3\r\r\r\r\r9\r"), 0);
    EXPECT_EQ(printer.output, printed.substr(0, printed.size() - 1));
}

TEST_F(PrintingStageTest, PrinterNotReadyHoldsOutputUntilItIs) {
    WriteAnalysis('P');
    printer.statuses = {screen::kPrinterSelected | screen::kPrinterOutOfPaper,
                        screen::kPrinterSelected | screen::kPrinterOutOfPaper,
                        screen::kPrinterSelected};

    ASSERT_EQ(RunStage("3\rP\r\r"), core::kUserBreak);
    EXPECT_NE(Row(13).find("PRINTER NOT READY"), std::string::npos);
    EXPECT_EQ(printer.output, "");

    printer.nextStatus = 0;
    ASSERT_EQ(RunStage("3\rP\r\r\r9\r"), 0);
    EXPECT_EQ(printer.output.substr(0, 34), "\r\nPrincipal Components Analysis of");
}

}  // namespace
