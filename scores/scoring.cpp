#include "scores/scoring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/threadpool.h"
#include "resultfiles/piecereading.h"

#include "scores/weights.h"
#include "settings/settings.h"

namespace scores {

namespace {

using core::Matrix;
using core::Real;
using core::Vector;

constexpr std::string_view kScratchLabel = "garb";

void WriteLine(resultfiles::AtomicOutputFile& file, std::string_view text) {
    file.Write(text);
    file.WriteLineEnd();
}

// The scratch layout: each count, each "garb" label and each value on a line of its own, with
// no blank after any item; it is read back with the ordinary matrix reader.
void WriteScratchFile(const std::string& name, int rows, int columns, const Matrix& values) {
    resultfiles::AtomicOutputFile file(name);
    WriteLine(file, std::to_string(rows));
    WriteLine(file, std::to_string(columns));
    for (int k = 1; k <= columns; ++k) WriteLine(file, kScratchLabel);
    std::string field;
    for (int r = 1; r <= rows; ++r) {
        WriteLine(file, kScratchLabel);
        for (int c = 1; c <= columns; ++c) {
            field.clear();
            core::AppendValueField(field, values(r, c));
            WriteLine(file, field);
        }
    }
    file.Commit();
}

// One subject's line of the score file: identifier, then the scores, each field followed by a
// blank, then the line end.
void AppendScoreLine(std::string& text, const core::Label& identifier, const Real* values,
                     const SubjectScorer& scorer, int factorCount) {
    Real score[core::MaxVariables];
    text += identifier;
    text += ' ';
    scorer.Score(values, score);
    for (int k = 0; k < factorCount; ++k) {
        core::AppendValueField(text, score[k]);
        text += ' ';
    }
    text += "\r\n";
}

// The first `lines` lines of a piece's text.
std::string_view FirstLines(const std::string& text, std::int64_t lines) {
    std::size_t end = 0;
    for (std::int64_t k = 0; k < lines; ++k) end = text.find('\n', end) + 1;
    return std::string_view(text).substr(0, end);
}

// The score lines of each piece in text of its own, written in file order by the thread that
// scored them, straight from the piece's text, while the other threads score theirs.
class ScoresFromPieces : public resultfiles::PieceWork {
  public:
    ScoresFromPieces(resultfiles::AtomicOutputFile& out, const SubjectScorer& scorer,
                     int factorCount, core::Progress& progress)
        : out_(out), scorer_(scorer), factorCount_(factorCount), progress_(progress) {}

    void KeepPieces(int slotCount) override { pieces_.resize(static_cast<std::size_t>(slotCount)); }
    int StepCount(int /*threads*/) override { return 1; }
    void StartPiece(int slot) override {
        PieceLines& lines = pieces_[static_cast<std::size_t>(slot)];
        lines.text.clear();
        lines.count = 0;
    }
    Real* RecordValues(int slot, std::int64_t /*record*/) override {
        return pieces_[static_cast<std::size_t>(slot)].values;
    }
    void RecordRead(int slot, std::int64_t /*record*/, const core::Label& identifier) override {
        PieceLines& lines = pieces_[static_cast<std::size_t>(slot)];
        AppendScoreLine(lines.text, identifier, lines.values, scorer_, factorCount_);
        ++lines.count;
    }

    void Accept(int /*slot*/, std::int64_t /*records*/) override {}
    void TakeIn(int /*step*/, int slot, std::int64_t records) override {
        const PieceLines& lines = pieces_[static_cast<std::size_t>(slot)];
        const std::string_view text =
            records == lines.count ? std::string_view(lines.text) : FirstLines(lines.text, records);
        out_.WriteGathered({&text, 1});
    }
    void TakenIn(std::int64_t subjects) override {
        progress_.SubjectsScored(subjects);
        progress_.Poll();
    }

