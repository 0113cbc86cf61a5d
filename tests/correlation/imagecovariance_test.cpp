/*
 * Checks the LU decomposition, the matrix inversion built on it and the image covariance stage
 * that uses the inverse. Small hand-made matrices pin the row exchanges, the singularity threshold
 * and the layout of the scratch file. The stage tests write raw data and settings, run the whole
 * correlation stage and compare the .cov and .mod files with values derived from an independent
 * Gauss-Jordan inverse of the .cor file. The remaining cases cover a single variable, results too
 * large for a value field and a singular matrix, where files of an earlier run must survive.
 */
#include "correlation/imagecovariance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "correlation/correlation.h"
#include "resultfiles/resultfile.h"
#include "screenui/screenui.h"
#include "settings/settings.h"
#include "tests/support/stagerun.h"
#include "tests/support/testenv.h"

namespace {

using core::Matrix;
using correlation::DecomposeLU;
using correlation::InvertMatrix;
using correlation::Permutation;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Shifts the 0-based rows to the matrix's indices from 1: rows[0][1] becomes m(1, 2). Cells beyond
// the given rows are not assigned.
Matrix FromRows(const std::vector<std::vector<double>>& rows) {
    Matrix m;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t j = 0; j < rows[i].size(); ++j) {
            m(static_cast<int>(i) + 1, static_cast<int>(j) + 1) = rows[i][j];
        }
    }
    return m;
}

// Gauss-Jordan elimination with partial pivoting, kept apart from the code under test.
Matrix GaussJordanInverse(Matrix a, int n) {
    // Only the diagonal is set below, so this relies on a new Matrix holding zeros. The matrix
    // passed in must be nonsingular, since the pivot is divided by without a test.
    Matrix inverse;
    for (int i = 1; i <= n; ++i) inverse(i, i) = 1;
    for (int c = 1; c <= n; ++c) {
        int p = c;
        for (int i = c + 1; i <= n; ++i) {
            if (std::fabs(a(i, c)) > std::fabs(a(p, c))) p = i;
        }
        for (int k = 1; k <= n; ++k) {
            std::swap(a(p, k), a(c, k));
            std::swap(inverse(p, k), inverse(c, k));
        }
        // Copied first: a(c, c) itself becomes 1 when k reaches c, and the later columns would
        // then be divided by 1.
        const double pivot = a(c, c);
        for (int k = 1; k <= n; ++k) {
            a(c, k) /= pivot;
            inverse(c, k) /= pivot;
        }
        for (int i = 1; i <= n; ++i) {
            if (i == c) continue;
            // Copied for the same reason as the pivot: the loop turns a(i, c) into 0 at k = c,
            // while the later columns still need the old factor.
            const double f = a(i, c);
            for (int k = 1; k <= n; ++k) {
                a(i, k) -= f * a(c, k);
                inverse(i, k) -= f * inverse(c, k);
            }
        }
    }
    return inverse;
}

// The tests work on copies, because both DecomposeLU and InvertMatrix overwrite the matrix they
// are given.
const Matrix kExample = FromRows({{1, 0.9, 0}, {0.9, 1, 0.3}, {0, 0.3, 1}});

// After column 1, rows 2 and 3 hold 1 - 0.9 * 0.9 = 0.19 and 0.3 in column 2, so row 3 supplies
// the pivot. The multiplier is then 0.19 / 0.3, and the last pivot 0.3 - 0.19 / 0.3 = -1/3.
TEST(DecomposeLUTest, ExchangesRowsTwoAndThreeAtColumnTwo) {
    Matrix a = kExample;
    Permutation permutation;
    ASSERT_TRUE(DecomposeLU(a, 3, permutation));
    // Entry j names the row exchanged with row j at step j. It is no rearranged list of rows, so 3
    // may stand twice.
    EXPECT_EQ(permutation(1), 1);
    EXPECT_EQ(permutation(2), 3);
    EXPECT_EQ(permutation(3), 3);
    EXPECT_NEAR(a(2, 2), 0.3, 1e-15);
    EXPECT_NEAR(a(3, 2), 0.19 / 0.3, 1e-14);
    EXPECT_NEAR(a(3, 3), -1.0 / 3.0, 1e-14);
}

TEST(DecomposeLUTest, FirstRowWinsAmongEqualCandidates) {
    // Both rows scale to candidate 1 in column 1; the first is kept, no exchange.
    Matrix a = FromRows({{2, 1}, {2, 1.5}});
    Permutation permutation;
    ASSERT_TRUE(DecomposeLU(a, 2, permutation));
    EXPECT_EQ(permutation(1), 1);
    EXPECT_EQ(a(2, 1), 1.0);
    // With the multiplier 2 / 2 = 1 the second pivot is 1.5 - 1 * 1. An exchange would have given
    // -0.5.
    EXPECT_EQ(a(2, 2), 0.5);
}

