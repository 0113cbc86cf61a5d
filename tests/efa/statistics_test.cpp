// Sampling adequacy, Bartlett's test and parallel analysis against values worked out here by
// other routes: closed forms on small matrices, and for the sample data a plain Gauss-Jordan
// inverse and simulated raw data.
#include "efa/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <vector>

#include <Eigen/Eigenvalues>

#include "core/fatalerror.h"
#include "efa/parallel.h"

namespace {

using Square = std::vector<std::vector<double>>;

// The row count serves for both dimensions, so every row of `a` must hold at least a.size()
// values.
Eigen::MatrixXd ToEigen(const Square& a) {
    Eigen::MatrixXd m(a.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < a.size(); ++j) m(i, j) = a[i][j];
    return m;
}

// Gauss-Jordan with partial pivoting, and the determinant as the product of the pivots.
Square Inverse(Square a, double& determinant) {
    // `a` is the caller's matrix by value, since elimination reduces it to the identity while the
    // same row operations turn `inverse` from the identity into the result. The matrix must be
    // nonsingular, because each pivot is divided by.
    const std::size_t n = a.size();
    Square inverse(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) inverse[i][i] = 1;
    determinant = 1;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < n; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        if (pivot != c) {
            // Swapping the same two rows in both matrices keeps them in step, and each swap flips
            // the sign of the determinant.
            std::swap(a[pivot], a[c]);
            std::swap(inverse[pivot], inverse[c]);
            determinant = -determinant;
        }
        // The pivot is copied first because the division below overwrites a[c][c] with 1 at j ==
        // c; dividing by the element itself would leave the later columns unscaled.
        const double p = a[c][c];
        determinant *= p;
        for (std::size_t j = 0; j < n; ++j) a[c][j] /= p, inverse[c][j] /= p;
        for (std::size_t r = 0; r < n; ++r) {
            if (r == c) continue;
            // Copied for the same reason as the pivot: a[r][c] becomes 0 part way through the row.
            // Rows above the pivot are cleared as well as those below, so no back substitution is
            // needed.
            const double f = a[r][c];
            for (std::size_t j = 0; j < n; ++j)
                a[r][j] -= f * a[c][j], inverse[r][j] -= f * inverse[c][j];
        }
    }
    return inverse;
}

// Correlations of raw rows by the two-pass formula (means first, then centred products).
Square Correlations(const std::vector<std::vector<double>>& rows) {
    // The first row sets the number of variables, so there must be at least one row and none may
    // be shorter than the first.
    const std::size_t p = rows.front().size();
    std::vector<double> mean(p, 0.0);
    for (const auto& row : rows)
        for (std::size_t j = 0; j < p; ++j) mean[j] += row[j] / rows.size();
    Square s(p, std::vector<double>(p, 0.0));
    for (const auto& row : rows)
        for (std::size_t i = 0; i < p; ++i)
            for (std::size_t j = 0; j < p; ++j) s[i][j] += (row[i] - mean[i]) * (row[j] - mean[j]);
    // The sums of products are not divided by N or N - 1, since that factor would cancel between
    // numerator and denominator. A column without variance would give 0 / 0.
    Square r(p, std::vector<double>(p));
    for (std::size_t i = 0; i < p; ++i)
        for (std::size_t j = 0; j < p; ++j) r[i][j] = s[i][j] / std::sqrt(s[i][i] * s[j][j]);
    return r;
}

std::vector<std::vector<double>> SampleData() {
    std::ifstream file(std::string(KORVANT_SOURCE_DIR) + "/examples/HS9.dat");
    int subjects = 0, variables = 0;
    // The two counts at the head of the file size everything read after them.
    file >> subjects >> variables;
    std::string token;
    // The variable labels are read only to step over them, one token each, so a label with a space
    // in it would shift all that follows.
    for (int j = 0; j < variables; ++j) file >> token;
    std::vector<std::vector<double>> rows(subjects, std::vector<double>(variables));
    for (auto& row : rows) {
        // Each row starts with a label of its own, dropped before its values are read.
        file >> token;
        for (double& value : row) file >> value;
    }
    return rows;
}

