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
    const std::string uev = settings::ResultFile(dataPath, fileName, "uev");
    const std::string uel = settings::ResultFile(dataPath, fileName, "uel");
    const std::string uet = settings::ResultFile(dataPath, fileName, "uet");
    resultfiles::ResultGroup group({uev, uel, uet});
    resultfiles::WriteMatrixFile(group.File(uev), variableCount, factorCount, loadings,
                                 variableLabels, factorLabels);
    resultfiles::WriteVectorFile(group.File(uel), factorCount, eigenvalues, factorLabels);
    resultfiles::WriteVectorFile(group.File(uet), factorCount, percentages, factorLabels);
    group.Commit();
}

namespace {

// A matrix left from another data set beside the means and deviations of this one would be
// analysed as if it belonged to them; only the headers are read.
bool InputsBelongTogether(const settings::AnalysisSettings& settings, const std::string& matrixFile) {
    const resultfiles::FileHeader header = resultfiles::ReadFileHeader(matrixFile);
    // Counts no matrix can have are a damaged file, not one from another data set.
    if (header.rows > resultfiles::MaxVariables || header.columns > resultfiles::MaxVariables) {
        core::RaiseFatal(core::kRangeCheckError);
    }
    if (header.rows != header.columns) return false;
    return resultfiles::ReadVectorHeader(settings::ResultFile(settings, "mns")) == header.rows &&
           resultfiles::ReadVectorHeader(settings::ResultFile(settings, "sig")) == header.rows;
}

}  // namespace

void ExtractionStage(resultfiles::Matrix& workMatrix) {
    const settings::AnalysisSettings settings = settings::LoadSettings();
    const std::string matrixFile =
        settings::ResultFile(settings, settings.Method == 'I' ? "cov" : "cor");
    if (!InputsBelongTogether(settings, matrixFile)) {
        screen::RequiredFilesError();
        return;
    }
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
