// The rotations: their criteria's gradients, stationarity at the solution, what they keep of
// the unrotated loadings, the order and signs of the factors, known simple structures, the
// reference values of R's GPArotation and stats::promax, and the geomin starts.
#include "efa/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <Eigen/LU>
#include <Eigen/QR>

#include "core/randomstream.h"
#include "efa/rotationcriteria.h"
#include "tests/efa/thurstonerotations.h"

namespace {

using efa::RotationMethod;
using Eigen::MatrixXd;

struct MethodCase {
    const char* name;
    RotationMethod method;
    double gamma = 0;
};

const std::vector<MethodCase> kGradientMethods = {
    {"varimax", RotationMethod::Varimax},          {"quartimax", RotationMethod::Quartimax},
    {"equamax", RotationMethod::Equamax},          {"oblimin", RotationMethod::Oblimin, -0.5},
    {"biquartimin", RotationMethod::Oblimin, 0.5}, {"quartimin", RotationMethod::Quartimin},
    {"geominT", RotationMethod::GeominT},          {"geominQ", RotationMethod::GeominQ},
};

efa::RotationOptions OptionsFor(const MethodCase& c) {
    efa::RotationOptions options;
    options.method = c.method;
    options.gamma = c.gamma;
    return options;
}

MatrixXd Thurstone() {
    MatrixXd a(9, 3);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 3; ++j) a(i, j) = efatest::kLoadings[i][j];
    return a;
}

// p x k loadings of a noisy cluster structure seen from a random orthogonal angle.
MatrixXd Simulated(int p, int k, std::uint64_t seed) {
    core::RandomStream random(seed);
    MatrixXd a(p, k);
    for (int i = 0; i < p; ++i)
        for (int j = 0; j < k; ++j) a(i, j) = (j == i % k ? 0.6 : 0.0) + 0.15 * random.NextNormal();
    MatrixXd z(k, k);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) z(i, j) = random.NextNormal();
    const MatrixXd q = Eigen::HouseholderQR<MatrixXd>(z).householderQ();
    return a * q;
}

MatrixXd RowNormalised(const MatrixXd& pattern, const MatrixXd& loadings) {
    return loadings.rowwise().norm().cwiseInverse().asDiagonal() * pattern;
}

double RelativeDifference(const MatrixXd& x, const MatrixXd& y) {
    return (x - y).norm() / std::max(1.0, y.norm());
}

// Each criterion's gradient against central differences of its value, at a matrix with no
// zeros or repeated entries (step 1e-6: the differences are then good to about 1e-9).
TEST(RotationCriterionTest, GradientMatchesCentralDifferences) {
    const MatrixXd l = Simulated(7, 3, 11);
    for (const MethodCase& c : kGradientMethods) {
        SCOPED_TRACE(c.name);
        const efa::RotationOptions options = OptionsFor(c);
        const efa::CriterionValue at = efa::RotationCriterion(l, options);
        const double h = 1e-6;
        for (int i = 0; i < l.rows(); ++i)
            for (int j = 0; j < l.cols(); ++j) {
                MatrixXd up = l, down = l;
                up(i, j) += h;
                down(i, j) -= h;
                const double difference = (efa::RotationCriterion(up, options).value -
                                           efa::RotationCriterion(down, options).value) /
                                          (2 * h);
                EXPECT_NEAR(at.gradient(i, j), difference, 1e-8) << i << "," << j;
            }
    }
}

// At the solution the projected gradient vanishes. With Gq the criterion's gradient at the
// normalised pattern L: orthogonal, L'Gq is symmetric; oblique, Gq'L = phi diag(Gq'L). Held
// to 1e-10 of the size of Gq'L, a hundred times the tolerance the iteration stops at.
TEST(RotationTest, CriterionIsStationaryAtTheSolution) {
    const std::vector<MatrixXd> inputs = {Thurstone(), Simulated(40, 5, 3), Simulated(200, 8, 5)};
    for (const MatrixXd& a : inputs)
        for (const MethodCase& c : kGradientMethods)
            for (bool normalize : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + " p=" + std::to_string(a.rows()) +
                             (normalize ? " normalised" : " raw"));
                efa::RotationOptions options = OptionsFor(c);
                options.normalize = normalize;
                options.randomStarts = 3;  // each start is held to the same tolerance
                const efa::Rotation r = efa::RotateLoadings(a, options);
                ASSERT_TRUE(r.convergence.converged);
                EXPECT_LE(r.convergence.gradientNorm, r.convergence.tolerance);
                const MatrixXd l = normalize ? RowNormalised(r.pattern, a) : r.pattern;
                const MatrixXd m = efa::RotationCriterion(l, options).gradient.transpose() * l;
                const double scale = std::max(1.0, m.norm());
                if (efa::IsOblique(c.method)) {
                    const MatrixXd residual = m - r.phi * MatrixXd(m.diagonal().asDiagonal());
                    EXPECT_LE(residual.norm() / scale, 1e-10);
                } else {
                    EXPECT_LE((m - m.transpose()).norm() / scale, 1e-10);
                }
                EXPECT_NEAR(r.convergence.criterion, efa::RotationCriterion(l, options).value,
                            1e-12 * std::max(1.0, std::abs(r.convergence.criterion)));
            }
}

