#include "resultfiles/piecereading.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace resultfiles {

using core::Label;
using core::Real;

namespace {

// Below this many values a file is read on one thread: the threads would not pay for starting.
constexpr std::int64_t kThreadedValues = 200'000;
// The text of one piece: large enough that a piece's steps outweigh handing each step from
// thread to thread, small enough that its records stay in the reading thread's own cache while
// the steps go over them.
constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
// A slot for each thread, and a few more, so that a thread that is done with its piece may read
// the next while the steps of the others go on; each slot holds a piece's text and records.
constexpr int kSpareSlots = 2;
// How far a piece reads past its part of the file for the end of its last line. A longer line is
// read by the ordinary reading.
constexpr std::size_t kLineOverrun = std::size_t{16} << 10;
// The file from `start` on is cut into parts of `bytes` bytes, the k-th for the k-th piece,
// whatever its lines: a piece holds the lines that begin in its part (the first part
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
               int slot, int n, PieceWork& work) {
    piece.records = 0;
    piece.whole = false;
    try {
        if (!ReadLinesOfPart(piece, source, parts, part)) return;
        work.StartPiece(slot);
        Label identifier;
        for (;;) {
            if (core::userBreakRequested) return;
            Real* values = work.RecordValues(slot, piece.records);
            const LineRecord read = ReadRecordOnItsLine(piece.text, n, values, identifier);
            if (read == LineRecord::Shared) return;
            if (read == LineRecord::End) break;
            work.RecordRead(slot, piece.records, identifier);
            ++piece.records;
        }
        piece.whole = true;
    } catch (...) {
        // Left to the ordinary reading, which raises it again where it belongs.
    }
}

// A thread with nothing to do watches for a change this many times before it sleeps: a change
// usually comes within microseconds, and sleeping costs a system call on both sides, while
// watching for longer takes the processor from the threads that have work.
constexpr int kWatchesBeforeSleep = 256;

// How long the thread that reports the progress sleeps when it has nothing to do.
constexpr std::chrono::milliseconds kProgressInterval{1};