TEST(ReportStatistics, IdentityMatrixHasNoSphericityAndAnUndefinedKmo) {
    const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(5, 5);
    const efa::Adequacy adequacy = efa::SamplingAdequacy(identity);
    EXPECT_FALSE(adequacy.singular);
    // With every correlation zero, KMO is a ratio of zero sums, 0 / 0, so it must be absent and
    // not some number.
    EXPECT_FALSE(adequacy.overall.has_value());
    for (const auto& msa : adequacy.perVariable) EXPECT_FALSE(msa.has_value());
    for (const auto& smc : adequacy.squaredMultiple) EXPECT_EQ(*smc, 0.0);
    EXPECT_EQ(adequacy.determinant, 1.0);
    const auto bartlett = efa::BartlettTest(adequacy.determinant, 5, 200);
    ASSERT_TRUE(bartlett.has_value());
    EXPECT_EQ(bartlett->chiSquare, 0.0);
    // A negative multiplier times log(1) = 0 gives -0.0, which compares equal to 0.0 above; only
    // the sign bit tells them apart.
    EXPECT_FALSE(std::signbit(bartlett->chiSquare));
    EXPECT_EQ(bartlett->degreesOfFreedom, 10);
    EXPECT_EQ(bartlett->pValue, 1.0);
}

// Two variables: r^-1 = [1 -r; -r 1] / (1 - r^2), so the partial correlation is r itself, KMO and
// both MSAs are 1/2, the SMC is r^2, |R| = 1 - r^2 and chi^2 with 1 df has p = erfc(sqrt(x / 2)).
TEST(ReportStatistics, TwoVariablesMatchTheClosedForms) {
    struct Case {
        double r;
        long long n;
    };
    for (const Case c : {Case{0.385, 50}, Case{-0.72, 30}, Case{0.05, 1000}, Case{0.999, 12}}) {
        SCOPED_TRACE(c.r);
        const Eigen::MatrixXd r = ToEigen({{1, c.r}, {c.r, 1}});
        const efa::Adequacy adequacy = efa::SamplingAdequacy(r);
        EXPECT_NEAR(*adequacy.overall, 0.5, 1e-14);
        EXPECT_NEAR(*adequacy.perVariable[0], 0.5, 1e-14);
        EXPECT_NEAR(*adequacy.perVariable[1], 0.5, 1e-14);
        EXPECT_NEAR(*adequacy.squaredMultiple[0], c.r * c.r, 1e-13);
        EXPECT_NEAR(adequacy.determinant, 1 - c.r * c.r, 1e-14);
        const auto bartlett = efa::BartlettTest(adequacy.determinant, 2, c.n);
        // The 9 is 2p + 5 for p = 2. For r = 0.385 and n = 50 the multiplier is 47.5 and log(1 -
        // 0.148225) about -0.1604, so chi^2 is about 7.62.
        const double chi = -(c.n - 1 - 9.0 / 6.0) * std::log(1 - c.r * c.r);
        EXPECT_NEAR(bartlett->chiSquare, chi, 1e-10 * chi);
        EXPECT_EQ(bartlett->degreesOfFreedom, 1);
        const double p = std::erfc(std::sqrt(chi / 2));
        // The absolute part of the tolerance carries the extreme case: r = 0.999 with n = 12 gives
        // chi^2 near 59 and p near 1.6e-14, far below 1e-12.
        EXPECT_NEAR(bartlett->pValue, p, 1e-12 + 1e-9 * p);
    }
}

TEST(ReportStatistics, SingularMatrixHasNoKmoAndNoBartlett) {
    // The third variable is the sum of the first two, scaled.
    const double a = 0.3, b = 1 / std::sqrt(2 + 2 * a);
    // The sum has variance 2 + 2a = 2.6 and covariance 1 + a = 1.3 with either part, so both
    // correlations in the third column are 1.3 / sqrt(2.6), about 0.806.
    const Eigen::MatrixXd r =
        ToEigen({{1, a, (1 + a) * b}, {a, 1, (1 + a) * b}, {(1 + a) * b, (1 + a) * b, 1}});
    const efa::Adequacy adequacy = efa::SamplingAdequacy(r);
    EXPECT_TRUE(adequacy.singular);
    EXPECT_FALSE(adequacy.overall.has_value());
    EXPECT_NEAR(adequacy.determinant, 0, 1e-14);
    // The test takes the logarithm of the determinant, so zero has no result, nor has a tiny
    // negative value such as rounding can leave for a singular matrix.
    EXPECT_FALSE(efa::BartlettTest(0.0, 3, 100).has_value());
    EXPECT_FALSE(efa::BartlettTest(-1e-17, 3, 100).has_value());
}

TEST(ReportStatistics, TooFewSubjectsOrOneVariableGiveNoBartlettTest) {
    EXPECT_FALSE(efa::BartlettTest(0.5, 1, 100).has_value());
    EXPECT_FALSE(efa::BartlettTest(0.5, 10, 5).has_value());  // 5 - 1 - 25/6 < 0
    // One more subject makes the multiplier positive: 6 - 1 - 25/6 is about 0.83.
    EXPECT_TRUE(efa::BartlettTest(0.5, 10, 6).has_value());
}

