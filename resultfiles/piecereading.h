// A large raw data file read in pieces on threads: the text is cut after line ends into pieces,
// each thread reads a piece and takes in its records while the others read and take in theirs,
// and every subject still reaches the stage once, in file order. Both threaded stages (the
// correlations and the scores) read the file this way.
#pragma once

#include <cstdint>

#include "core/threadpool.h"
#include "resultfiles/resultfile.h"

namespace resultfiles {

// What a stage does with the records read in pieces. The pieces are held in slots, 0 to the
// count handed to KeepPieces less one; a slot holds one piece from the reading of its records
// until its last step of taking in has returned. Each accepted piece is taken in in steps, by
// the thread that read it when it can: step k of a piece follows step k of every piece before
// it, so that each step sees the subjects in file order, while the steps of one piece may run
// in any order and at once.
class PieceWork {
  public:
    virtual ~PieceWork() = default;

    // Calling thread, once before anything else: how many slots there are, and into how many
    // steps (at least 1) the taking in of a piece is cut when `threads` threads read.
    virtual void KeepPieces(int slotCount) = 0;
    virtual int StepCount(int threads) = 0;

    // Pool thread. A piece is read into the slot from its start: what it held is no longer
    // wanted.
    virtual void StartPiece(int slot) = 0;
    // Where the n values of the piece's record `record` (0-based) go, and then that they were
    // read, with this identifier. Either may throw; the piece is then read again in the ordinary
    // way, which meets the same fault in file order.
    virtual core::Real* RecordValues(int slot, std::int64_t record) = 0;
    virtual void RecordRead(int slot, std::int64_t record, const core::Label& identifier) = 0;

    // Pool thread, one piece at a time in file order, before the piece's first step: its first
    // `records` records are the next subjects.
    virtual void Accept(int slot, std::int64_t records) = 0;
    // Pool thread: step `step` of taking in those records. What it throws ends the reading and
    // is raised again on the calling thread; the steps not yet begun are not taken.
    virtual void TakeIn(int step, int slot, std::int64_t records) = 0;
    // Calling thread, now and then while the pieces are read and once at the end: the first
    // `subjects` subjects are taken in. A break or a failure the stage noticed is raised here.
    virtual void TakenIn(std::int64_t subjects) = 0;
};

// True when the records of `raw` are many enough to pay for reading them on threads.
bool WorthReadingInPieces(const RawDataFile& raw);

// Reads the records of `raw`, whose file stands after its labels, on the pool's threads, up to
// the declared subject count and as long as every record of a piece stands on a line of its own
// and reads without error; returns how many subjects were taken in. The rest, if any, is the
// caller's to read in the ordinary way from where raw.file then stands: the first record not
// taken in. A user break is raised once the threads have stopped.
std::int64_t ReadRecordsInPieces(RawDataFile& raw, core::ThreadPool& pool, PieceWork& work);

}  // namespace resultfiles
