// The extractions against closed forms and invariants (a one-factor population matrix, the
// stationarity of each objective, the eigendecomposition), against one another (minres, uls
// and principal axes reach one solution), and against R's psych on the sample data.
#include "efa/extraction.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>
#include <Eigen/LU>

#include "core/fatalerror.h"
#include "tests/efa/hs9psych.h"
#include "tests/efa/obliquepsych.h"

namespace {

using efa::ExtractionMethod;
using efa_test::kHs9Correlations;

constexpr ExtractionMethod kCommonFactorMethods[] = {
    ExtractionMethod::Minres, ExtractionMethod::Uls, ExtractionMethod::Pa, ExtractionMethod::Ml};

efa::Extraction Extract(const Eigen::MatrixXd& r, ExtractionMethod method, int factors) {
    return efa::ExtractFactors(r, {.method = method, .factors = factors});
}

// Factors in decreasing order of their sums of squares, each summing positive, and the
// communalities and uniquenesses those of the loadings.
void ExpectArranged(const efa::Extraction& e) {
    const Eigen::VectorXd squares = e.loadings.colwise().squaredNorm();
    for (Eigen::Index f = 0; f < squares.size(); ++f) {
        EXPECT_GT(e.loadings.col(f).sum(), 0) << "factor " << f;
        if (f > 0) {
            EXPECT_GE(squares(f - 1), squares(f)) << "factor " << f;
        }
    }
    EXPECT_LT((e.communalities - e.loadings.rowwise().squaredNorm()).cwiseAbs().maxCoeff(), 1e-15);
    EXPECT_LT((e.uniquenesses + e.communalities).array().abs().maxCoeff() - 1, 1e-15);
}

// The loadings of one factor with the unique parts that make a unit diagonal.
Eigen::MatrixXd OneFactorPopulation(const Eigen::VectorXd& loadings) {
    Eigen::MatrixXd r = loadings * loadings.transpose();
    r.diagonal().setOnes();
    return r;
}

TEST(ExtractFactors, RecoverAOneFactorPopulationExactly) {
    Eigen::VectorXd loadings(6);
    loadings << 0.815, 0.72, 0.635, 0.5, 0.445, 0.305;
    const Eigen::MatrixXd r = OneFactorPopulation(loadings);
    for (const ExtractionMethod method : kCommonFactorMethods) {
        SCOPED_TRACE(static_cast<int>(method));
        const efa::Extraction e = Extract(r, method, 1);
        EXPECT_TRUE(e.convergence.converged);
        EXPECT_LT((e.loadings.col(0) - loadings).cwiseAbs().maxCoeff(), 1e-9);
        EXPECT_TRUE(e.heywoodVariables.empty());
        ExpectArranged(e);
    }
}

// The maximum-likelihood discrepancy F(L, Psi) = tr(S^-1 R) - ln|S^-1 R| - p, S = L L' + Psi,
// has dF/dL = 2 S^-1 (S - R) S^-1 L and dF/dPsi = diag(S^-1 (S - R) S^-1): both vanish at an
// interior solution, whatever route the optimiser took to it.
TEST(ExtractFactors, MaximumLikelihoodIsStationary) {
    const efa::Extraction e = Extract(kHs9Correlations, ExtractionMethod::Ml, 3);
    ASSERT_TRUE(e.convergence.converged);
    ASSERT_TRUE(e.heywoodVariables.empty());
    Eigen::MatrixXd s = e.loadings * e.loadings.transpose();
    s.diagonal() += e.uniquenesses;
    const Eigen::MatrixXd inverse = s.inverse();
    const Eigen::MatrixXd middle = inverse * (s - kHs9Correlations) * inverse;
    EXPECT_LT((2 * middle * e.loadings).cwiseAbs().maxCoeff(), 1e-9);
    EXPECT_LT(middle.diagonal().cwiseAbs().maxCoeff(), 1e-9);
    EXPECT_LE(e.convergence.gradientNorm, efa::kGradientTolerance);
    ExpectArranged(e);
}

// Minres fits the off-diagonal correlations by L alone; uls fits every element by L and the
// uniquenesses. The uniquenesses absorb the diagonal exactly, so both minimise the same
// function, by different routes: their solutions agree to the tolerance they converge to.
TEST(ExtractFactors, MinresAndUlsAgree) {
    struct Case {
        const char* name;
        const Eigen::MatrixXd& r;
        int factors;
    };
    const Case cases[] = {{"sample", kHs9Correlations, 1},
                          {"sample", kHs9Correlations, 2},
                          {"sample", kHs9Correlations, 3},
                          {"oblique", efa_test::kObliqueCorrelations, 3},
                          {"oblique", efa_test::kObliqueCorrelations, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.factors));
        const efa::Extraction minres = Extract(c.r, ExtractionMethod::Minres, c.factors);
        const efa::Extraction uls = Extract(c.r, ExtractionMethod::Uls, c.factors);
        ASSERT_TRUE(minres.heywoodVariables.empty());
        EXPECT_TRUE(minres.convergence.converged);
        EXPECT_TRUE(uls.convergence.converged);
        EXPECT_LT((minres.loadings - uls.loadings).cwiseAbs().maxCoeff(), 1e-8);
        EXPECT_NEAR(minres.convergence.criterion, uls.convergence.criterion, 1e-14);
        // At the solution the off-diagonal residual is orthogonal to every loading column.
        Eigen::MatrixXd residual = c.r - minres.loadings * minres.loadings.transpose();
        residual.diagonal().setZero();
        EXPECT_LT((residual * minres.loadings).cwiseAbs().maxCoeff(), 1e-13);
        ExpectArranged(minres);
        ExpectArranged(uls);
    }
}