  private:
    struct PieceLines {
        Real values[core::MaxVariables];  // the record being read
        std::string text;
        std::int64_t count = 0;
    };
    resultfiles::AtomicOutputFile& out_;
    const SubjectScorer& scorer_;
    int factorCount_;
    core::Progress& progress_;
    std::vector<PieceLines> pieces_;
};

}  // namespace

std::string_view ScoreExtension(Solution solution) {
    return solution == Solution::Unrotated ? "usc" : "rsc";
}

std::string_view WeightExtension(Solution solution) {
    return solution == Solution::Unrotated ? "uwt" : "rwt";
}

// Mod · A · Λ⁻¹ (weights.h): row r of Mod is held in m[1..n] only while its row of weights is
// formed; the file's own counts are read and ignored.
void ImageWeights(const std::string& dataPath, const std::string& fileName, int variableCount,
                  int factorCount, const Matrix& pattern, const Vector& eigenvalues,
                  Matrix& weights) {
    resultfiles::InputFile mod(settings::ResultFile(dataPath, fileName, "mod"));
    resultfiles::ReadInteger(mod);
    resultfiles::ReadInteger(mod);
    for (int k = 1; k <= variableCount; ++k) resultfiles::ReadLabel(mod);
    Vector m;
    for (int r = 1; r <= variableCount; ++r) {
        resultfiles::ReadLabel(mod);
        for (int k = 1; k <= variableCount; ++k) m(k) = resultfiles::ReadReal(mod);
        ImageWeightRow(variableCount, factorCount, r, m, pattern, weights);
    }
    mod.Close();
    DivideByEigenvalues(variableCount, factorCount, eigenvalues, weights);
}

// With W = U · Λ⁻¹ (n x m) on entry, A the unrotated and R the varimax pattern (n x m):
//   P = W · Aᵀ     (n x n, to "temp.w")
//   Q = P · R      (n x m, to "temp.r")
// Each product is written to its scratch file and read back before it is used, so both carry
// the 11 significant digits of the value field. "temp.w" is n x n however small m is.
void RotateWeights(const std::string& dataPath, const std::string& fileName, int variableCount,
                   int factorCount, Matrix& weights, Matrix& pattern) {
    const std::string firstScratch = dataPath + "temp.w";
    const std::string secondScratch = dataPath + "temp.r";
    const resultfiles::ScratchFileGuard firstGuard(firstScratch);
    const resultfiles::ScratchFileGuard secondGuard(secondScratch);
    auto product = std::make_unique<Matrix>();
    TimesTranspose(variableCount, factorCount, weights, pattern, *product);
    WriteScratchFile(firstScratch, variableCount, variableCount, *product);
    resultfiles::ReadMatrixFile(settings::ResultFile(dataPath, fileName, "rev"), pattern, nullptr,
                                nullptr);
    resultfiles::ReadMatrixFile(firstScratch, weights, nullptr, nullptr);
    Times(variableCount, variableCount, factorCount, weights, pattern, *product);
    WriteScratchFile(secondScratch, variableCount, factorCount, *product);
    resultfiles::ReadMatrixFile(secondScratch, weights, nullptr, nullptr);
    resultfiles::EraseFile(firstScratch);
    resultfiles::EraseFile(secondScratch);
}

void WriteWeightFile(resultfiles::ResultGroup& group, const ScoringInputs& inputs,
                     Solution solution) {
    resultfiles::WriteMatrixFile(group.File(settings::ResultFile(inputs.dataPath, inputs.fileName,
                                                                 WeightExtension(solution))),
                                 inputs.variableCount, inputs.factorCount, inputs.weights,
                                 inputs.variableLabels, inputs.factorLabels);
}

namespace {

// Lines scored one subject at a time are gathered into blocks of about this size, each
// written with one system call.
constexpr std::size_t kScoreBlockBytes = std::size_t{64} << 10;

void WriteBlock(resultfiles::AtomicOutputFile& file, std::string& block) {
    const std::string_view text = block;
    file.WriteGathered({&text, 1});
    block.clear();
}

// The raw data is streamed one subject at a time and the score lines go out a block at a
// time, so memory does not grow with the number of subjects. The file is the matrix layout
// written line by line; its row count may exceed 100.
void WriteScores(resultfiles::ResultGroup& group, const ScoringInputs& inputs, Solution solution,
                 core::Progress& progress) {
    resultfiles::RawDataFile raw = resultfiles::OpenRawData(inputs.dataPath, inputs.fileName);
    resultfiles::AtomicOutputFile& scores = group.File(
        settings::ResultFile(inputs.dataPath, inputs.fileName, ScoreExtension(solution)));
    const int variableCount = inputs.variableCount;
    const int factorCount = inputs.factorCount;
    // The labels skipped are the rows of .uev, not the file's own count (the stage has made
    // sure the two agree).
    for (int i = 1; i <= variableCount; ++i) resultfiles::ReadLabel(raw.file);
    const std::int64_t subjectCount = raw.subjectCount;

    std::string line = std::to_string(subjectCount) + ' ' + std::to_string(factorCount);
    WriteLine(scores, line);
    line.clear();
    for (int k = 1; k <= factorCount; ++k) {
        line += core::GetLabel(k, inputs.factorLabels);
        line += ' ';
    }
    WriteLine(scores, line);

    const SubjectScorer scorer(variableCount, factorCount, inputs.weights, inputs.means,
                               inputs.sigmas);
    std::int64_t written = 0;
    const int threads = core::ThreadCount();
    if (threads > 1 && resultfiles::WorthReadingInPieces(raw)) {
        core::ThreadPool pool(threads);
        ScoresFromPieces work(scores, scorer, factorCount, progress);
        written = resultfiles::ReadRecordsInPieces(raw, pool, work);
    }
    Real values[core::MaxVariables];
    line.clear();
    for (std::int64_t s = written + 1; s <= subjectCount; ++s) {
        progress.Poll();
        const core::Label identifier =
            resultfiles::ReadSubjectValues(raw.file, variableCount, values);
        AppendScoreLine(line, identifier, values, scorer, factorCount);
        if (line.size() >= kScoreBlockBytes) WriteBlock(scores, line);
        progress.SubjectsScored(s);
    }
    WriteBlock(scores, line);
    raw.file.Close();
}

}  // namespace

void WriteScoreFile(resultfiles::ResultGroup& group, const ScoringInputs& inputs, Solution solution,
                    core::Progress& progress) {
    core::InFile(settings::ResultFile(inputs.dataPath, inputs.fileName, "dat"), "while reading",
                 [&] { WriteScores(group, inputs, solution, progress); });
}

}  // namespace scores
