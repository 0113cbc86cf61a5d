// A large raw data file read in pieces on threads: the text is cut after line ends into pieces
// of a batch, the threads read the records of one batch while the stage takes in those of the
// other, and every subject still reaches the stage once, in file order. Both threaded stages
// (the correlations and the scores) read the file this way.
#pragma once

#include <cstdint>

#include "core/threadpool.h"
#include "resultfiles/resultfile.h"

namespace resultfiles {

// What a stage does with the records read in pieces. A piece is known by its number, 0 to the
// count handed to KeepPieces less one; while the threads read a piece, the stage's tasks take
// in what it accepted of other pieces, never of that one.
class PieceWork {
  public:
    virtual ~PieceWork() = default;

    // Calling thread, once before anything else: how many pieces there are.
    virtual void KeepPieces(int pieceCount) = 0;

    // Pool thread. The piece is read again from its start: what it held is no longer wanted.
    virtual void StartPiece(int piece) = 0;
    // Where the n values of the piece's record `record` (0-based) go, and then that they were
    // read, with this identifier. Either may throw; the piece is then read again in the ordinary
    // way, which meets the same fault in file order.
    virtual core::Real* RecordValues(int piece, std::int64_t record) = 0;
    virtual void RecordRead(int piece, std::int64_t record, const core::Label& identifier) = 0;

    // Calling thread: the first `records` records read from the piece are the next subjects in
    // file order.
    virtual void Accept(int piece, std::int64_t records) = 0;
    // Calling thread: how many tasks take in everything accepted since the last call; they run
    // on the pool beside the reading of the next pieces, with `threads` threads in all.
    virtual int TakeInTasks(int threads) = 0;
    // Pool thread: one of those tasks. What it throws is raised again on the calling thread.
    virtual void TakeIn(int task) = 0;
    // Calling thread, after the tasks: the first `subjects` subjects are taken in. A break or a
    // failure the stage noticed is raised here.
    virtual void TakenIn(std::int64_t subjects) = 0;
};

// True when the records of `raw` are many enough to pay for reading them on threads.
bool WorthReadingInPieces(const RawDataFile& raw);

// Reads the records of `raw`, whose file stands after its labels, on the pool's threads, up to
// the declared subject count and as long as every record of a piece stands on a line of its own
// and reads without error; returns how many subjects were taken in. The rest, if any, is the
// caller's to read in the ordinary way from where raw.file then stands: the first record not
// taken in. A user break is raised between batches.
std::int64_t ReadRecordsInPieces(RawDataFile& raw, core::ThreadPool& pool, PieceWork& work);

}  // namespace resultfiles