TEST(DecomposeLUTest, SingularAndThresholdCases) {
    struct Case {
        const char* what;
        std::vector<std::vector<double>> rows;
        bool ok;
    };
    // The threshold 1.0e-10 itself still passes and 0.99e-10 does not. In the fourth case
    // elimination leaves about 1e-12 as second pivot, although every element of the matrix is near
    // 1.
    const Case cases[] = {
        {"copied rows", {{1, 1}, {1, 1}}, false},
        {"row below the threshold", {{1, 0.5}, {9e-11, 0}}, false},
        {"column without a candidate", {{1, 0}, {1, 0}}, false},
        {"pivot below the threshold", {{1, 1}, {1, 1 + 1e-12}}, false},
        {"pivot exactly at the threshold", {{1, 0}, {0, 1.0e-10}}, true},
        {"pivot just below the threshold", {{1, 0}, {0, 0.99e-10}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Matrix a = FromRows(c.rows);
        Permutation permutation;
        EXPECT_EQ(DecomposeLU(a, 2, permutation), c.ok);
    }
}

TEST(PermutationTest, IndexOutsideRangeIsFatal) {
    Permutation permutation;
    try {
        permutation(101) = 1;
        FAIL() << "no range check";
    } catch (const core::FatalError& e) {
        EXPECT_EQ(e.number, core::kRangeCheckError);
    }
}

class InvertMatrixTest : public testsupport::TempDirTest {};

TEST_F(InvertMatrixTest, InverseTimesMatrixIsIdentity) {
    Matrix a = kExample;
    ASSERT_TRUE(InvertMatrix(a, 3, "temp.xxx"));
    for (int i = 1; i <= 3; ++i) {
        for (int j = 1; j <= 3; ++j) {
            double sum = 0;
            // The tolerance can be this tight although the inverse has passed through 11-digit
            // text: its elements are short decimals such as 9.1, -9 and 10, which that rounding
            // keeps.
            for (int k = 1; k <= 3; ++k) sum += a(i, k) * kExample(k, j);
            EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-10) << i << "," << j;
        }
    }
}

// The columns of the inverse go through the scratch file and come back with 11 digits:
// line (m - 1) * n + j holds element (j, m) as a value field, and nothing else.
TEST_F(InvertMatrixTest, ScratchFileHoldsTheColumnsOfTheInverse) {
    Matrix a = kExample;
    ASSERT_TRUE(InvertMatrix(a, 3, "temp.xxx"));
    std::istringstream lines(ReadFile("temp.xxx"));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const int m = (count - 1) / 3 + 1;
        const int j = (count - 1) % 3 + 1;
        ASSERT_EQ(line, core::FormatValueField(a(j, m)) + "\r") << count;
        // Exact equality holds only if the matrix carries the values as read back from the file,
        // not the full-precision ones.
        EXPECT_EQ(a(j, m), std::strtod(line.c_str(), nullptr)) << count;
    }
    EXPECT_EQ(count, 9);
}

TEST_F(InvertMatrixTest, SingularMatrixLeavesNoScratchFile) {
    Matrix a = FromRows({{1, 1}, {1, 1}});
    EXPECT_FALSE(InvertMatrix(a, 2, "temp.xxx"));
    EXPECT_FALSE(resultfiles::FileExists("temp.xxx"));
}

class ImageCovarianceTest : public testsupport::TempDirTest {
  protected:
    // The third line of hsekeep.dat selects method I, with which the correlation stage goes on to
    // the image covariance and writes .cov and .mod.
    void UseData(const std::string& rawData) {
        WriteFile("hsekeep.dat", "T\r\n\r\nI\r\n");
        WriteFile("T.dat", rawData);
    }
    static Matrix ReadMatrix(const std::string& name) {
        Matrix m;
        resultfiles::ReadMatrixFile(name, m, nullptr, nullptr);
        return m;
    }
    screenui::ScreenUi ui;
    Matrix workMatrix;
};

// Eight subjects, four variables with 3-decimal values from a small generator.
std::string FourVariables() {
    std::string data = "8 4\r\nA B C D\r\n";
    unsigned state = 12345;
    for (int s = 1; s <= 8; ++s) {
        data += "S" + std::to_string(s);
        for (int i = 1; i <= 4; ++i) {
            state = state * 1103515245u + 12345u;
            // Gives -5.000 to 14.999. The unsigned state wraps on overflow, so the data are the
            // same in every run.
            const int thousandths = static_cast<int>((state >> 8) % 20000) - 5000;
            char value[16];
            std::snprintf(value, sizeof value, " %.3f", thousandths / 1000.0);
            data += value;
        }
        data += "\r\n";
    }
    return data;
}

