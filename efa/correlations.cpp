#include "efa/correlations.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <numeric>
#include <set>

#include "core/threadpool.h"
#include "efa/polychoric.h"
#include "efa/statistics.h"

namespace efa {
namespace {

std::string VariableName(int index) {
    return "variable " + std::to_string(index + 1);
}
std::string PairName(int i, int j) {
    return VariableName(j) + " and " + VariableName(i);
}

bool Polychoric(CorrelationKind kind) {
    return kind == CorrelationKind::Polychoric || kind == CorrelationKind::Tetrachoric;
}

// Ranks 1..m of values, ties given the mean of the ranks they span.
std::vector<double> AverageRanks(const std::vector<double>& values) {
    const std::size_t m = values.size();
    std::vector<std::size_t> order(m);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return values[a] < values[b]; });
    std::vector<double> ranks(m);
    for (std::size_t first = 0; first < m;) {
        std::size_t last = first + 1;
        while (last < m && values[order[last]] == values[order[first]]) ++last;
        const double rank = (static_cast<double>(first + 1) + static_cast<double>(last)) / 2;
        for (std::size_t t = first; t < last; ++t) ranks[order[t]] = rank;
        first = last;
    }
    return ranks;
}

// The two-pass Pearson correlation of x and y (equal lengths, at least 2).
double Pearson(const std::vector<double>& x, const std::vector<double>& y, int i, int j) {
    const double m = static_cast<double>(x.size());
    double sumX = 0, sumY = 0;
    for (std::size_t s = 0; s < x.size(); ++s) sumX += x[s], sumY += y[s];
    const double meanX = sumX / m;
    const double meanY = sumY / m;
    double xx = 0, yy = 0, xy = 0;
    for (std::size_t s = 0; s < x.size(); ++s) {
        const double dx = x[s] - meanX;
        const double dy = y[s] - meanY;
        xx += dx * dx;
        yy += dy * dy;
        xy += dx * dy;
    }
    if (xx == 0 || yy == 0)
        throw CorrelationError(PairName(i, j) + ": " + VariableName(xx == 0 ? i : j) +
                                   " is constant over the subjects who have both",
                               xx == 0 ? i : j);
    return std::clamp(xy / std::sqrt(xx * yy), -1.0, 1.0);
}

// What every pair reads: the data, and per variable its ranks (Spearman, over all subjects,
// used by the pairs without holes) or its category codes (polychoric: index of the value among
// the variable's sorted distinct values).
struct Columns {
    const Eigen::MatrixXd& data;
    CorrelationOptions options;
    std::vector<std::vector<double>> ranks;
    std::vector<std::vector<int>> codes;
    std::vector<int> categoryCounts;
};

struct PairResult {
    double value = 0;
    int count = 0;
    Convergence convergence;
};

PairResult PolychoricPair(const Columns& columns, int i, int j, const std::vector<int>& rows) {
    const int ri = columns.categoryCounts[i];
    const int rj = columns.categoryCounts[j];
    Eigen::MatrixXd full = Eigen::MatrixXd::Zero(ri, rj);
    for (int s : rows) full(columns.codes[i][s], columns.codes[j][s]) += 1;
    // The pair's categories: the values its subjects hold.
    std::vector<int> keptRows, keptColumns;
    for (int a = 0; a < ri; ++a)
        if (full.row(a).sum() > 0) keptRows.push_back(a);
    for (int b = 0; b < rj; ++b)
        if (full.col(b).sum() > 0) keptColumns.push_back(b);
    if (keptRows.size() < 2 || keptColumns.size() < 2) {
        const int constant = keptRows.size() < 2 ? i : j;
        throw CorrelationError(PairName(i, j) + ": " + VariableName(constant) +
                                   " holds a single value over the subjects who have both",
                               constant);
    }
    Eigen::MatrixXd table(keptRows.size(), keptColumns.size());
    for (std::size_t a = 0; a < keptRows.size(); ++a)
        for (std::size_t b = 0; b < keptColumns.size(); ++b)
            table(a, b) = full(keptRows[a], keptColumns[b]);
    const PolychoricEstimate estimate = EstimatePolychoric(table, columns.options.correction);
    return {estimate.rho, static_cast<int>(rows.size()), estimate.convergence};
}

PairResult CorrelatePair(const Columns& columns, int i, int j) {
    const Eigen::MatrixXd& data = columns.data;
    std::vector<int> rows;
    for (int s = 0; s < data.rows(); ++s)
        if (!std::isnan(data(s, i)) && !std::isnan(data(s, j))) rows.push_back(s);
    if (static_cast<int>(rows.size()) < kMinPairSubjects)
        throw CorrelationError(PairName(i, j) + ": only " + std::to_string(rows.size()) +
                                   " subjects have both values, fewer than " +
                                   std::to_string(kMinPairSubjects),
                               j, i);
    const CorrelationKind kind = columns.options.kind;
    if (Polychoric(kind)) return PolychoricPair(columns, i, j, rows);

    std::vector<double> x, y;
    const bool whole = static_cast<Eigen::Index>(rows.size()) == data.rows();
    for (int s : rows) {
        x.push_back(kind == CorrelationKind::Spearman && whole ? columns.ranks[i][s] : data(s, i));
        y.push_back(kind == CorrelationKind::Spearman && whole ? columns.ranks[j][s] : data(s, j));
    }
    if (kind == CorrelationKind::Spearman && !whole) {
        x = AverageRanks(x);
        y = AverageRanks(y);
    }
    return {Pearson(x, y, i, j), static_cast<int>(rows.size()), {}};
}

