// The bivariate normal probabilities against Owen's T (Boost.Math, another route to the same
// numbers) and closed forms; the polychoric estimate of one table against tables built from
// exact probabilities, the 2 x 2 closed forms, simulation, and R's values.
#include "efa/polychoric.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include <boost/math/special_functions/owens_t.hpp>
#include <boost/math/tools/roots.hpp>

#include "core/randomstream.h"
#include "efa/bivariatenormal.h"
#include "tests/efa/polychoric_reference.h"

namespace {

using efa::BivariateNormalCdf;
using efa::NormalCdf;

// Phi2(h, k; rho) = (Phi(h) + Phi(k)) / 2 - T(h, a_h) - T(k, a_k) - beta, with
// a_h = (k - rho h) / (h sqrt(1 - rho^2)), a_k likewise, and beta = 1/2 when h k < 0 (h, k
// nonzero). On the diagonal h = k the form Phi(h) - 2 T(h, sqrt((1 - rho) / (1 + rho))), which
// avoids the cancellation in k - rho h as rho nears 1.
double OwenBivariate(double h, double k, double rho) {
    if (h == k) return NormalCdf(h) - 2 * boost::math::owens_t(h, std::sqrt((1 - rho) / (1 + rho)));
    const double s = std::sqrt(1 - rho * rho);
    const double ah = (k - rho * h) / (h * s);
    const double ak = (h - rho * k) / (k * s);
    const double beta = h * k < 0 ? 0.5 : 0.0;
    return (NormalCdf(h) + NormalCdf(k)) / 2 - boost::math::owens_t(h, ah) -
           boost::math::owens_t(k, ak) - beta;
}

TEST(BivariateNormal, AgreesWithOwensTEverywhere) {
    const std::vector<double> limits{-3.7, -2.385, -0.7, -0.05, 0.31, 1.2, 2.9};
    const std::vector<double> rhos{-0.9999, -0.97, -0.93, -0.6, -0.2, 0.01, 0.25,
                                   0.5,     0.74,  0.76,  0.92, 0.93, 0.99, 0.999999};
    double worst = 0;
    for (double h : limits)
        for (double k : limits)
            for (double rho : rhos)
                worst = std::max(
                    worst, std::fabs(BivariateNormalCdf(h, k, rho) - OwenBivariate(h, k, rho)));
    EXPECT_LT(worst, 5e-16);
}

TEST(BivariateNormal, ClosedForms) {
    for (double rho : {-0.95, -0.5, 0.0, 0.3, 0.8, 0.97}) {
        // The median quadrant: 1/4 + asin(rho) / (2 pi).
        EXPECT_NEAR(BivariateNormalCdf(0, 0, rho), 0.25 + std::asin(rho) / (2 * std::numbers::pi),
                    1e-16);
        EXPECT_EQ(BivariateNormalCdf(-INFINITY, 0.4, rho), 0.0);
        EXPECT_EQ(BivariateNormalCdf(INFINITY, 0.4, rho), NormalCdf(0.4));
        EXPECT_EQ(BivariateNormalCdf(-1.3, INFINITY, rho), NormalCdf(-1.3));
    }
    EXPECT_NEAR(BivariateNormalCdf(0.7, -0.2, 1.0), NormalCdf(-0.2), 1e-16);
    EXPECT_NEAR(BivariateNormalCdf(0.7, -0.2, -1.0), NormalCdf(0.7) - NormalCdf(0.2), 1e-16);
    EXPECT_NEAR(BivariateNormalCdf(0.7, -0.2, 0.0), NormalCdf(0.7) * NormalCdf(-0.2), 1e-16);
}

TEST(BivariateNormal, DensityIsTheDerivativeInRho) {
    // dPhi2/drho = phi2 (Plackett), and the density's own derivative, by central differences.
    const double step = 1e-5;
    for (double rho : {-0.8, -0.1, 0.45, 0.9})
        for (auto [h, k] : {std::pair{0.3, -1.1}, std::pair{1.7, 0.9}, std::pair{-0.4, -0.4}}) {
            const double cdfSlope =
                (BivariateNormalCdf(h, k, rho + step) - BivariateNormalCdf(h, k, rho - step)) /
                (2 * step);
            EXPECT_NEAR(cdfSlope, efa::BivariateNormalDensity(h, k, rho), 1e-9);
            const double densitySlope = (efa::BivariateNormalDensity(h, k, rho + step) -
                                         efa::BivariateNormalDensity(h, k, rho - step)) /
                                        (2 * step);
            const double slope = efa::BivariateNormalDensityDerivative(h, k, rho);
            EXPECT_NEAR(densitySlope, slope, 1e-7 * std::max(1.0, std::fabs(slope)));
        }
}

// The cell probabilities of thresholds t (rows) and s (columns) at rho, times `total`.
Eigen::MatrixXd ExactTable(const std::vector<double>& t, const std::vector<double>& s, double rho,
                           double total) {
    std::vector<double> rows{-INFINITY}, columns{-INFINITY};
    rows.insert(rows.end(), t.begin(), t.end());
    columns.insert(columns.end(), s.begin(), s.end());
    rows.push_back(INFINITY);
    columns.push_back(INFINITY);
    Eigen::MatrixXd table(t.size() + 1, s.size() + 1);
    for (std::size_t i = 0; i <= t.size(); ++i)
        for (std::size_t j = 0; j <= s.size(); ++j) {
            auto cdf = [&](std::size_t a, std::size_t b) {
                return BivariateNormalCdf(rows[a], columns[b], rho);
            };
            table(i, j) = total * (cdf(i + 1, j + 1) - cdf(i, j + 1) - cdf(i + 1, j) + cdf(i, j));
        }
    return table;
}

TEST(Polychoric, RecoversRhoFromExactProbabilities) {
    struct Case {
        std::vector<double> rowThresholds, columnThresholds;
        double rho;
    };
    const std::vector<Case> cases{
        {{-1.1, 0.2, 0.9}, {-0.5, 0.35, 1.4, 2.1}, 0.437},
        {{-0.3}, {0.8}, -0.62},
        {{-2.0, -1.0, 0.0, 1.0, 1.6}, {-1.5, -0.6, 0.4, 1.2, 1.9}, 0.91},
        {{0.25, 1.3}, {-1.9, -0.2}, -0.05},
    };
    for (const Case& c : cases) {
        const Eigen::MatrixXd table = ExactTable(c.rowThresholds, c.columnThresholds, c.rho, 1000);
        const efa::PolychoricEstimate estimate = efa::EstimatePolychoric(table);
        EXPECT_TRUE(estimate.convergence.converged);
        EXPECT_NEAR(estimate.rho, c.rho, 1e-10) << "rho " << c.rho;
        EXPECT_LT(estimate.convergence.gradientNorm, 1e-8);
    }
}

TEST(Tetrachoric, MedianSplitIsCosineOfTheDiscordantShare) {
    // With both margins split in halves, P(concordant cell) = 1/4 + asin(rho) / (2 pi), so the
    // table {{a, b}, {b, a}} gives rho = cos(pi b / (a + b)).
    const std::vector<std::pair<double, double>> cases{
        {40, 10}, {25, 25}, {7, 93}, {499, 1}, {13, 8}};
    for (auto [a, b] : cases) {
        Eigen::MatrixXd table(2, 2);
        table << a, b, b, a;
        const efa::PolychoricEstimate estimate = efa::EstimatePolychoric(table);
        EXPECT_TRUE(estimate.convergence.converged);
        EXPECT_NEAR(estimate.rho, std::cos(std::numbers::pi * b / (a + b)), 1e-12) << a << " " << b;
    }
}

TEST(Tetrachoric, AnyTwoByTwoFitsItsCornerCellExactly) {
    // The 2 x 2 model is saturated: Phi2(t, s; rho) = n11 / N, solved here through Owen's T.
    const std::vector<std::vector<double>> tables{
        {30, 12, 7, 51}, {353, 1526, 86, 471}, {5, 40, 60, 3}};
    for (const std::vector<double>& cells : tables) {
        Eigen::MatrixXd table(2, 2);
        table << cells[0], cells[1], cells[2], cells[3];
        const double total = table.sum();
        const double t = efa::NormalQuantile(table.row(0).sum() / total);
        const double s = efa::NormalQuantile(table.col(0).sum() / total);
        auto gap = [&](double rho) { return OwenBivariate(t, s, rho) - table(0, 0) / total; };
        std::uintmax_t iterations = 200;
        const auto [lo, hi] = boost::math::tools::toms748_solve(
            gap, -0.999999, 0.999999, boost::math::tools::eps_tolerance<double>(50), iterations);
        EXPECT_NEAR(efa::EstimatePolychoric(table).rho, (lo + hi) / 2, 1e-12);
    }
}

TEST(Polychoric, AgreesWithPolycorAndPsychOnBfiItems) {
    for (const efa::reference::TableCase& c : efa::reference::kBfiTables) {
        Eigen::MatrixXd table(c.rows, c.columns);
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.columns; ++j) table(i, j) = c.counts[i * c.columns + j];
        const efa::PolychoricEstimate estimate = efa::EstimatePolychoric(table);
        EXPECT_TRUE(estimate.convergence.converged) << c.pair;
        EXPECT_NEAR(estimate.rho, c.polycor, 5e-5) << c.pair;
        EXPECT_NEAR(estimate.rho, c.psych, 5e-5) << c.pair;
        EXPECT_NEAR(estimate.rho, c.tight, 3e-8) << c.pair;
        EXPECT_LT(estimate.convergence.iterations, 10) << c.pair;
    }
}

