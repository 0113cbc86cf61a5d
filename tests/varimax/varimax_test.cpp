/*
 * Checks the varimax rotation at two levels. The first tests call VarimaxRotate directly through
 * Rotate, which copies in a small pattern and collects the angles, and compare the results with
 * worked numbers or with properties that a rotation must keep. The stage tests write input files
 * into a temporary directory, run the stage as the menu does and read its three result files back.
 * Both levels share the kTwoFactors pattern, so the loadings expected from the kernel are expected
 * from the files too.
 */
#include "varimax/varimax.h"
#include "varimax/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "screen/toolkit.h"
#include "screenui/screenui.h"
#include "tests/support/jacobi.h"
#include "tests/support/resultwriters.h"
#include "tests/support/stagerun.h"
#include "tests/support/testenv.h"

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

// One run's results. VarimaxRotate works in place, so pattern holds the unrotated loadings before
// the call and the rotated ones after it. The factor percentages have one entry a column and the
// communalities one a row, both counted from 1.
struct Rotation {
    int cycles = 0;
    Matrix pattern;
    Vector factorPercentages;
    Vector communalities;
    std::vector<std::string> angles;  // as shown, three decimals
    std::vector<Real> exactAngles;    // as computed
};

// Keeps each angle as shown, three decimals.
struct AngleRecorder : core::Progress {
    // Holds references, not copies: the two vectors must outlive the recorder, and each angle
    // lands directly in the caller's Rotation.
    AngleRecorder(std::vector<std::string>& shown, std::vector<Real>& computed)
        : angles(shown), exactAngles(computed) {}
    void PairRotated(Real angle) override {
        angles.push_back(core::FormatFixed(angle, 3));
        // The unrounded value is kept as well, because three decimals cannot tell pi/8 from a
        // nearby constant.
        exactAngles.push_back(angle);
    }
    std::vector<std::string>& angles;
    std::vector<Real>& exactAngles;
};

// The rows must not be empty and must all be as wide as the first, which alone sets the number of
// factors. They count from 0 and the Matrix from 1, hence the shift in the copy.
Rotation Rotate(const std::vector<std::vector<Real>>& rows) {
    Rotation run;
    const int n = static_cast<int>(rows.size());
    const int m = static_cast<int>(rows.front().size());
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j) run.pattern(i, j) = rows[i - 1][j - 1];
    AngleRecorder recorder(run.angles, run.exactAngles);
    run.cycles = varimax::VarimaxRotate(n, m, run.pattern, run.factorPercentages, run.communalities,
                                        recorder);
    return run;
}

const std::vector<std::vector<Real>> kTwoFactors = {
    {0.8720, -0.1806}, {0.8310, -0.3656}, {0.5597, 0.8242}};

// A single column has no pair to rotate, so one cycle ends the work. The loadings may still differ
// in the last bit after scaling to unit length and back, which the tolerance allows.
TEST(VarimaxRotateTest, OneFactorIsNotRotated) {
    Rotation run = Rotate({{0.8}, {0.6}, {0.5}});
    EXPECT_TRUE(run.angles.empty());
    EXPECT_EQ(run.cycles, 1);
    EXPECT_NEAR(run.pattern(1, 1), 0.8, 1e-15);
    EXPECT_NEAR(run.pattern(2, 1), 0.6, 1e-15);
    EXPECT_NEAR(run.pattern(3, 1), 0.5, 1e-15);
    // The mean of the squared loadings in percent: (0.64 + 0.36 + 0.25) / 3 = 41.67.
    EXPECT_EQ(core::FormatFixed(run.factorPercentages(1), 2), "41.67");
    EXPECT_EQ(core::FormatFixed(run.communalities(1), 2), "64.00");
    EXPECT_EQ(core::FormatFixed(run.communalities(2), 2), "36.00");
    EXPECT_EQ(core::FormatFixed(run.communalities(3), 2), "25.00");
}

