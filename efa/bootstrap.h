// Bootstrap intervals for a factor solution: resamples of the subjects, each analysed as the
// whole sample and aligned to the whole-sample solution before its loadings are gathered.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <Eigen/Core>

#include "core/progress.h"

namespace efa {

struct Solution {
    Eigen::MatrixXd pattern;  // p x k
    Eigen::MatrixXd phi;      // k x k
};

// The analysis of one resample (its rows of the data), as the whole sample was analysed. It
// is called on several threads at once. It may throw for a resample it cannot analyse (any
// std::exception); that resample is counted as failed. Two are no fault of the resample and end
// the bootstrap instead: std::bad_alloc (out of memory) and core::FatalError (the user's break,
// a run-time error).
using Analysis = std::function<Solution(const Eigen::MatrixXd& resample)>;

struct BootstrapOptions {
    int resamples = 1000;
    std::uint64_t seed = 1;
    int threads = 1;  // the result is the same at any count
};

// The percentiles of the interval.
constexpr double kBootstrapLower = 0.025;
constexpr double kBootstrapUpper = 0.975;

// For every loading and factor correlation over the resamples that were analysed: the
// standard deviation (divisor m - 1 for m resamples) and the 2.5th and 97.5th percentiles
// (R's quantile type 7: the sorted values interpolated at (m - 1) q, 0-based). failed: the
// resamples whose analysis found them unfit (threw, as Analysis says).
struct BootstrapResult {
    Eigen::MatrixXd loadingSe, loadingLower, loadingUpper;
    Eigen::MatrixXd phiSe, phiLower, phiUpper;
    int failed = 0;
};

// Resample b (0-based) draws its rows from its own core::RandomStream, seeded with the b-th
// output (0-based) of splitmix64 started at the seed, so that no resample's draws depend on
// another's or on the threads: row s is the s-th uniform index of 0..n-1, each from one 64-bit
// draw (draws at or above the largest multiple of n below 2^64 are drawn again). Throws
// std::invalid_argument for fewer than 2 resamples or subjects, std::runtime_error when fewer
// than two resamples could be analysed. An out-of-memory or a core::FatalError of the analysis,
// or any exception that is not a std::exception, ends the bootstrap (no further resample is
// started on an out-of-memory) and is passed on. `progress`, when given, is told the resamples
// done and polled between them; a break it throws ends the bootstrap.
BootstrapResult Bootstrap(const Eigen::MatrixXd& data, const Solution& whole,
                          const Analysis& analyse, const BootstrapOptions& options,
                          core::Progress* progress = nullptr);

// The seed of resample b's stream, and the rows (0-based) it draws.
std::uint64_t ResampleSeed(std::uint64_t seed, int resample);
std::vector<int> ResampleRows(int subjectCount, std::uint64_t seed, int resample);

// `solution` with its factors reordered and signed to match `target` best. The order: the
// assignment of solution's factors to target's that maximises the sum of the absolute Tucker
// congruences of the paired pattern columns (the Hungarian method, exact for any k); each factor
// then signed so its congruence is positive; phi permuted and signed the same way. The factors
// are only relabelled, never rotated, so an oblique resample keeps the solution its analysis
// found.
Solution AlignTo(const Solution& target, const Solution& solution);

}  // namespace efa