// l(rho) = sum of n log p over the cells of `counts`, p the cell's probability between its
// thresholds (-inf and +inf added at the ends), cells in row order and an impossible cell
// counted at the smallest double, as the estimate sums it: the criterion it reports is this
// sum at its rho, to the last bit.
double LogLikelihood(const Eigen::MatrixXd& counts, const Eigen::VectorXd& rowThresholds,
                     const Eigen::VectorXd& columnThresholds, double rho) {
    const auto threshold = [](const Eigen::VectorXd& cuts, Eigen::Index a) -> double {
        if (a == 0) return -INFINITY;
        return a > cuts.size() ? INFINITY : cuts(a - 1);
    };
    const auto corner = [&](Eigen::Index a, Eigen::Index b) {
        return BivariateNormalCdf(threshold(rowThresholds, a), threshold(columnThresholds, b), rho);
    };
    double sum = 0;
    for (Eigen::Index i = 0; i < counts.rows(); ++i)
        for (Eigen::Index j = 0; j < counts.cols(); ++j) {
            if (counts(i, j) == 0) continue;
            const double cell =
                corner(i + 1, j + 1) - corner(i, j + 1) - corner(i + 1, j) + corner(i, j);
            sum += counts(i, j) * std::log(std::max(cell, std::numeric_limits<double>::min()));
        }
    return sum;
}