void PauseBriefly() {
#if defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// What a slot holds, for the piece of its turn.
enum class SlotState { Free, Reading, Read, Accepting, Accepted };

// Each slot and each turn on cache lines of its own, so that the threads watching one do not
// slow down those that change another.
struct alignas(64) Slot {
    Piece piece;
    // The piece the slot is for: it is free for that piece, or holds it.
    std::atomic<std::int64_t> turn;
    std::atomic<SlotState> state{SlotState::Free};
    // Set when the piece is accepted, read by every step after that.
    std::int64_t records = 0;
    std::int64_t takenAfter = 0;  // subjects once the piece is taken in
    std::atomic<int> stepsLeft{0};
};

struct alignas(64) StepTurn {
    std::atomic<std::int64_t> next{0};
};

// One reading in pieces. Every thread does whatever is ready, most urgent first: a step of an
// accepted piece (of its own piece if it can, whose records are in its cache), the acceptance of
// the next piece in file order, the reading of a new piece into a free slot. No thread waits for
// a particular one: a thread that the system stops holds up only the step or piece it is on.
// Each step is a turn: stepTurns_[k] holds the piece that step k takes next, or -1 - piece while
// a thread takes it.
class PieceStream {
  public:
    PieceStream(RawDataFile& raw, int threads, PieceWork& work)
        : file_(raw.file),
          subjectCount_(raw.subjectCount),
          n_(static_cast<int>(raw.variableCount)),
          work_(work),
          parts_{raw.file.Offset(), static_cast<std::int64_t>(kPieceBytes)},
          slotCount_(threads + kSpareSlots),
          slots_(static_cast<std::size_t>(slotCount_)),
          resume_(parts_.start),
          shownResume_(parts_.start) {
        for (int k = 0; k < slotCount_; ++k) {
            Slot& slot = slots_[static_cast<std::size_t>(k)];
            slot.piece.text = InputFile::InMemory(1 + kPieceBytes + kLineOverrun);
            slot.turn = k;
        }
        work.KeepPieces(slotCount_);
        stepCount_ = std::max(1, work.StepCount(threads));
        stepTurns_ = std::vector<StepTurn>(static_cast<std::size_t>(stepCount_));
    }

    // One thread's share of the work, until every piece taken is done with and no more are to be
    // taken; the one that reports the progress must be the calling thread.
    void Work(bool reportsProgress) {
        std::int64_t own = -1;  // the piece this thread read last
        for (;;) {
            const std::uint64_t seen = changes_.load(std::memory_order_acquire);
            if (TakeReadyStep(own) || AcceptNext() || ReadNewPiece(own)) {
                if (reportsProgress) ReportProgress();
                continue;
            }
            if (stopped_.load(std::memory_order_acquire) &&
                piecesHeld_.load(std::memory_order_acquire) == 0) {
                return;
            }
            AwaitChange(seen, reportsProgress);
        }
    }

    // After every thread has stopped: the failure of a step, or else the subjects taken in.
    std::int64_t Finish() {
        if (failure_) std::rethrow_exception(failure_);
        work_.TakenIn(takenIn_.load());
        core::RaiseUserBreakIfRequested();
        file_.Seek(resume_);
        return done_;
    }

  private:
    int SlotIndex(std::int64_t piece) const { return static_cast<int>(piece % slotCount_); }

    Slot& SlotOf(std::int64_t piece) { return slots_[static_cast<std::size_t>(SlotIndex(piece))]; }

    // Takes a step whose turn has come to an accepted piece: one of `own` first.
    bool TakeReadyStep(std::int64_t own) {
        const std::int64_t decided = acceptTurn_.load(std::memory_order_acquire);
        int chosen = -1;
        std::int64_t piece = -1;
        for (int step = 0; step < stepCount_; ++step) {
            const std::int64_t next =
                stepTurns_[static_cast<std::size_t>(step)].next.load(std::memory_order_acquire);
            if (next < 0 || next >= decided || !IsAccepted(next)) continue;
            if (chosen < 0 || next == own) {
                chosen = step;
                piece = next;
                if (next == own) break;
            }
        }
        if (chosen < 0) return false;
        std::atomic<std::int64_t>& turn = stepTurns_[static_cast<std::size_t>(chosen)].next;
        if (!turn.compare_exchange_strong(piece, -1 - piece, std::memory_order_acquire)) {
            return true;  // another thread took it; look again
        }
        Slot& slot = SlotOf(piece);
        if (!failed_.load(std::memory_order_acquire)) {
            Attempt([&] { work_.TakeIn(chosen, SlotIndex(piece), slot.records); });
        }
        turn.store(piece + 1, std::memory_order_release);
        if (slot.stepsLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            RaiseTakenIn(slot.takenAfter);
            Release(slot, piece);
        }
        Changed();
        return true;
    }

    bool IsAccepted(std::int64_t piece) {
        Slot& slot = SlotOf(piece);
        return slot.turn.load(std::memory_order_acquire) == piece &&
               slot.state.load(std::memory_order_acquire) == SlotState::Accepted;
    }

    // Accepts or refuses the next piece in file order once it is read.
    bool AcceptNext() {
        const std::int64_t piece = acceptTurn_.load(std::memory_order_acquire);
        Slot& slot = SlotOf(piece);
        SlotState read = SlotState::Read;
        if (slot.turn.load(std::memory_order_acquire) != piece ||
            !slot.state.compare_exchange_strong(read, SlotState::Accepting,
                                                std::memory_order_acquire)) {
            return false;
        }
        const std::int64_t records = AcceptInTurn(slot.piece, SlotIndex(piece));
        if (records < 0) {
            stopped_.store(true, std::memory_order_release);
            acceptTurn_.store(piece + 1, std::memory_order_release);
            Release(slot, piece);
        } else {
            slot.records = records;
            slot.takenAfter = done_;
            slot.stepsLeft.store(stepCount_, std::memory_order_relaxed);
            slot.state.store(SlotState::Accepted, std::memory_order_release);
            acceptTurn_.store(piece + 1, std::memory_order_release);
        }
        Changed();
        return true;
    }

    // Takes the next piece of the file when its slot is free, and reads it.
    bool ReadNewPiece(std::int64_t& own) {
        if (stopped_.load(std::memory_order_acquire)) return false;
        std::int64_t piece = nextPiece_.load(std::memory_order_acquire);
        Slot& slot = SlotOf(piece);
        if (slot.turn.load(std::memory_order_acquire) != piece) return false;
        if (!nextPiece_.compare_exchange_strong(piece, piece + 1, std::memory_order_acq_rel)) {
            return true;  // another thread took it; look again
        }
        piecesHeld_.fetch_add(1, std::memory_order_acq_rel);
        slot.state.store(SlotState::Reading, std::memory_order_relaxed);
        Changed();  // the piece after it may be taken
        Piece& text = slot.piece;
        text.whole = false;
        if (!stopped_.load(std::memory_order_acquire)) {
            ReadPiece(text, file_, parts_, piece, SlotIndex(piece), n_, work_);
        }
        own = piece;
        slot.state.store(SlotState::Read, std::memory_order_release);
        Changed();
        return true;
    }

    void Release(Slot& slot, std::int64_t piece) {
        slot.state.store(SlotState::Free, std::memory_order_relaxed);
        slot.turn.store(piece + slotCount_, std::memory_order_release);
        piecesHeld_.fetch_sub(1, std::memory_order_acq_rel);
    }

    // The last steps of pieces may end out of file order.
    void RaiseTakenIn(std::int64_t subjects) {
        std::int64_t shown = takenIn_.load(std::memory_order_relaxed);
        while (shown < subjects &&
               !takenIn_.compare_exchange_weak(shown, subjects, std::memory_order_relaxed)) {
        }
    }

    void Changed() {
        changes_.fetch_add(1, std::memory_order_release);
        changes_.notify_all();
    }

    // The thread that reports the progress sleeps only a moment at a time, so that the progress
    // moves on while the others work.
    void AwaitChange(std::uint64_t seen, bool reportsProgress) {
        for (int watch = 0; watch < kWatchesBeforeSleep; ++watch) {
            if (changes_.load(std::memory_order_acquire) != seen) return;
            PauseBriefly();
        }
        if (reportsProgress) {
            std::this_thread::sleep_for(kProgressInterval);
        } else {
            changes_.wait(seen, std::memory_order_acquire);
        }
    }

    // In turn: the piece's records that are the next subjects, or -1 when the reading in pieces
    // stops before it (it was not whole, or the declared subjects are all taken, or a step
    // failed). The piece where the file ends is the last one taken.
    std::int64_t AcceptInTurn(const Piece& piece, int slot) {
        if (stopped_.load(std::memory_order_acquire) || !piece.whole || done_ == subjectCount_) {
            return -1;
        }
        const std::int64_t records = std::min(piece.records, subjectCount_ - done_);
        if (!Attempt([&] { work_.Accept(slot, records); })) return -1;
        done_ += records;
        resume_ = std::max(resume_, piece.end);
        shownResume_.store(resume_, std::memory_order_relaxed);
        if (piece.lastOfFile || done_ == subjectCount_) stopped_.store(true);
        return records;
    }

    // The pieces are read without moving the file; its position is moved along with the
    // progress, so that it shows how far the reading has come, as the ordinary reading's does.
    void ReportProgress() {
        const std::int64_t subjects = takenIn_.load(std::memory_order_relaxed);
        if (subjects == reported_) return;
        reported_ = subjects;
        Attempt([&] {
            work_.TakenIn(subjects);
            file_.Seek(shownResume_.load(std::memory_order_relaxed));
        });
    }

    // Runs `task`; what it throws stops the reading and is kept for the calling thread (the
    // first failure only).
    template <typename Task>
    bool Attempt(Task task) {
        try {
            task();
            return true;
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failureMutex_);
            if (!failure_) failure_ = std::current_exception();
            failed_.store(true, std::memory_order_release);
            stopped_.store(true, std::memory_order_release);
            return false;
        }
    }

    InputFile& file_;  // read with ReadAt on every thread, moved only by the calling thread
    const std::int64_t subjectCount_;
    const int n_;
    PieceWork& work_;
    const Parts parts_;
    const int slotCount_;
    std::vector<Slot> slots_;
    int stepCount_ = 1;
    std::vector<StepTurn> stepTurns_;
    std::atomic<std::int64_t> nextPiece_{0};   // the next piece to read
    std::atomic<std::int64_t> acceptTurn_{0};  // the next piece to accept or refuse
    std::atomic<std::int64_t> piecesHeld_{0};  // read or being read, not yet done with
    std::atomic<std::uint64_t> changes_{0};    // counts what may give a waiting thread work
    std::atomic<bool> stopped_{false};  // no piece after those already taken is read or accepted
    std::atomic<bool> failed_{false};   // no step is taken any more
    std::atomic<std::int64_t> takenIn_{0};
    // Changed only by the acceptance, one piece at a time.
    std::int64_t done_ = 0;
    std::int64_t resume_;  // follows the text of the pieces accepted
    std::atomic<std::int64_t> shownResume_;
    std::int64_t reported_ = 0;  // by the calling thread
    std::mutex failureMutex_;
    std::exception_ptr failure_;
};

}  // namespace

bool WorthReadingInPieces(const RawDataFile& raw) {
    return raw.subjectCount * (raw.variableCount + 1) >= kThreadedValues;
}

std::int64_t ReadRecordsInPieces(RawDataFile& raw, core::ThreadPool& pool, PieceWork& work) {
    const int threads = pool.ThreadCount();
    PieceStream stream(raw, threads, work);
    const std::thread::id caller = std::this_thread::get_id();
    pool.Run(threads, [&](int /*task*/) { stream.Work(std::this_thread::get_id() == caller); });
    return stream.Finish();
}

}  // namespace resultfiles