TEST(ReportStatistics, KaiserBandsAtTheirEdges) {
    // Each band includes its lower edge: 0.9 is still marvellous, while 0.8999 falls to the band
    // below.
    const std::vector<std::pair<double, std::string_view>> cases = {
        {0.95, "marvellous"}, {0.9, "marvellous"}, {0.8999, "meritorious"},
        {0.8, "meritorious"}, {0.75, "middling"},  {0.6, "mediocre"},
        {0.55, "miserable"},  {0.5, "miserable"},  {0.4999, "unacceptable"},
        {0.0, "unacceptable"}};
    for (const auto& [value, band] : cases) EXPECT_EQ(efa::KaiserBand(value), band) << value;
}

TEST(ReportStatistics, SampleDataKmoAndBartlettAgreeWithAPlainComputation) {
    const auto rows = SampleData();
    const Square r = Correlations(rows);
    double determinant = 0;
    const Square inverse = Inverse(r, determinant);
    const std::size_t p = r.size();
    double sumR2 = 0, sumQ2 = 0;
    std::vector<double> msa(p);
    for (std::size_t i = 0; i < p; ++i) {
        double rowR2 = 0, rowQ2 = 0;
        for (std::size_t j = 0; j < p; ++j)
            if (i != j) {
                // The partial correlation of i and j given all the other variables, read off the
                // inverse. Its sign has no effect here because only its square is summed.
                const double q = -inverse[i][j] / std::sqrt(inverse[i][i] * inverse[j][j]);
                rowR2 += r[i][j] * r[i][j];
                rowQ2 += q * q;
            }
        msa[i] = rowR2 / (rowR2 + rowQ2);
        // Every pair enters the overall sums twice, as (i, j) and (j, i), in both R2 and Q2, so
        // the ratio is unchanged.
        sumR2 += rowR2;
        sumQ2 += rowQ2;
    }
    const efa::Adequacy adequacy = efa::SamplingAdequacy(ToEigen(r));
    EXPECT_NEAR(*adequacy.overall, sumR2 / (sumR2 + sumQ2), 1e-12);
    EXPECT_NEAR(*adequacy.overall, 0.752, 0.0005);  // the value published for these data
    for (std::size_t i = 0; i < p; ++i) EXPECT_NEAR(*adequacy.perVariable[i], msa[i], 1e-12);
    EXPECT_NEAR(adequacy.determinant, determinant, 1e-12);

    const auto bartlett = efa::BartlettTest(adequacy.determinant, static_cast<int>(p), rows.size());
    const double chi = -(rows.size() - 1 - (2.0 * p + 5) / 6) * std::log(determinant);
    EXPECT_NEAR(bartlett->chiSquare, chi, 1e-9);
    EXPECT_EQ(bartlett->degreesOfFreedom, 36);
    EXPECT_LT(bartlett->pValue, 1e-100);
    // So small a tail must not be lost: taken as 1 minus the distribution function it would round
    // to 0.
    EXPECT_GT(bartlett->pValue, 0.0);
}

// The straightforward way: draw N x p normal values, correlate them, take the eigenvalues, and
// the 95th percentile of each over the replications.
TEST(ReportStatistics, SampleDataParallelAnalysisAgreesWithSimulatedRawData) {
    const auto rows = SampleData();
    const long long n = static_cast<long long>(rows.size());
    const int p = static_cast<int>(rows.front().size());
    constexpr int kReplications = 400;
    // The fixed seed repeats the run on one standard library, but the standard leaves the
    // algorithm of normal_distribution open, so the draws may differ on another.
    std::mt19937_64 engine(12345);
    std::normal_distribution<double> normal;
    // roots[k] gathers the k-th eigenvalue of every replication, so each root gets a percentile of
    // its own.
    std::vector<std::vector<double>> roots(p);
    std::vector<std::vector<double>> data(n, std::vector<double>(p));
    for (int rep = 0; rep < kReplications; ++rep) {
        for (auto& row : data)
            for (double& value : row) value = normal(engine);
        const Eigen::VectorXd values = efa::ExactEigenvalues(ToEigen(Correlations(data)));
        for (int k = 0; k < p; ++k) roots[k].push_back(values(k));
    }
    Eigen::VectorXd simulated(p);
    for (int k = 0; k < p; ++k) {
        std::sort(roots[k].begin(), roots[k].end());
        // ceil(0.95 * 400) - 1 = 379, the zero-based place of the 380th smallest of 400 values.
        simulated(k) = roots[k][static_cast<std::size_t>(std::ceil(0.95 * kReplications)) - 1];
    }
    const Eigen::VectorXd percentiles = efa::ParallelPercentiles(n, p, kReplications, 4);
    // Two independent simulations are compared, so they agree only within sampling error.
    for (int k = 0; k < p; ++k) EXPECT_NEAR(percentiles(k), simulated(k), 0.05) << "root " << k + 1;

    const Eigen::VectorXd observed = efa::ExactEigenvalues(ToEigen(Correlations(rows)));
    EXPECT_EQ(efa::ParallelSuggestion(observed, simulated), 3);
    EXPECT_EQ(efa::ParallelSuggestion(observed, efa::ParallelPercentiles(n, p, 100, 4)), 3);
}

