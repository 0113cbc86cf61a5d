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
    resultfiles::WriteMatrixFile(settings::ResultFile(dataPath, fileName, "rev"), variableCount,
                                 factorCount, solution.pattern, solution.variableLabels,
                                 solution.factorLabels);
    resultfiles::WriteVectorFile(settings::ResultFile(dataPath, fileName, "rpt"), factorCount,
                                 solution.factorPercentages, solution.factorLabels);
    resultfiles::WriteVectorFile(settings::ResultFile(dataPath, fileName, "rcm"), variableCount,
                                 solution.communalities, solution.variableLabels);
}

void RotationStage(stageui::StageUi& ui) {
    ui.Show(stageui::Step::RotationWindow);
    const settings::AnalysisSettings settings = settings::LoadSettings();

    auto solution = std::make_unique<RotatedSolution>();
    const resultfiles::FileHeader header =
        resultfiles::ReadMatrixFile(settings::ResultFile(settings, "uev"), solution->pattern,
                                    &solution->factorLabels, &solution->variableLabels);
    solution->variableCount = header.rows;
    solution->factorCount = header.columns;

    VarimaxRotate(solution->variableCount, solution->factorCount, solution->pattern,
                  solution->factorPercentages, solution->communalities, ui);
    WriteRotationFiles(settings.DataPath, settings.FileName, *solution);
}

}  // namespace varimax
