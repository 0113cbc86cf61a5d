#include "efa/correlations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <functional>
#include <optional>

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

// Average ranks from an ordering: `order` lists subjects in increasing order of value; the t-th
// of them has rank t + 1, tied values sharing the mean of the ranks they span. The rank of
// order[t] goes to ranks[place[order[t]]], or to ranks[order[t]] without `place`.
void RanksInOrder(const double* values, const std::vector<int>& order, const int* place,
                  double* ranks) {
    const std::size_t m = order.size();
    for (std::size_t first = 0; first < m;) {
        std::size_t last = first + 1;
        while (last < m && values[order[last]] == values[order[first]]) ++last;
        const double rank = (static_cast<double>(first + 1) + static_cast<double>(last)) / 2;
        for (std::size_t t = first; t < last; ++t)
            ranks[place != nullptr ? place[order[t]] : order[t]] = rank;
        first = last;
    }
}

// The subjects with a value of column j (NaN is missing), in increasing order of value.
std::vector<int> ValueOrder(const Eigen::MatrixXd& data, int j) {
    std::vector<int> order;
    const double* values = data.col(j).data();
    for (int s = 0; s < data.rows(); ++s)
        if (!std::isnan(values[s])) order.push_back(s);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return values[a] < values[b]; });
    return order;
}

// The sum of a[s] b[s], s = 0..m-1, as four partial sums over s = 0, 1, 2, 3 (mod 4), added as
// (p0 + p1) + (p2 + p3): one fixed order whatever the threads, and four chains of additions
// instead of one.
double Dot(const double* a, const double* b, std::size_t m) {
    double p0 = 0, p1 = 0, p2 = 0, p3 = 0;
    std::size_t s = 0;
    for (; s + 4 <= m; s += 4) {
        p0 += a[s] * b[s];
        p1 += a[s + 1] * b[s + 1];
        p2 += a[s + 2] * b[s + 2];
        p3 += a[s + 3] * b[s + 3];
    }
    if (s < m) p0 += a[s] * b[s];
    if (s + 1 < m) p1 += a[s + 1] * b[s + 1];
    if (s + 2 < m) p2 += a[s + 2] * b[s + 2];
    return (p0 + p1) + (p2 + p3);
}

// A variable's values over some subjects, less their mean (their sum in subject order over
// their count: the first pass), with the sum of squares of the result.
struct Centred {
    std::vector<double> values;
    double squares = 0;
};

Centred Centre(std::vector<double> values) {
    double sum = 0;
    for (double value : values) sum += value;
    const double mean = sum / static_cast<double>(values.size());
    for (double& value : values) value -= mean;
    const double squares = Dot(values.data(), values.data(), values.size());
    return {std::move(values), squares};
}

// The second pass of the Pearson correlation of x and y, centred over the same subjects, from
// xy = Dot(x, y).
double Pearson(const Centred& x, const Centred& y, double xy, int i, int j) {
    if (x.squares == 0 || y.squares == 0) {
        const int constant = x.squares == 0 ? i : j;
        throw CorrelationError(PairName(i, j) + ": " + VariableName(constant) +
                                   " is constant over the subjects who have both",
                               constant);
    }
    return std::clamp(xy / std::sqrt(x.squares * y.squares), -1.0, 1.0);
}

double Pearson(const Centred& x, const Centred& y, int i, int j) {
    return Pearson(x, y, Dot(x.values.data(), y.values.data(), x.values.size()), i, j);
}

// Dot of every pair (i, j), i > j, of columns that hold values over all subjects, a tile of
// pairs at a time over a block of subjects at a time, so that the columns are read from cache
// instead of memory once per pair. Each pair's four partial sums run over the subjects in
// order as Dot's do, and end as Dot's: the sums are Dot's to the bit.
class CompleteSums {
  public:
    static constexpr int kTile = 8;                      // columns a side of a tile of pairs
    static constexpr std::size_t kBlockSubjects = 2048;  // a multiple of the four lanes

    CompleteSums(const std::vector<Centred>& columns, std::size_t subjects)
        : subjects_(subjects),
          p_(static_cast<int>(columns.size())),
          sums_(static_cast<std::size_t>(p_) * static_cast<std::size_t>(p_), 0.0) {
        for (const Centred& column : columns) complete_.push_back(!column.values.empty());
    }