// The variable's present values.
std::vector<double> Present(const Eigen::MatrixXd& data, int j) {
    std::vector<double> values;
    for (int s = 0; s < data.rows(); ++s)
        if (!std::isnan(data(s, j))) values.push_back(data(s, j));
    return values;
}

// Checks each variable on its own and prepares what the pairs read.
Columns Prepare(const Eigen::MatrixXd& data, const CorrelationOptions& options) {
    Columns columns{data, options, {}, {}, {}};
    const int p = static_cast<int>(data.cols());
    for (int j = 0; j < p; ++j) {
        const std::vector<double> values = Present(data, j);
        if (std::any_of(values.begin(), values.end(), [](double v) { return std::isinf(v); }))
            throw CorrelationError(VariableName(j) + " holds an infinite value", j);
        if (!options.pairwise && static_cast<Eigen::Index>(values.size()) < data.rows())
            throw CorrelationError(
                VariableName(j) + " has missing values, which only pairwise deletion takes", j);
        const std::set<double> distinct(values.begin(), values.end());
        if (distinct.size() < 2)
            throw CorrelationError(
                VariableName(j) + (distinct.empty() ? " has no values" : " is constant"), j);
        if (options.kind == CorrelationKind::Spearman)
            columns.ranks.push_back(static_cast<Eigen::Index>(values.size()) == data.rows()
                                        ? AverageRanks(values)
                                        : std::vector<double>{});
        if (!Polychoric(options.kind)) continue;
        if (options.kind == CorrelationKind::Tetrachoric && distinct.size() != 2)
            throw CorrelationError(VariableName(j) + " holds " + std::to_string(distinct.size()) +
                                       " distinct values; a tetrachoric correlation needs two",
                                   j);
        if (static_cast<int>(distinct.size()) > kMaxCategories)
            throw CorrelationError(VariableName(j) + " holds " + std::to_string(distinct.size()) +
                                       " distinct values, more than the " +
                                       std::to_string(kMaxCategories) +
                                       " ordered categories a polychoric correlation takes",
                                   j);
        const std::vector<double> sorted(distinct.begin(), distinct.end());
        std::vector<int> codes(data.rows(), -1);
        for (int s = 0; s < data.rows(); ++s)
            if (!std::isnan(data(s, j)))
                codes[s] = static_cast<int>(
                    std::lower_bound(sorted.begin(), sorted.end(), data(s, j)) - sorted.begin());
        columns.codes.push_back(std::move(codes));
        columns.categoryCounts.push_back(static_cast<int>(sorted.size()));
    }
    return columns;
}

}  // namespace

Eigen::MatrixXd SmoothCorrelations(const Eigen::MatrixXd& correlations) {
    const Spectrum spectrum = ExactSpectrum(correlations);
    Eigen::VectorXd values = spectrum.values.cwiseMax(kSmoothFloor);
    values *= static_cast<double>(values.size()) / values.sum();
    const Eigen::MatrixXd s = spectrum.vectors * values.asDiagonal() * spectrum.vectors.transpose();
    const Eigen::Index p = s.rows();
    Eigen::MatrixXd smoothed(p, p);
    for (Eigen::Index i = 0; i < p; ++i)
        for (Eigen::Index j = 0; j <= i; ++j) {
            const double value = i == j ? 1.0 : s(i, j) / std::sqrt(s(i, i) * s(j, j));
            smoothed(i, j) = value;
            smoothed(j, i) = value;
        }
    return smoothed;
}

CorrelationResult Correlate(const Eigen::MatrixXd& data, const CorrelationOptions& options) {
    const int p = static_cast<int>(data.cols());
    const Columns columns = Prepare(data, options);

    // Pair t is (i, j), i > j, row by row; each pair wholly one task.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 1; i < p; ++i)
        for (int j = 0; j < i; ++j) pairs.emplace_back(i, j);
    std::vector<PairResult> results(pairs.size());
    std::vector<std::exception_ptr> failures(pairs.size());
    core::ThreadPool pool(std::max(1, options.threads));
    pool.Run(static_cast<int>(pairs.size()), [&](int t) {
        try {
            results[t] = CorrelatePair(columns, pairs[t].first, pairs[t].second);
        } catch (...) {
            failures[t] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);

    CorrelationResult result;
    result.matrix = Eigen::MatrixXd::Identity(p, p);
    result.pairCounts = Eigen::MatrixXi::Zero(p, p);
    for (int j = 0; j < p; ++j) result.pairCounts(j, j) = static_cast<int>(Present(data, j).size());
    for (std::size_t t = 0; t < pairs.size(); ++t) {
        const auto [i, j] = pairs[t];
        result.matrix(i, j) = result.matrix(j, i) = results[t].value;
        result.pairCounts(i, j) = result.pairCounts(j, i) = results[t].count;
        if (Polychoric(options.kind)) result.pairConvergence.push_back(results[t].convergence);
    }

    result.smallestEigenvalue = p > 0 ? ExactEigenvalues(result.matrix).minCoeff() : 1.0;
    const bool mayBeIndefinite = Polychoric(options.kind) || options.pairwise;
    if (mayBeIndefinite && result.smallestEigenvalue < kSmoothFloor) {
        result.matrix = SmoothCorrelations(result.matrix);
        result.smoothed = true;
    }
    return result;
}

bool LooksOrdinal(const Eigen::MatrixXd& data, int maxCategories) {
    for (int j = 0; j < data.cols(); ++j) {
        std::set<double> distinct;
        for (int s = 0; s < data.rows(); ++s) {
            const double value = data(s, j);
            if (std::isnan(value)) continue;
            if (!std::isfinite(value) || std::floor(value) != value) return false;
            distinct.insert(value);
            if (static_cast<int>(distinct.size()) > maxCategories) return false;
        }
    }
    return true;
}

}  // namespace efa
