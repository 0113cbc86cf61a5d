#include "correlation/imagecovariance.h"

#include <memory>
#include <string>

namespace correlation {

namespace {

using core::LabelList;
using core::Matrix;
using core::Vector;

// In the working directory, not the data path; it stays on the disk after use.
constexpr std::string_view kScratchFile = "temp.xxx";

}  // namespace

// G = R + D R^-1 D - 2 D and W = I - R^-1 D with D = diag(1 / r^ii) (imagematrices.h).
std::string InversionScratchFile(const settings::AnalysisFolder& folder) {
    return folder.File(kScratchFile);
}

bool ImageCovariance(const settings::AnalysisSettings& settings,
                     const settings::AnalysisFolder& folder, stageui::StageUi& ui,
                     Matrix& correlations, int n, const LabelList& labels) {
    ui.Show(stageui::Step::InvertingMatrix);

    auto inverse = std::make_unique<Matrix>();
    Matrix& a = *inverse;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) a(i, j) = correlations(i, j);
    }
    if (!InvertMatrix(a, n, InversionScratchFile(folder))) return false;

    ui.Show(stageui::Step::ComputingImage);
    FormImageMatrices(n, correlations, a);
    ui.Show(stageui::Step::ImageComplete);
    WriteImageResults(settings, n, a, correlations, labels);
    return true;
}

void WriteImageResults(const settings::AnalysisSettings& settings, int n, const Matrix& weights,
                       const Matrix& covariance, const LabelList& labels) {
    // Both are checked before .mod is replaced, so the two files always come from one run. They
    // are a group of their own: the correlation group is on the disk before the inversion starts.
    resultfiles::CheckMatrixValues(n, n, weights);
    resultfiles::CheckMatrixValues(n, n, covariance);
    const std::string mod = settings::ResultFile(settings, "mod");
    const std::string cov = settings::ResultFile(settings, "cov");
    resultfiles::ResultGroup group({mod, cov});
    resultfiles::WriteMatrixFile(group.File(mod), n, n, weights, labels, labels);
    resultfiles::WriteMatrixFile(group.File(cov), n, n, covariance, labels, labels);
    group.Commit();
}

// A^-1 column by column: column m solves A x = e(m) with the LU factors. The factors must
// stay in a until the last column is solved, so each column goes to the scratch file as n
// lines of value fields and the whole inverse is read back at the end. Deliberate: the
// inverse therefore carries the 11 significant digits of the value field, like every result
// that passes between stages.
bool InvertMatrix(Matrix& a, int n, const std::string& scratchFile) {
    Permutation permutation;
    if (!DecomposeLU(a, n, permutation)) return false;

    resultfiles::AtomicOutputFile scratch(scratchFile);
    Vector b;
    for (int m = 1; m <= n; ++m) {
        for (int i = 1; i <= n; ++i) b(i) = 0;
        b(m) = 1;
        SolveLU(a, n, permutation, b);
        for (int i = 1; i <= n; ++i) {
            scratch.Write(core::FormatValueField(b(i)));
            scratch.WriteLineEnd();
        }
    }
    scratch.Commit();

    resultfiles::InputFile columns(scratchFile);
    for (int m = 1; m <= n; ++m) {
        for (int j = 1; j <= n; ++j) a(j, m) = resultfiles::ReadReal(columns);
    }
    columns.Close();
    return true;
}

}  // namespace correlation