TEST_F(ImageCovarianceTest, SquaredMultipleCorrelationsAndWeights) {
    UseData(FourVariables());
    testsupport::RunStageAsTheMenuDoes(correlation::CorrelationStage, ui);
    const Matrix r = ReadMatrix("T.cor");
    const Matrix g = ReadMatrix("T.cov");
    const Matrix w = ReadMatrix("T.mod");
    // Inverts R as read from the file, already rounded to 11 digits; hence the tolerances of 1e-9
    // below.
    const Matrix inverse = GaussJordanInverse(r, 4);
    for (int i = 1; i <= 4; ++i) {
        SCOPED_TRACE(i);
        // With s(i) = 1 / inverse(i, i), the diagonal of G is 1 - s(i), the share of variable i
        // that the others predict. A variable uncorrelated with the rest has inverse(i, i) = 1 and
        // so 0.
        const double smc = 1 - 1 / inverse(i, i);
        EXPECT_NEAR(g(i, i), smc, 1e-9);
        EXPECT_GE(g(i, i), 0.0);
        EXPECT_LE(g(i, i), 1.0);
        EXPECT_NEAR(w(i, i), 0.0, 1e-10);
        for (int j = 1; j <= 4; ++j) {
            if (i == j) continue;
            // Column j of W holds the weights that predict variable j from the others, so the
            // divisor is the diagonal element of j, not of i.
            EXPECT_NEAR(w(i, j), -inverse(i, j) / inverse(j, j), 1e-9) << j;
            EXPECT_NEAR(g(i, j), r(i, j) + inverse(i, j) / (inverse(i, i) * inverse(j, j)), 1e-9)
                << j;
        }
    }
    std::istringstream lines(ReadFile("temp.xxx"));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) ++count;
    // One line for each element of the 4 by 4 inverse; the scratch file is still there after a
    // successful run.
    EXPECT_EQ(count, 16);
    testsupport::ExpectGolden("correlation/image_end", testsupport::DumpScreen());
}

// R is the single element 1, its own inverse. With no other variable to predict from, the
// covariance 1 - 1/1 and the weight are both 0.
TEST_F(ImageCovarianceTest, SingleVariable) {
    UseData("3 1\r\nX\r\nS1 1.5\r\nS2 2.25\r\nS3 -4\r\n");
    testsupport::RunStageAsTheMenuDoes(correlation::CorrelationStage, ui);
    const std::string zero = "1 1\r\nX \r\nX  0.0000000000E+00 \r\n";
    EXPECT_EQ(ReadFile("T.cov"), zero);
    EXPECT_EQ(ReadFile("T.mod"), zero);
}

// A matrix no correlation stage makes, chosen so that W fits the value field and G does not
// (d(1) is about -1E+80, G(1, 2) about 1E+120): neither file may be replaced.
TEST_F(ImageCovarianceTest, AValueTooLargeForTheFieldReplacesNeitherFile) {
    WriteFile("T.mod", "earlier run");
    WriteFile("T.cov", "earlier run");
    // The determinant is about -1E+80, so inverse(1, 2) is about 1E-40 and the diagonal about
    // -1E-80. W(1, 2) is then about 1E+40, which still fits the field's two-digit exponent.
    workMatrix = FromRows({{1, 1e40}, {1e40, 1}});
    core::LabelList labels = core::NewLabelList(2);
    core::SetLabel(1, labels, "X");
    core::SetLabel(2, labels, "Y");
    const settings::AnalysisSettings settings{"T", "", 'I'};
    EXPECT_EQ(testsupport::FatalErrorNumber(
                  [&] { correlation::ImageCovariance(settings, {}, ui, workMatrix, 2, labels); }),
              core::kFloatingPointOverflow);
    EXPECT_EQ(ReadFile("T.mod"), "earlier run");
    EXPECT_EQ(ReadFile("T.cov"), "earlier run");
}

// R of two copied variables cannot be inverted: the dialog resets the method to P, nothing
// beyond .cor, .mns and .sig is written, and a .cov of an earlier run stays as it was.
TEST_F(ImageCovarianceTest, CopiedVariablesAreSingular) {
    // X and Y are equal for every subject, so the first two rows of R agree and elimination leaves
    // no usable second pivot.
    UseData("3 3\r\nX Y Z\r\nS1 1.5 1.5 2\r\nS2 2.25 2.25 -1\r\nS3 -4 -4 0.5\r\n");
    WriteFile("T.cov", "earlier run");
    // The key that answers the dialog about the singular matrix.
    testsupport::UseKeys("\r");
    testsupport::RunStageAsTheMenuDoes(correlation::CorrelationStage, ui);
    EXPECT_EQ(settings::LoadSettings().method, 'P');
    EXPECT_EQ(ReadFile("T.cov"), "earlier run");
    EXPECT_FALSE(resultfiles::FileExists("T.mod"));
    EXPECT_TRUE(resultfiles::FileExists("T.cor"));
    EXPECT_TRUE(resultfiles::FileExists("T.sig"));
    testsupport::ExpectGolden("correlation/singular_dialog", testsupport::DumpScreen());

    // The matrix handed in still holds R.
    workMatrix = ReadMatrix("T.cor");
    core::LabelList labels = core::NewLabelList(3);
    // A refusal must leave the caller's matrix as it was, not half decomposed.
    EXPECT_FALSE(correlation::ImageCovariance({"T", "", 'I'}, {}, ui, workMatrix, 3, labels));
    EXPECT_EQ(workMatrix(1, 1), 1.0);
    EXPECT_NEAR(workMatrix(1, 2), 1.0, 1e-12);
}

}  // namespace