    // The tiles (I, J), J <= I, of the lower triangle, each wholly one task.
    int TileCount() const {
        const int side = (p_ + kTile - 1) / kTile;
        return side * (side + 1) / 2;
    }
    void SumTile(int tile, const std::vector<Centred>& columns) {
        int rowTile = 0;
        while ((rowTile + 1) * (rowTile + 2) / 2 <= tile) ++rowTile;
        const int columnTile = tile - rowTile * (rowTile + 1) / 2;
        SumPairs(rowTile * kTile, columnTile * kTile, columns);
    }
    bool Has(int i, int j) const { return IsComplete(i) && IsComplete(j); }
    double Sum(int i, int j) const { return sums_[Cell(i, j)]; }

  private:
    bool IsComplete(int j) const { return complete_[static_cast<std::size_t>(j)] != 0; }
    std::size_t Cell(int i, int j) const {
        return static_cast<std::size_t>(i) * static_cast<std::size_t>(p_) +
               static_cast<std::size_t>(j);
    }
    void SumPairs(int firstRow, int firstColumn, const std::vector<Centred>& columns) {
        auto values = [&](int j) { return columns[static_cast<std::size_t>(j)].values.data(); };
        const int lastRow = std::min(firstRow + kTile, p_);
        const int lastColumn = std::min(firstColumn + kTile, p_);
        std::vector<std::array<double, 4>> lanes(kTile * kTile, {0, 0, 0, 0});
        const std::size_t whole = subjects_ / 4 * 4;
        for (std::size_t start = 0; start < whole; start += kBlockSubjects) {
            const std::size_t end = std::min(start + kBlockSubjects, whole);
            for (int i = firstRow; i < lastRow; ++i) {
                for (int j = firstColumn; j < std::min(lastColumn, i); ++j) {
                    if (!Has(i, j)) continue;
                    std::array<double, 4>& p = lanes[(i - firstRow) * kTile + (j - firstColumn)];
                    AddBlock(values(i), values(j), start, end, p);
                }
            }
        }
        for (int i = firstRow; i < lastRow; ++i) {
            for (int j = firstColumn; j < std::min(lastColumn, i); ++j) {
                if (!Has(i, j)) continue;
                std::array<double, 4>& p = lanes[(i - firstRow) * kTile + (j - firstColumn)];
                sums_[Cell(i, j)] = Finish(values(i), values(j), whole, p);
            }
        }
    }

    static void AddBlock(const double* a, const double* b, std::size_t start, std::size_t end,
                         std::array<double, 4>& lanes) {
        double p0 = lanes[0], p1 = lanes[1], p2 = lanes[2], p3 = lanes[3];
        for (std::size_t s = start; s < end; s += 4) {
            p0 += a[s] * b[s];
            p1 += a[s + 1] * b[s + 1];
            p2 += a[s + 2] * b[s + 2];
            p3 += a[s + 3] * b[s + 3];
        }
        lanes = {p0, p1, p2, p3};
    }

    // The subjects after the last whole four, and the lanes added as Dot adds them.
    double Finish(const double* a, const double* b, std::size_t whole,
                  std::array<double, 4>& p) const {
        for (std::size_t s = whole; s < subjects_; ++s) p[s - whole] += a[s] * b[s];
        return (p[0] + p[1]) + (p[2] + p[3]);
    }

    std::vector<char> complete_;  // per column: it holds values over all subjects
    std::size_t subjects_;
    int p_;
    std::vector<double> sums_;  // p x p, row-major; the pairs i > j only
};

