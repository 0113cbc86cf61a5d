// Fit statistics: closed forms at a perfect fit, the degrees of freedom, the defining property
// of the RMSEA interval, and R's psych on the maximum-likelihood solutions of the sample data
// and of a simulated oblique data set.
#include "efa/fit.h"

#include <gtest/gtest.h>

#include <cmath>

#include <boost/math/distributions/non_central_chi_squared.hpp>

#include "efa/extraction.h"
#include "tests/efa/hs9psych.h"
#include "tests/efa/obliquepsych.h"

namespace {

efa::FitStatistics FitOf(const Eigen::MatrixXd& r, efa::ExtractionMethod method, int factors,
                         double subjects) {
    const efa::Extraction e = efa::ExtractFactors(r, {.method = method, .factors = factors});
    return efa::ComputeFit(r, e.loadings, e.uniquenesses, subjects,
                           method == efa::ExtractionMethod::Pca);
}

TEST(ComputeFit, APerfectFitHasNoMisfit) {
    Eigen::VectorXd loadings(6);
    loadings << 0.815, 0.72, 0.635, 0.5, 0.445, 0.305;
    Eigen::MatrixXd r = loadings * loadings.transpose();
    r.diagonal().setOnes();
    const Eigen::VectorXd uniquenesses = Eigen::VectorXd::Ones(6) - loadings.cwiseAbs2();
    const efa::FitStatistics fit = efa::ComputeFit(r, loadings, uniquenesses, 200, false);
    ASSERT_TRUE(fit.chisq && fit.df && fit.p && fit.rmsea && fit.rmseaLower && fit.rmseaUpper &&
                fit.tli && fit.bic && fit.objective);
    EXPECT_LT(*fit.objective, 1e-14);
    EXPECT_LT(*fit.chisq, 1e-11);
    EXPECT_EQ(*fit.df, 9);
    EXPECT_NEAR(*fit.p, 1, 1e-12);
    EXPECT_EQ(*fit.rmsea, 0);
    EXPECT_EQ(*fit.rmseaLower, 0);
    EXPECT_EQ(*fit.rmseaUpper, 0);  // even lambda = 0 leaves more than 5% above chisq 0
    EXPECT_GT(*fit.tli, 1);
    EXPECT_NEAR(*fit.bic, -9 * std::log(200.0), 1e-10);
    EXPECT_LT(fit.rmsr, 1e-16);
}

TEST(ComputeFit, DegreesOfFreedomAndWhatCannotBeFormed) {
    struct Case {
        int variables, factors;
        double df;
    };
    const Case cases[] = {{9, 1, 27}, {9, 3, 12}, {9, 5, 1}, {12, 3, 33}, {3, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variables * 100 + c.factors);
        Eigen::MatrixXd r = efa_test::kObliqueCorrelations.topLeftCorner(c.variables, c.variables);
        const efa::FitStatistics fit = FitOf(r, efa::ExtractionMethod::Minres, c.factors, 500);
        ASSERT_TRUE(fit.df);
        EXPECT_EQ(*fit.df, c.df);
        EXPECT_TRUE(fit.chisq);
        EXPECT_EQ(fit.p.has_value(), c.df > 0);
        EXPECT_EQ(fit.rmsea.has_value(), c.df > 0);
        EXPECT_EQ(fit.tli.has_value(), c.df > 0);
    }
    // Loadings above 1 whose model S = L L' + diag(1 - diag(L L')) is not positive definite: no
    // likelihood exists.
    Eigen::VectorXd improper(3);
    improper << 1.1, 1.1, 0.3;
    const Eigen::VectorXd negative = Eigen::VectorXd::Ones(3) - improper.cwiseAbs2();
    const efa::FitStatistics heywood = efa::ComputeFit(
        efa_test::kHs9Correlations.topLeftCorner(3, 3), improper, negative, 301, false);
    EXPECT_FALSE(heywood.objective || heywood.chisq || heywood.p || heywood.rmsea || heywood.tli);
    EXPECT_EQ(*heywood.df, 0);
    EXPECT_GT(heywood.rmsr, 0);
    const efa::FitStatistics pca =
        FitOf(efa_test::kHs9Correlations, efa::ExtractionMethod::Pca, 3, 301);
    EXPECT_FALSE(pca.chisq || pca.df || pca.p || pca.rmsea || pca.tli || pca.bic || pca.objective);
    EXPECT_GT(pca.rmsr, 0);
}

// psych's point RMSEA is sqrt(chisq / (df N) - 1 / (N - 1)); the one here,
// sqrt((chisq - df) / (df (N - 1))), is the estimate its own interval is made of (both bounds
// divide the noncentrality by df (N - 1)). psych's TLI uses the model's correction for the
// independence model too; here that model takes its own (k = 0). Both are compared through
// psych's own chisq. psych finds the interval's noncentralities to uniroot's tolerance
// (about 1e-4), hence the looser tolerance there.
TEST(ComputeFit, AgreeWithPsychOnMaximumLikelihoodSolutions) {
    struct Case {
        const char* name;
        const Eigen::MatrixXd& r;
        const Eigen::MatrixXd& reference;
        double subjects;
    };
    const Case cases[] = {
        {"sample", efa_test::kHs9Correlations, efa_test::kHs9MlFit, 301},
        {"oblique", efa_test::kObliqueCorrelations, efa_test::kObliqueMlFit, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const efa::FitStatistics fit = FitOf(c.r, efa::ExtractionMethod::Ml, 3, c.subjects);
        const auto psych = [&](int i) { return c.reference(i, 0); };
        const double n = c.subjects, df = psych(1), chisq = psych(0);
        EXPECT_NEAR(*fit.chisq, chisq, 1e-6 * chisq);
        EXPECT_EQ(*fit.df, df);
        EXPECT_NEAR(*fit.p, psych(2), 1e-7);
        EXPECT_NEAR(*fit.rmsea, std::sqrt(std::max(chisq - df, 0.0) / (df * (n - 1))), 1e-8);
        EXPECT_NEAR(psych(3), std::sqrt(std::max(chisq / (df * n) - 1 / (n - 1), 0.0)), 1e-12);
        EXPECT_NEAR(*fit.rmseaLower, psych(4), 1e-4 * psych(5));
        EXPECT_NEAR(*fit.rmseaUpper, psych(5), 1e-4 * psych(5));
        const double nullRatio = psych(10) / psych(11);
        EXPECT_NEAR(*fit.tli, (nullRatio - chisq / df) / (nullRatio - 1), 1e-7);
        EXPECT_NEAR(*fit.bic, psych(7), 1e-5);
        EXPECT_NEAR(fit.rmsr, psych(8), 1e-7);
        EXPECT_NEAR(*fit.objective, psych(9), 1e-8);
        // The bounds' noncentralities put chisq at the 95th and 5th percentiles.
        const double scale = df * (n - 1);
        if (*fit.rmseaLower > 0) {
            boost::math::non_central_chi_squared lower(df,
                                                       *fit.rmseaLower * *fit.rmseaLower * scale);
            EXPECT_NEAR(boost::math::cdf(lower, *fit.chisq), 0.95, 1e-12);
        }
        boost::math::non_central_chi_squared upper(df, *fit.rmseaUpper * *fit.rmseaUpper * scale);
        EXPECT_NEAR(boost::math::cdf(upper, *fit.chisq), 0.05, 1e-12);
        EXPECT_LE(*fit.rmseaLower, *fit.rmsea);
        EXPECT_GE(*fit.rmseaUpper, *fit.rmsea);
    }
}

}  // namespace