// The worked pair: a negative numerator and denominator, and with column 2 reversed a numerator
// of 0 or more, which takes the other quadrant branch to the mirrored result.
TEST(VarimaxRotateTest, TwoFactorsInBothQuadrantBranches) {
    // Worked for the positive sign. The first loading is 0.8720 cos 0.460 + 0.1806 sin 0.460,
    // about 0.78 + 0.08 = 0.86. Reversing column 2 reverses the angle and the rotated column 2,
    // and leaves column 1 as it was.
    const Real expected[3][2] = {{0.8616, 0.2251}, {0.9069, 0.0411}, {0.1359, 0.9870}};
    for (Real sign : {1.0, -1.0}) {
        std::vector<std::vector<Real>> rows = kTwoFactors;
        for (auto& row : rows) row[1] *= sign;
        Rotation run = Rotate(rows);
        // Comparing the whole list also shows that there was only one rotation: the second cycle
        // finds the pair already at its best angle.
        EXPECT_EQ(run.angles, std::vector<std::string>{sign > 0 ? "-0.460" : "0.460"});
        EXPECT_EQ(run.cycles, 2);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_NEAR(run.pattern(i, 1), expected[i - 1][0], 0.00005) << i;
            EXPECT_NEAR(run.pattern(i, 2), sign * expected[i - 1][1], 0.00005) << i;
        }
        EXPECT_EQ(core::FormatFixed(run.factorPercentages(1), 2), "52.78");
        EXPECT_EQ(core::FormatFixed(run.factorPercentages(2), 2), "34.21");
        EXPECT_EQ(core::FormatFixed(run.communalities(1), 2), "79.30");
        EXPECT_EQ(core::FormatFixed(run.communalities(2), 2), "82.42");
        EXPECT_EQ(core::FormatFixed(run.communalities(3), 2), "99.26");
        // Both sides are the sum of all squared loadings over the three rows, in percent, added by
        // column on the left and by row on the right: 52.78 + 34.21 and 260.98 / 3 both give
        // 86.99.
        EXPECT_NEAR(run.factorPercentages(1) + run.factorPercentages(2),
                    (run.communalities(1) + run.communalities(2) + run.communalities(3)) / 3,
                    1e-12);
    }
}

// A row of zeros has no length to be scaled by. Dividing by it would give NaN, and the pair sums
// would carry that into the other rows, so every loading is checked to be finite.
TEST(VarimaxRotateTest, ZeroRowKeepsItsZeros) {
    Rotation run = Rotate({{0.8, 0.1}, {0.0, 0.0}, {0.3, 0.7}, {0.5, 0.5}});
    EXPECT_FALSE(run.angles.empty());
    EXPECT_EQ(run.pattern(2, 1), 0.0);
    EXPECT_EQ(run.pattern(2, 2), 0.0);
    EXPECT_EQ(run.communalities(2), 0.0);
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_TRUE(std::isfinite(run.pattern(i, j)));
    EXPECT_TRUE(std::isfinite(run.factorPercentages(1)));
}

// Rows whose pair sums give a denominator of exactly 0: a numerator of 0 means no rotation; a
// nonzero one the quarter turn of its sign, pi/2 before the division by 4 (pi/8 = 0.393), which
// is the best angle, so the next cycle rotates nothing. The angle is pi/8 to the last bit: the
// decimal 1.5708, shown the same, would move every rotated loading by about 1E-6.
TEST(VarimaxRotateTest, ZeroDenominator) {
    // Take u = x*x - y*y and v = 2xy for each row scaled to unit length. Both rows here have u = 0
    // and v = 1. The numerator 2*sum(uv) - 2*sum(u)*sum(v)/n is 0, and the denominator sum(u*u -
    // v*v) - (sum(u)^2 - sum(v)^2)/n is -2 + 4/2 = 0.
    Rotation none = Rotate({{1, 1}, {1, 1}});
    EXPECT_TRUE(none.angles.empty());
    EXPECT_EQ(none.cycles, 1);
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) EXPECT_NEAR(none.pattern(i, j), 1.0, 1e-15);

    // The scaled rows have u = 0, 1, 0 and v = 1, 0, 1. The denominator is -1 - (1 - 4)/3 = 0 and
    // the numerator -2 * 1 * 2 / 3 = -4/3, so the turn is negative. Reversing column 2 in the next
    // pattern reverses v and with it the sign.
    Rotation negative = Rotate({{-4, -4}, {-4, 0}, {-3, -3}});
    ASSERT_FALSE(negative.angles.empty());
    EXPECT_EQ(negative.angles.front(), "-0.393");
    Rotation positive = Rotate({{-4, 4}, {-4, 0}, {-3, 3}});
    ASSERT_FALSE(positive.angles.empty());
    EXPECT_EQ(positive.angles.front(), "0.393");
    // Exact equality of the whole list checks the last bit of the angle and also that no second
    // rotation followed.
    EXPECT_EQ(negative.exactAngles, std::vector<Real>{-std::numbers::pi / 8});
    EXPECT_EQ(positive.exactAngles, std::vector<Real>{std::numbers::pi / 8});
    for (const Rotation* run : {&negative, &positive})
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= 2; ++j) EXPECT_TRUE(std::isfinite(run->pattern(i, j)));
}

