#include "resultfiles/resultfile.h"

#include <cstdint>
#include <string>

namespace resultfiles {

namespace {

// Subjects are counted in 32 bits (signed, so every stage may count them in an int).
constexpr std::int64_t kMaxSubjectCount = INT32_MAX;

// Below this many values a file is read on one thread: the threads would not pay for starting.
constexpr std::int64_t kThreadedValues = 200'000;
// The raw text of one batch, over all its pieces (a pass may hold two batches and their values);
// two pieces per thread keep the threads busy when one of them is slowed by other work.
constexpr std::size_t kBatchBytes = std::size_t{2} << 20;
constexpr int kPiecesPerThread = 2;

}  // namespace

// Only the counts are read; whether they can be analysed is decided by the caller.
RawDataFile OpenRawData(const std::string& dataPath, const std::string& fileName) {
    const std::string name = dataPath + fileName + ".dat";
    return core::InFile(name, "while reading", [&] {
        RawDataFile raw;
        raw.file = InputFile(name);
        raw.subjectCount = ReadInteger(raw.file);
        if (raw.subjectCount > kMaxSubjectCount) {
            core::RaiseFatal(core::kRangeCheckError, "", "subject count out of range");
        }
        raw.variableCount = ReadInteger(raw.file);
        return raw;
    });
}

bool WorthReadingInPieces(const RawDataFile& raw) {
    return raw.subjectCount * (raw.variableCount + 1) >= kThreadedValues;
}

std::vector<RawDataPiece> NewRawDataPieces(int threadCount) {
    const int pieceCount = kPiecesPerThread * threadCount;
    const std::size_t pieceBytes = kBatchBytes / static_cast<std::size_t>(pieceCount);
    std::vector<RawDataPiece> pieces;
    for (int k = 0; k < pieceCount; ++k) pieces.push_back({InputFile::InMemory(pieceBytes), 0});
    return pieces;
}

int TakeRawDataPieces(InputFile& source, std::vector<RawDataPiece>& pieces) {
    int taken = 0;
    for (RawDataPiece& piece : pieces) {
        piece.offset = source.Offset();
        if (!piece.text.TakeLines(source) || piece.text.Cursor() == piece.text.End()) break;
        ++taken;
    }
    return taken;
}

bool ReadOnInPieces(RawDataFile& raw, std::int64_t done, const std::vector<RawDataPiece>& pieces,
                    int used, int taken) {
    if (done == raw.subjectCount) return false;
    if (used == taken) return true;
    raw.file.Seek(pieces[static_cast<std::size_t>(used)].offset);
    return false;
}

}  // namespace resultfiles
