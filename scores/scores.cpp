#include "scores/scores.h"

#include <memory>
#include <string>

#include "scores/scoring.h"
#include "scores/weights.h"
#include "settings/settings.h"

namespace scores {

namespace {

using core::Matrix;
using core::Vector;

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
        resultfiles::OpenRawData(settings.dataPath, settings.fileName);
    return raw.variableCount == counts.variableCount;
}

}  // namespace

// Order: unrotated scores, unrotated weights, the message, then the rotated scores and
// weights. A refusal comes before any file is replaced.
stageui::StageOutcome ScoringStage(const settings::AnalysisSettings& given,
                                   const settings::AnalysisFolder& folder, stageui::StageUi& ui) {
    const settings::AnalysisSettings settings = folder.Locate(given);
    // Raw data edited since it was chosen to declare no subjects (or an unusable number of
    // variables) is refused as option 1 refuses it, before anything is read or written.
    const stageui::Refusal refusal =
        stageui::RefusalFor(settings::CheckRawDataCounts(settings.dataPath, settings.fileName));
    if (refusal != stageui::Refusal::None) return stageui::Refused(given, refusal);
    ui.Show(stageui::Step::ScoringWindow);

    auto pattern = std::make_unique<Matrix>();
    core::LabelList variableLabels;
    core::LabelList factorLabels;
    const resultfiles::FileHeader unrotated = resultfiles::ReadMatrixFile(
        settings::ResultFile(settings, "uev"), *pattern, &factorLabels, &variableLabels);
    const int variableCount = unrotated.rows;
    const int factorCount = unrotated.columns;

    Vector eigenvalues;
    Vector means;
    Vector sigmas;
    SolutionCounts counts{variableCount, factorCount, 0, 0, 0};
    counts.eigenvalueCount =
        resultfiles::ReadVectorFile(settings::ResultFile(settings, "uel"), eigenvalues, nullptr);
    counts.meanCount =
        resultfiles::ReadVectorFile(settings::ResultFile(settings, "mns"), means, nullptr);
    counts.sigmaCount =
        resultfiles::ReadVectorFile(settings::ResultFile(settings, "sig"), sigmas, nullptr);
    if (!FilesBelongTogether(settings, counts)) {
        return stageui::Refused(given, stageui::Refusal::RequiredFilesMissing);
    }

    auto weights = std::make_unique<Matrix>();
    // Any letter but 'I' (a hand-edited settings file) is scored as principal components, as
    // the rest of the program treats it.
    if (settings.method == 'I') {
        ImageWeights(settings.dataPath, settings.fileName, variableCount, factorCount, *pattern,
                     eigenvalues, *weights);
    } else {
        PrincipalWeights(variableCount, factorCount, *pattern, eigenvalues, *weights);
    }

    const ScoringInputs inputs{
        settings.dataPath, settings.fileName, variableCount, factorCount, *weights, means, sigmas,
        variableLabels,    factorLabels};
    // Each solution's pair is one group; all four targets are checked before the first
    // score is written, so a file that cannot be replaced leaves both pairs as they were.
    resultfiles::ResultGroup unrotatedFiles(
        {settings::ResultFile(settings, "usc"), settings::ResultFile(settings, "uwt")});
    resultfiles::ResultGroup rotatedFiles(
        {settings::ResultFile(settings, "rsc"), settings::ResultFile(settings, "rwt")});
    WriteScoreFile(unrotatedFiles, inputs, Solution::Unrotated, ui);
    WriteWeightFile(unrotatedFiles, inputs, Solution::Unrotated);
    unrotatedFiles.Commit();
    ui.Show(stageui::Step::UnrotatedScoresComplete);

    DivideByEigenvalues(variableCount, factorCount, eigenvalues, *weights);
    RotateWeights(settings.dataPath, settings.fileName, variableCount, factorCount, *weights,
                  *pattern);
    WriteScoreFile(rotatedFiles, inputs, Solution::Rotated, ui);
    WriteWeightFile(rotatedFiles, inputs, Solution::Rotated);
    rotatedFiles.Commit();
    return stageui::Completed(given);
}

}  // namespace scores