const std::vector<MethodCase> kAllMethods = {
    {"none", RotationMethod::None},           {"varimax", RotationMethod::Varimax},
    {"quartimax", RotationMethod::Quartimax}, {"equamax", RotationMethod::Equamax},
    {"promax", RotationMethod::Promax},       {"oblimin", RotationMethod::Oblimin, -0.5},
    {"quartimin", RotationMethod::Quartimin}, {"geominT", RotationMethod::GeominT},
    {"geominQ", RotationMethod::GeominQ},
};

// What every rotation keeps: the common part P phi P' = L L' (for the orthogonal ones, with
// phi = I, the communalities), the relation of the pattern to the transform and of phi and the
// structure to both; and the order (sums of squares decreasing) and signs (sums positive).
TEST(RotationTest, KeepsTheCommonPartAndOrdersAndSignsTheFactors) {
    const std::vector<MatrixXd> inputs = {Thurstone(), Simulated(40, 5, 7)};
    for (const MatrixXd& a : inputs)
        for (const MethodCase& c : kAllMethods) {
            SCOPED_TRACE(std::string(c.name) + " p=" + std::to_string(a.rows()));
            const efa::Rotation r = efa::RotateLoadings(a, OptionsFor(c));
            const long k = a.cols();
            ASSERT_EQ(r.pattern.rows(), a.rows());
            ASSERT_EQ(r.pattern.cols(), k);
            EXPECT_TRUE(r.convergence.converged);
            const MatrixXd common = a * a.transpose();
            EXPECT_LT(RelativeDifference(r.pattern * r.phi * r.pattern.transpose(), common), 1e-13);
            EXPECT_LT(RelativeDifference(r.structure, r.pattern * r.phi), 1e-15);
            EXPECT_LT(RelativeDifference(r.phi, r.transform.transpose() * r.transform), 1e-13);
            for (long j = 0; j < k; ++j) EXPECT_EQ(r.phi(j, j), 1.0);
            if (efa::IsOblique(c.method)) {
                EXPECT_LT(RelativeDifference(r.pattern, a * r.transform.transpose().inverse()),
                          1e-13);
            } else {
                EXPECT_EQ(r.phi, MatrixXd::Identity(k, k));
                EXPECT_LT(RelativeDifference(r.pattern, a * r.transform), 1e-13);
                EXPECT_LT((r.pattern.rowwise().squaredNorm() - a.rowwise().squaredNorm())
                              .cwiseAbs()
                              .maxCoeff(),
                          1e-14);
            }
            for (long j = 0; j < k; ++j) {
                EXPECT_GE(r.pattern.col(j).sum(), 0) << "factor " << j;
                if (j > 0) {
                    EXPECT_GE(r.pattern.col(j - 1).squaredNorm(), r.pattern.col(j).squaredNorm());
                }
            }
        }
}

efa::RotationOptions OptionsNamed(const std::string& name) {
    for (const MethodCase& c : kAllMethods)
        if (name == c.name) return OptionsFor(c);
    ADD_FAILURE() << "no method " << name;
    return {};
}

// Against R (tests/efa/thurstonerotations.h). GPArotation stops at a projected gradient of
// 1e-7, so its loadings and phi are held to 1e-6 and its criterion, which is stationary there, to
// 1e-12. The promax reference has a varimax converged as far as stats::varimax goes (its
// loadings are 5e-10 from ours): 5e-9.
TEST(RotationTest, AgreesWithGPArotationAndStatsPromax) {
    const MatrixXd a = Thurstone();
    for (const efatest::Reference& reference : efatest::kReferences) {
        SCOPED_TRACE(reference.method);
        efa::RotationOptions options = OptionsNamed(reference.method);
        options.randomStarts = 0;  // GPArotation starts from the identity
        const efa::Rotation r = efa::RotateLoadings(a, options);
        const bool promax = options.method == RotationMethod::Promax;
        const double tolerance = promax ? 5e-9 : 1e-6;
        for (int i = 0; i < 9; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r.pattern(i, j), reference.pattern[i][j], tolerance) << i << "," << j;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(r.phi(i, j), reference.phi[i][j], tolerance) << i << "," << j;
        if (!promax) {
            EXPECT_NEAR(r.convergence.criterion, reference.criterion,
                        1e-12 * std::abs(reference.criterion));
        }
    }
}

