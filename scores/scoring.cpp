#include "scores/scoring.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "screen/terminal.h"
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
void WriteScratchHeader(resultfiles::AtomicOutputFile& file, int rows, int columns) {
    WriteLine(file, std::to_string(rows));
    WriteLine(file, std::to_string(columns));
    for (int k = 1; k <= columns; ++k) WriteLine(file, kScratchLabel);
}

void WriteScratchValue(resultfiles::AtomicOutputFile& file, std::string& field, Real value) {
    field.clear();
    resultfiles::AppendValueField(field, value);
    WriteLine(file, field);
}

}  // namespace

// Mod · A · Λ⁻¹:
//   weights[r,f] = (Σ_{k=1..n} A[k,f] · Mod[r,k]) / λ_f,  r = 1..n, f = 1..m,
// the sums from k = 1 upward. Row r of Mod is held in m[1..n] only while its row of weights is
// formed; the file's own counts are read and ignored.
void ImageWeights(const std::string& fileName, const std::string& dataPath, Matrix& weights,
                  const Matrix& pattern, const Vector& eigenvalues, int factorCount,
                  int variableCount) {
    resultfiles::InputFile mod(settings::ResultFile(dataPath, fileName, "mod"));
    resultfiles::ReadInteger(mod);
    resultfiles::ReadInteger(mod);
    for (int k = 1; k <= variableCount; ++k) resultfiles::ReadLabel(mod);
    Vector m;
    for (int r = 1; r <= variableCount; ++r) {
        resultfiles::ReadLabel(mod);
        for (int k = 1; k <= variableCount; ++k) m(k) = resultfiles::ReadReal(mod);
        for (int f = 1; f <= factorCount; ++f) {
            Real sum = 0;
            for (int k = 1; k <= variableCount; ++k) sum = sum + pattern(k, f) * m(k);
            weights(r, f) = sum;
        }
    }
    mod.Close();
    for (int f = 1; f <= factorCount; ++f) {
        for (int r = 1; r <= variableCount; ++r) weights(r, f) = weights(r, f) / eigenvalues(f);
    }
}

// With W = U · Λ⁻¹ (n x m) on entry, A the unrotated and R the varimax pattern (n x m):
//   P[r,s] = Σ_{k=1..m} W[r,k] · A[s,k]     (n x n, to "temp.w")
//   Q[r,f] = Σ_{k=1..n} P[r,k] · R[k,f]     (n x m, to "temp.r")
// Each product is written to its scratch file and read back before it is used, so both carry
// the 11 significant digits of the value field; this also lets two matrices suffice, since the
// second product needs P and R at the same time. "temp.w" is n x n however small m is.
void RotateWeights(const std::string& fileName, const std::string& dataPath, Matrix& weights,
                   Matrix& pattern, int variableCount, int factorCount) {
    const std::string firstScratch = dataPath + "temp.w";
    const std::string secondScratch = dataPath + "temp.r";
    std::string field;
    {
        resultfiles::AtomicOutputFile scratch(firstScratch);
        WriteScratchHeader(scratch, variableCount, variableCount);
        for (int r = 1; r <= variableCount; ++r) {
            WriteLine(scratch, kScratchLabel);
            for (int s = 1; s <= variableCount; ++s) {
                Real sum = 0;
                for (int k = 1; k <= factorCount; ++k) sum = sum + weights(r, k) * pattern(s, k);
                WriteScratchValue(scratch, field, sum);
            }
        }
        scratch.Commit();
    }
    resultfiles::ReadMatrixFile(settings::ResultFile(dataPath, fileName, "rev"), pattern, nullptr,
                                nullptr);
    resultfiles::ReadMatrixFile(firstScratch, weights, nullptr, nullptr);
    {
        resultfiles::AtomicOutputFile scratch(secondScratch);
        WriteScratchHeader(scratch, variableCount, factorCount);
        for (int r = 1; r <= variableCount; ++r) {
            WriteLine(scratch, kScratchLabel);
            for (int f = 1; f <= factorCount; ++f) {
                Real sum = 0;
                for (int k = 1; k <= variableCount; ++k) sum = sum + weights(r, k) * pattern(k, f);
                WriteScratchValue(scratch, field, sum);
            }
        }
        scratch.Commit();
    }
    resultfiles::ReadMatrixFile(secondScratch, weights, nullptr, nullptr);
    resultfiles::EraseFile(firstScratch);
    resultfiles::EraseFile(secondScratch);
}

