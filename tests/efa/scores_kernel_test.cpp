// Score weights: the property each method is built to have, and R's psych::factor.scores on an
// oblique solution of a simulated data set.
#include "efa/scores.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <Eigen/LU>

#include "efa/extraction.h"
#include "tests/efa/hs9psych.h"
#include "tests/efa/obliquepsych.h"

namespace {

using efa::ScoreMethod;
using efa::ScoreWeights;

struct Solution {
    Eigen::MatrixXd r, pattern, phi;
    Eigen::VectorXd uniquenesses;
};

// psych's oblimin solution, its uniquenesses those of pattern x phi x pattern' as
// factor.scores takes them.
Solution Oblique() {
    const Eigen::MatrixXd& p = efa_test::kObliquePattern;
    const Eigen::MatrixXd& phi = efa_test::kObliquePhi;
    const Eigen::VectorXd common = (p * phi * p.transpose()).diagonal();
    return {efa_test::kObliqueCorrelations, p, phi, Eigen::VectorXd::Ones(p.rows()) - common};
}

Solution Orthogonal() {
    const efa::Extraction e = efa::ExtractFactors(
        efa_test::kHs9Correlations, {.method = efa::ExtractionMethod::Minres, .factors = 3});
    return {efa_test::kHs9Correlations, e.loadings, Eigen::MatrixXd::Identity(3, 3),
            e.uniquenesses};
}

double Largest(const Eigen::MatrixXd& m) {
    return m.cwiseAbs().maxCoeff();
}

TEST(ScoreWeights, AgreeWithPsychOnAnObliqueSolution) {
    const Solution s = Oblique();
    struct Case {
        ScoreMethod method;
        const Eigen::MatrixXd& reference;
    };
    const Case cases[] = {{ScoreMethod::Regression, efa_test::kObliqueWeights_Thurstone},
                          {ScoreMethod::Bartlett, efa_test::kObliqueWeights_Bartlett},
                          {ScoreMethod::Anderson, efa_test::kObliqueWeights_Anderson},
                          {ScoreMethod::TenBerge, efa_test::kObliqueWeights_tenBerge}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.method));
        const Eigen::MatrixXd w = ScoreWeights(s.r, s.pattern, s.phi, s.uniquenesses, c.method);
        EXPECT_LT(Largest(w - c.reference), 1e-12);
    }
}

// Regression: W = R^-1 (pattern x phi). Bartlett: unbiased, W' P = I. Anderson-Rubin:
// uncorrelated unit-variance scores, W' R W = I. ten Berge: scores correlated as the factors,
// W' R W = phi. On an orthogonal and an oblique solution.
TEST(ScoreWeights, HaveTheirDefiningProperties) {
    for (const Solution& s : {Orthogonal(), Oblique()}) {
        const auto weights = [&](ScoreMethod m) {
            return ScoreWeights(s.r, s.pattern, s.phi, s.uniquenesses, m);
        };
        const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(s.phi.rows(), s.phi.cols());
        EXPECT_LT(Largest(s.r * weights(ScoreMethod::Regression) - s.pattern * s.phi), 1e-13);
        EXPECT_LT(Largest(weights(ScoreMethod::Bartlett).transpose() * s.pattern - identity),
                  1e-13);
        const Eigen::MatrixXd anderson = weights(ScoreMethod::Anderson);
        EXPECT_LT(Largest(anderson.transpose() * s.r * anderson - identity), 1e-13);
        const Eigen::MatrixXd tenBerge = weights(ScoreMethod::TenBerge);
        EXPECT_LT(Largest(tenBerge.transpose() * s.r * tenBerge - s.phi), 1e-13);
    }
}

TEST(ScoreWeights, RefuseAHeywoodCaseForTheMethodsThatDivideByUniquenesses) {
    Solution s = Orthogonal();
    s.uniquenesses(2) = 0;
    for (ScoreMethod m : {ScoreMethod::Bartlett, ScoreMethod::Anderson})
        EXPECT_THROW(ScoreWeights(s.r, s.pattern, s.phi, s.uniquenesses, m), std::invalid_argument);
    EXPECT_NO_THROW(ScoreWeights(s.r, s.pattern, s.phi, s.uniquenesses, ScoreMethod::Regression));
}

}  // namespace