TEST(Polychoric, LikelihoodIsLargestAtTheEstimate) {
    for (const efa::reference::TableCase& c : efa::reference::kBfiTables) {
        Eigen::MatrixXd table(c.rows, c.columns);
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.columns; ++j) table(i, j) = c.counts[i * c.columns + j];
        const efa::PolychoricEstimate estimate = efa::EstimatePolychoric(table);
        const Eigen::VectorXd t = efa::MarginThresholds(table.rowwise().sum());
        const Eigen::VectorXd s = efa::MarginThresholds(table.colwise().sum().transpose());
        const double best = LogLikelihood(table, t, s, estimate.rho);
        EXPECT_EQ(best, estimate.convergence.criterion);
        for (double offset : {-1e-2, -1e-4, 1e-4, 1e-2})
            EXPECT_LT(LogLikelihood(table, t, s, estimate.rho + offset), best)
                << c.pair << " " << offset;
    }
}

TEST(Polychoric, RecoversRhoOfCutNormalDataWithinItsStandardError) {
    struct Case {
        double rho;
        std::vector<double> cuts;
    };
    const std::vector<Case> cases{{0.5, {-0.8, 0.1, 0.7, 1.5}},
                                  {-0.35, {0.3}},
                                  {0.85, {-1.2, -0.2, 0.6}},
                                  {0.05, {-1.0, 1.0}}};
    core::RandomStream random(20261225);
    int within = 0;
    int draws = 0;
    for (const Case& c : cases)
        for (int repeat = 0; repeat < 5; ++repeat) {
            const int r = static_cast<int>(c.cuts.size()) + 1;
            Eigen::MatrixXd table = Eigen::MatrixXd::Zero(r, r);
            auto category = [&](double z) {
                int k = 0;
                while (k < r - 1 && z >= c.cuts[k]) ++k;
                return k;
            };
            for (int s = 0; s < 2000; ++s) {
                const double x = random.NextNormal();
                const double y = c.rho * x + std::sqrt(1 - c.rho * c.rho) * random.NextNormal();
                table(category(x), category(y)) += 1;
            }
            const efa::PolychoricEstimate estimate = efa::EstimatePolychoric(table);
            EXPECT_TRUE(estimate.convergence.converged);
            EXPECT_LT(std::fabs(estimate.rho - c.rho), 4 * estimate.standardError) << c.rho;
            within += std::fabs(estimate.rho - c.rho) < estimate.standardError;
            ++draws;
        }
    // About 68% fall within one standard error.
    EXPECT_GE(within, draws / 2);
}

TEST(Polychoric, EmptyCornerReachesTheBoundNotConverged) {
    Eigen::MatrixXd table(2, 2);
    table << 30, 0, 12, 41;
    const efa::PolychoricEstimate plain = efa::EstimatePolychoric(table);
    EXPECT_FALSE(plain.convergence.converged);
    EXPECT_GT(plain.rho, 0.999);
    EXPECT_TRUE(std::isnan(plain.standardError));
    // The other corner empty: the search ends on the plateau short of the bound, where the
    // likelihood is flat to the last bit, not at a maximum.
    Eigen::MatrixXd other(2, 2);
    other << 30, 10, 0, 20;
    const efa::PolychoricEstimate flat = efa::EstimatePolychoric(other);
    EXPECT_FALSE(flat.convergence.converged);
    EXPECT_GT(flat.rho, 0.999);
    // Half a subject in the empty cell gives an interior maximum.
    const efa::PolychoricEstimate corrected = efa::EstimatePolychoric(table, 0.5);
    EXPECT_TRUE(corrected.convergence.converged);
    EXPECT_LT(corrected.rho, 0.999);
    EXPECT_GT(corrected.rho, 0.9);
}

}  // namespace