// Converged principal axes is the fixed point h = diag(L L'), L the leading loadings of R with
// h on its diagonal; that is minres's stationary point.
TEST(ExtractFactors, PrincipalAxesConvergesToMinresFixedPoint) {
    for (int factors : {1, 2, 3}) {
        SCOPED_TRACE(factors);
        const efa::Extraction pa = Extract(kHs9Correlations, ExtractionMethod::Pa, factors);
        const efa::Extraction minres = Extract(kHs9Correlations, ExtractionMethod::Minres, factors);
        EXPECT_TRUE(pa.convergence.converged);
        EXPECT_GT(pa.convergence.iterations, 1);
        EXPECT_LT((pa.loadings - minres.loadings).cwiseAbs().maxCoeff(), 1e-8);
        Eigen::MatrixXd reduced = kHs9Correlations;
        reduced.diagonal() = pa.communalities;
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(reduced);
        const Eigen::VectorXd roots = solver.eigenvalues().reverse();
        for (int f = 0; f < factors; ++f)
            EXPECT_NEAR(pa.loadings.col(f).squaredNorm(), roots(f), 1e-11);
        ExpectArranged(pa);
    }
}

TEST(ExtractFactors, ExactPrincipalComponentsAreTheEigendecomposition) {
    const int p = static_cast<int>(kHs9Correlations.rows());
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(kHs9Correlations);
    const Eigen::VectorXd roots = solver.eigenvalues().reverse();
    for (int factors : {1, 4, p}) {
        SCOPED_TRACE(factors);
        const efa::Extraction e = Extract(kHs9Correlations, ExtractionMethod::Pca, factors);
        EXPECT_TRUE(e.convergence.converged);
        // R L = L diag(roots), L' L = diag(roots).
        const Eigen::MatrixXd gram = e.loadings.transpose() * e.loadings;
        const Eigen::MatrixXd expected = roots.head(factors).asDiagonal();
        EXPECT_LT((gram - expected).cwiseAbs().maxCoeff(), 1e-13);
        EXPECT_LT((kHs9Correlations * e.loadings - e.loadings * expected).cwiseAbs().maxCoeff(),
                  1e-13);
        ExpectArranged(e);
    }
    const efa::Extraction all = Extract(kHs9Correlations, ExtractionMethod::Pca, p);
    EXPECT_LT((all.loadings * all.loadings.transpose() - kHs9Correlations).cwiseAbs().maxCoeff(),
              1e-13);
}

// psych's minres, uls and ml stop at its optimiser's default tolerance, which leaves them
// about 1e-5 from the converged solution (its minres and uls differ from each other by as
// much); its principal axes, given a tolerance of 1e-14, is converged. psych leaves ml's
// loadings on the axes of Psi^-1/2 L, not of L: the common part L L' is compared.
TEST(ExtractFactors, AgreeWithPsych) {
    struct Case {
        const char* name;
        const Eigen::MatrixXd& r;
        ExtractionMethod method;
        const Eigen::MatrixXd& reference;
        double tolerance;
    };
    const Case cases[] = {
        {"sample", kHs9Correlations, ExtractionMethod::Minres, efa_test::kHs9Loadings_minres, 2e-5},
        {"sample", kHs9Correlations, ExtractionMethod::Uls, efa_test::kHs9Loadings_uls, 2e-5},
        {"sample", kHs9Correlations, ExtractionMethod::Pa, efa_test::kHs9Loadings_pa, 1e-9},
        {"sample", kHs9Correlations, ExtractionMethod::Ml, efa_test::kHs9Loadings_ml, 2e-5},
        {"oblique", efa_test::kObliqueCorrelations, ExtractionMethod::Ml,
         efa_test::kObliqueMlLoadings, 2e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(static_cast<int>(c.method)));
        const efa::Extraction e = Extract(c.r, c.method, 3);
        EXPECT_LT((e.loadings * e.loadings.transpose() - c.reference * c.reference.transpose())
                      .cwiseAbs()
                      .maxCoeff(),
                  c.tolerance);
        if (c.method != ExtractionMethod::Ml) {
            EXPECT_LT((e.loadings - c.reference).cwiseAbs().maxCoeff(), c.tolerance);
        }
    }
    // psych's oblimin solution of the oblique set starts from its minres extraction, whose
    // uniquenesses the rotation keeps.
    const efa::Extraction minres =
        Extract(efa_test::kObliqueCorrelations, ExtractionMethod::Minres, 3);
    EXPECT_LT((minres.uniquenesses - efa_test::kObliqueUniquenesses).cwiseAbs().maxCoeff(), 2e-5);
}

