// The one pass of stage 2 as arithmetic alone: raw (uncentred) moments gathered a subject at a
// time, then the means, the standard deviations (divisor N) and the correlation matrix.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/matrix.h"

namespace correlation {

struct RunningSums;

// The products are gathered in tiles eight columns wide; see RecordBlock.
constexpr int kRecordBlockPadding = 7;

class RawMoments {
  public:
    // variableCount outside 0..100 is fatal error 201.
    explicit RawMoments(int variableCount);
    RawMoments(const RawMoments&) = delete;
    RawMoments& operator=(const RawMoments&) = delete;
    ~RawMoments();

    // One subject at a time: its values of variables 1..n are written to RecordSlot()[0..n-1],
    // then AddRecordInSlot() adds them.
    core::Real* RecordSlot();
    void AddRecordInSlot();

    // Subjects in reading order, n values each, a block at a time, added in parts that can run
    // on different threads beside other work. BeginAdding returns how many parts there are (at
    // most `parts`); then each block is counted, in reading order, before any part adds it, and
    // each part adds the blocks in that same order: AddPart(k, block) for part k. Two calls of
    // one part must not overlap; calls of different parts may. Each part owns a share of the
    // cells and each sum still adds its terms subject by subject, so the result is the same bit
    // for bit as adding the subjects one at a time. Every block counted must be added by every
    // part before anything else is.
    // A block's values must be readable kRecordBlockPadding values past its last record; what
    // they hold does not matter.
    struct RecordBlock {
        const core::Real* values;
        std::int64_t count;
    };
    int BeginAdding(int parts);
    void Count(const RecordBlock& block);
    void AddPart(int part, const RecordBlock& block);

    // From the subjects added so far (at least one): means(1..n), sigmas(1..n) and the
    // correlation matrix in rows and columns 1..n of `correlations`.
    void Finish(core::Matrix& correlations, core::Vector& means, core::Vector& sigmas);

  private:
    int n_;
    std::int64_t subjects_ = 0;
    std::unique_ptr<RunningSums> sums_;
};

}  // namespace correlation