void WriteWeightFile(const std::string& fileName, const std::string& dataPath,
                     const Matrix& weights, int variableCount, int factorCount, char kind,
                     const resultfiles::LabelList& variableLabels,
                     const resultfiles::LabelList& factorLabels) {
    const std::string extension{kind, 'w', 't'};
    resultfiles::WriteMatrixFile(settings::ResultFile(dataPath, fileName, extension), variableCount,
                                 factorCount, weights, variableLabels, factorLabels);
}

// For subject s with values x[1..n]:
//   z[i] = (x[i] − mean[i]) / sigma[i]            (z[i] = 0 where sigma[i] = 0)
//   score[s,k] = Σ_{i=1..n} weights[i,k] · z[i]   accumulated as score := w·z + score, i upward.
// The raw data is streamed one subject at a time and each score line goes out through one
// buffer, so memory does not grow with the number of subjects. The file is the matrix layout
// written line by line; its row count may exceed 100.
void WriteScoreFile(const std::string& fileName, const std::string& dataPath, char kind,
                    int factorCount, int variableCount, const Matrix& weights, const Vector& means,
                    const Vector& sigmas, Vector& z, const resultfiles::LabelList& factorLabels) {
    resultfiles::RawDataFile raw = resultfiles::OpenRawData(dataPath, fileName);
    const std::string extension{kind, 's', 'c'};
    resultfiles::AtomicOutputFile scores(settings::ResultFile(dataPath, fileName, extension));
    // The labels skipped are the rows of .uev, not the file's own count (the stage has made
    // sure the two agree).
    for (int i = 1; i <= variableCount; ++i) resultfiles::ReadLabel(raw.file);
    const std::int64_t subjectCount = raw.subjectCount;

    std::string line = std::to_string(subjectCount) + ' ' + std::to_string(factorCount);
    WriteLine(scores, line);
    line.clear();
    for (int k = 1; k <= factorCount; ++k) {
        line += resultfiles::GetLabel(k, factorLabels);
        line += ' ';
    }
    WriteLine(scores, line);

    // The weights row by row, the means and the standard deviations in plain storage, checked
    // once here rather than at every one of the subjectCount x variableCount x factorCount
    // products; the raw values too are gathered before they are combined, so that the
    // conversions and divisions of a record overlap.
    constexpr std::size_t kMax = resultfiles::MaxVariables;
    std::array<Real, kMax * kMax> weightRows{};
    std::array<Real, kMax> mean{};
    std::array<Real, kMax> sigma{};
    for (int i = 1; i <= variableCount; ++i) {
        for (int k = 1; k <= factorCount; ++k) {
            weightRows[static_cast<std::size_t>((i - 1) * factorCount + (k - 1))] = weights(i, k);
        }
        mean[static_cast<std::size_t>(i - 1)] = means(i);
        sigma[static_cast<std::size_t>(i - 1)] = sigmas(i);
    }
    Vector record;
    const Real* const x = &record(1);
    std::array<Real, kMax> score{};
    for (std::int64_t s = 1; s <= subjectCount; ++s) {
        screen::Poll();
        line = resultfiles::ReadSubject(raw.file, variableCount, record);
        line += ' ';
        score.fill(0);
        const Real* weightRow = weightRows.data();
        for (int i = 0; i < variableCount; ++i, weightRow += factorCount) {
            // A variable with no spread carries no information about the subject: it counts
            // as standardised value 0 rather than a division by zero.
            const Real standardised = sigma[i] == 0 ? 0 : (x[i] - mean[i]) / sigma[i];
            z(i + 1) = standardised;
            // The factors' sums advance together; each still adds its terms in increasing i.
            for (int k = 0; k < factorCount; ++k) score[k] = weightRow[k] * standardised + score[k];
        }
        for (int k = 0; k < factorCount; ++k) {
            resultfiles::AppendValueField(line, score[k]);
            line += ' ';
        }
        WriteLine(scores, line);
    }
    scores.Commit();
    raw.file.Close();
}

}  // namespace scores
