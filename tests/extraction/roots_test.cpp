#include "extraction/roots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "screen/toolkit.h"
#include "screenui/screenui.h"
#include "tests/extraction/threevariables.h"
#include "tests/support/jacobi.h"
#include "tests/support/testenv.h"

namespace {

using core::Matrix;
using core::Real;
using core::Vector;
using extractiontest::ThreeVariables;

// Hears the roots as "W1", "T1=1.7643", ...
struct RootRecorder : core::Progress {
    void RootStarted(int root) override { events.push_back("W" + std::to_string(root)); }
    void RootTried(int root, Real eigenvalue) override {
        events.push_back("T" + std::to_string(root) + "=" + core::FormatFixed(eigenvalue, 4));
    }
    std::vector<std::string> events;
};

struct Extraction : extraction::ExtractedRoots {
    Matrix residual;
    std::vector<std::string> events;  // "W1", "T1=1.7643", ...
};

Extraction Extract(const Matrix& matrix, int n, int factorCount, Real minEigenvalue) {
    Extraction run;
    run.residual = matrix;
    RootRecorder recorder;
    static_cast<extraction::ExtractedRoots&>(run) =
        extraction::ExtractRoots({n, factorCount, minEigenvalue}, run.residual, recorder);
    run.events = recorder.events;
    return run;
}

struct WorkedExample {
    Real minEigenvalue;
    int factorsWanted;
    int factorsAccepted;
    std::vector<std::string> events;
    std::vector<Real> percentages;
    std::string totalShown;
};

class WorkedExampleTest : public ::testing::TestWithParam<WorkedExample> {};

TEST_P(WorkedExampleTest, AcceptsTheRootsAboveTheMinimum) {
    const WorkedExample& example = GetParam();
    Extraction run = Extract(ThreeVariables(), 3, example.factorsWanted, example.minEigenvalue);
    EXPECT_EQ(run.factorCount, example.factorsAccepted);
    EXPECT_EQ(run.events, example.events);
    EXPECT_DOUBLE_EQ(run.trace, 3.0);
    ASSERT_EQ(example.percentages.size(), static_cast<std::size_t>(run.factorCount));
    for (int k = 1; k <= run.factorCount; ++k)
        EXPECT_NEAR(run.percentages(k), example.percentages[k - 1], 0.005) << "root " << k;
    EXPECT_EQ(core::FormatFixed(run.total, 2), example.totalShown);
}

INSTANTIATE_TEST_SUITE_P(
    ThreeVariables, WorkedExampleTest,
    ::testing::Values(
        WorkedExample{1.0, 3, 1, {"W1", "T1=1.7643", "W2", "T2=0.8455"}, {58.81}, "58.81"},
        WorkedExample{0.5,
                      3,
                      2,
                      {"W1", "T1=1.7643", "W2", "T2=0.8455", "W3", "T3=0.3901"},
                      {58.81, 28.18},
                      "87.00"},
        // The count is reached: the third root is accepted without a fourth being tried.
        WorkedExample{0.3,
                      3,
                      3,
                      {"W1", "T1=1.7643", "W2", "T2=0.8455", "W3", "T3=0.3901"},
                      {58.81, 28.18, 13.00},
                      "100.00"},
        WorkedExample{2.0, 1, 0, {"W1", "T1=1.7643"}, {}, "0.00"}));

TEST(ExtractRootsTest, LoadingsOfTheWorkedExample) {
    Extraction run = Extract(ThreeVariables(), 3, 3, 0.5);
    const Real expected[3][2] = {{0.8720, -0.1806}, {0.8310, -0.3656}, {0.5597, 0.8242}};
    for (int i = 1; i <= 3; ++i)
        for (int k = 1; k <= 2; ++k)
            EXPECT_NEAR(run.loadings(i, k), expected[i - 1][k - 1], 0.00005) << i << "," << k;
    // Only accepted roots are deflated: the residual is R - a1 a1' - a2 a2'.
    Matrix r = ThreeVariables();
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
            EXPECT_NEAR(run.residual(i, j),
                        r(i, j) - run.loadings(i, 1) * run.loadings(j, 1) -
                            run.loadings(i, 2) * run.loadings(j, 2),
                        1e-15);
}

// [4]: the iteration settles exactly on a = 2, s = 16, so the test meets s = minimum squared.
TEST(ExtractRootsTest, SEqualToTheSquaredMinimumIsAccepted) {
    Matrix m;
    m(1, 1) = 4.0;
    Extraction atMinimum = Extract(m, 1, 1, 4.0);
    EXPECT_EQ(atMinimum.factorCount, 1);
    EXPECT_EQ(atMinimum.eigenvalues(1), 4.0);
    EXPECT_EQ(atMinimum.loadings(1, 1), 2.0);
    EXPECT_EQ(atMinimum.residual(1, 1), 0.0);

    Extraction aboveMinimum = Extract(m, 1, 1, 4.000001);
    EXPECT_EQ(aboveMinimum.factorCount, 0);
    EXPECT_EQ(aboveMinimum.residual(1, 1), 4.0);  // a rejected root is not deflated
}

// [[1,1],[1,1]] leaves an exactly zero residual: the second root has s = 0 after its first pass
// and must be rejected without dividing by its zero eigenvalue, even when the squared minimum
// underflows to 0 and the test alone would let it through.
TEST(ExtractRootsTest, ExactlyZeroSEndsTheExtraction) {
    Matrix m;
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 2; ++j) m(i, j) = 1.0;
    for (Real minimum : {1.0, 1e-300}) {
        Extraction run = Extract(m, 2, 2, minimum);
        EXPECT_EQ(run.factorCount, 1) << minimum;
        EXPECT_EQ(run.events.back(), "T2=0.0000");
        EXPECT_EQ(run.percentages(1), 100.0);
        for (int i = 1; i <= 2; ++i) {
            EXPECT_TRUE(std::isfinite(run.loadings(i, 2)));
            EXPECT_EQ(run.loadings(i, 1), 1.0);
        }
    }
}

