// How exact the program's solution is, measured on matrices whose roots are known: two close
// roots leave the power iteration's vectors mixed (large angles, a warning), well-separated
// roots do not (small angles, no warning); and the varimax check against a converged rotation.
#include "report/accuracy.h"

#include <gtest/gtest.h>

#include <memory>

#include <Eigen/QR>

#include "extraction/roots.h"
#include "report/reportpage.h"
#include "tests/support/testenv.h"
#include "varimax/varimax.h"

namespace {

// Every list of roots handed to WithRoots needs at least this many entries, since they are read by
// index without a check. The literal 6 x 6 matrices in the end-to-end test follow this value too.
constexpr int kVariables = 6;

// Q diag(roots) Q' for a fixed orthogonal Q (the QR factor of a high-entropy matrix).
Eigen::MatrixXd WithRoots(const std::vector<double>& roots) {
    // The result is symmetric, its eigenvalues are the given roots up to rounding, and the columns
    // of q are its eigenvectors. Its diagonal need not be 1, but its trace is the sum of the
    // roots: 2.5 + 1.30 + 1.28 + 0.5 + 0.3 + 0.12 = 6, the trace of a correlation matrix of six
    // variables.
    Eigen::MatrixXd seed(kVariables, kVariables);
    for (int i = 0; i < kVariables; ++i)
        for (int j = 0; j < kVariables; ++j)
            seed(i, j) = std::sin(2.385 * (i + 1) + 1.17 * (j + 1) * (j + 2));
    const Eigen::MatrixXd q = Eigen::HouseholderQR<Eigen::MatrixXd>(seed).householderQ();
    Eigen::VectorXd diagonal(kVariables);
    for (int k = 0; k < kVariables; ++k) diagonal(k) = roots[k];
    return q * diagonal.asDiagonal() * q.transpose();
}

// A zero-based copy of what the extraction found; column k of loadings belongs to roots(k).
struct ProgramSolution {
    Eigen::VectorXd roots;
    Eigen::MatrixXd loadings;
};

// The program's own extraction kernel: 25 power iterations per root.
ProgramSolution Extract(const Eigen::MatrixXd& s, int factorCount) {
    // The core containers count from 1, so s(0, 0) goes to residual(1, 1). Working on a copy
    // leaves s as it was for the later comparison with the exact spectrum.
    core::Matrix residual;
    for (int i = 0; i < kVariables; ++i)
        for (int j = 0; j < kVariables; ++j) residual(i + 1, j + 1) = s(i, j);
    core::Progress silent;
    const auto roots = std::make_unique<extraction::ExtractedRoots>(
        extraction::ExtractRoots({kVariables, factorCount, 0.01}, residual, silent));
    const core::Matrix& loadings = roots->loadings;
    const core::Vector& eigenvalues = roots->eigenvalues;
    ProgramSolution solution{Eigen::VectorXd(factorCount),
                             Eigen::MatrixXd(kVariables, factorCount)};
    // Reads factorCount roots without asking how many were found. The values are copied out
    // because the two references above end with the extraction result when this function returns.
    for (int k = 0; k < factorCount; ++k) {
        solution.roots(k) = eigenvalues(k + 1);
        for (int i = 0; i < kVariables; ++i) solution.loadings(i, k) = loadings(i + 1, k + 1);
    }
    return solution;
}

// Fills the correlations and the unrotated solution, and no rotated one. The number of factor
// labels follows the columns of the loadings, so the same helper serves two and three factors.
report::ReportInputs Inputs(const Eigen::MatrixXd& s, const ProgramSolution& solution) {
    report::ReportInputs inputs;
    inputs.settings.fileName = "ROOTS";
    inputs.dataFileName = "ROOTS.dat";
    inputs.data.subjectCount = 500;
    inputs.data.variableCount = kVariables;
    std::vector<std::string> labels;
    for (int i = 1; i <= kVariables; ++i) labels.push_back("V" + std::to_string(i));
    inputs.correlations = report::MatrixGroup{s, labels};
    report::UnrotatedGroup unrotated;
    unrotated.loadings = solution.loadings;
    unrotated.roots = solution.roots;
    // Percent of the total variance, which is the number of variables: a root of 2.5 gives 2.5 / 6
    // * 100 = 41.67.
    unrotated.percentages = solution.roots / kVariables * 100.0;
    unrotated.variableLabels = labels;
    for (int k = 1; k <= solution.loadings.cols(); ++k)
        unrotated.factorLabels.push_back("FACTOR" + std::to_string(k));
    inputs.unrotated = unrotated;
    return inputs;
}

// Returns everything from the start of the section to the end of the page, so a check that some
// text is absent covers what follows the section as well. If the section is missing, find gives
// npos and substr throws, which fails the test.
std::string AccuracySection(const std::string& page) {
    return page.substr(page.find("<section id=\"accuracy\">"));
}

class ReportAccuracy : public testsupport::TempDirTest {};

TEST_F(ReportAccuracy, CloseRootsGiveLargeAnglesAndTheWarning) {
    struct Case {
        int factorCount;
        const char* advice;
    };
    // Roots 2 and 3 are 1.30 and 1.28: stopping at 2 falls between them, 3 takes both.
    for (const Case c : {Case{2, "stops between two close roots"},
                         Case{3, "korvant efa --extract pca --rotate varimax --factors 3"}}) {
        SCOPED_TRACE(c.factorCount);
        const Eigen::MatrixXd s = WithRoots({2.5, 1.30, 1.28, 0.5, 0.3, 0.12});
        const ProgramSolution solution = Extract(s, c.factorCount);
        // Power iteration shrinks an unwanted vector by the ratio of the roots at each step. Over
        // 25 steps 1.30 / 2.5 leaves about 1e-7, so factor 1 is sharp, while 1.28 / 1.30 still
        // leaves about 0.68, so factor 2 keeps much of vector 3.
        const auto checks =
            report::CheckRoots(s, efa::ExactSpectrum(s), solution.roots, solution.loadings);
        ASSERT_EQ(checks.size(), static_cast<std::size_t>(c.factorCount));
        EXPECT_LT(checks[0].angleDegrees, 0.01);
        EXPECT_GT(checks[1].angleDegrees, 1.0);
        // mixedWith counts from 0: the value 2 is the third root, which the page below calls root
        // 3. It is named even when only two factors were extracted, because the partner is looked
        // for in the exact spectrum.
        EXPECT_EQ(checks[1].mixedWith, 2);
        EXPECT_GT(checks[1].residual, 1e-3);
        if (c.factorCount == 3) {
            EXPECT_GT(checks[2].angleDegrees, 1.0);
        }

        const std::string section = AccuracySection(report::ReportPage(Inputs(s, solution), {}));
        EXPECT_NE(section.find("class=\"warning\">Warning: factor"), std::string::npos);
        EXPECT_NE(section.find("factor 2 is mixed with root 3 (exact roots 1.3000 and 1.2800)"),
                  std::string::npos);
        EXPECT_NE(section.find(c.advice), std::string::npos);
        EXPECT_NE(section.find("<code>korvant efa --extract pca --rotate varimax --factors " +
                               std::to_string(c.factorCount) + "</code>"),
                  std::string::npos);
        EXPECT_EQ(section.find("class=\"ok\""), std::string::npos);
    }
}

// End to end: a solution that stops between two close roots spans the wrong space and its
// rotated loadings are far from the exact ones; one that takes both spans the exact space,
// however its vectors mix within it. The exact solution itself differs by nothing.
TEST_F(ReportAccuracy, EndToEndCheckMeasuresTheSpaceAndTheRotatedLoadings) {
    const Eigen::MatrixXd s = WithRoots({2.5, 1.30, 1.28, 0.5, 0.3, 0.12});
    const efa::Spectrum exact = efa::ExactSpectrum(s);
    // VarimaxRotate overwrites the pattern it is given, so the loadings are copied in and the
    // result copied out. The caller keeps its unrotated loadings, which CheckEndToEnd needs beside
    // the rotated ones.
    const auto rotated = [](const Eigen::MatrixXd& unrotated) {
        core::Matrix pattern;
        for (int i = 0; i < unrotated.rows(); ++i)
            for (int j = 0; j < unrotated.cols(); ++j) pattern(i + 1, j + 1) = unrotated(i, j);
        core::Vector percentages, communalities;
        core::Progress silent;
        varimax::VarimaxRotate(static_cast<int>(unrotated.rows()),
                               static_cast<int>(unrotated.cols()), pattern, percentages,
                               communalities, silent);
        Eigen::MatrixXd result(unrotated.rows(), unrotated.cols());
        for (int i = 0; i < unrotated.rows(); ++i)
            for (int j = 0; j < unrotated.cols(); ++j) result(i, j) = pattern(i + 1, j + 1);
        return result;
    };
    const ProgramSolution between = Extract(s, 2);
    const report::EndToEndCheck far =
        report::CheckEndToEnd(exact, between.loadings, rotated(between.loadings));
    ASSERT_TRUE(far.defined);
    // The extracted plane holds a blend of vectors 2 and 3 where the exact one holds vector 2
    // alone, so the plane itself is tilted and no rotation within it can make up for that.
    EXPECT_GT(far.largestAngleDegrees, 1.0);
    EXPECT_GT(far.largestDifference, 0.01);

    const ProgramSolution both = Extract(s, 3);
    const report::EndToEndCheck near =
        report::CheckEndToEnd(exact, both.loadings, rotated(both.loadings));
    EXPECT_LT(near.largestAngleDegrees, 0.1);
    EXPECT_LT(near.largestAngleDegrees, far.largestAngleDegrees / 10);

    Eigen::MatrixXd exactLoadings = exact.vectors.leftCols(3);
    // A loading column is an eigenvector times the square root of its root. The minus sign turns
    // all three columns round, which must not count as a difference.
    for (int k = 0; k < 3; ++k) exactLoadings.col(k) *= -std::sqrt(exact.values(k));
    // The rotated side has to be the fully converged rotation here: the program's own varimax
    // stops earlier and would leave more than the 1e-10 allowed below.
    const report::EndToEndCheck self = report::CheckEndToEnd(
        exact, exactLoadings, report::FullyConvergedVarimax(exactLoadings).pattern);
    EXPECT_LT(self.largestAngleDegrees, 1e-6);
    EXPECT_LT(self.largestDifference, 1e-10);

    // Without a positive root among the K there is no exact solution to compare with.
    const Eigen::MatrixXd indefinite = WithRoots({2.0, 1.0, 0.5, 0.2, 0.1, -0.3});
    const ProgramSolution all = Extract(indefinite, 5);
    // Six columns make K = 6, which takes in the root -0.3; it has no real square root and so no
    // exact loadings. The ones merely supply the shape.
    EXPECT_FALSE(report::CheckEndToEnd(efa::ExactSpectrum(indefinite), Eigen::MatrixXd::Ones(6, 6),
                                       Eigen::MatrixXd::Ones(6, 6))
                     .defined);
    // With five columns the smallest exact root needed is 0.1, so the comparison exists. Only that
    // is tested, hence the unrotated loadings stand in for the rotated ones.
    EXPECT_TRUE(
        report::CheckEndToEnd(efa::ExactSpectrum(indefinite), all.loadings, all.loadings).defined);
}

TEST_F(ReportAccuracy, SeparatedRootsGiveSmallAnglesAndNoWarning) {
    const std::vector<double> roots = {3.0, 1.5, 0.8, 0.4, 0.2, 0.1};
    const Eigen::MatrixXd s = WithRoots(roots);
    const ProgramSolution solution = Extract(s, 3);
    const auto checks =
        report::CheckRoots(s, efa::ExactSpectrum(s), solution.roots, solution.loadings);
    // The worst ratio of neighbouring roots here is 0.8 / 1.5 = 0.53, which 25 steps reduce to
    // about 1e-7. The exact root comes from a direct decomposition and is held to 1e-12, the
    // iterated one only to 1e-6.
    for (int k = 0; k < 3; ++k) {
        EXPECT_LT(checks[k].angleDegrees, 0.01) << k;
        EXPECT_NEAR(checks[k].exactRoot, roots[k], 1e-12);
        EXPECT_NEAR(checks[k].programRoot, roots[k], 1e-6);
        EXPECT_LT(checks[k].residual, 1e-4);
    }
    const std::string section = AccuracySection(report::ReportPage(Inputs(s, solution), {}));
    EXPECT_EQ(section.find("Warning"), std::string::npos);
    EXPECT_NE(section.find("class=\"ok\">Every factor lies within 1°"), std::string::npos);
}

// The angle does not depend on the sign of the program's vector; an exact eigenvector gives 0.
TEST(ReportAccuracyRoots, AngleIgnoresSignAndResidualIsZeroForExactPairs) {
    const Eigen::MatrixXd s = WithRoots({3.0, 1.5, 0.8, 0.4, 0.2, 0.1});
    const efa::Spectrum exact = efa::ExactSpectrum(s);
    Eigen::MatrixXd loadings(kVariables, 2);
    // Scaled so that the squared length of each column equals its root, 3.0 and 1.5; the first is
    // also negated to test the sign.
    loadings.col(0) = -exact.vectors.col(0) * std::sqrt(3.0);
    loadings.col(1) = exact.vectors.col(1) * std::sqrt(1.5);
    const auto checks = report::CheckRoots(s, exact, Eigen::Vector2d(3.0, 1.5), loadings);
    for (const auto& check : checks) {
        EXPECT_LT(check.angleDegrees, 1e-6);
        EXPECT_LT(check.residual, 1e-12);
    }
}

TEST_F(ReportAccuracy, VarimaxOfTheProgramIsCloseToButShortOfTheConvergedOne) {
    const Eigen::MatrixXd s = WithRoots({2.4, 1.6, 1.1, 0.5, 0.25, 0.15});
    const ProgramSolution solution = Extract(s, 3);
    core::Matrix pattern;
    core::Vector percentages, communalities;
    for (int i = 0; i < kVariables; ++i)
        for (int k = 0; k < 3; ++k) pattern(i + 1, k + 1) = solution.loadings(i, k);
    core::Progress silent;
    varimax::VarimaxRotate(kVariables, 3, pattern, percentages, communalities, silent);
    Eigen::MatrixXd rotated(kVariables, 3);
    for (int i = 0; i < kVariables; ++i)
        for (int k = 0; k < 3; ++k) rotated(i, k) = pattern(i + 1, k + 1);

    // CheckVarimax takes the unrotated loadings and converges its own rotation from them, so
    // solution.loadings must still be unrotated at this point.
    const report::VarimaxCheck check = report::CheckVarimax(solution.loadings, rotated);
    EXPECT_TRUE(check.converged);
    // Varimax maximises the criterion, so the converged value cannot be the lower one; 1e-12
    // allows for rounding.
    EXPECT_GE(check.convergedCriterion, check.programCriterion - 1e-12);
    // The 0.0175-radian stop leaves a difference that shows, but no more than about a degree.
    EXPECT_GT(check.largestDifference, 1e-4);
    EXPECT_LT(check.largestDifference, 0.03);

    // Converged means converged: rotating its result again turns nothing, and the rotation
    // keeps every communality.
    const report::ConvergedVarimax full = report::FullyConvergedVarimax(solution.loadings);
    const report::ConvergedVarimax again = report::FullyConvergedVarimax(full.pattern);
    // One cycle is the least possible, since a full pass is needed to find that no pair of columns
    // turns.
    EXPECT_EQ(again.cycles, 1);
    EXPECT_LT((again.pattern - full.pattern).cwiseAbs().maxCoeff(), 1e-12);
    EXPECT_LT((full.pattern.rowwise().squaredNorm() - solution.loadings.rowwise().squaredNorm())
                  .cwiseAbs()
                  .maxCoeff(),
              1e-12);
    // The same check on a converged pattern gives zero, so the difference measured above comes
    // from the program's early stop and not from the matching of columns.
    EXPECT_NEAR(report::CheckVarimax(solution.loadings, full.pattern).largestDifference, 0.0,
                1e-12);
}

// Columns are matched whatever their order and sign in the rotated pattern.
TEST(ReportAccuracyVarimax, ColumnsMatchedInOrderAndSign) {
    Eigen::MatrixXd unrotated(4, 2);
    // Values fill row by row: the first variable loads 0.8 and 0.3, the last 0.2 and -0.6.
    unrotated << 0.8, 0.3, 0.7, 0.4, 0.3, -0.7, 0.2, -0.6;
    const Eigen::MatrixXd full = report::FullyConvergedVarimax(unrotated).pattern;
    Eigen::MatrixXd swapped(4, 2);
    // One column is moved and negated, the other only moved, so the difference vanishes only if
    // both order and sign are undone.
    swapped.col(0) = -full.col(1);
    swapped.col(1) = full.col(0);
    EXPECT_LT(report::CheckVarimax(unrotated, swapped).largestDifference, 1e-12);
}

}  // namespace