// What every pair reads: the data; per variable without missing values, its values (Spearman:
// its ranks) centred over all subjects, for the pairs without holes (empty for a variable with
// holes); per polychoric variable its category codes (the index of each value among the
// variable's sorted distinct values, -1 for a missing one) and their count.
struct Columns {
    const Eigen::MatrixXd& data;
    CorrelationOptions options;
    std::vector<Centred> complete;
    std::vector<std::vector<int>> order;  // Spearman: ValueOrder of each variable
    std::vector<std::vector<int>> codes;
    std::vector<int> categoryCounts;
    std::optional<CompleteSums> completeSums;  // Pearson and Spearman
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

// The subjects with both values of i and j.
std::vector<int> PairRows(const Eigen::MatrixXd& data, int i, int j) {
    std::vector<int> rows;
    rows.reserve(data.rows());
    const double* x = data.col(i).data();
    const double* y = data.col(j).data();
    for (int s = 0; s < data.rows(); ++s)
        if (!std::isnan(x[s]) && !std::isnan(y[s])) rows.push_back(s);
    if (static_cast<int>(rows.size()) < kMinPairSubjects)
        throw CorrelationError(PairName(i, j) + ": only " + std::to_string(rows.size()) +
                                   " subjects have both values, fewer than " +
                                   std::to_string(kMinPairSubjects),
                               j, i);
    return rows;
}

PairResult CorrelatePair(const Columns& columns, int i, int j) {
    const Eigen::MatrixXd& data = columns.data;
    const CorrelationKind kind = columns.options.kind;
    if (Polychoric(kind)) return PolychoricPair(columns, i, j, PairRows(data, i, j));
    const int n = static_cast<int>(data.rows());
    if (columns.completeSums->Has(i, j)) {
        return {Pearson(columns.complete[i], columns.complete[j], columns.completeSums->Sum(i, j),
                        i, j),
                n,
                {}};
    }

    const std::vector<int> rows = PairRows(data, i, j);
    std::vector<double> x(rows.size()), y(rows.size());
    if (kind == CorrelationKind::Spearman) {
        // Each variable's ranks among the pair's subjects: its order over all subjects with
        // those outside the pair passed over, so O(n) for the pair.
        std::vector<int> place(data.rows(), -1);
        for (std::size_t t = 0; t < rows.size(); ++t) place[rows[t]] = static_cast<int>(t);
        std::vector<int> order;
        order.reserve(rows.size());
        auto rank = [&](int variable, std::vector<double>& ranks) {
            order.clear();
            for (int s : columns.order[variable])
                if (place[s] >= 0) order.push_back(s);
            RanksInOrder(data.col(variable).data(), order, place.data(), ranks.data());
        };
        rank(i, x);
        rank(j, y);
    } else {
        for (std::size_t t = 0; t < rows.size(); ++t)
            x[t] = data(rows[t], i), y[t] = data(rows[t], j);
    }
    return {Pearson(Centre(std::move(x)), Centre(std::move(y)), i, j),
            static_cast<int>(rows.size()),
            {}};
}

// The variable's present values.
std::vector<double> Present(const Eigen::MatrixXd& data, int j) {
    std::vector<double> values;
    for (int s = 0; s < data.rows(); ++s)
        if (!std::isnan(data(s, j))) values.push_back(data(s, j));
    return values;
}

// The sorted distinct values, at most limit + 1 of them (more means more than limit).
std::vector<double> DistinctValues(const std::vector<double>& values, std::size_t limit) {
    std::vector<double> distinct;
    for (double value : values) {
        const auto place = std::lower_bound(distinct.begin(), distinct.end(), value);
        if (place != distinct.end() && *place == value) continue;
        distinct.insert(place, value);
        if (distinct.size() > limit) break;
    }
    return distinct;
}

// What the pairs read of one variable, after the checks of the variable on its own.
struct Column {
    Centred complete;
    std::vector<int> order;
    std::vector<int> codes;
    int categoryCount = 0;
};

Column PrepareColumn(const Eigen::MatrixXd& data, const CorrelationOptions& options, int j) {
    std::vector<double> values = Present(data, j);
    if (std::any_of(values.begin(), values.end(), [](double v) { return std::isinf(v); }))
        throw CorrelationError(VariableName(j) + " holds an infinite value", j);
    if (!options.pairwise && static_cast<Eigen::Index>(values.size()) < data.rows())
        throw CorrelationError(
            VariableName(j) + " has missing values, which only pairwise deletion takes", j);
    if (values.empty()) throw CorrelationError(VariableName(j) + " has no values", j);
    if (std::all_of(values.begin(), values.end(), [&](double v) { return v == values.front(); }))
        throw CorrelationError(VariableName(j) + " is constant", j);
    Column column;
    if (!Polychoric(options.kind)) {
        const bool whole = static_cast<Eigen::Index>(values.size()) == data.rows();
        if (options.kind != CorrelationKind::Spearman) {
            if (whole) column.complete = Centre(std::move(values));
            return column;
        }
        column.order = ValueOrder(data, j);
        if (whole) {
            std::vector<double> ranks(data.rows());
            RanksInOrder(data.col(j).data(), column.order, nullptr, ranks.data());
            column.complete = Centre(std::move(ranks));
        }
        return column;
    }
    const std::vector<double> distinct = DistinctValues(values, kMaxCategories);
    if (static_cast<int>(distinct.size()) > kMaxCategories)
        throw CorrelationError(VariableName(j) + " holds more than " +
                                   std::to_string(kMaxCategories) +
                                   " distinct values, more ordered categories than a polychoric "
                                   "correlation takes",
                               j);
    if (options.kind == CorrelationKind::Tetrachoric && distinct.size() != 2)
        throw CorrelationError(VariableName(j) + " holds " + std::to_string(distinct.size()) +
                                   " distinct values; a tetrachoric correlation needs two",
                               j);
    column.codes.assign(data.rows(), -1);
    for (int s = 0; s < data.rows(); ++s)
        if (!std::isnan(data(s, j)))
            column.codes[s] = static_cast<int>(
                std::lower_bound(distinct.begin(), distinct.end(), data(s, j)) - distinct.begin());
    column.categoryCount = static_cast<int>(distinct.size());
    return column;
}

// Runs task(0) .. task(count - 1) on the pool, each wholly by one thread, and rethrows the
// exception of the first task (in task order) that threw.
void RunAll(core::ThreadPool& pool, int count, const std::function<void(int)>& task) {
    std::vector<std::exception_ptr> failures(count);
    pool.Run(count, [&](int t) {
        try {
            task(t);
        } catch (...) {
            failures[t] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
}

// Checks each variable on its own, on the pool, and prepares what the pairs read.
Columns Prepare(const Eigen::MatrixXd& data, const CorrelationOptions& options,
                core::ThreadPool& pool) {
    const int p = static_cast<int>(data.cols());
    std::vector<Column> prepared(p);
    RunAll(pool, p, [&](int j) { prepared[j] = PrepareColumn(data, options, j); });
    Columns columns{data, options, {}, {}, {}, {}, {}};
    for (Column& column : prepared) {
        columns.complete.push_back(std::move(column.complete));
        columns.order.push_back(std::move(column.order));
        columns.codes.push_back(std::move(column.codes));
        columns.categoryCounts.push_back(column.categoryCount);
    }
    if (!Polychoric(options.kind)) {
        CompleteSums& sums =
            columns.completeSums.emplace(columns.complete, static_cast<std::size_t>(data.rows()));
        RunAll(pool, sums.TileCount(), [&](int tile) { sums.SumTile(tile, columns.complete); });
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
    core::ThreadPool pool(std::max(1, options.threads));
    const Columns columns = Prepare(data, options, pool);

    // Pair t is (i, j), i > j, row by row; each pair wholly one task.
    std::vector<std::pair<int, int>> pairs;
    for (int i = 1; i < p; ++i)
        for (int j = 0; j < i; ++j) pairs.emplace_back(i, j);
    std::vector<PairResult> results(pairs.size());
    RunAll(pool, static_cast<int>(pairs.size()),
           [&](int t) { results[t] = CorrelatePair(columns, pairs[t].first, pairs[t].second); });

    CorrelationResult result;
    result.matrix = Eigen::MatrixXd::Identity(p, p);
    result.pairCounts = Eigen::MatrixXi::Zero(p, p);
    for (int j = 0; j < p; ++j)
        result.pairCounts(j, j) =
            static_cast<int>(data.rows() - data.col(j).array().isNaN().count());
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
        const std::vector<double> values = Present(data, j);
        if (!std::all_of(values.begin(), values.end(),
                         [](double v) { return std::isfinite(v) && std::floor(v) == v; }))
            return false;
        if (static_cast<int>(DistinctValues(values, maxCategories).size()) > maxCategories)
            return false;
    }
    return true;
}

}  // namespace efa
