#include "extraction/extraction.h"

#include <memory>
#include <string>

#include "extraction/roots.h"
#include "settings/settings.h"

namespace extraction {

void MakeFactorLabels(int count, core::LabelList& factorLabels) {
    for (int i = 1; i <= count; ++i) core::SetLabel(i, factorLabels, "FACTOR" + std::to_string(i));
}

void WriteExtractionFiles(const std::string& dataPath, const std::string& fileName,
                          const UnrotatedSolution& solution) {
    const int variableCount = solution.variableCount;
    const int factorCount = solution.factorCount;
    // The three files belong together: all are checked before the first is replaced.
    resultfiles::CheckMatrixValues(variableCount, factorCount, solution.loadings);
    resultfiles::CheckVectorValues(factorCount, solution.eigenvalues);
    resultfiles::CheckVectorValues(factorCount, solution.percentages);
    const std::string uev = settings::ResultFile(dataPath, fileName, "uev");
    const std::string uel = settings::ResultFile(dataPath, fileName, "uel");
    const std::string uet = settings::ResultFile(dataPath, fileName, "uet");
    resultfiles::ResultGroup group({uev, uel, uet});
    resultfiles::WriteMatrixFile(group.File(uev), variableCount, factorCount, solution.loadings,
                                 solution.variableLabels, solution.factorLabels);
    resultfiles::WriteVectorFile(group.File(uel), factorCount, solution.eigenvalues,
                                 solution.factorLabels);
    resultfiles::WriteVectorFile(group.File(uet), factorCount, solution.percentages,
                                 solution.factorLabels);
    group.Commit();
}

namespace {

// A matrix left from another data set beside the means and deviations of this one would be
// analysed as if it belonged to them; only the headers are read.
bool InputsBelongTogether(const settings::AnalysisSettings& settings,
                          const std::string& matrixFile) {
    const resultfiles::FileHeader header = resultfiles::ReadFileHeader(matrixFile);
    // Counts no matrix can have are a damaged file, not one from another data set.
    if (header.rows > core::MaxVariables || header.columns > core::MaxVariables) {
        core::RaiseFatal(core::kRangeCheckError);
    }
    if (header.rows != header.columns) return false;
    return resultfiles::ReadVectorHeader(settings::ResultFile(settings, "mns")) == header.rows &&
           resultfiles::ReadVectorHeader(settings::ResultFile(settings, "sig")) == header.rows;
}

}  // namespace

// The summary is shown (and under the screen answered) before the files are written.
stageui::StageOutcome ExtractionStage(const settings::AnalysisSettings& given,
                                      const settings::AnalysisFolder& folder,
                                      stageui::StageUi& ui) {
    const settings::AnalysisSettings settings = folder.Locate(given);
    const std::string matrixFile =
        settings::ResultFile(settings, settings.method == 'I' ? "cov" : "cor");
    if (!InputsBelongTogether(settings, matrixFile)) {
        return stageui::Refused(given, stageui::Refusal::RequiredFilesMissing);
    }
    // The header's row count is the order of the square matrix; its column count is not used.
    const int variableCount = resultfiles::ReadFileHeader(matrixFile).rows;
    const stageui::FactorConditions conditions = ui.AskFactorConditions(variableCount);

    auto solution = std::make_unique<UnrotatedSolution>();
    solution->variableCount = variableCount;
    auto residual = std::make_unique<core::Matrix>();
    resultfiles::ReadMatrixFile(matrixFile, *residual, &solution->variableLabels, nullptr);

    ui.Show(stageui::Step::ExtractionWindow);
    const auto roots = std::make_unique<ExtractedRoots>(ExtractRoots(
        {variableCount, conditions.factorCount, conditions.minEigenvalue}, *residual, ui));
    ui.ExtractionComplete(roots->trace, roots->total, roots->factorCount);

    solution->factorCount = roots->factorCount;
    solution->loadings = roots->loadings;
    solution->eigenvalues = roots->eigenvalues;
    solution->percentages = roots->percentages;
    solution->factorLabels = core::NewLabelList(roots->factorCount);
    MakeFactorLabels(roots->factorCount, solution->factorLabels);
    WriteExtractionFiles(settings.dataPath, settings.fileName, *solution);
    return stageui::Completed(given);
}

}  // namespace extraction
