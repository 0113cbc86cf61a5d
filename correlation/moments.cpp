#include "correlation/moments.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>

#include "core/fatalerror.h"
#include "core/vectorclones.h"

namespace correlation {

using core::Matrix;
using core::MaxVariables;
using core::Real;
using core::Vector;

// The running sums of the one pass, in plain arrays (0-based) so that the per-record update
// runs over contiguous rows without range checks and the compiler can vectorise it. Only the
// upper triangle of the products is gathered: x(i) * x(j) and x(j) * x(i) are the same number,
// so the lower triangle would repeat it bit for bit.
constexpr int kBlockRecords = 8;
// 32 bytes: a row of products and a held record start where an AVX2 vector may be loaded whole.
struct alignas(32) RunningSums {
    Real values[MaxVariables];
    Real products[MaxVariables][MaxVariables];
    // Records wait here until a block is full, so that each cell is loaded and stored once per
    // block rather than once per record.
    Real block[kBlockRecords][MaxVariables];
    int held;
    Real firstRecord[MaxVariables];
    bool varies[MaxVariables];  // a value differs from the first record's
    bool everyVariableVaries;   // then no record can change varies[]
};

namespace {

// The products are gathered in groups of kColumnGroup columns, each group starting at a multiple
// of kColumnGroup: row i runs over whole groups from the one that holds column i to the one
// that holds column n - 1, with no odd columns left over at either end. The extra cells, left of
// the diagonal and right of column n - 1, are sums that nothing reads; for them a record is read
// kRecordBlockPadding values past its end.
static_assert(MaxVariables % kColumnGroup == 0);
static_assert(kRecordBlockPadding == kColumnGroup - 1);

int FirstGroupColumn(int i) {
    return i / kColumnGroup * kColumnGroup;
}

int GroupedColumnEnd(int n) {
    return (n + kColumnGroup - 1) / kColumnGroup * kColumnGroup;
}

//   values(i)      += x(s, i)
//   products(i, j) += x(s, i) * x(s, j)      for j = i .. n
// for rows i in [firstRow, lastRow) and the records s = 0..count-1 (record s at
// records[s * stride]) in reading order: each cell still adds its terms one by one from subject 1
// upward, only fewer of its partial sums go through memory, and different rows may be done by
// different threads.
// Deliberate: a block's products are added to the cell one after another, left to right; summing
// them first and adding the block's total would change the last bits of every result.
// The AVX2 clone only makes the vectors wider: its additions and products are the same IEEE
// operations in the same order (and nothing is contracted into fused multiply-adds).
VECTOR_CLONES void AccumulateRows(RunningSums& sums, int n, const Real* __restrict records,
                                  std::ptrdiff_t stride, std::int64_t count, int firstRow,
                                  int lastRow) {
    const int columnEnd = GroupedColumnEnd(n);
    std::int64_t s = 0;
    for (; s + kBlockRecords <= count; s += kBlockRecords) {
        const Real* __restrict x = records + s * stride;
        for (int i = firstRow; i < lastRow; ++i) {
            Real value = sums.values[i];
            for (int r = 0; r < kBlockRecords; ++r) value = value + x[r * stride + i];
            sums.values[i] = value;
            Real* row = sums.products[i];
            for (int j = FirstGroupColumn(i); j < columnEnd; j += kColumnGroup) {
                for (int c = j; c < j + kColumnGroup; ++c) {
                    Real cell = row[c];
                    for (int r = 0; r < kBlockRecords; ++r) {
                        cell = cell + x[r * stride + i] * x[r * stride + c];
                    }
                    row[c] = cell;
                }
            }
        }
    }
    for (; s < count; ++s) {
        const Real* x = records + s * stride;
        for (int i = firstRow; i < lastRow; ++i) {
            sums.values[i] = sums.values[i] + x[i];
            Real* row = sums.products[i];
            for (int j = FirstGroupColumn(i); j < columnEnd; j += kColumnGroup) {
                for (int c = j; c < j + kColumnGroup; ++c) row[c] = row[c] + x[i] * x[c];
            }
        }
    }
}

void AccumulateHeldRecords(RunningSums& sums, int n) {
    AccumulateRows(sums, n, sums.block[0], MaxVariables, sums.held, 0, n);
    sums.held = 0;
}

void NoteVariation(RunningSums& sums, const Real* records, std::ptrdiff_t stride,
                   std::int64_t count, int firstRow, int lastRow) {
    for (std::int64_t s = 0; s < count; ++s) {
        const Real* x = records + s * stride;
        for (int i = firstRow; i < lastRow; ++i) {
            // Written only on the change, so that threads sharing the line do not fight for it.
            if (!sums.varies[i] && x[i] != sums.firstRecord[i]) sums.varies[i] = true;
        }
    }
}

// Row bounds that give each of `parts` threads about as many cells of the upper triangle.
std::vector<int> BalancedRows(int n, int parts) {
    std::vector<int> bounds{0};
    const std::int64_t total = static_cast<std::int64_t>(n) * (n + 1) / 2;
    std::int64_t cells = 0;
    for (int i = 0; i < n; ++i) {
        cells += n - i;
        const auto part = static_cast<std::int64_t>(bounds.size());
        if (cells * parts >= part * total && part < parts) bounds.push_back(i + 1);
    }
    if (bounds.back() != n) bounds.push_back(n);
    return bounds;
}

}  // namespace

RawMoments::RawMoments(int variableCount)
    : n_(variableCount), sums_(std::make_unique<RunningSums>()) {
    // The sums below are unchecked: a count the arrays cannot hold stops here.
    if (n_ < 0 || n_ > MaxVariables) core::RaiseFatal(core::kRangeCheckError);
}

RawMoments::~RawMoments() = default;

void RawMoments::AddSubject(const Real* values) {
    Real* x = RecordSlot();
    for (int i = 0; i < n_; ++i) x[i] = values[i];
    AddRecordInSlot();
}

Real* RawMoments::RecordSlot() {
    return sums_->block[sums_->held];
}

void RawMoments::AddRecordInSlot() {
    RunningSums& sums = *sums_;
    const Real* x = sums.block[sums.held];
    if (subjects_ == 0) {
        for (int i = 0; i < n_; ++i) sums.firstRecord[i] = x[i];
    }
    ++subjects_;
    if (!sums.everyVariableVaries) {
        NoteVariation(sums, x, 0, 1, 0, n_);
        sums.everyVariableVaries = std::all_of(sums.varies, sums.varies + n_, std::identity());
    }
    if (++sums.held == kBlockRecords) AccumulateHeldRecords(sums, n_);
}

std::vector<int> RawMoments::BeginAdding(const std::vector<RecordBlock>& blocks, int parts) {
    RunningSums& sums = *sums_;
    for (const RecordBlock& block : blocks) {
        if (block.count == 0) continue;
        if (subjects_ == 0) {
            for (int i = 0; i < n_; ++i) sums.firstRecord[i] = block.values[i];
        }
        subjects_ += block.count;
    }
    // The held records are older than the blocks: they go into every sum first.
    AccumulateHeldRecords(sums, n_);
    return BalancedRows(n_, parts);
}

void RawMoments::AddRows(const std::vector<RecordBlock>& blocks, int firstRow, int lastRow) {
    RunningSums& sums = *sums_;
    for (const RecordBlock& block : blocks) {
        AccumulateRows(sums, n_, block.values, n_, block.count, firstRow, lastRow);
        NoteVariation(sums, block.values, n_, block.count, firstRow, lastRow);
    }
}

void RawMoments::AddRecords(const std::vector<RecordBlock>& blocks, core::ThreadPool& pool) {
    const std::vector<int> bounds = BeginAdding(blocks, pool.ThreadCount());
    pool.Run(static_cast<int>(bounds.size()) - 1,
             [&](int part) { AddRows(blocks, bounds[part], bounds[part + 1]); });
}

// With x(s, i) the value of variable i for subject s and N subjects, from raw (uncentred)
// moments gathered in one pass:
//   mean(i)  = (sum_s x(s, i)) / N
//   sigma(i) = sqrt((sum_s x(s, i)^2) / N - mean(i)^2)                    (divisor N)
//   r(i, j)  = ((sum_s x(s, i) x(s, j)) / N - mean(i) mean(j)) / (sigma(i) sigma(j))
//   r(i, i)  = 1
// Deliberate: the means are not subtracted before the products are summed. These formulas
// define the stored results, which every later stage depends on, so a two-pass or running
// update must not replace them even though data with a large mean relative to their spread
// lose digits this way.
// A variable with no spread (all values equal, or N = 1) has sigma 0 and correlations 0; a
// variance that rounding leaves slightly negative counts as 0.
void RawMoments::Finish(Matrix& correlations, Vector& means, Vector& sigmas) {
    RunningSums& sums = *sums_;
    const int n = n_;
    AccumulateHeldRecords(sums, n);
    Matrix& w = correlations;  // the raw sums first, then the correlations in place
    for (int i = 1; i <= n; ++i) {
        means(i) = sums.values[i - 1];
        for (int j = i; j <= n; ++j) {
            w(i, j) = sums.products[i - 1][j - 1];
            w(j, i) = sums.products[i - 1][j - 1];
        }
    }

    const Real count = static_cast<Real>(subjects_);
    for (int i = 1; i <= n; ++i) {
        means(i) = means(i) / count;
        Real variance = w(i, i) / count - means(i) * means(i);
        // Equal values have no spread, whatever remainder the raw moments leave.
        if (!sums.varies[i - 1] || variance < 0) variance = 0;
        sigmas(i) = std::sqrt(variance);
    }
    // Row i reads the raw sums W(i, j), j >= i, which earlier rows have not yet overwritten.
    for (int i = 1; i <= n; ++i) {
        for (int j = i; j <= n; ++j) {
            if (sigmas(j) != 0 && sigmas(i) != 0) {
                w(j, i) = (w(i, j) / count - means(i) * means(j)) / (sigmas(i) * sigmas(j));
            } else {
                w(j, i) = 0;
            }
            w(i, j) = w(j, i);
        }
        w(i, i) = 1;
    }
}

}  // namespace correlation
