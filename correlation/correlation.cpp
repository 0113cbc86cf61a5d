#include "correlation/correlation.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/threadpool.h"
#include "resultfiles/piecereading.h"

#include "correlation/imagecovariance.h"
#include "correlation/moments.h"

namespace correlation {

namespace {

using core::LabelList;
using core::Matrix;
using core::Vector;

// Everything the one pass leaves, for the files and for the image method.
struct CorrelationResults {
    Matrix correlations;
    LabelList labels;
    Vector means;
    Vector sigmas;
};

// The records of each piece in storage of its own, counted in file order and added by the
// thread that read them, in one step per share of the sums.
class MomentsFromPieces : public resultfiles::PieceWork {
  public:
    MomentsFromPieces(int n, stageui::StageUi& ui, RawMoments& moments)
        : n_(n), ui_(ui), moments_(moments) {}

    void KeepPieces(int slotCount) override { pieces_.resize(static_cast<std::size_t>(slotCount)); }
    // A share for every thread: all of them add sums while none waits for another's records.
    int StepCount(int threads) override { return moments_.BeginAdding(threads); }
    void StartPiece(int /*slot*/) override {}
    core::Real* RecordValues(int slot, std::int64_t record) override {
        std::vector<core::Real>& values = pieces_[static_cast<std::size_t>(slot)];
        const auto needed = static_cast<std::size_t>((record + 1) * n_ + kRecordBlockPadding);
        // A slot keeps its room from piece to piece, so it grows by a quarter at a time: the
        // room of the largest piece and little more.
        if (needed > values.size()) values.resize(std::max(needed, values.size() / 4 * 5));
        return values.data() + record * n_;
    }
    void RecordRead(int /*slot*/, std::int64_t /*record*/,
                    const core::Label& /*identifier*/) override {}

    void Accept(int slot, std::int64_t records) override { moments_.Count(Block(slot, records)); }
    void TakeIn(int step, int slot, std::int64_t records) override {
        moments_.AddPart(step, Block(slot, records));
    }
    void TakenIn(std::int64_t subjects) override {
        if (subjects > 0) ui_.ReadingSubject(subjects);
    }

  private:
    RawMoments::RecordBlock Block(int slot, std::int64_t records) const {
        return {pieces_[static_cast<std::size_t>(slot)].data(), records};
    }

    int n_;
    stageui::StageUi& ui_;
    RawMoments& moments_;
    std::vector<std::vector<core::Real>> pieces_;
};

}  // namespace

stageui::StageOutcome CorrelationStage(const settings::AnalysisSettings& given,
                                       const settings::AnalysisFolder& folder,
                                       stageui::StageUi& ui) {
    const settings::AnalysisSettings settings = folder.Locate(given);
    // A file edited after it was chosen may now declare counts the stage cannot use; it is
    // refused (and its name reset) before anything is shown or written.
    const stageui::Refusal refusal =
        stageui::RefusalFor(settings::CheckRawDataCounts(settings.dataPath, settings.fileName));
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
    if (settings.method == 'I' &&
        !ImageCovariance(settings, folder, ui, results->correlations, n, results->labels)) {
        return stageui::Refused(given, stageui::Refusal::SingularMatrix);
    }
    return stageui::Completed(given);
}

// The driver reads the records; RawMoments does the sums and the formulas.
int ComputeCorrelations(const settings::AnalysisSettings& settings, stageui::StageUi& ui,
                        Matrix& correlations, LabelList& labels, Vector& means, Vector& sigmas) {
    ui.Show(stageui::Step::StartingCalculations);

    resultfiles::RawDataFile raw = resultfiles::OpenRawData(settings.dataPath, settings.fileName);
    const std::int64_t subjectCount = raw.subjectCount;
    const int n = static_cast<int>(raw.variableCount);
    labels = core::NewLabelList(n);
    resultfiles::ReadLabelList(raw.file, n, labels);
    RawMoments moments(n);

    ui.Show(stageui::Step::ReadingSubjects);
    std::int64_t added = 0;
    const int threads = core::ThreadCount();
    if (threads > 1 && resultfiles::WorthReadingInPieces(raw)) {
        core::ThreadPool pool(threads);
        MomentsFromPieces work(n, ui, moments);
        added = resultfiles::ReadRecordsInPieces(raw, pool, work);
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
