#include "correlation/moments.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "core/fatalerror.h"
#include "core/vectorclones.h"

namespace correlation {

using core::Matrix;
using core::MaxVariables;
using core::Real;
using core::Vector;

// The running sums of the one pass, in plain arrays (0-based) so that the per-record update
// runs over contiguous rows without range checks. Only the upper triangle of the products is
// gathered: x(i) * x(j) and x(j) * x(i) are the same number, so the lower triangle would repeat
// it bit for bit.
// The products are gathered in tiles of kTileRows rows by kTileColumns columns, each tile starting
// on a multiple of its size: a band of rows runs over whole tiles from the one that holds its
// first diagonal cell to the one that holds column n - 1. The extra cells, left of the diagonal
// and right of column n - 1, are sums that nothing reads; for them a record is read
// kRecordBlockPadding values past its end.
constexpr int kTileRows = 4;
constexpr int kTileColumns = 8;
static_assert(MaxVariables % kTileRows == 0);
static_assert(kRecordBlockPadding == kTileColumns - 1);
constexpr int kProductColumns = (MaxVariables + kTileColumns - 1) / kTileColumns * kTileColumns;
// Records added one at a time wait in a block until it is full, so that a tile's cells are loaded
// and stored once per block rather than once per record.
constexpr int kBlockRecords = 32;
// Records in blocks are added this many at a time to every tile of a task, so that they are read
// from the nearest cache.
constexpr std::int64_t kChunkRecords = 32;

namespace {

// The cells firstRow .. firstRow + kTileRows - 1 by firstColumn .. firstColumn + kTileColumns - 1.
struct Tile {
    int firstRow;
    int firstColumn;
};

// The tiles [firstTile, lastTile) of a part and the first row of each band whose first tile it
// holds: the part also adds the values of those rows and notes their variation.
struct Share {
    std::size_t firstTile;
    std::size_t lastTile;
    std::vector<int> bandRows;
};

}  // namespace

// 64 bytes: a row of products and a held record start where a vector may be loaded whole.
struct alignas(64) RunningSums {
    Real values[MaxVariables];
    Real products[MaxVariables][kProductColumns];
    Real held[kBlockRecords * MaxVariables + kRecordBlockPadding];  // stride MaxVariables
    int heldCount;
    Real firstRecord[MaxVariables];
    bool varies[MaxVariables];  // a value differs from the first record's
    bool everyVariableVaries;   // then no record can change varies[]
    std::vector<Tile> tiles;    // of the triangle, along a curve through it
    std::vector<Share> parts;   // that add the blocks, each a share of the tiles
};

namespace {

// Where a tile stands on a Z-shaped curve through the triangle: the bits of its band and of its
// group of columns interleaved, so that tiles near on the curve are near in both.
unsigned CurvePlace(const Tile& tile) {
    const auto band = static_cast<unsigned>(tile.firstRow / kTileRows);
    const auto group = static_cast<unsigned>(tile.firstColumn / kTileColumns);
    unsigned place = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        place |= ((band >> bit) & 1U) << (2 * bit + 1);
        place |= ((group >> bit) & 1U) << (2 * bit);
    }
    return place;
}

// The tiles of the upper triangle of n variables in the order of that curve, so that an even
// share of them in a row is a compact region of the triangle: a thread that adds it reads only a
// few of the groups of each record.
std::vector<Tile> TrianglesTiles(int n) {
    std::vector<Tile> tiles;
    for (int i = 0; i < n; i += kTileRows) {
        for (int j = i / kTileColumns * kTileColumns; j < n; j += kTileColumns) {
            tiles.push_back({i, j});
        }
    }
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const Tile& a, const Tile& b) { return CurvePlace(a) < CurvePlace(b); });
    return tiles;
}

// Eight doubles, a row of a tile, as one AVX-512 register holds them (two AVX2 registers, or
// four SSE2 registers in the default clone); no function takes or returns one, since the clones
// would pass it differently. A lane is loaded from and stored to doubles of any alignment by
// copying its bytes, which compilers make unaligned vector moves: a pointer cast would let a
// compiler assume the vector's own alignment of 64 bytes, which the rows of the sums and the
// records do not have.
using Lane = Real __attribute__((vector_size(8 * sizeof(Real))));
constexpr int kLanesPerTileRow = kTileColumns / 8;

