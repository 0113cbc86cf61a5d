#include "extraction/extraction.h"

#include <string>

#include "extraction/conditions.h"
#include "extraction/roots.h"
#include "screen/toolkit.h"
#include "settings/settings.h"

namespace extraction {

void MakeFactorLabels(int count, resultfiles::LabelList& factorLabels) {
    for (int i = 1; i <= count; ++i)
        resultfiles::SetLabel(i, factorLabels, "FACTOR" + std::to_string(i));
}

void WriteExtractionFiles(const std::string& fileName, const std::string& dataPath,
                          int variableCount, int factorCount, const resultfiles::Matrix& loadings,
                          const resultfiles::Vector& eigenvalues,
                          const resultfiles::Vector& percentages,
                          const resultfiles::LabelList& variableLabels,
                          const resultfiles::LabelList& factorLabels) {
    // The three files belong together: all are checked before the first is replaced.
    resultfiles::CheckMatrixValues(variableCount, factorCount, loadings);
    resultfiles::CheckVectorValues(factorCount, eigenvalues);
    resultfiles::CheckVectorValues(factorCount, percentages);
    resultfiles::WriteMatrixFile(settings::ResultFile(dataPath, fileName, "uev"), variableCount,
                                 factorCount, loadings, variableLabels, factorLabels);
    resultfiles::WriteVectorFile(settings::ResultFile(dataPath, fileName, "uel"), factorCount,
                                 eigenvalues, factorLabels);
    resultfiles::WriteVectorFile(settings::ResultFile(dataPath, fileName, "uet"), factorCount,
                                 percentages, factorLabels);
}

void ExtractionStage(resultfiles::Matrix& workMatrix) {
    const settings::AnalysisSettings settings = settings::LoadSettings();
    const std::string matrixFile =
        settings::ResultFile(settings, settings.Method == 'I' ? "cov" : "cor");
    // The header's row count is the order of the square matrix; its column count is not used.
    int variableCount = resultfiles::ReadFileHeader(matrixFile).rows;

    int factorCount = 0;
    resultfiles::Real minEigenvalue = 0;
    SetFactorConditions(factorCount, minEigenvalue, variableCount);

    resultfiles::LabelList variableLabels;
    const int labelCount =
        resultfiles::ReadMatrixFile(matrixFile, workMatrix, &variableLabels, nullptr).columns;

    resultfiles::Matrix loadings;
    resultfiles::Vector eigenvalues;
    resultfiles::Vector percentages;

    screen::OpenWindow(2, screen::WorkRect, "< EXTRACTING ROOTS >");
    screen::ClearWindow();
    const RootSummary summary = ExtractRoots(variableCount, factorCount, minEigenvalue, workMatrix,
                                             loadings, eigenvalues, percentages, ShowRootProgress);
    ShowExtractionSummary(summary, factorCount);

    resultfiles::LabelList factorLabels = resultfiles::NewLabelList(factorCount);
    MakeFactorLabels(factorCount, factorLabels);
    WriteExtractionFiles(settings.FileName, settings.DataPath, variableCount, factorCount, loadings,
                         eigenvalues, percentages, variableLabels, factorLabels);
    resultfiles::FreeLabelList(factorCount, factorLabels);
    resultfiles::FreeLabelList(labelCount, variableLabels);
}

}  // namespace extraction
