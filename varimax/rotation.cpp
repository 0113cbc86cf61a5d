/*
 * Carries the rotation stage from stored unrotated loadings to stored rotated ones. The stage
 * resolves the file location, compares the sizes of the input files by their headers, then loads
 * the pattern into one solution object that the rotation changes in place. That same object goes
 * to the writer, which checks the values, writes three files as one group and commits last.
 */
#include "varimax/rotation.h"

#include <memory>

#include "settings/settings.h"
#include "varimax/varimax.h"

namespace varimax {

void WriteRotationFiles(const std::string& dataPath, const std::string& fileName,
                        const RotatedSolution& solution) {
    const int variableCount = solution.variableCount;
    const int factorCount = solution.factorCount;
    // The three files belong together: all are checked before the first is replaced.
    resultfiles::CheckMatrixValues(variableCount, factorCount, solution.pattern);
    resultfiles::CheckVectorValues(factorCount, solution.factorPercentages);
    resultfiles::CheckVectorValues(variableCount, solution.communalities);
    const std::string rev = settings::ResultFile(dataPath, fileName, "rev");
    const std::string rpt = settings::ResultFile(dataPath, fileName, "rpt");
    const std::string rcm = settings::ResultFile(dataPath, fileName, "rcm");
    // The group is keyed by these path strings, so each File call below passes one of the same
    // three.
    resultfiles::ResultGroup group({rev, rpt, rcm});
    resultfiles::WriteMatrixFile(group.File(rev), variableCount, factorCount, solution.pattern,
                                 solution.variableLabels, solution.factorLabels);
    resultfiles::WriteVectorFile(group.File(rpt), factorCount, solution.factorPercentages,
                                 solution.factorLabels);
    resultfiles::WriteVectorFile(group.File(rcm), variableCount, solution.communalities,
                                 solution.variableLabels);
    group.Commit();
}

namespace {

// A pattern of another number of factors than the eigenvalues and percentages beside it would
// be rotated and later scored as if they belonged together; only the headers are read.
bool InputsBelongTogether(const settings::AnalysisSettings& settings) {
    // Columns of the pattern are factors: with 3 columns, both vector files must also have length
    // 3, or the stage is refused.
    const int factorCount =
        resultfiles::ReadFileHeader(settings::ResultFile(settings, "uev")).columns;
    return resultfiles::ReadVectorHeader(settings::ResultFile(settings, "uel")) == factorCount &&
           resultfiles::ReadVectorHeader(settings::ResultFile(settings, "uet")) == factorCount;
}

}  // namespace

stageui::StageOutcome RotationStage(const settings::AnalysisSettings& given,
                                    const settings::AnalysisFolder& folder, stageui::StageUi& ui) {
    ui.Show(stageui::Step::RotationWindow);
    // The located copy serves only for file paths; outcomes are built from the caller's own
    // settings.
    const settings::AnalysisSettings settings = folder.Locate(given);
    if (!InputsBelongTogether(settings)) {
        return stageui::Refused(given, stageui::Refusal::RequiredFilesMissing);
    }

    auto solution = std::make_unique<RotatedSolution>();
    // Factor labels come before variable labels here, the reverse of WriteMatrixFile; both are the
    // same type, so a swap would compile.
    const resultfiles::FileHeader header =
        resultfiles::ReadMatrixFile(settings::ResultFile(settings, "uev"), solution->pattern,
                                    &solution->factorLabels, &solution->variableLabels);
    solution->variableCount = header.rows;
    solution->factorCount = header.columns;

    // Overwrites the loadings just read. Communalities come from the loadings before rotation: a
    // variable with 0.6 and 0.3 gets (0.36 + 0.09) * 100 = 45.
    VarimaxRotate(solution->variableCount, solution->factorCount, solution->pattern,
                  solution->factorPercentages, solution->communalities, ui);
    WriteRotationFiles(settings.dataPath, settings.fileName, *solution);
    return stageui::Completed(given);
}

}  // namespace varimax
