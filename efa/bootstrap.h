// Bootstrap intervals for a factor solution: resamples of the subjects, each analysed as the
// whole sample and aligned to the whole-sample solution before its loadings are gathered.
#pragma once

#include <cstdint>
#include <functional>

#include <Eigen/Core>

namespace efa {

struct Solution {
    Eigen::MatrixXd pattern;  // p x k
    Eigen::MatrixXd phi;      // k x k
};

// The analysis of one resample (its rows of the data), as the whole sample was analysed. It
// is called on several threads at once. It may throw std::runtime_error for a resample it
// cannot analyse; that resample is counted as failed.
using Analysis = std::function<Solution(const Eigen::MatrixXd& resample)>;

struct BootstrapOptions {
    int resamples = 1000;
    std::uint64_t seed = 1;
    int threads = 1;  // the result is the same at any count
};

// For every loading and factor correlation: the standard deviation over the resamples and
// their 2.5th and 97.5th percentiles.
struct BootstrapResult {
    Eigen::MatrixXd loadingSe, loadingLower, loadingUpper;
    Eigen::MatrixXd phiSe, phiLower, phiUpper;
    int failed = 0;
};

BootstrapResult Bootstrap(const Eigen::MatrixXd& data, const Solution& whole,
                          const Analysis& analyse, const BootstrapOptions& options);

// `solution` with its factors reordered and signed to match `target` best.
Solution AlignTo(const Solution& target, const Solution& solution);

}  // namespace efa
