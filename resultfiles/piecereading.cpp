#include "resultfiles/piecereading.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <exception>
#include <vector>

namespace resultfiles {

using core::Label;
using core::Real;

namespace {

// Below this many values a file is read on one thread: the threads would not pay for starting.
constexpr std::int64_t kThreadedValues = 200'000;
// The raw text of one batch, over all its pieces (a pass holds two batches and their records);
// two pieces per thread keep the threads busy when one of them is slowed by other work.
constexpr std::size_t kBatchBytes = std::size_t{2} << 20;
constexpr int kPiecesPerThread = 2;
// How far a piece reads past its part of the file for the end of its last line. A longer line is
// read by the ordinary reading.
constexpr std::size_t kLineOverrun = std::size_t{16} << 10;
// A piece with its overrun fits an in-memory text (at most the buffer of a file), so that a
// piece reads fewer bytes than it asked for only at the end of the file.
constexpr std::size_t kLargestPiece = std::size_t{512} << 10;

// The file from `start` on is cut into parts of `bytes` bytes, the k-th for the k-th piece of
// the pass, whatever its lines: a piece holds the lines that begin in its part (the first part
// begins where a line does), so that each piece finds its own lines and all can be read at once.
struct Parts {
    std::int64_t start;
    std::int64_t bytes;
};

// A piece of the file in memory, and what its reading found: where its text ends in the file
// (0 when it holds no line), the records read, whether every one of them stood on a line of its
// own and read without error, and whether the file ended in its part.
struct Piece {
    InputFile text;
    std::int64_t end = 0;
    std::int64_t records = 0;
    bool whole = false;
    bool lastOfFile = false;
};

// The pieces of one batch, numbered from `first` on for the stage.
struct Batch {
    Batch(int pieceCount, int firstPiece, std::size_t pieceBytes) : first(firstPiece) {
        for (int k = 0; k < pieceCount; ++k) {
            pieces.push_back({InputFile::InMemory(1 + pieceBytes + kLineOverrun)});
        }
    }
    std::vector<Piece> pieces;
    int first;
    std::int64_t part = 0;  // the number of the first piece's part
};

// Reads the text of the lines that begin in part `part`; false when the last of them runs on
// past what a piece reads.
bool ReadLinesOfPart(Piece& piece, const InputFile& source, const Parts& parts, std::int64_t part) {
    const std::int64_t partStart = parts.start + part * parts.bytes;
    // The byte before the part tells whether a line begins at its first.
    const std::int64_t from = part == 0 ? partStart : partStart - 1;
    const auto partLength = static_cast<std::size_t>(partStart + parts.bytes - from);
    const std::size_t wanted = partLength + kLineOverrun;
    const std::size_t got = piece.text.ReadAt(source, from, wanted);
    piece.lastOfFile = got < partLength;
    const char* text = piece.text.Cursor();
    const std::size_t inPart = std::min(got, partLength);
    std::size_t begin = 0;
    if (part > 0) {
        const void* newline = std::memchr(text, '\n', inPart);
        begin = newline == nullptr ? inPart : static_cast<const char*>(newline) - text + 1;
    }
    piece.end = 0;
    if (begin >= inPart) {  // no line begins in the part
        piece.text.Narrow(0, 0);
        return true;
    }
    std::size_t end = got;
    if (!piece.lastOfFile) {
        // The last line that begins in the part ends at the first line end from its last byte.
        const void* newline = std::memchr(text + partLength - 1, '\n', got - (partLength - 1));
        if (newline != nullptr) {
            end = static_cast<std::size_t>(static_cast<const char*>(newline) - text) + 1;
        } else if (got == wanted) {
            return false;
        }
    }
    piece.end = from + static_cast<std::int64_t>(end);
    piece.text.Narrow(begin, end);
    return true;
}

// On a pool thread. A piece that is not whole is read again by the ordinary reading, which
// meets the same error in file order or the record that spreads over lines.
void ReadPiece(Piece& piece, const InputFile& source, const Parts& parts, std::int64_t part,
               int number, int n, PieceWork& work) {
    piece.records = 0;
    piece.whole = false;
    try {
        if (!ReadLinesOfPart(piece, source, parts, part)) return;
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
// `resume` follows the end of the text of the pieces used: where the file is read on.
int AcceptWholePieces(const Batch& batch, std::int64_t subjectCount, std::int64_t& done,
                      std::int64_t& resume, PieceWork& work) {
    int used = 0;
    const auto pieceCount = static_cast<int>(batch.pieces.size());
    for (; used < pieceCount && batch.pieces[used].whole && done < subjectCount; ++used) {
        const Piece& piece = batch.pieces[static_cast<std::size_t>(used)];
        const std::int64_t records = std::min(piece.records, subjectCount - done);
        work.Accept(batch.first + used, records);
        done += records;
        resume = std::max(resume, piece.end);
    }
    return used;
}

// Runs the stage's tasks for what it accepted beside the reading of the batch's pieces (none
// when `reading` is false); a failure of a task is raised once all have ended, the first task's
// first.
void TakeInBesideReading(Batch& batch, bool reading, const InputFile& source, const Parts& parts,
                         int n, PieceWork& work, core::ThreadPool& pool) {
    const int takingIn = work.TakeInTasks(pool.ThreadCount());
    const int readTasks = reading ? static_cast<int>(batch.pieces.size()) : 0;
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(takingIn));
    pool.Run(takingIn + readTasks, [&](int k) {
        if (k >= takingIn) {
            const int slot = k - takingIn;
            ReadPiece(batch.pieces[static_cast<std::size_t>(slot)], source, parts,
                      batch.part + slot, batch.first + slot, n, work);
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
    const std::size_t pieceBytes =
        std::min(kLargestPiece, kBatchBytes / static_cast<std::size_t>(piecesPerBatch));
    const Parts parts{raw.file.Offset(), static_cast<std::int64_t>(pieceBytes)};
    Batch batches[2]{Batch(piecesPerBatch, 0, pieceBytes),
                     Batch(piecesPerBatch, piecesPerBatch, pieceBytes)};
    work.KeepPieces(2 * piecesPerBatch);
    std::int64_t done = 0;
    std::int64_t resume = parts.start;
    bool more = true;  // the records after those accepted are for the threads
    int current = 0;
    for (;;) {
        Batch& batch = batches[current];
        TakeInBesideReading(batch, more, raw.file, parts, n, work, pool);
        work.TakenIn(done);
        if (!more) return done;
        core::RaiseUserBreakIfRequested();
        const int used = AcceptWholePieces(batch, raw.subjectCount, done, resume, work);
        more = false;
        if (done == raw.subjectCount) continue;
        if (used < static_cast<int>(batch.pieces.size()) ||
            std::any_of(batch.pieces.begin(), batch.pieces.end(),
                        [](const Piece& piece) { return piece.lastOfFile; })) {
            // The ordinary reading goes on from the first piece not used, or meets the end of
            // the file after every record was read.
            raw.file.Seek(resume);
            continue;
        }
        // The pieces are read without moving the file; its position still shows how far the
        // reading has come, as the ordinary reading's does.
        raw.file.Seek(resume);
        more = true;
        batches[1 - current].part = batch.part + piecesPerBatch;
        current = 1 - current;
    }
}

}  // namespace resultfiles
