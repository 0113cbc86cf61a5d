#include "extraction/extraction.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "extraction/roots.h"
#include "screenui/screenui.h"
#include "stageui/console.h"
#include "tests/extraction/threevariables.h"
#include "tests/support/resultwriters.h"
#include "tests/support/stagerun.h"
#include "tests/support/testenv.h"

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

constexpr const char* kPrincipal = "T\r\n\r\nP\r\n";
constexpr const char* kImage = "T\r\n\r\nI\r\n";
// Conditions: 3 factors wanted, minimum 0.5; then Enter on the summary.
constexpr const char* kMinimumHalf = "2\r0.5\r3\r\r";

// The three variables, every entry times `scale`, with row labels unlike the column labels:
// only the column labels name the variables.
void WriteThreeVariables(const std::string& name, Real scale) {
    Matrix m = extractiontest::ThreeVariables();
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) m(i, j) *= scale;
    core::LabelList columns = core::NewLabelList(3);
    core::LabelList rows = core::NewLabelList(3);
    const char* names[3] = {"AGE", "INCOME", "SCORE"};
    for (int i = 1; i <= 3; ++i) {
        core::SetLabel(i, columns, names[i - 1]);
        core::SetLabel(i, rows, "ROW" + std::to_string(i));
    }
    testsupport::WriteMatrixFile(name, 3, 3, m, rows, columns);
}

void WriteIdentity(const std::string& name) {
    testsupport::WriteFile(name,
                           "3 3\r\nAGE INCOME SCORE \r\n"
                           "AGE  1.0000000000E+00  0.0000000000E+00  0.0000000000E+00 \r\n"
                           "INCOME  0.0000000000E+00  1.0000000000E+00  0.0000000000E+00 \r\n"
                           "SCORE  0.0000000000E+00  0.0000000000E+00  1.0000000000E+00 \r\n");
}

class ExtractionStageTest : public testsupport::TempDirTest {
  protected:
    // The means and deviations of the three variables belong with every matrix here.
    static void WriteMeansAndSigmas() {
        for (const char* file : {"T.mns", "T.sig"})
            testsupport::WriteFile(file, "1 3\r\nAGE INCOME SCORE \r\n 1.0 1.0 1.0 \r\n");
    }
    void RunStage(const std::string& keys) {
        WriteMeansAndSigmas();
        testsupport::UseKeys(keys);
        screenui::ScreenUi ui;
        testsupport::RunStageAsTheMenuDoes(extraction::ExtractionStage, ui);
    }
};

TEST_F(ExtractionStageTest, WritesTheAcceptedRoots) {
    testsupport::WriteFile("hsekeep.dat", kPrincipal);
    WriteThreeVariables("T.cor", 1.0);
    RunStage(kMinimumHalf);
    // Byte for byte: the last digits depend on the 25 iterations and the order of every sum.
    for (const char* file : {"T.uev", "T.uel", "T.uet"})
        testsupport::ExpectGolden(std::string("extraction/") + file, testsupport::ReadFile(file));

    Matrix uev;
    core::LabelList factors, variables;
    const resultfiles::FileHeader shape =
        resultfiles::ReadMatrixFile("T.uev", uev, &factors, &variables);
    ASSERT_EQ(shape.rows, 3);
    ASSERT_EQ(shape.columns, 2);
    EXPECT_EQ(testsupport::ReadFile("T.uev").substr(0, 27), "3 2\r\nFACTOR1 FACTOR2 \r\nAGE ");
    EXPECT_EQ(core::GetLabel(2, variables), "INCOME");
    EXPECT_EQ(core::GetLabel(3, variables), "SCORE");
    const Real expected[3][2] = {{0.8720, -0.1806}, {0.8310, -0.3656}, {0.5597, 0.8242}};
    for (int i = 1; i <= 3; ++i)
        for (int k = 1; k <= 2; ++k) EXPECT_NEAR(uev(i, k), expected[i - 1][k - 1], 0.00005);

    Vector uel, uet;
    core::LabelList uelLabels, uetLabels;
    ASSERT_EQ(resultfiles::ReadVectorFile("T.uel", uel, &uelLabels), 2);
    ASSERT_EQ(resultfiles::ReadVectorFile("T.uet", uet, &uetLabels), 2);
    EXPECT_NEAR(uel(1), 1.7643, 0.00005);
    EXPECT_NEAR(uel(2), 0.8455, 0.00005);
    EXPECT_NEAR(uet(1), 58.81, 0.005);
    EXPECT_NEAR(uet(2), 28.18, 0.005);
    EXPECT_EQ(core::GetLabel(2, uetLabels), "FACTOR2");
    // The analysed matrix ends as the residual, with the two roots taken out.
    Matrix residual;
    resultfiles::ReadMatrixFile("T.cor", residual, nullptr, nullptr);
    core::Progress silent;
    extraction::ExtractRoots({3, 3, 0.5}, residual, silent);
    EXPECT_NEAR(residual(1, 1), 1.0 - uev(1, 1) * uev(1, 1) - uev(1, 2) * uev(1, 2), 1e-9);
}