// An exactly identified one-factor model of three variables whose first loading would be
// sqrt(0.8 * 0.7 / 0.5) > 1: every common-factor method reports the Heywood case.
TEST(ExtractFactors, ReportHeywoodCases) {
    Eigen::MatrixXd r(3, 3);
    r << 1, 0.8, 0.7, 0.8, 1, 0.5, 0.7, 0.5, 1;
    for (const ExtractionMethod method : kCommonFactorMethods) {
        SCOPED_TRACE(static_cast<int>(method));
        const efa::Extraction e = Extract(r, method, 1);
        EXPECT_EQ(e.heywoodVariables, std::vector<int>{0});
        EXPECT_GE(e.communalities(0), 0.995 - 1e-9);
    }
    // Four factors of the sample data: the fourth reduced eigenvalue at minres's start is below
    // 0, yet the factor takes part (the fit improves on three) and ends in a Heywood case.
    for (const ExtractionMethod method : kCommonFactorMethods) {
        SCOPED_TRACE(static_cast<int>(method));
        EXPECT_FALSE(Extract(kHs9Correlations, method, 4).heywoodVariables.empty());
    }
    const efa::Extraction four = Extract(kHs9Correlations, ExtractionMethod::Minres, 4);
    EXPECT_TRUE(four.convergence.converged);
    EXPECT_LT(four.convergence.criterion,
              0.5 * Extract(kHs9Correlations, ExtractionMethod::Minres, 3).convergence.criterion);
}

TEST(ExtractFactors, RefuseWhatCannotBeAnalysed) {
    Eigen::MatrixXd singular(4, 4);
    singular << 1, 0.5, 0.5, 1, 0.5, 1, 0.3, 0.5, 0.5, 0.3, 1, 0.5, 1, 0.5, 0.5, 1;
    Eigen::MatrixXd notANumber = kHs9Correlations;
    notANumber(2, 3) = notANumber(3, 2) = std::nan("");
    struct Case {
        const char* name;
        Eigen::MatrixXd r;
        ExtractionMethod method;
        int factors;
        const char* message;
    };
    const Case cases[] = {
        {"singular", singular, ExtractionMethod::Minres, 1, "not positive definite"},
        {"singular ml", singular, ExtractionMethod::Ml, 1, "not positive definite"},
        {"no factors", kHs9Correlations, ExtractionMethod::Minres, 0, "at least one factor"},
        {"no components", kHs9Correlations, ExtractionMethod::Pca, 0, "at least one factor"},
        {"not identified", kHs9Correlations, ExtractionMethod::Pa, 6, "not identified"},
        {"too many components", kHs9Correlations, ExtractionMethod::Pca, 10, "more components"},
        {"not a number", notANumber, ExtractionMethod::Pca, 1, "not a number"},
        {"not square", Eigen::MatrixXd::Ones(2, 3), ExtractionMethod::Uls, 1, "square"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            Extract(c.r, c.method, c.factors);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
    }
    // Principal components need no inverse.
    EXPECT_NO_THROW(Extract(singular, ExtractionMethod::Pca, 2));
    // Five factors of nine variables: (9 - 5)^2 = 16 >= 14.
    EXPECT_NO_THROW(Extract(kHs9Correlations, ExtractionMethod::Pa, 5));
}

// A watcher that counts its polls and throws the user break at poll number `breakAt` (0: never).
class CountingPoll : public core::Progress {
  public:
    explicit CountingPoll(int breakAt = 0) : breakAt_(breakAt) {}
    void Poll() override {
        if (++polls == breakAt_) core::RaiseFatal(core::kUserBreak);
    }
    int polls = 0;

  private:
    int breakAt_;
};

// Every iterative method polls its watcher as it goes, computes the same loadings watched or
// not, and ends at a break the watcher throws (the optimiser, which gives up on its own
// exceptions, passes the break on).
TEST(ExtractFactors, PollTheirWatcherAndEndAtABreak) {
    for (const ExtractionMethod method : kCommonFactorMethods) {
        SCOPED_TRACE(static_cast<int>(method));
        const efa::ExtractionOptions options{.method = method, .factors = 3};
        const efa::Extraction alone = efa::ExtractFactors(kHs9Correlations, options);
        CountingPoll counting;
        const efa::Extraction watched = efa::ExtractFactors(kHs9Correlations, options, &counting);
        EXPECT_GE(counting.polls, watched.convergence.iterations > 0 ? 2 : 1);
        EXPECT_EQ(watched.loadings, alone.loadings);
        CountingPoll breaking(2);
        try {
            efa::ExtractFactors(kHs9Correlations, options, &breaking);
            ADD_FAILURE() << "no break";
        } catch (const core::FatalError& error) {
            EXPECT_EQ(error.number, core::kUserBreak);
        }
        EXPECT_EQ(breaking.polls, 2);
    }
}

}  // namespace