// A perfect simple structure (one non-zero loading a row), seen through a rotation, is found
// again exactly by the criteria it is a solution of: quartimax, varimax and equamax from an
// orthogonal angle; quartimin, with its factor correlations, from an oblique one. Geomin's delta
// keeps it from zero, so it lands near: 0.02.
TEST(RotationTest, FindsAKnownSimpleStructure) {
    const int p = 12, k = 3;
    MatrixXd simple = MatrixXd::Zero(p, k);
    const double values[p] = {0.812, 0.774, 0.736, 0.693, 0.655, 0.702,
                              0.618, 0.587, 0.549, 0.601, 0.563, 0.512};
    for (int i = 0; i < p; ++i) simple(i, i / 4) = values[i];
    MatrixXd angles(k, k);
    angles << 0.61, -0.37, 0.70, 0.52, 0.85, 0.08, -0.60, 0.38, 0.71;
    const MatrixXd orthogonal = Eigen::HouseholderQR<MatrixXd>(angles).householderQ();
    MatrixXd oblique = angles * angles.colwise().norm().cwiseInverse().asDiagonal();
    struct Case {
        MethodCase method;
        double tolerance;
    };
    const std::vector<Case> cases = {
        {{"varimax", RotationMethod::Varimax}, 1e-10},
        {{"quartimax", RotationMethod::Quartimax}, 1e-10},
        {{"equamax", RotationMethod::Equamax}, 1e-10},
        {{"quartimin", RotationMethod::Quartimin}, 1e-8},
        {{"geominT", RotationMethod::GeominT}, 0.02},
        {{"geominQ", RotationMethod::GeominQ}, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method.name);
        const bool isOblique = efa::IsOblique(c.method.method);
        // Oblique: L = P0 T0' has the pattern P0 under T0 and the factor correlations T0'T0.
        const MatrixXd a = isOblique ? MatrixXd(simple * oblique.transpose())
                                     : MatrixXd(simple * orthogonal.transpose());
        const efa::Rotation r = efa::RotateLoadings(a, OptionsFor(c.method));
        EXPECT_LT((r.pattern - simple).cwiseAbs().maxCoeff(), c.tolerance);
        if (isOblique) {
            EXPECT_LT((r.phi - oblique.transpose() * oblique).cwiseAbs().maxCoeff(), c.tolerance);
        }
    }
}

bool SameBits(const MatrixXd& x, const MatrixXd& y) {
    return x.rows() == y.rows() && x.cols() == y.cols() &&
           std::memcmp(x.data(), y.data(), sizeof(double) * x.size()) == 0;
}

// Geomin's starts, run on threads: the same seed gives the same result to the bit on one
// thread and on any number of them (fewer than the starts, and more); the count of starts that
// reached the best is reported; more starts never find a worse best than the identity alone.
TEST(RotationTest, GeominStartsOnThreadsAreReproducibleAndCounted) {
    const MatrixXd a = Simulated(30, 6, 13);
    for (RotationMethod method : {RotationMethod::GeominT, RotationMethod::GeominQ}) {
        efa::RotationOptions options;
        options.method = method;
        options.randomStarts = 12;
        options.seed = 20240601;
        const efa::Rotation first = efa::RotateLoadings(a, options);
        for (const int threads : {1, 2, 5, 13, 40}) {
            SCOPED_TRACE(threads);
            options.threads = threads;
            const efa::Rotation again = efa::RotateLoadings(a, options);
            EXPECT_TRUE(SameBits(first.pattern, again.pattern));
            EXPECT_TRUE(SameBits(first.phi, again.phi));
            EXPECT_TRUE(SameBits(first.transform, again.transform));
            EXPECT_EQ(first.startsAtBest, again.startsAtBest);
            EXPECT_EQ(first.convergence.iterations, again.convergence.iterations);
        }
        options.threads = 1;
        EXPECT_EQ(first.starts, 13);
        EXPECT_GE(first.startsAtBest, 1);
        EXPECT_LE(first.startsAtBest, first.starts);
        EXPECT_TRUE(first.convergence.converged);

        options.randomStarts = 0;
        const efa::Rotation identityOnly = efa::RotateLoadings(a, options);
        EXPECT_EQ(identityOnly.starts, 1);
        EXPECT_EQ(identityOnly.startsAtBest, 1);
        EXPECT_LE(first.convergence.criterion, identityOnly.convergence.criterion);
    }
}

