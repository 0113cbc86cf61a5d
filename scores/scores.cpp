#include "scores/scores.h"

#include <string>

#include "scores/scoring.h"
#include "screen/toolkit.h"
#include "settings/settings.h"

namespace scores {

namespace {

using resultfiles::Matrix;
using resultfiles::Vector;

struct SolutionCounts {
    int variableCount;
    int factorCount;
    int eigenvalueCount;
    int meanCount;
    int sigmaCount;
};

// Files that no longer belong together (a raw data file edited since stage 2, a .rev left from
// another number of factors, ...) would be combined into plainly wrong scores reported as
// success, so the stage runs only when every count agrees with .uev. Only headers are read.
bool FilesBelongTogether(const settings::AnalysisSettings& settings, const SolutionCounts& counts) {
    if (counts.eigenvalueCount != counts.factorCount) return false;
    if (counts.meanCount != counts.variableCount || counts.sigmaCount != counts.variableCount) {
        return false;
    }
    const resultfiles::FileHeader rotated =
        resultfiles::ReadFileHeader(settings::ResultFile(settings, "rev"));
    if (rotated.rows != counts.variableCount || rotated.columns != counts.factorCount) {
        return false;
    }
    const resultfiles::RawDataFile raw =
        resultfiles::OpenRawData(settings.DataPath, settings.FileName);
    return raw.variableCount == counts.variableCount;
}

void DivideByEigenvalues(Matrix& weights, const Vector& eigenvalues, int variableCount,
                         int factorCount) {
    for (int k = 1; k <= factorCount; ++k) {
        for (int j = 1; j <= variableCount; ++j) weights(j, k) = weights(j, k) / eigenvalues(k);
    }
}

}  // namespace

// The weights live in workMatrix, the means and standard deviations in the caller's vectors
// (they keep them afterwards). Order: unrotated scores, unrotated weights, the message, then the
// rotated scores and weights. A refusal comes before any file is replaced.
void ScoringStage(Matrix& workMatrix, Vector& means, Vector& sigmas) {
    const settings::AnalysisSettings settings = settings::LoadSettings();
    // Raw data edited since it was chosen to declare no subjects (or an unusable number of
    // variables) is refused as option 1 refuses it, before anything is read or written.
    if (screen::RefuseRawDataCounts(
            settings::CheckRawDataCounts(settings.FileName, settings.DataPath))) {
        return;
    }
    screen::OpenWindow(2, screen::WorkRect, "< SCORING IN PROGRESS >");

    Matrix pattern;
    resultfiles::LabelList variableLabels;
    resultfiles::LabelList factorLabels;
    const resultfiles::FileHeader unrotated = resultfiles::ReadMatrixFile(
        settings::ResultFile(settings, "uev"), pattern, &factorLabels, &variableLabels);
    const int variableCount = unrotated.rows;
    const int factorCount = unrotated.columns;

    Vector eigenvalues;
    SolutionCounts counts{variableCount, factorCount, 0, 0, 0};
    counts.eigenvalueCount =
        resultfiles::ReadVectorFile(settings::ResultFile(settings, "uel"), eigenvalues, nullptr);
    counts.meanCount =
        resultfiles::ReadVectorFile(settings::ResultFile(settings, "mns"), means, nullptr);
    counts.sigmaCount =
        resultfiles::ReadVectorFile(settings::ResultFile(settings, "sig"), sigmas, nullptr);
    if (!FilesBelongTogether(settings, counts)) {
        resultfiles::FreeLabelList(factorCount, factorLabels);
        resultfiles::FreeLabelList(variableCount, variableLabels);
        screen::RequiredFilesError();
        return;
    }

    // Any letter but 'I' (a hand-edited settings file) is scored as principal components, as
    // the rest of the program treats it.
    if (settings.Method == 'I') {
        ImageWeights(settings.FileName, settings.DataPath, workMatrix, pattern, eigenvalues,
                     factorCount, variableCount);
    } else {
        for (int k = 1; k <= factorCount; ++k) {
            for (int j = 1; j <= variableCount; ++j) {
                workMatrix(j, k) = pattern(j, k) / eigenvalues(k);
            }
        }
    }

    Vector z;
    WriteScoreFile(settings.FileName, settings.DataPath, 'u', factorCount, variableCount,
                   workMatrix, means, sigmas, z, factorLabels);
    WriteWeightFile(settings.FileName, settings.DataPath, workMatrix, variableCount, factorCount,
                    'u', variableLabels, factorLabels);
    screen::GoToXY(9, 5);
    screen::Write("Unrotated Scores Complete");

    DivideByEigenvalues(workMatrix, eigenvalues, variableCount, factorCount);
    RotateWeights(settings.FileName, settings.DataPath, workMatrix, pattern, variableCount,
                  factorCount);
    WriteScoreFile(settings.FileName, settings.DataPath, 'r', factorCount, variableCount,
                   workMatrix, means, sigmas, z, factorLabels);
    WriteWeightFile(settings.FileName, settings.DataPath, workMatrix, variableCount, factorCount,
                    'r', variableLabels, factorLabels);

    resultfiles::FreeLabelList(factorCount, factorLabels);
    resultfiles::FreeLabelList(variableCount, variableLabels);
}

}  // namespace scores
