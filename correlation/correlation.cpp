#include "correlation/correlation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/threadpool.h"

#include "correlation/imagecovariance.h"
#include "correlation/moments.h"

namespace correlation {

namespace {

using resultfiles::LabelList;
using resultfiles::Matrix;
using resultfiles::Vector;

// Everything the one pass leaves, for the files and for the image method.
struct CorrelationResults {
    Matrix correlations;
    LabelList labels;
    Vector means;
    Vector sigmas;
};

// What a thread makes of one piece of the file: its records, when each stands on a line of its
// own and all read without error. Otherwise (whole stays false) the piece is read again on the
// main thread the ordinary way, which meets the same error in file order or the record that
// spreads over lines.
struct PieceRecords {
    std::vector<core::Real> values;
    std::int64_t count = 0;
    bool whole = false;
};

void ReadPieceRecords(resultfiles::RawDataPiece& piece, int n, PieceRecords& records) {
    records.count = 0;
    records.whole = false;
    try {
        resultfiles::Label identifier;
        for (;;) {
            if (core::userBreakRequested) return;
            const auto needed =
                static_cast<std::size_t>((records.count + 1) * n + kRecordBlockPadding);
            if (needed > records.values.size()) {
                records.values.resize(std::max(needed, 2 * records.values.size()));
            }
            const resultfiles::LineRecord read = resultfiles::ReadRecordOnItsLine(
                piece.text, n, records.values.data() + records.count * n, identifier);
            if (read == resultfiles::LineRecord::Shared) return;
            if (read == resultfiles::LineRecord::End) break;
            ++records.count;
        }
        records.whole = true;
    } catch (...) {
        // Left to the ordinary reading, which raises it again where it belongs.
    }
}

// A batch of pieces and what the threads made of them.
struct PieceBatch {
    explicit PieceBatch(int threadCount)
        : pieces(resultfiles::NewRawDataPieces(threadCount)), records(pieces.size()) {}
    std::vector<resultfiles::RawDataPiece> pieces;
    std::vector<PieceRecords> records;
    int taken = 0;
};

// Reads records on the pool's threads and adds them in file order while every piece before has
// been whole; returns how many subjects were added. The rest, if any, is the ordinary reading's,
// from the file's current position. Two batches take turns: while the pieces of one are read,
// the records of the other are added, each thread on its own rows.
std::int64_t AddRecordsInPieces(resultfiles::RawDataFile& raw, int n, stageui::StageUi& ui,
                                RawMoments& moments, core::ThreadPool& pool) {
    PieceBatch batches[2]{PieceBatch(pool.ThreadCount()), PieceBatch(pool.ThreadCount())};
    std::vector<RawMoments::RecordBlock> blocks;  // from the other batch, not yet added
    std::int64_t added = 0;
    bool more = true;  // the records after the blocks are for the threads
    int current = 0;
    batches[current].taken = resultfiles::TakeRawDataPieces(raw.file, batches[current].pieces);
    for (;;) {
        PieceBatch& batch = batches[current];
        const int reading = more ? batch.taken : 0;
        const std::vector<int> bounds = moments.BeginAdding(blocks, pool.ThreadCount());
        const int adding = static_cast<int>(bounds.size()) - 1;
        pool.Run(adding + reading, [&](int k) {
            if (k < adding) {
                moments.AddRows(blocks, bounds[k], bounds[k + 1]);
            } else {
                ReadPieceRecords(batch.pieces[k - adding], n, batch.records[k - adding]);
            }
        });
        if (added > 0) ui.ReadingSubject(added);
        if (!more || reading == 0) return added;
        core::RaiseUserBreakIfRequested();
        blocks.clear();
        int used = 0;
        for (; used < reading && batch.records[used].whole && added < raw.subjectCount; ++used) {
            const std::int64_t count =
                std::min(batch.records[used].count, raw.subjectCount - added);
            blocks.push_back({batch.records[used].values.data(), count});
            added += count;
        }
        more = resultfiles::ReadOnInPieces(raw, added, batch.pieces, used, reading);
        if (more) {
            current = 1 - current;
            batches[current].taken =
                resultfiles::TakeRawDataPieces(raw.file, batches[current].pieces);
        }
    }
}

}  // namespace

stageui::StageOutcome CorrelationStage(const settings::AnalysisSettings& given,
                                       const settings::AnalysisFolder& folder,
                                       stageui::StageUi& ui) {
    const settings::AnalysisSettings settings = folder.Locate(given);
    // A file edited after it was chosen may now declare counts the stage cannot use; it is
    // refused (and its name reset) before anything is shown or written.
    const stageui::Refusal refusal =
        stageui::RefusalFor(settings::CheckRawDataCounts(settings.DataPath, settings.FileName));
    if (refusal != stageui::Refusal::None) return stageui::Refused(given, refusal);
    ui.Show(stageui::Step::CorrelationWindow);

    auto results = std::make_unique<CorrelationResults>();
    const int n = core::InFile(settings::ResultFile(settings, "dat"), "while reading", [&] {
        return ComputeCorrelations(settings, ui, results->correlations, results->labels,
                                   results->means, results->sigmas);
    });
    // The message stays while all three files are written; nothing follows it.
    ui.Show(stageui::Step::WritingCorrelations);
    WriteCorrelationResults(settings, n, results->correlations, results->means, results->sigmas,
                            results->labels);
    if (settings.Method == 'I' &&
        !ImageCovariance(settings, folder, ui, results->correlations, n, results->labels)) {
        return stageui::Refused(given, stageui::Refusal::SingularMatrix);
    }
    return stageui::Completed(given);
}

// The driver reads the records; RawMoments does the sums and the formulas.
int ComputeCorrelations(const settings::AnalysisSettings& settings, stageui::StageUi& ui,
                        Matrix& correlations, LabelList& labels, Vector& means, Vector& sigmas) {
    ui.Show(stageui::Step::StartingCalculations);

    resultfiles::RawDataFile raw = resultfiles::OpenRawData(settings.DataPath, settings.FileName);
    const std::int64_t subjectCount = raw.subjectCount;
    const int n = static_cast<int>(raw.variableCount);
    labels = resultfiles::NewLabelList(n);
    resultfiles::ReadLabelList(raw.file, n, labels);
    RawMoments moments(n);

    ui.Show(stageui::Step::ReadingSubjects);
    std::int64_t added = 0;
    const int threads = core::ThreadCount();
    if (threads > 1 && resultfiles::WorthReadingInPieces(raw)) {
        core::ThreadPool pool(threads);
        added = AddRecordsInPieces(raw, n, ui, moments, pool);
    }
    for (std::int64_t s = added + 1; s <= subjectCount; ++s) {
        ui.ReadingSubject(s);
        resultfiles::ReadSubjectValues(raw.file, n, moments.RecordSlot());
        moments.AddRecordInSlot();
    }

    ui.Show(stageui::Step::ComputingMeans);
    moments.Finish(correlations, means, sigmas);
    raw.file.Close();

    ui.Show(stageui::Step::CalculationsComplete);
    return n;
}

void WriteCorrelationResults(const settings::AnalysisSettings& settings, int n,
                             const Matrix& correlations, const Vector& means, const Vector& sigmas,
                             const LabelList& labels) {
    // A value that the field cannot hold (a mean of 1E+100, say) must not leave a new .cor
    // beside the .mns and .sig of an earlier run.
    resultfiles::CheckMatrixValues(n, n, correlations);
    resultfiles::CheckVectorValues(n, means);
    resultfiles::CheckVectorValues(n, sigmas);
    const std::string cor = settings::ResultFile(settings, "cor");
    const std::string mns = settings::ResultFile(settings, "mns");
    const std::string sig = settings::ResultFile(settings, "sig");
    resultfiles::ResultGroup group({cor, mns, sig});
    resultfiles::WriteMatrixFile(group.File(cor), n, n, correlations, labels, labels);
    resultfiles::WriteVectorFile(group.File(mns), n, means, labels);
    resultfiles::WriteVectorFile(group.File(sig), n, sigmas, labels);
    group.Commit();
}

}  // namespace correlation
