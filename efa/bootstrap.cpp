#include "efa/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/fatalerror.h"
#include "core/randomstream.h"
#include "core/threadpool.h"
#include "efa/sharedwork.h"

namespace efa {
namespace {

constexpr std::uint64_t kSplitMixGamma = 0x9E3779B97F4A7C15;

// A uniform integer in [0, n) from whole 64-bit draws: those at or above the largest multiple
// of n are drawn again, so that every index is equally likely.
std::uint64_t UniformBelow(core::RandomStream& random, std::uint64_t n) {
    const std::uint64_t limit =
        std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % n;
    std::uint64_t bits = random.NextBits();
    while (bits >= limit) bits = random.NextBits();
    return bits % n;
}

// The assignment of columns to rows that maximises the sum of weight(row, column): the
// Hungarian method (Kuhn and Munkres, with potentials), O(k^3). column[r] is row r's column.
std::vector<int> BestAssignment(const Eigen::MatrixXd& weight) {
    const int k = static_cast<int>(weight.rows());
    // Minimises cost = -weight over 1-based rows and columns; 0 is the sentinel.
    std::vector<double> u(k + 1, 0), v(k + 1, 0);
    std::vector<int> rowOf(k + 1, 0), way(k + 1, 0);
    for (int r = 1; r <= k; ++r) {
        rowOf[0] = r;
        int column = 0;
        std::vector<double> least(k + 1, INFINITY);
        std::vector<bool> used(k + 1, false);
        do {
            used[column] = true;
            const int row = rowOf[column];
            double delta = INFINITY;
            int next = 0;
            for (int c = 1; c <= k; ++c) {
                if (used[c]) continue;
                const double reduced = -weight(row - 1, c - 1) - u[row] - v[c];
                if (reduced < least[c]) least[c] = reduced, way[c] = column;
                if (least[c] < delta) delta = least[c], next = c;
            }
            for (int c = 0; c <= k; ++c)
                if (used[c])
                    u[rowOf[c]] += delta, v[c] -= delta;
                else
                    least[c] -= delta;
            column = next;
        } while (rowOf[column] != 0);
        do {
            const int previous = way[column];
            rowOf[column] = rowOf[previous];
            column = previous;
        } while (column != 0);
    }
    std::vector<int> assignment(k);
    for (int c = 1; c <= k; ++c) assignment[rowOf[c] - 1] = c - 1;
    return assignment;
}

// Tucker's congruence of the columns of a and b: a_r . b_c / (|a_r| |b_c|), 0 for a zero
// column.
Eigen::MatrixXd Congruence(const Eigen::MatrixXd& a, const Eigen::MatrixXd& b) {
    Eigen::MatrixXd c = a.transpose() * b;
    for (Eigen::Index r = 0; r < c.rows(); ++r)
        for (Eigen::Index s = 0; s < c.cols(); ++s) {
            const double norms = a.col(r).norm() * b.col(s).norm();
            c(r, s) = norms > 0 ? c(r, s) / norms : 0.0;
        }
    return c;
}

// R's quantile of type 7: with the m values sorted, x[h] interpolated at h = (m - 1) q.
double Quantile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const double h = (static_cast<double>(values.size()) - 1) * q;
    const std::size_t below = static_cast<std::size_t>(std::floor(h));
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (h - static_cast<double>(below)) * (values[above] - values[below]);
}

// The standard deviation with divisor m - 1, the mean first.
double StandardDeviation(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) sum += value;
    const double mean = sum / static_cast<double>(values.size());
    double squares = 0;
    for (double value : values) squares += (value - mean) * (value - mean);
    return std::sqrt(squares / static_cast<double>(values.size() - 1));
}

// Fills se, lower, upper at (r, c) from the entry's values over the resamples.
void Summarise(const std::vector<double>& values, Eigen::Index r, Eigen::Index c,
               Eigen::MatrixXd& se, Eigen::MatrixXd& lower, Eigen::MatrixXd& upper) {
    se(r, c) = StandardDeviation(values);
    lower(r, c) = Quantile(values, kBootstrapLower);
    upper(r, c) = Quantile(values, kBootstrapUpper);
}

}  // namespace

std::uint64_t ResampleSeed(std::uint64_t seed, int resample) {
    std::uint64_t state = seed + static_cast<std::uint64_t>(resample) * kSplitMixGamma;
    return core::SplitMix64(state);
}