TEST(ExtractRootsTest, ZeroTraceGivesZeroPercentages) {
    Matrix m;
    m(1, 1) = 3.0;
    m(1, 2) = 1.0;
    m(2, 1) = 1.0;
    m(2, 2) = -3.0;
    Extraction run = Extract(m, 2, 1, 0.1);
    ASSERT_EQ(run.factorCount, 1);
    EXPECT_EQ(run.trace, 0.0);
    EXPECT_EQ(run.percentages(1), 0.0);
    EXPECT_EQ(run.total, 0.0);
}

TEST(ExtractRootsTest, DotProductsAddInIncreasingIndex) {
    // 1e16 + 1 - 1e16 is 0 added left to right and 1 in any other order.
    Matrix q, p;
    Vector v;
    const Real terms[3] = {1e16, 1.0, -1e16};
    for (int t = 1; t <= 3; ++t) {
        q(2, t) = terms[t - 1];
        p(t, 3) = 1.0;
        v(t) = terms[t - 1];
    }
    EXPECT_EQ(extraction::RowDotColumn(q, p, 2, 3, 3), 0.0);
    EXPECT_EQ(extraction::ColumnDotVector(p, v, 3, 3), 0.0);
    EXPECT_EQ(extraction::RowDotColumn(q, p, 2, 3, 2), 1e16 + 1.0);
}

// The eigenvalue is the square root of s = ColumnDotVector(a, R a) for the last loadings column
// a, with R a summed as RowDotColumn sums it, and the residual is R - a a': to the last bit. The
// rows of R are read as rows: a matrix that is not exactly symmetric (an image covariance matrix
// seldom is) must not be read down its columns instead.
TEST(ExtractRootsTest, IterationUsesTheDotProductsExactly) {
    const testsupport::Square r = testsupport::GeneratedCorrelations();
    constexpr int n = testsupport::kGeneratedOrder;
    for (const Real upperScale : {1.0, 1.0 + 1.0 / 64 + 1e-9}) {
        Matrix m;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j) m(i, j) = r[i - 1][j - 1] * (i < j ? upperScale : 1.0);
        Extraction run = Extract(m, n, 1, 0.01);
        ASSERT_EQ(run.factorCount, 1) << upperScale;
        // The last trial vector R a, every entry summed as RowDotColumn sums it.
        Vector trial;
        for (int i = 1; i <= n; ++i) trial(i) = extraction::RowDotColumn(m, run.loadings, i, 1, n);
        EXPECT_EQ(run.eigenvalues(1),
                  std::sqrt(std::fabs(extraction::ColumnDotVector(run.loadings, trial, 1, n))))
            << upperScale;
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= n; ++j)
                ASSERT_EQ(run.residual(i, j), m(i, j) - run.loadings(i, 1) * run.loadings(j, 1))
                    << upperScale << ": " << i << ", " << j;
    }
}

