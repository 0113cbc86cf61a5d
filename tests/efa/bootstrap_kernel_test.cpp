// The bootstrap: the same draws for the same seed at any thread count, other draws for another
// seed, intervals around the estimate that narrow as 1/sqrt(N), the resamples' own failures
// counted and an out-of-memory ending the run, and the alignment of a solution's factors to the
// whole sample's.
#include "efa/bootstrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Eigenvalues>

#include "core/fatalerror.h"
#include "core/randomstream.h"
#include "efa/correlations.h"

namespace {

// Two factors, loadings 0.8 on the first three variables and 0.5 on the last three.
Eigen::MatrixXd TwoFactorData(int subjects, std::uint64_t seed) {
    core::RandomStream random(seed);
    Eigen::MatrixXd data(subjects, 6);
    for (int s = 0; s < subjects; ++s) {
        const double f1 = random.NextNormal();
        const double f2 = random.NextNormal();
        for (int j = 0; j < 6; ++j) {
            const double loading = j < 3 ? 0.8 : 0.5;
            data(s, j) = loading * (j < 3 ? f1 : f2) +
                         std::sqrt(1 - loading * loading) * random.NextNormal();
        }
    }
    return data;
}

// The first two principal components of the Pearson matrix, each signed so its loadings sum
// positive.
efa::Solution Components(const Eigen::MatrixXd& data) {
    const Eigen::MatrixXd r = efa::Correlate(data, {}).matrix;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(r);
    efa::Solution solution{Eigen::MatrixXd(r.rows(), 2), Eigen::MatrixXd::Identity(2, 2)};
    for (int f = 0; f < 2; ++f) {
        const Eigen::Index column = r.rows() - 1 - f;
        Eigen::VectorXd loadings =
            solver.eigenvectors().col(column) * std::sqrt(solver.eigenvalues()(column));
        if (loadings.sum() < 0) loadings = -loadings;
        solution.pattern.col(f) = loadings;
    }
    return solution;
}

bool SameBytes(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

bool SameBytes(const efa::BootstrapResult& a, const efa::BootstrapResult& b) {
    return SameBytes(a.loadingSe, b.loadingSe) && SameBytes(a.loadingLower, b.loadingLower) &&
           SameBytes(a.loadingUpper, b.loadingUpper) && SameBytes(a.phiSe, b.phiSe) &&
           SameBytes(a.phiLower, b.phiLower) && SameBytes(a.phiUpper, b.phiUpper) &&
           a.failed == b.failed;
}

TEST(Bootstrap, SameSeedSameBytesAtEveryThreadCountOtherSeedOtherDraws) {
    const Eigen::MatrixXd data = TwoFactorData(250, 4);
    const efa::Solution whole = Components(data);
    efa::BootstrapOptions options;
    options.resamples = 120;
    options.seed = 77;
    const efa::BootstrapResult one = efa::Bootstrap(data, whole, Components, options);
    EXPECT_EQ(one.failed, 0);
    for (int threads : {1, 3, 8}) {
        options.threads = threads;
        EXPECT_TRUE(SameBytes(one, efa::Bootstrap(data, whole, Components, options))) << threads;
    }
    options.seed = 78;
    const efa::BootstrapResult other = efa::Bootstrap(data, whole, Components, options);
    EXPECT_FALSE(SameBytes(one.loadingSe, other.loadingSe));
    // Another seed, another sample of the same spread.
    EXPECT_NEAR(other.loadingSe.mean() / one.loadingSe.mean(), 1, 0.2);
}

TEST(Bootstrap, ResampleRowsAreFixedByTheSeed) {
    // The first rows of resamples 0 and 1 of 1000 subjects at seed 1, as this program first
    // drew them: integer arithmetic only (xoshiro256** seeded through splitmix64), so any
    // platform that draws others has broken the promise of the same bytes everywhere.
    const std::vector<int> first = efa::ResampleRows(1000, 1, 0);
    const std::vector<int> second = efa::ResampleRows(1000, 1, 1);
    EXPECT_EQ(std::vector<int>(first.begin(), first.begin() + 6),
              (std::vector<int>{435, 162, 729, 793, 404, 269}));
    EXPECT_EQ(std::vector<int>(second.begin(), second.begin() + 6),
              (std::vector<int>{557, 299, 363, 479, 149, 570}));
    EXPECT_NE(efa::ResampleSeed(1, 0), efa::ResampleSeed(1, 1));
    EXPECT_NE(efa::ResampleSeed(1, 0), efa::ResampleSeed(2, 0));
    // Every subject is equally likely: about n (1 - 1/e) distinct ones per resample.
    std::vector<int> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    const auto distinct = std::unique(sorted.begin(), sorted.end()) - sorted.begin();
    EXPECT_NEAR(static_cast<double>(distinct), 1000 * (1 - std::exp(-1.0)), 40);
    EXPECT_GE(sorted.front(), 0);
    EXPECT_LT(sorted[distinct - 1], 1000);
}

TEST(Bootstrap, IntervalsHoldTheEstimateAndNarrowAsOneOverRootN) {
    efa::BootstrapOptions options;
    options.resamples = 300;
    options.threads = 4;
    std::vector<double> meanSe;
    for (int subjects : {300, 1200}) {
        const Eigen::MatrixXd data = TwoFactorData(subjects, 9 + subjects);
        const efa::Solution whole = Components(data);
        const efa::BootstrapResult result = efa::Bootstrap(data, whole, Components, options);
        EXPECT_TRUE((result.loadingLower.array() <= whole.pattern.array()).all()) << subjects;
        EXPECT_TRUE((result.loadingUpper.array() >= whole.pattern.array()).all()) << subjects;
        EXPECT_TRUE((result.loadingSe.array() > 0).all());
        // An orthogonal solution's factor correlations do not vary.
        EXPECT_TRUE((result.phiSe.array() == 0).all());
        EXPECT_EQ(result.phiLower, Eigen::MatrixXd::Identity(2, 2));
        meanSe.push_back(result.loadingSe.mean());
    }
    // Four times the subjects, half the standard error.
    EXPECT_NEAR(meanSe[0] / meanSe[1], 2.0, 0.3);
}

TEST(Bootstrap, FailedResamplesAreCountedNotDropped) {
    const int n = 200;
    const Eigen::MatrixXd data = TwoFactorData(n, 21);
    // Row s of the data holds s in a seventh column the analysis reads and drops: it refuses a
    // resample whose first row is one of the first quarter.
    Eigen::MatrixXd tagged(n, 7);
    tagged << data, Eigen::VectorXd::LinSpaced(n, 0, n - 1);
    auto analyse = [](const Eigen::MatrixXd& resample) {
        if (resample(0, 6) < 50) throw std::runtime_error("refused");
        return Components(resample.leftCols(6));
    };
    efa::BootstrapOptions options;
    options.resamples = 100;
    options.seed = 5;
    int expected = 0;
    for (int b = 0; b < options.resamples; ++b) expected += efa::ResampleRows(n, 5, b)[0] < 50;
    ASSERT_GT(expected, 0);
    EXPECT_EQ(efa::Bootstrap(tagged, Components(data), analyse, options).failed, expected);

    auto never = [](const Eigen::MatrixXd&) -> efa::Solution {
        throw std::runtime_error("refused");
    };
    EXPECT_THROW(efa::Bootstrap(data, Components(data), never, options), std::runtime_error);
    options.resamples = 1;
    EXPECT_THROW(efa::Bootstrap(data, Components(data), Components, options),
                 std::invalid_argument);
}

// What one resample's analysis throws decides whether the resample is counted as failed or
// the bootstrap ends with it: only the resample's own unfitness is counted; an out-of-memory
// and the program's run-time errors end the run, the resamples after it never started.
TEST(Bootstrap, OnlyTheResamplesOwnFailuresAreCounted) {
    struct FailureCase {
        const char* name;
        std::function<void()> fail;
        bool counted;
    };
    const std::vector<FailureCase> cases = {
        {"runtime_error", [] { throw std::runtime_error("no convergence"); }, true},
        {"invalid_argument", [] { throw std::invalid_argument("a constant variable"); }, true},
        {"domain_error", [] { throw std::domain_error("outside the domain"); }, true},
        {"bad_alloc", [] { throw std::bad_alloc(); }, false},
        {"user break", [] { core::RaiseFatal(core::kUserBreak); }, false},
    };
    const Eigen::MatrixXd data = TwoFactorData(120, 31);
    const efa::Solution whole = Components(data);
    constexpr int kFailing = 3;  // the resample whose analysis throws
    for (const FailureCase& c : cases) {
        for (const int threads : {1, 4}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            std::atomic<int> analysed = 0;
            // Resample b's analysis is told b by the count of analyses begun: on one thread
            // they begin in resample order.
            const efa::Analysis analyse = [&](const Eigen::MatrixXd& resample) {
                if (analysed++ == kFailing) c.fail();
                return Components(resample);
            };
            efa::BootstrapOptions options;
            options.resamples = 2000;
            options.threads = threads;
            if (c.counted) {
                EXPECT_EQ(efa::Bootstrap(data, whole, analyse, options).failed, 1);
                EXPECT_EQ(analysed, options.resamples);
                continue;
            }
            try {
                efa::Bootstrap(data, whole, analyse, options);
                ADD_FAILURE() << "the bootstrap went on";
            } catch (const std::bad_alloc&) {
                EXPECT_STREQ(c.name, "bad_alloc");
            } catch (const core::FatalError& error) {
                EXPECT_EQ(error.number, core::kUserBreak);
            }
            if (std::string(c.name) == "bad_alloc") {
                EXPECT_LT(analysed, kFailing + 1 + 2 * threads);  // the rest never started
            }
        }
    }
}

TEST(AlignTo, UndoesAPermutationAndSignsOfTheFactors) {
    Eigen::MatrixXd pattern(6, 3);
    pattern << 0.8, 0.1, 0.0, 0.7, -0.05, 0.2, 0.1, 0.6, 0.0, 0.0, 0.75, 0.1, 0.15, 0.0, 0.5, -0.1,
        0.2, 0.65;
    Eigen::MatrixXd phi(3, 3);
    phi << 1, 0.3, -0.2, 0.3, 1, 0.45, -0.2, 0.45, 1;
    const efa::Solution target{pattern, phi};
    // Factors shuffled to (2, 0, 1), the new first and third signed negative.
    const std::vector<int> order{2, 0, 1};
    const std::vector<double> sign{-1, 1, -1};
    efa::Solution shuffled{Eigen::MatrixXd(6, 3), Eigen::MatrixXd(3, 3)};
    for (int f = 0; f < 3; ++f) {
        shuffled.pattern.col(f) = sign[f] * pattern.col(order[f]);
        for (int g = 0; g < 3; ++g)
            shuffled.phi(f, g) = sign[f] * sign[g] * phi(order[f], order[g]);
    }
    const efa::Solution aligned = efa::AlignTo(target, shuffled);
    EXPECT_EQ(aligned.pattern, target.pattern);
    EXPECT_EQ(aligned.phi, target.phi);
}

TEST(AlignTo, ChoosesTheAssignmentOfLargestTotalCongruence) {
    core::RandomStream random(31);
    auto congruenceSum = [](const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
        double sum = 0;
        for (int f = 0; f < a.cols(); ++f)
            sum += std::fabs(a.col(f).dot(b.col(f))) / (a.col(f).norm() * b.col(f).norm());
        return sum;
    };
    for (int trial = 0; trial < 20; ++trial) {
        Eigen::MatrixXd a(8, 5), b(8, 5);
        for (int i = 0; i < 8; ++i)
            for (int f = 0; f < 5; ++f)
                a(i, f) = random.NextNormal(), b(i, f) = random.NextNormal();
        const efa::Solution aligned = efa::AlignTo({a, Eigen::MatrixXd::Identity(5, 5)},
                                                   {b, Eigen::MatrixXd::Identity(5, 5)});
        // Every permutation of b's columns, by brute force.
        std::vector<int> order(5);
        std::iota(order.begin(), order.end(), 0);
        double best = 0;
        do {
            Eigen::MatrixXd permuted(8, 5);
            for (int f = 0; f < 5; ++f) permuted.col(f) = b.col(order[f]);
            best = std::max(best, congruenceSum(a, permuted));
        } while (std::next_permutation(order.begin(), order.end()));
        EXPECT_NEAR(congruenceSum(a, aligned.pattern), best, 1e-12) << trial;
        for (int f = 0; f < 5; ++f) EXPECT_GE(a.col(f).dot(aligned.pattern.col(f)), 0);
    }
}

}  // namespace