// Normalised varimax criterion: sum over factors of the variance of the squared loadings of
// the rows scaled to unit length.
Real Criterion(const Matrix& pattern, int n, int m) {
    Real total = 0;
    for (int j = 1; j <= m; ++j) {
        Real sum = 0, sumSquares = 0;
        for (int i = 1; i <= n; ++i) {
            // The squared length of the row. A row of zeros would divide 0 by 0 below, so the
            // patterns given to this function must have none.
            Real h2 = 0;
            for (int k = 1; k <= m; ++k) h2 += pattern(i, k) * pattern(i, k);
            const Real b = pattern(i, j) * pattern(i, j) / h2;
            sum += b;
            sumSquares += b * b;
        }
        // The mean of the squares less the square of the mean, over the common denominator n * n.
        // For b = 1 and 0 this is (2 * 1 - 1) / 4 = 0.25.
        total += (n * sumSquares - sum * sum) / (n * n);
    }
    return total;
}

// Three factors give several pairs a cycle, so a later pair can disturb an earlier one, which the
// two-factor patterns cannot show. No loadings are worked out here; the test relies on what a
// varimax rotation must do to any pattern: not lower the criterion, and keep each row's sum of
// squares.
TEST(VarimaxRotateTest, RaisesTheCriterionOfAGeneratedPattern) {
    const testsupport::Eigen eigen = testsupport::JacobiEigen(testsupport::GeneratedCorrelations());
    constexpr int kFactors = 3;
    std::vector<std::vector<Real>> rows(testsupport::kGeneratedOrder, std::vector<Real>(kFactors));
    Matrix unrotated;
    for (int i = 1; i <= testsupport::kGeneratedOrder; ++i)
        for (int k = 1; k <= kFactors; ++k) {
            // An eigenvector of unit length times the root of its eigenvalue gives the loadings of
            // that factor. The solver sorts its values in decreasing order, so the first three are
            // the largest.
            rows[i - 1][k - 1] = std::sqrt(eigen.values[k - 1]) * eigen.vectors[i - 1][k - 1];
            unrotated(i, k) = rows[i - 1][k - 1];
        }
    Rotation run = Rotate(rows);
    EXPECT_FALSE(run.angles.empty());
    EXPECT_GE(Criterion(run.pattern, testsupport::kGeneratedOrder, kFactors),
              Criterion(unrotated, testsupport::kGeneratedOrder, kFactors));
    for (int i = 1; i <= testsupport::kGeneratedOrder; ++i) {
        Real before = 0, after = 0;
        for (int k = 1; k <= kFactors; ++k) {
            before += unrotated(i, k) * unrotated(i, k);
            after += run.pattern(i, k) * run.pattern(i, k);
        }
        EXPECT_NEAR(after, before, 1e-12) << "communality of variable " << i;
        // The communalities are in percent, hence the factor of 100 and the wider tolerance.
        EXPECT_NEAR(run.communalities(i), before * 100.0, 1e-10);
    }
}

class RotationStageTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        // The base comes first: it enters the new directory, and the settings file has to be
        // written there. The T in it matches the stem of the files that WriteUev writes and the
        // tests read.
        testsupport::TempDirTest::SetUp();
        testsupport::WriteFile("hsekeep.dat", "T\r\n\r\nP\r\n");
    }
    void RunStage() {
        screenui::ScreenUi ui;
        testsupport::RunStageAsTheMenuDoes(varimax::RotationStage, ui);
    }
    // Writes the three inputs of the stage; call it before RunStage. The number of columns may be
    // 0 to 2, the width of kTwoFactors. With 0 the loops over columns do nothing, and the files
    // are written with no factor labels or values.
    void WriteUev(int columns) {
        Matrix m;
        for (int i = 1; i <= 3; ++i)
            for (int j = 1; j <= columns; ++j) m(i, j) = kTwoFactors[i - 1][j - 1];
        core::LabelList variables = core::NewLabelList(3);
        core::LabelList factors = core::NewLabelList(columns);
        const char* names[3] = {"AGE", "INCOME", "SCORE"};
        for (int i = 1; i <= 3; ++i) core::SetLabel(i, variables, names[i - 1]);
        for (int j = 1; j <= columns; ++j) core::SetLabel(j, factors, "FACTOR" + std::to_string(j));
        testsupport::WriteMatrixFile("T.uev", 3, columns, m, variables, factors);
        // The eigenvalues and percentages only have to agree in number.
        core::Vector ones;
        for (int j = 1; j <= columns; ++j) ones(j) = 1;
        testsupport::WriteVectorFile("T.uel", columns, ones, factors);
        testsupport::WriteVectorFile("T.uet", columns, ones, factors);
    }
};

TEST_F(RotationStageTest, WritesTheRotatedSolution) {
    WriteUev(2);
    RunStage();  // no key is read: the script is empty
    testsupport::ExpectGolden("varimax/rotation_complete", testsupport::DumpScreen());
    // Byte for byte: the last digits depend on the decimal constants and the pair arithmetic.
    for (const char* file : {"T.rev", "T.rpt", "T.rcm"})
        testsupport::ExpectGolden(std::string("varimax/") + file, testsupport::ReadFile(file));

    Matrix rev;
    core::LabelList factors, variables;
    // The reader takes the column labels before the row labels, the other way round from
    // WriteMatrixFile.
    const resultfiles::FileHeader shape =
        resultfiles::ReadMatrixFile("T.rev", rev, &factors, &variables);
    ASSERT_EQ(shape.rows, 3);
    ASSERT_EQ(shape.columns, 2);
    // The first 27 characters are the shape line (5), the line of factor labels (18) and the first
    // row's label with its blank (4).
    EXPECT_EQ(testsupport::ReadFile("T.rev").substr(0, 27), "3 2\r\nFACTOR1 FACTOR2 \r\nAGE ");
    EXPECT_EQ(core::GetLabel(3, variables), "SCORE");
    EXPECT_NEAR(rev(3, 2), 0.9870, 0.00005);

    Vector rpt, rcm;
    core::LabelList rptLabels, rcmLabels;
    ASSERT_EQ(resultfiles::ReadVectorFile("T.rpt", rpt, &rptLabels), 2);
    ASSERT_EQ(resultfiles::ReadVectorFile("T.rcm", rcm, &rcmLabels), 3);
    EXPECT_EQ(core::GetLabel(2, rptLabels), "FACTOR2");
    EXPECT_EQ(core::GetLabel(2, rcmLabels), "INCOME");
    // The files carry more digits than the two decimals of the worked values, so half a unit of
    // the second decimal is allowed.
    EXPECT_NEAR(rpt(1), 52.78, 0.005);
    EXPECT_NEAR(rpt(2), 34.21, 0.005);
    EXPECT_NEAR(rcm(1), 79.30, 0.005);
    EXPECT_NEAR(rcm(2), 82.42, 0.005);
    EXPECT_NEAR(rcm(3), 99.26, 0.005);
}

// The angle stands at column 29 of row 6, right after its caption, while the rotation runs.
TEST_F(RotationStageTest, AngleShownAfterItsCaption) {
    // The kernel is called directly here, without the stage, so the test opens the window that the
    // drawing goes into.
    screen::OpenWindow(screen::FrameStyle::Double, screen::WorkRect, "< VARIMAX ROTATION >");
    screen::ClearWindow();
    Matrix pattern;
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j) pattern(i, j) = kTwoFactors[i - 1][j - 1];
    Vector percentages, communalities;
    // The screen's own drawing, and the row as it stands after each angle.
    struct Watcher : screenui::ScreenUi {
        void PairRotated(Real angle) override {
            // The base draws first and the row is read straight after, since what is drawn once
            // the rotation ends could replace it.
            screenui::ScreenUi::PairRotated(angle);
            shown = testsupport::RowText(screen::WorkRect.y1 + 5);
        }
        std::string shown;
    } watcher;
    varimax::VarimaxRotate(3, 2, pattern, percentages, communalities, watcher);
    const std::string& shown = watcher.shown;
    // The string index of the window's first column. The caption starts 8 further on and is 20
    // characters long with its blank, so the angle starts at index 28, which is column 29 counted
    // from 1.
    const int column = screen::WorkRect.x1 - 1;
    EXPECT_EQ(shown.substr(column + 8, 26), "Angle of Rotation = -0.460");
    EXPECT_EQ(shown.substr(column + 28, 6), "-0.460");
}