std::vector<int> ResampleRows(int subjectCount, std::uint64_t seed, int resample) {
    core::RandomStream random(ResampleSeed(seed, resample));
    std::vector<int> rows(subjectCount);
    for (int& row : rows)
        row = static_cast<int>(UniformBelow(random, static_cast<std::uint64_t>(subjectCount)));
    return rows;
}

Solution AlignTo(const Solution& target, const Solution& solution) {
    const Eigen::MatrixXd congruence = Congruence(target.pattern, solution.pattern);
    const std::vector<int> source = BestAssignment(congruence.cwiseAbs());
    const Eigen::Index k = target.pattern.cols();
    Eigen::VectorXd sign(k);
    for (Eigen::Index f = 0; f < k; ++f) sign(f) = congruence(f, source[f]) < 0 ? -1.0 : 1.0;
    Solution aligned{Eigen::MatrixXd(solution.pattern.rows(), k), Eigen::MatrixXd(k, k)};
    for (Eigen::Index f = 0; f < k; ++f) {
        aligned.pattern.col(f) = sign(f) * solution.pattern.col(source[f]);
        for (Eigen::Index g = 0; g < k; ++g)
            aligned.phi(f, g) = sign(f) * sign(g) * solution.phi(source[f], source[g]);
    }
    return aligned;
}

BootstrapResult Bootstrap(const Eigen::MatrixXd& data, const Solution& whole,
                          const Analysis& analyse, const BootstrapOptions& options,
                          core::Progress* progress) {
    const int n = static_cast<int>(data.rows());
    const int resamples = options.resamples;
    if (resamples < 2 || n < 2)
        throw std::invalid_argument("bootstrap: needs at least 2 resamples of at least 2 subjects");
    std::vector<Solution> solutions(resamples);
    std::vector<char> analysed(resamples, 0);  // not vector<bool>: the tasks write at once
    core::ThreadPool pool(std::clamp(options.threads, 1, resamples));  // no idle threads
    RunShared(
        pool, resamples,
        [&](int b, core::Progress*) {
            const std::vector<int> rows = ResampleRows(n, options.seed, b);
            Eigen::MatrixXd resample(n, data.cols());
            for (int s = 0; s < n; ++s) resample.row(s) = data.row(rows[s]);
            Solution solution;
            try {
                solution = analyse(resample);
            } catch (const core::FatalError&) {
                throw;  // the user's break or another run-time error: no fault of the resample
            } catch (const std::bad_alloc&) {
                throw;  // the machine's memory, not the resample: it ends the bootstrap
            } catch (const std::exception&) {
                return;  // the resample could not be analysed: counted below
            }
            if (solution.pattern.rows() != whole.pattern.rows() ||
                solution.pattern.cols() != whole.pattern.cols() ||
                solution.phi.rows() != whole.phi.rows() || solution.phi.cols() != whole.phi.cols())
                throw std::logic_error("bootstrap: a resample's solution has another shape");
            solutions[b] = AlignTo(whole, solution);
            analysed[b] = 1;
        },
        progress);

    BootstrapResult result;
    result.failed = static_cast<int>(std::count(analysed.begin(), analysed.end(), 0));
    if (resamples - result.failed < 2)
        throw std::runtime_error("bootstrap: only " + std::to_string(resamples - result.failed) +
                                 " of " + std::to_string(resamples) +
                                 " resamples could be analysed, fewer than 2");
    const Eigen::Index p = whole.pattern.rows();
    const Eigen::Index k = whole.pattern.cols();
    result.loadingSe.resize(p, k), result.loadingLower.resize(p, k);
    result.loadingUpper.resize(p, k);
    result.phiSe.resize(k, k), result.phiLower.resize(k, k), result.phiUpper.resize(k, k);
    std::vector<double> values;
    for (Eigen::Index r = 0; r < p; ++r)
        for (Eigen::Index c = 0; c < k; ++c) {
            values.clear();
            for (int b = 0; b < resamples; ++b)
                if (analysed[b]) values.push_back(solutions[b].pattern(r, c));
            Summarise(values, r, c, result.loadingSe, result.loadingLower, result.loadingUpper);
        }
    for (Eigen::Index r = 0; r < k; ++r)
        for (Eigen::Index c = 0; c < k; ++c) {
            values.clear();
            for (int b = 0; b < resamples; ++b)
                if (analysed[b]) values.push_back(solutions[b].phi(r, c));
            Summarise(values, r, c, result.phiSe, result.phiLower, result.phiUpper);
        }
    return result;
}

}  // namespace efa