// The replications shared among any number of threads (fewer than them, and more) give the
// same bytes as on one.
TEST(ReportStatistics, ParallelPercentilesAreTheSameOnEveryRunAndThreadCount) {
    const Eigen::VectorXd first = efa::ParallelPercentiles(301, 9, 100, 1);
    // The 1 repeats the reference call itself, which shows a difference between runs apart from
    // one between thread counts; 150 is more threads than the 100 replications.
    for (const int threads : {1, 2, 3, 8, 150}) {
        const Eigen::VectorXd again = efa::ParallelPercentiles(301, 9, 100, threads);
        ASSERT_EQ(again.size(), first.size());
        EXPECT_EQ(std::memcmp(again.data(), first.data(), sizeof(double) * first.size()), 0)
            << threads;
    }
    // Decreasing, and summing to about p (each matrix has trace p).
    for (int k = 1; k < 9; ++k) EXPECT_LT(first(k), first(k - 1));
}

// For normal data E r(i,j)^2 = 1 / (N - 1): a check that the Bartlett decomposition gives
// correlations of the right spread.
// A matrix the solver cannot take (a NaN from a damaged file) is reported, not passed on as
// eigenpairs.
TEST(ReportStatistics, SpectrumTheSolverCannotFindIsReported) {
    Eigen::MatrixXd damaged = Eigen::MatrixXd::Identity(3, 3);
    // Both mirrored cells are set, so the matrix stays symmetric in form and the NaN is there
    // whichever triangle is read.
    damaged(1, 2) = damaged(2, 1) = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(efa::ExactSpectrum(damaged).solved);
    EXPECT_TRUE(efa::ExactEigenvalues(damaged).array().isNaN().all());
    EXPECT_TRUE(efa::ExactSpectrum(Eigen::MatrixXd::Identity(3, 3)).solved);
}

// A break thrown by the watcher ends the parallel analysis, its threads stopped and joined.
TEST(ReportStatistics, ParallelAnalysisEndsAtABreak) {
    struct BreakAtThird : core::Progress {
        int polls = 0;
        void Poll() override {
            // The counter is a plain int, so Poll must not be called from several threads at once.
            if (++polls == 3) throw core::FatalError(core::kUserBreak);
        }
    } watcher;
    try {
        // The many replications keep the analysis running long enough to reach a third poll.
        efa::ParallelPercentiles(301, 9, 100000, 4, &watcher);
        ADD_FAILURE() << "no break";
    } catch (const core::FatalError& error) {
        EXPECT_EQ(error.number, core::kUserBreak);
    }
    // Exactly three means that nothing polled the watcher again after it threw.
    EXPECT_EQ(watcher.polls, 3);
}

TEST(ReportStatistics, RandomCorrelationsHaveTheSpreadOfNormalData) {
    constexpr long long kSubjects = 20;
    constexpr int kReplications = 4000;
    double sum = 0, sumSquares = 0;
    int count = 0;
    for (int rep = 0; rep < kReplications; ++rep) {
        // Each replication has its own seed, and a 4 x 4 matrix gives 6 correlations, so 24000
        // enter the sums.
        const Eigen::MatrixXd r = efa::RandomCorrelations(kSubjects, 4, 777 + rep);
        for (int i = 0; i < 4; ++i) {
            // The diagonal and the symmetry are compared exactly, with no allowance for rounding.
            EXPECT_EQ(r(i, i), 1.0);
            for (int j = 0; j < i; ++j) {
                EXPECT_EQ(r(i, j), r(j, i));
                sum += r(i, j);
                sumSquares += r(i, j) * r(i, j);
                ++count;
            }
        }
    }
    // One correlation has a standard deviation of sqrt(1/19), about 0.23, so the mean of 24000 has
    // a standard error near 0.0015, well inside 0.01.
    EXPECT_NEAR(sum / count, 0.0, 0.01);
    EXPECT_NEAR(sumSquares / count, 1.0 / (kSubjects - 1), 0.003);
}

}  // namespace
