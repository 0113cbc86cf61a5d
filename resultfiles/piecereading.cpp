#include "resultfiles/piecereading.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <vector>

namespace resultfiles {

namespace {

// Below this many values a file is read on one thread: the threads would not pay for starting.
constexpr std::int64_t kThreadedValues = 200'000;
// The raw text of one batch, over all its pieces (a pass holds two batches and their records);
// two pieces per thread keep the threads busy when one of them is slowed by other work.
constexpr std::size_t kBatchBytes = std::size_t{2} << 20;
constexpr int kPiecesPerThread = 2;

// A piece of the file in memory, where it begins in the file, and what its reading found: the
// records read, and whether every one of them stood on a line of its own and read without error.
struct Piece {
    InputFile text;
    std::int64_t offset = 0;
    std::int64_t records = 0;
    bool whole = false;
};

// The pieces of one batch, numbered from `first` on for the stage.
struct Batch {
    Batch(int pieceCount, int firstPiece) : first(firstPiece) {
        const std::size_t pieceBytes = kBatchBytes / static_cast<std::size_t>(pieceCount);
        for (int k = 0; k < pieceCount; ++k) pieces.push_back({InputFile::InMemory(pieceBytes)});
    }
    std::vector<Piece> pieces;
    int first;
    int taken = 0;  // how many pieces hold text
};

// Fills the pieces in turn with what follows in `source`, each cut after a line end. Fewer than
// all are taken at the end of the file or at a line too long for a piece; source then stands at
// the first byte not taken.
void TakePieces(InputFile& source, Batch& batch) {
    batch.taken = 0;
    for (Piece& piece : batch.pieces) {
        piece.offset = source.Offset();
        if (!piece.text.TakeLines(source) || piece.text.Cursor() == piece.text.End()) break;
        ++batch.taken;
    }
}

// On a pool thread. A piece that is not whole is read again by the ordinary reading, which
// meets the same error in file order or the record that spreads over lines.
void ReadPiece(Piece& piece, int number, int n, PieceWork& work) {
    piece.records = 0;
    piece.whole = false;
    try {
        work.StartPiece(number);
        Label identifier;
        for (;;) {
            if (core::userBreakRequested) return;
            Real* values = work.RecordValues(number, piece.records);
            const LineRecord read = ReadRecordOnItsLine(piece.text, n, values, identifier);
            if (read == LineRecord::Shared) return;
            if (read == LineRecord::End) break;
            work.RecordRead(number, piece.records, identifier);
            ++piece.records;
        }
        piece.whole = true;
    } catch (...) {
        // Left to the ordinary reading, which raises it again where it belongs.
    }
}

// Hands the stage the records of the batch's pieces in file order, as long as each piece before
// was whole, and never more than the declared subjects; returns how many pieces were used.
int AcceptWholePieces(const Batch& batch, std::int64_t subjectCount, std::int64_t& done,
                      PieceWork& work) {
    int used = 0;
    for (; used < batch.taken && batch.pieces[used].whole && done < subjectCount; ++used) {
        const std::int64_t records = std::min(batch.pieces[used].records, subjectCount - done);
        work.Accept(batch.first + used, records);
        done += records;
    }
    return used;
}

// Runs the stage's tasks for what it accepted beside the reading of `reading` pieces of the
// batch; a failure of a task is raised once all have ended, the first task's first.
void TakeInBesideReading(Batch& batch, int reading, int n, PieceWork& work,
                         core::ThreadPool& pool) {
    const int takingIn = work.TakeInTasks(pool.ThreadCount());
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(takingIn));
    pool.Run(takingIn + reading, [&](int k) {
        if (k >= takingIn) {
            ReadPiece(batch.pieces[k - takingIn], batch.first + k - takingIn, n, work);
            return;
        }
        try {
            work.TakeIn(k);
        } catch (...) {
            failures[static_cast<std::size_t>(k)] = std::current_exception();
        }
    });
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace

bool WorthReadingInPieces(const RawDataFile& raw) {
    return raw.subjectCount * (raw.variableCount + 1) >= kThreadedValues;
}

// Two batches take turns: while the pieces of one are read, the stage takes in what it accepted
// of the other.
std::int64_t ReadRecordsInPieces(RawDataFile& raw, core::ThreadPool& pool, PieceWork& work) {
    const int n = static_cast<int>(raw.variableCount);
    const int piecesPerBatch = kPiecesPerThread * pool.ThreadCount();
    Batch batches[2]{Batch(piecesPerBatch, 0), Batch(piecesPerBatch, piecesPerBatch)};
    work.KeepPieces(2 * piecesPerBatch);
    std::int64_t done = 0;
    bool more = true;  // the records after those accepted are for the threads
    int current = 0;
    TakePieces(raw.file, batches[current]);
    for (;;) {
        Batch& batch = batches[current];
        const int reading = more ? batch.taken : 0;
        TakeInBesideReading(batch, reading, n, work, pool);
        work.TakenIn(done);
        if (reading == 0) return done;
        core::RaiseUserBreakIfRequested();
        const int used = AcceptWholePieces(batch, raw.subjectCount, done, work);
        if (done == raw.subjectCount) {
            more = false;
        } else if (used < batch.taken) {
            // The ordinary reading goes on from the first piece not used.
            raw.file.Seek(batch.pieces[static_cast<std::size_t>(used)].offset);
            more = false;
        } else {
            current = 1 - current;
            TakePieces(raw.file, batches[current]);
        }
    }
}

}  // namespace resultfiles
