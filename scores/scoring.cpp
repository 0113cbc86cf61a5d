#include "scores/scoring.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "core/threadpool.h"

#include "scores/weights.h"
#include "settings/settings.h"

namespace scores {

namespace {

using resultfiles::Matrix;
using resultfiles::Real;
using resultfiles::Vector;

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
            resultfiles::AppendValueField(field, values(r, c));
            WriteLine(file, field);
        }
    }
    file.Commit();
}

// One subject's line of the score file: identifier, then the scores, each field followed by a
// blank, then the line end.
void AppendScoreLine(std::string& text, const resultfiles::Label& identifier, const Real* values,
                     const SubjectScorer& scorer, int factorCount) {
    Real score[core::MaxVariables];
    text += identifier;
    text += ' ';
    scorer.Score(values, score);
    for (int k = 0; k < factorCount; ++k) {
        resultfiles::AppendValueField(text, score[k]);
        text += ' ';
    }
    text += "\r\n";
}

// What a thread makes of one piece of the raw data: the lines of its subjects, when each record
// stands on a line of its own and all read and scored without error. Otherwise (whole stays
// false) the piece is scored again on the main thread the ordinary way, which meets the same
// error in file order or the record that spreads over lines.
struct PieceScores {
    std::string text;
    std::int64_t count = 0;
    bool whole = false;
};

void ScorePiece(resultfiles::RawDataPiece& piece, const SubjectScorer& scorer, int variableCount,
                int factorCount, PieceScores& scores) {
    scores.text.clear();
    scores.count = 0;
    scores.whole = false;
    try {
        Real values[core::MaxVariables];
        resultfiles::Label identifier;
        for (;;) {
            if (core::userBreakRequested) return;
            const resultfiles::LineRecord read =
                resultfiles::ReadRecordOnItsLine(piece.text, variableCount, values, identifier);
            if (read == resultfiles::LineRecord::Shared) return;
            if (read == resultfiles::LineRecord::End) break;
            AppendScoreLine(scores.text, identifier, values, scorer, factorCount);
            ++scores.count;
        }
        scores.whole = true;
    } catch (...) {
        // Left to the ordinary reading, which raises it again where it belongs.
    }
}

// The first `lines` lines of a piece's text.
std::string_view FirstLines(const std::string& text, std::int64_t lines) {
    std::size_t end = 0;
    for (std::int64_t k = 0; k < lines; ++k) end = text.find('\n', end) + 1;
    return std::string_view(text).substr(0, end);
}

// A batch of pieces and what the threads made of them.
struct PieceBatch {
    explicit PieceBatch(int threadCount)
        : pieces(resultfiles::NewRawDataPieces(threadCount)), scores(pieces.size()) {}
    std::vector<resultfiles::RawDataPiece> pieces;
    std::vector<PieceScores> scores;
    int taken = 0;
};

// Scores subjects on the pool's threads and writes their lines in file order while every piece
// before has been whole; returns how many subjects were written. The rest, if any, is the
// ordinary reading's, from the file's current position. Two batches take turns: while the
// pieces of one are scored, one thread writes the lines of the other.
std::int64_t WriteScoresInPieces(resultfiles::RawDataFile& raw, resultfiles::AtomicOutputFile& out,
                                 const SubjectScorer& scorer, int variableCount, int factorCount,
                                 core::Progress& progress, core::ThreadPool& pool) {
    PieceBatch batches[2]{PieceBatch(pool.ThreadCount()), PieceBatch(pool.ThreadCount())};
    std::vector<std::string_view> lines;  // from the other batch, not yet written
    std::exception_ptr writeFailure;
    std::int64_t written = 0;
    bool more = true;  // the subjects after the lines are for the threads
    int current = 0;
    batches[current].taken = resultfiles::TakeRawDataPieces(raw.file, batches[current].pieces);
    for (;;) {
        progress.Poll();
        PieceBatch& batch = batches[current];
        const int reading = more ? batch.taken : 0;
        pool.Run(reading + 1, [&](int k) {
            if (k < reading) {
                ScorePiece(batch.pieces[k], scorer, variableCount, factorCount, batch.scores[k]);
                return;
            }
            try {
                for (const std::string_view text : lines) out.Write(text);
            } catch (...) {
                writeFailure = std::current_exception();
            }
        });
        if (writeFailure) std::rethrow_exception(writeFailure);
        if (!more || reading == 0) return written;
        core::RaiseUserBreakIfRequested();
        lines.clear();
        int used = 0;
        for (; used < reading && batch.scores[used].whole && written < raw.subjectCount; ++used) {
            const PieceScores& scores = batch.scores[used];
            const std::int64_t wanted = raw.subjectCount - written;
            lines.push_back(scores.count > wanted ? FirstLines(scores.text, wanted)
                                                  : std::string_view(scores.text));
            written += std::min(scores.count, wanted);
        }
        progress.SubjectsScored(written);
        more = resultfiles::ReadOnInPieces(raw, written, batch.pieces, used, reading);
        if (more) {
            current = 1 - current;
            batches[current].taken =
                resultfiles::TakeRawDataPieces(raw.file, batches[current].pieces);
        }
    }
}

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

// The raw data is streamed one subject at a time and each score line goes out through one
// buffer, so memory does not grow with the number of subjects. The file is the matrix layout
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
        line += resultfiles::GetLabel(k, inputs.factorLabels);
        line += ' ';
    }
    WriteLine(scores, line);

    const SubjectScorer scorer(variableCount, factorCount, inputs.weights, inputs.means,
                               inputs.sigmas);
    std::int64_t written = 0;
    const int threads = core::ThreadCount();
    if (threads > 1 && resultfiles::WorthReadingInPieces(raw)) {
        core::ThreadPool pool(threads);
        written =
            WriteScoresInPieces(raw, scores, scorer, variableCount, factorCount, progress, pool);
    }
    Real values[core::MaxVariables];
    for (std::int64_t s = written + 1; s <= subjectCount; ++s) {
        progress.Poll();
        const resultfiles::Label identifier =
            resultfiles::ReadSubjectValues(raw.file, variableCount, values);
        line.clear();
        AppendScoreLine(line, identifier, values, scorer, factorCount);
        scores.Write(line);
        progress.SubjectsScored(s);
    }
    raw.file.Close();
}

}  // namespace

void WriteScoreFile(resultfiles::ResultGroup& group, const ScoringInputs& inputs, Solution solution,
                    core::Progress& progress) {
    core::InFile(settings::ResultFile(inputs.dataPath, inputs.fileName, "dat"), "while reading",
                 [&] { WriteScores(group, inputs, solution, progress); });
}

}  // namespace scores
