#include "extraction/extraction.h"

#include <memory>
#include <string>

#include "extraction/roots.h"
#include "settings/settings.h"

namespace extraction {

void MakeFactorLabels(int count, resultfiles::LabelList& factorLabels) {
    for (int i = 1; i <= count; ++i)
        resultfiles::SetLabel(i, factorLabels, "FACTOR" + std::to_string(i));
}

void WriteExtractionFiles(const std::string& dataPath, const std::string& fileName,
                          const UnrotatedSolution& solution) {
    const int variableCount = solution.variableCount;
    const int factorCount = solution.factorCount;
    // The three files belong together: all are checked before the first is replaced.
    resultfiles::CheckMatrixValues(variableCount, factorCount, solution.loadings);
    resultfiles::CheckVectorValues(factorCount, solution.eigenvalues);
    resultfiles::CheckVectorValues(factorCount, solution.percentages);
    resultfiles::WriteMatrixFile(settings::ResultFile(dataPath, fileName, "uev"), variableCount,
                                 factorCount, solution.loadings, solution.variableLabels,
                                 solution.factorLabels);
    resultfiles::WriteVectorFile(settings::ResultFile(dataPath, fileName, "uel"), factorCount,
                                 solution.eigenvalues, solution.factorLabels);
    resultfiles::WriteVectorFile(settings::ResultFile(dataPath, fileName, "uet"), factorCount,
                                 solution.percentages, solution.factorLabels);
}

// The summary is shown (and under the screen answered) before the files are written.
void ExtractionStage(stageui::StageUi& ui) {
    const settings::AnalysisSettings settings = settings::LoadSettings();
    const std::string matrixFile =
        settings::ResultFile(settings, settings.Method == 'I' ? "cov" : "cor");
    // The header's row count is the order of the square matrix; its column count is not used.
    const int variableCount = resultfiles::ReadFileHeader(matrixFile).rows;
    const stageui::FactorConditions conditions = ui.AskFactorConditions(variableCount);

    auto solution = std::make_unique<UnrotatedSolution>();
    solution->variableCount = variableCount;
    auto residual = std::make_unique<resultfiles::Matrix>();
    resultfiles::ReadMatrixFile(matrixFile, *residual, &solution->variableLabels, nullptr);

    ui.Show(stageui::Step::ExtractionWindow);
    const RootSummary summary =
        ExtractRoots(variableCount, conditions.factorCount, conditions.minEigenvalue, *residual,
                     solution->loadings, solution->eigenvalues, solution->percentages, ui);
    ui.ExtractionComplete(summary.trace, summary.total, summary.factorCount);

    solution->factorCount = summary.factorCount;
    solution->factorLabels = resultfiles::NewLabelList(summary.factorCount);
    MakeFactorLabels(summary.factorCount, solution->factorLabels);
    WriteExtractionFiles(settings.DataPath, settings.FileName, *solution);
}

}  // namespace extraction