TEST_F(RotationStageTest, NoFactorColumns) {
    WriteUev(0);
    RunStage();
    // With no columns, the label line stays as an empty line and each row still has its label. The
    // vector files have the shape of a matrix of one row, hence the leading 1, and the
    // communalities are sums over nothing, so 0.
    EXPECT_EQ(testsupport::ReadFile("T.rev"), "3 0\r\n\r\nAGE \r\nINCOME \r\nSCORE \r\n");
    EXPECT_EQ(testsupport::ReadFile("T.rpt"), "1 0\r\n\r\n\r\n");
    EXPECT_EQ(testsupport::ReadFile("T.rcm"),
              "1 3\r\nAGE INCOME SCORE \r\n"
              " 0.0000000000E+00  0.0000000000E+00  0.0000000000E+00 \r\n");
}

TEST_F(RotationStageTest, OneFactorColumnIsKept) {
    WriteUev(1);
    RunStage();
    Matrix rev;
    ASSERT_EQ(resultfiles::ReadMatrixFile("T.rev", rev, nullptr, nullptr).columns, 1);
    // The file holds ten decimals of the mantissa, so the value read back is compared within 1e-10
    // and not exactly.
    for (int i = 1; i <= 3; ++i) EXPECT_NEAR(rev(i, 1), kTwoFactors[i - 1][0], 1e-10);
}

// A value the 17-character field cannot hold in the last of the three files must leave all three
// as an earlier run wrote them.
TEST_F(RotationStageTest, AValueTooLargeForTheLastFileReplacesNone) {
    // Known old contents make a replaced file show, whichever of the three it is.
    for (const char* file : {"T.rev", "T.rpt", "T.rcm"}) testsupport::WriteFile(file, "old\r\n");
    varimax::RotatedSolution solution;
    solution.variableCount = 1;
    solution.factorCount = 1;
    solution.pattern(1, 1) = 0.5;
    solution.factorPercentages(1) = 25.0;
    // A finite number whose exponent needs three digits: written like the others it would take 18
    // characters. The values for the other two files fit, so this one alone causes the error.
    solution.communalities(1) = 1e200;
    solution.variableLabels = core::NewLabelList(1);
    solution.factorLabels = core::NewLabelList(1);
    core::SetLabel(1, solution.variableLabels, "AGE");
    core::SetLabel(1, solution.factorLabels, "FACTOR1");
    EXPECT_EQ(
        testsupport::FatalErrorNumber([&] { varimax::WriteRotationFiles("", "T", solution); }),
        core::kFloatingPointOverflow);
    for (const char* file : {"T.rev", "T.rpt", "T.rcm"})
        EXPECT_EQ(testsupport::ReadFile(file), "old\r\n") << file;
}

// The second run starts with the first run's results in place. Equal bytes show that it works from
// the same inputs and neither adds to the old files nor rotates the rotated loadings again.
TEST_F(RotationStageTest, RunningTwiceGivesTheSameFiles) {
    WriteUev(2);
    RunStage();
    const std::string rev = testsupport::ReadFile("T.rev");
    const std::string rpt = testsupport::ReadFile("T.rpt");
    const std::string rcm = testsupport::ReadFile("T.rcm");
    RunStage();
    EXPECT_EQ(testsupport::ReadFile("T.rev"), rev);
    EXPECT_EQ(testsupport::ReadFile("T.rpt"), rpt);
    EXPECT_EQ(testsupport::ReadFile("T.rcm"), rcm);
}

}  // namespace