//   products(i, j) += x(s, i) * x(s, j)      for the cells (i, j) of each tile
// for the records s = 0..count-1 (record s at records[s * stride]) in reading order: each cell
// still adds its terms one by one from subject 1 upward, only its partial sums stay in registers
// over a chunk of records, and different tiles may be done by different threads.
// Deliberate: the products are added to the cell one after another; summing a chunk first and
// adding its total would change the last bits of every result. The AVX2 and AVX-512 clones only
// make the vectors wider: their additions and products are the same IEEE operations in the same
// order (and nothing is contracted into fused multiply-adds).
WIDE_VECTOR_CLONES void AccumulateTiles(RunningSums& sums, const Tile* tiles, std::size_t tileCount,
                                        const Real* __restrict records, std::ptrdiff_t stride,
                                        std::int64_t count) {
    for (std::int64_t chunk = 0; chunk < count; chunk += kChunkRecords) {
        const std::int64_t chunkEnd = std::min(count, chunk + kChunkRecords);
        for (std::size_t t = 0; t < tileCount; ++t) {
            const Tile tile = tiles[t];
            Lane cells[kTileRows][kLanesPerTileRow];
#pragma GCC unroll 4
            for (int r = 0; r < kTileRows; ++r) {
#pragma GCC unroll 2
                for (int l = 0; l < kLanesPerTileRow; ++l) {
                    std::memcpy(&cells[r][l],
                                &sums.products[tile.firstRow + r][tile.firstColumn + 4 * l],
                                sizeof(Lane));
                }
            }
            for (std::int64_t s = chunk; s < chunkEnd; ++s) {
                const Real* x = records + s * stride;
                Lane columns[kLanesPerTileRow];
#pragma GCC unroll 2
                for (int l = 0; l < kLanesPerTileRow; ++l) {
                    std::memcpy(&columns[l], x + tile.firstColumn + 4 * l, sizeof(Lane));
                }
#pragma GCC unroll 4
                for (int r = 0; r < kTileRows; ++r) {
                    const Real row = x[tile.firstRow + r];
#pragma GCC unroll 2
                    for (int l = 0; l < kLanesPerTileRow; ++l) {
                        cells[r][l] = cells[r][l] + row * columns[l];
                    }
                }
            }
#pragma GCC unroll 4
            for (int r = 0; r < kTileRows; ++r) {
#pragma GCC unroll 2
                for (int l = 0; l < kLanesPerTileRow; ++l) {
                    std::memcpy(&sums.products[tile.firstRow + r][tile.firstColumn + 4 * l],
                                &cells[r][l], sizeof(Lane));
                }
            }
        }
    }
}

//   values(i) += x(s, i)      for rows i in [firstRow, lastRow), subject after subject
// The rows of a band (at most kTileRows) are summed side by side in registers, so that their
// additions overlap, and stored once: the bands of other threads share the cache line.
void AccumulateValues(RunningSums& sums, const Real* records, std::ptrdiff_t stride,
                      std::int64_t count, int firstRow, int lastRow) {
    const int rows = lastRow - firstRow;
    Real values[kTileRows];
    for (int r = 0; r < rows; ++r) values[r] = sums.values[firstRow + r];
    for (std::int64_t s = 0; s < count; ++s) {
        const Real* x = records + s * stride + firstRow;
        for (int r = 0; r < rows; ++r) values[r] = values[r] + x[r];
    }
    for (int r = 0; r < rows; ++r) sums.values[firstRow + r] = values[r];
}

void NoteVariation(RunningSums& sums, const Real* records, std::ptrdiff_t stride,
                   std::int64_t count, int firstRow, int lastRow) {
    if (std::all_of(sums.varies + firstRow, sums.varies + lastRow, std::identity())) return;
    for (std::int64_t s = 0; s < count; ++s) {
        const Real* x = records + s * stride;
        for (int i = firstRow; i < lastRow; ++i) {
            // Written only on the change, so that threads sharing the line do not fight for it.
            if (!sums.varies[i] && x[i] != sums.firstRecord[i]) sums.varies[i] = true;
        }
    }
}