// Independent check against a Jacobi solver on a matrix whose leading roots are far apart.
TEST(ExtractRootsTest, AgreesWithJacobiOnAGeneratedMatrix) {
    const testsupport::Square r = testsupport::GeneratedCorrelations();
    const testsupport::Eigen eigen = testsupport::JacobiEigen(r);
    constexpr int kRoots = 4;
    for (int k = 1; k <= kRoots; ++k)
        ASSERT_LT(eigen.values[k] / eigen.values[k - 1], 0.6) << "roots too close at " << k;

    Matrix m;
    for (int i = 1; i <= testsupport::kGeneratedOrder; ++i)
        for (int j = 1; j <= testsupport::kGeneratedOrder; ++j) m(i, j) = r[i - 1][j - 1];
    Extraction run = Extract(m, testsupport::kGeneratedOrder, kRoots, 0.01);
    ASSERT_EQ(run.factorCount, kRoots);
    Real trace = 0;
    for (int i = 0; i < testsupport::kGeneratedOrder; ++i) trace += eigen.values[i];
    EXPECT_NEAR(run.trace, trace, 1e-12);
    for (int k = 1; k <= kRoots; ++k) {
        EXPECT_NEAR(run.eigenvalues(k), eigen.values[k - 1], 1e-6) << "root " << k;
        // No sign is imposed on a column: compare with the solver's vector turned the same way.
        Real dot = 0;
        for (int i = 1; i <= testsupport::kGeneratedOrder; ++i)
            dot += run.loadings(i, k) * eigen.vectors[i - 1][k - 1];
        const Real scale = std::copysign(std::sqrt(eigen.values[k - 1]), dot);
        for (int i = 1; i <= testsupport::kGeneratedOrder; ++i)
            EXPECT_NEAR(run.loadings(i, k), scale * eigen.vectors[i - 1][k - 1], 1e-6)
                << "root " << k << " variable " << i;
        EXPECT_NEAR(run.percentages(k), eigen.values[k - 1] / trace * 100.0, 1e-4);
    }
}

class ExtractionScreenTest : public testsupport::TempDirTest {};

// The text at (column, row) of the work window's inside, to the end of the window.
std::string WindowText(int column, int row) {
    const int left = screen::WorkRect.x1 - 1 + column;
    std::string text = testsupport::RowText(screen::WorkRect.y1 - 1 + row)
                           .substr(left - 1, screen::WorkRect.x2 - left + 1);
    return text.erase(text.find_last_not_of(' ') + 1);
}

// Only Enter closes the summary: the "x" before it is ignored.
TEST_F(ExtractionScreenTest, SummaryOfTwoRoots) {
    testsupport::UseKeys("x\r");
    Extraction run = Extract(ThreeVariables(), 3, 3, 0.5);
    screenui::ShowExtractionSummary(run.trace, run.total, run.factorCount);
    testsupport::ExpectGolden("extraction/summary_two_roots", testsupport::DumpScreen());
}

TEST_F(ExtractionScreenTest, SummaryTexts) {
    struct Case {
        Real minimum;
        int wanted;
        std::string total;
        std::string count;
    };
    for (const Case& c : {Case{1.0, 3, "58.81% of the total trace", "was extracted by 1 root."},
                          Case{0.3, 3, "100.00% of the total trace", "was extracted by 3 roots."},
                          Case{2.0, 1, "0.00% of the total trace", "was extracted by 0 root."}}) {
        testsupport::UseKeys("\r");
        Extraction run = Extract(ThreeVariables(), 3, c.wanted, c.minimum);
        screenui::ShowExtractionSummary(run.trace, run.total, run.factorCount);
        EXPECT_EQ(WindowText(15, 2), "Trace = 3.000");
        EXPECT_EQ(WindowText(9, 4), c.total);
        EXPECT_EQ(WindowText(9, 6), c.count);
        EXPECT_EQ(WindowText(15, 9), "Press Return");
    }
}

TEST_F(ExtractionScreenTest, ProgressShowsEveryRootTried) {
    screen::OpenWindow(screen::FrameStyle::Double, screen::WorkRect, "< EXTRACTING ROOTS >");
    screen::ClearWindow();
    Matrix residual = ThreeVariables();
    screenui::ScreenUi ui;
    extraction::ExtractRoots({3, 3, 1.0}, residual, ui);
    testsupport::ExpectGolden("extraction/roots_progress", testsupport::DumpScreen());
}

}  // namespace