// From the identity, orthogonal geomin on Thurstone's loadings stops at a local minimum (R's
// solution too); the random starts find a lower one and say that not all of them reached it.
TEST(RotationTest, GeominStartsEscapeALocalMinimum) {
    efa::RotationOptions options;
    options.method = RotationMethod::GeominT;
    options.randomStarts = 20;
    const efa::Rotation r = efa::RotateLoadings(Thurstone(), options);
    const double fromIdentity = efatest::kReferences[5].criterion;
    ASSERT_EQ(std::string(efatest::kReferences[5].method), "geominT");
    EXPECT_LT(r.convergence.criterion, fromIdentity - 1e-3);
    EXPECT_LT(r.startsAtBest, r.starts);
    EXPECT_GE(r.startsAtBest, 1);
}

// One factor: nothing to rotate, each method returns the loadings signed to sum positive.
TEST(RotationTest, OneFactorIsLeftAsItIs) {
    MatrixXd a(4, 1);
    a << -0.71, -0.64, -0.58, 0.12;
    for (const MethodCase& c : kAllMethods) {
        SCOPED_TRACE(c.name);
        const efa::Rotation r = efa::RotateLoadings(a, OptionsFor(c));
        EXPECT_TRUE(r.convergence.converged);
        EXPECT_LT((r.pattern + a).cwiseAbs().maxCoeff(), 1e-15);
        EXPECT_EQ(r.phi, MatrixXd::Identity(1, 1));
    }
}

// A variable with no loadings at all is left at zero by the normalisation (not divided by its
// zero length), and the rest rotates as without it.
TEST(RotationTest, ARowOfZerosStaysZero) {
    MatrixXd a = Simulated(10, 3, 17);
    a.row(4).setZero();
    for (const MethodCase& c : kAllMethods) {
        SCOPED_TRACE(c.name);
        const efa::Rotation r = efa::RotateLoadings(a, OptionsFor(c));
        EXPECT_TRUE(r.convergence.converged);
        EXPECT_TRUE(r.pattern.allFinite());
        EXPECT_EQ(r.pattern.row(4).cwiseAbs().maxCoeff(), 0.0);
    }
}

// Loadings that are not all finite are not rotated and are reported as not converged.
TEST(RotationTest, NonFiniteLoadingsAreRefused) {
    MatrixXd a = Simulated(6, 2, 19);
    a(2, 1) = std::nan("");
    for (const MethodCase& c : kAllMethods) {
        SCOPED_TRACE(c.name);
        const efa::Rotation r = efa::RotateLoadings(a, OptionsFor(c));
        EXPECT_FALSE(r.convergence.converged);
        EXPECT_EQ(r.convergence.iterations, 0);
    }
}

// Oblique oblimin with gamma = 1 (covarimin) lets the factors collapse onto each other, the
// criterion falling without bound: the rotation says it did not converge.
TEST(RotationTest, AnUnboundedCriterionIsNotConverged) {
    efa::RotationOptions options;
    options.method = RotationMethod::Oblimin;
    options.gamma = 1;
    const efa::Rotation r = efa::RotateLoadings(Simulated(40, 5, 3), options);
    EXPECT_FALSE(r.convergence.converged);
    EXPECT_LT(r.convergence.criterion, -1e6);
}

// Promax needs the least-squares fit to its target: with a factor of zero loadings there is
// none, and the varimax comes back marked not converged.
TEST(RotationTest, PromaxOfRankDeficientLoadingsIsNotConverged) {
    MatrixXd a = Simulated(8, 3, 23);
    a.col(2).setZero();
    efa::RotationOptions options;
    options.method = RotationMethod::Promax;
    const efa::Rotation r = efa::RotateLoadings(a, options);
    EXPECT_FALSE(r.convergence.converged);
    EXPECT_TRUE(r.pattern.allFinite());
    EXPECT_LT(RelativeDifference(r.pattern * r.pattern.transpose(), a * a.transpose()), 1e-13);
}

TEST(RotationTest, ObliqueMethods) {
    for (const MethodCase& c : kAllMethods) {
        const bool expected =
            c.method == RotationMethod::Promax || c.method == RotationMethod::Oblimin ||
            c.method == RotationMethod::Quartimin || c.method == RotationMethod::GeominQ;
        EXPECT_EQ(efa::IsOblique(c.method), expected) << c.name;
    }
}

}  // namespace