void AccumulateHeldRecords(RunningSums& sums, int n, const std::vector<Tile>& tiles) {
    AccumulateTiles(sums, tiles.data(), tiles.size(), sums.held, MaxVariables, sums.heldCount);
    for (int i = 0; i < n; i += kTileRows) {
        AccumulateValues(sums, sums.held, MaxVariables, sums.heldCount, i,
                         std::min(n, i + kTileRows));
    }
    sums.heldCount = 0;
}

// The tiles in `partCount` even shares, in the order of the curve.
std::vector<Share> SharesOfTiles(const std::vector<Tile>& tiles, int partCount) {
    std::vector<Share> shares;
    const auto parts = static_cast<std::size_t>(partCount);
    for (std::size_t part = 0; part < parts; ++part) {
        Share share{tiles.size() * part / parts, tiles.size() * (part + 1) / parts, {}};
        for (std::size_t t = share.firstTile; t < share.lastTile; ++t) {
            if (tiles[t].firstColumn == tiles[t].firstRow / kTileColumns * kTileColumns) {
                share.bandRows.push_back(tiles[t].firstRow);
            }
        }
        shares.push_back(std::move(share));
    }
    return shares;
}

}  // namespace

RawMoments::RawMoments(int variableCount)
    : n_(variableCount), sums_(std::make_unique<RunningSums>()) {
    // The sums below are unchecked: a count the arrays cannot hold stops here.
    if (n_ < 0 || n_ > MaxVariables) core::RaiseFatal(core::kRangeCheckError);
    sums_->tiles = TrianglesTiles(n_);
}

RawMoments::~RawMoments() = default;

Real* RawMoments::RecordSlot() {
    return sums_->held + sums_->heldCount * MaxVariables;
}

void RawMoments::AddRecordInSlot() {
    RunningSums& sums = *sums_;
    const Real* x = RecordSlot();
    if (subjects_ == 0) {
        for (int i = 0; i < n_; ++i) sums.firstRecord[i] = x[i];
    }
    ++subjects_;
    if (!sums.everyVariableVaries) {
        NoteVariation(sums, x, 0, 1, 0, n_);
        sums.everyVariableVaries = std::all_of(sums.varies, sums.varies + n_, std::identity());
    }
    if (++sums.heldCount == kBlockRecords) AccumulateHeldRecords(sums, n_, sums.tiles);
}

int RawMoments::BeginAdding(int parts) {
    RunningSums& sums = *sums_;
    // The held records are older than the blocks: they go into every sum first.
    AccumulateHeldRecords(sums, n_, sums.tiles);
    const int partCount = std::clamp(parts, 1, std::max(1, static_cast<int>(sums.tiles.size())));
    sums.parts = SharesOfTiles(sums.tiles, partCount);
    return partCount;
}

void RawMoments::Count(const RecordBlock& block) {
    if (block.count == 0) return;
    if (subjects_ == 0) {
        for (int i = 0; i < n_; ++i) sums_->firstRecord[i] = block.values[i];
    }
    subjects_ += block.count;
}

// The part reads the block where its reader left it: on the thread that read the records, they
// are still in that thread's cache, and only the sums of the part travel between threads.
void RawMoments::AddPart(int part, const RecordBlock& block) {
    RunningSums& sums = *sums_;
    const Share& share = sums.parts[static_cast<std::size_t>(part)];
    AccumulateTiles(sums, sums.tiles.data() + share.firstTile, share.lastTile - share.firstTile,
                    block.values, n_, block.count);
    for (const int firstRow : share.bandRows) {
        const int lastRow = std::min(n_, firstRow + kTileRows);
        AccumulateValues(sums, block.values, n_, block.count, firstRow, lastRow);
        NoteVariation(sums, block.values, n_, block.count, firstRow, lastRow);
    }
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
    AccumulateHeldRecords(sums, n, sums.tiles);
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