// The caller's conditions stand in for the dialog: the same files as the dialog's answers give,
// no key read and nothing drawn.
TEST_F(ExtractionStageTest, OnTheConsoleTheConditionsComeFromTheCaller) {
    testsupport::WriteFile("hsekeep.dat", kPrincipal);
    WriteThreeVariables("T.cor", 1.0);
    WriteMeansAndSigmas();
    testsupport::UseKeys("");
    std::ostringstream lines;
    stageui::ConsoleUi console(lines, {0, 0.5});
    testsupport::RunStageAsTheMenuDoes(extraction::ExtractionStage, console);
    for (const char* file : {"T.uev", "T.uel", "T.uet"})
        testsupport::ExpectGolden(std::string("extraction/") + file, testsupport::ReadFile(file));
    EXPECT_EQ(testsupport::Row(11), "");
    EXPECT_EQ(lines.str(),
              "Number of Factors : 3\nMinimum Eigenvalue: 0.500\n< EXTRACTING ROOTS >\n"
              "Eigenvalue 1 = 1.7643\nEigenvalue 2 = 0.8455\nEigenvalue 3 = 0.3901\n"
              "Trace = 3.000\n87.00% of the total trace was extracted by 2 roots.\n");
}

TEST_F(ExtractionStageTest, FirstRootRejectedLeavesNoFactorColumns) {
    testsupport::WriteFile("hsekeep.dat", kPrincipal);
    WriteThreeVariables("T.cor", 1.0);
    RunStage("1\r1\r2\r2\r3\r\r");
    EXPECT_EQ(testsupport::ReadFile("T.uev"), "3 0\r\n\r\nAGE \r\nINCOME \r\nSCORE \r\n");
    EXPECT_EQ(testsupport::ReadFile("T.uel"), "1 0\r\n\r\n\r\n");
    EXPECT_EQ(testsupport::ReadFile("T.uet"), "1 0\r\n\r\n\r\n");
}

// Method I analyses the .cov matrix, and its trace (1.5 here, not 3) is the base of .uet.
TEST_F(ExtractionStageTest, ImageMethodUsesTheCovarianceTrace) {
    testsupport::WriteFile("hsekeep.dat", kImage);
    WriteIdentity("T.cor");
    WriteThreeVariables("T.cov", 0.5);
    RunStage(kMinimumHalf);
    Vector uel, uet;
    ASSERT_EQ(resultfiles::ReadVectorFile("T.uel", uel, nullptr), 1);  // 0.4228 is below 0.5
    ASSERT_EQ(resultfiles::ReadVectorFile("T.uet", uet, nullptr), 1);
    EXPECT_NEAR(uel(1), 1.7643 / 2, 0.00005);
    EXPECT_NEAR(uet(1), 58.81, 0.005);
}

TEST_F(ExtractionStageTest, RunningTwiceGivesTheSameFiles) {
    testsupport::WriteFile("hsekeep.dat", kPrincipal);
    WriteThreeVariables("T.cor", 1.0);
    RunStage(kMinimumHalf);
    const std::string uev = testsupport::ReadFile("T.uev");
    const std::string uel = testsupport::ReadFile("T.uel");
    const std::string uet = testsupport::ReadFile("T.uet");
    RunStage(kMinimumHalf);
    EXPECT_EQ(testsupport::ReadFile("T.uev"), uev);
    EXPECT_EQ(testsupport::ReadFile("T.uel"), uel);
    EXPECT_EQ(testsupport::ReadFile("T.uet"), uet);
}

// A value the 17-character field cannot hold in the last of the three files must leave all three
// as an earlier run wrote them: a new .uev beside an old .uet would not belong together.
TEST_F(ExtractionStageTest, AValueTooLargeForTheLastFileReplacesNone) {
    for (const char* file : {"T.uev", "T.uel", "T.uet"}) testsupport::WriteFile(file, "old\r\n");
    extraction::UnrotatedSolution solution;
    solution.variableCount = 1;
    solution.factorCount = 1;
    solution.loadings(1, 1) = 0.5;
    solution.eigenvalues(1) = 1.5;
    solution.percentages(1) = 1e200;
    solution.variableLabels = core::NewLabelList(1);
    solution.factorLabels = core::NewLabelList(1);
    core::SetLabel(1, solution.variableLabels, "AGE");
    extraction::MakeFactorLabels(1, solution.factorLabels);
    EXPECT_EQ(
        testsupport::FatalErrorNumber([&] { extraction::WriteExtractionFiles("", "T", solution); }),
        core::kFloatingPointOverflow);
    for (const char* file : {"T.uev", "T.uel", "T.uet"})
        EXPECT_EQ(testsupport::ReadFile(file), "old\r\n") << file;
}

TEST(FactorLabelsTest, NumberedFromOne) {
    core::LabelList labels = core::NewLabelList(100);
    extraction::MakeFactorLabels(100, labels);
    EXPECT_EQ(core::GetLabel(1, labels), "FACTOR1");
    EXPECT_EQ(core::GetLabel(12, labels), "FACTOR12");
    EXPECT_EQ(core::GetLabel(100, labels), "FACTOR100");
}

}  // namespace
