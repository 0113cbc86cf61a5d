/*
 * Reads the result files in the order of the stages that write them and checks each group against
 * what was read before it. The raw data gives the number of variables, the analysed matrix must
 * match it, the unrotated solution needs that matrix, the rotated one needs the unrotated, and the
 * scores need the rotated. A group that is absent or does not fit stays empty and so holds back
 * the groups after it; a misfit also leaves a note. A value out of range ends the reading with an
 * exception. The digest of the data file is computed on a second thread and collected at the end.
 */
#include "report/reportinputs.h"

#include <cmath>
#include <cstdio>
#include <future>
#include <memory>

#include "report/sha256.h"
#include "resultfiles/resultfile.h"

namespace report {

namespace {

using resultfiles::FileExists;

std::vector<std::string> Labels(int n, const core::LabelList& list) {
    // Labels are numbered from 1 in the list, but from 0 in the vector returned.
    std::vector<std::string> labels;
    for (int i = 1; i <= n; ++i) labels.push_back(core::GetLabel(i, list));
    return labels;
}

// Reports places counted from 1: the value at (0, 2) is named as row 1, column 3.
void CheckValues(const std::string& name, const Eigen::MatrixXd& values) {
    for (Eigen::Index i = 0; i < values.rows(); ++i)
        for (Eigen::Index j = 0; j < values.cols(); ++j)
            CheckResultValue(name, values(i, j), i + 1, static_cast<int>(j + 1));
}

struct MatrixFile {
    Eigen::MatrixXd values;
    std::vector<std::string> rowLabels, columnLabels;
};

MatrixFile ReadMatrix(const std::string& name) {
    auto matrix = std::make_unique<core::Matrix>();
    core::LabelList columns, rows;
    const resultfiles::FileHeader header =
        resultfiles::ReadMatrixFile(name, *matrix, &columns, &rows);
    MatrixFile file;
    file.values.resize(header.rows, header.columns);
    // The stored matrix counts from 1 and Eigen from 0, so cell (1, 1) goes to (0, 0).
    for (int i = 1; i <= header.rows; ++i)
        for (int j = 1; j <= header.columns; ++j) file.values(i - 1, j - 1) = (*matrix)(i, j);
    CheckValues(name, file.values);
    file.rowLabels = Labels(header.rows, rows);
    file.columnLabels = Labels(header.columns, columns);
    return file;
}

Eigen::VectorXd ReadVector(const std::string& name, std::vector<std::string>* labels) {
    core::Vector vector;
    core::LabelList list;
    const int n = resultfiles::ReadVectorFile(name, vector, &list);
    Eigen::VectorXd values(n);
    for (int i = 1; i <= n; ++i) values(i - 1) = vector(i);
    // The transpose makes the vector a single row, so a bad third entry is reported as row 1,
    // column 3.
    CheckValues(name, values.transpose());
    if (labels) *labels = Labels(n, list);
    return values;
}

std::optional<MatrixGroup> ReadSquare(const std::string& name, int variableCount,
                                      std::vector<std::string>& notes) {
    // A file that is not there is no fault and leaves no note; one of the wrong size does.
    if (!FileExists(name)) return std::nullopt;
    MatrixFile file = ReadMatrix(name);
    if (file.values.rows() != file.values.cols() || file.values.rows() != variableCount) {
        notes.push_back(name + " does not hold a square matrix of the " +
                        std::to_string(variableCount) +
                        " variables of the raw data file: run stage 2 again.");
        return std::nullopt;
    }
    // The matrix is square over the same variables, so the column labels serve for its rows too.
    return MatrixGroup{file.values, file.columnLabels};
}

bool AllExist(const settings::AnalysisSettings& settings,
              std::initializer_list<const char*> extensions) {
    for (const char* extension : extensions)
        if (!FileExists(settings::ResultFile(settings, extension))) return false;
    return true;
}

}  // namespace

void CheckResultValue(const std::string& name, double value, long long row, int column) {
    // The limit itself passes. The finite test is needed beside it, so that the message covers NaN
    // and infinities as well; 2000000 is shown as "2E+06".
    if (std::isfinite(value) && std::fabs(value) <= kLargestResultValue) return;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.6G", value);
    throw UnusableResultFile(name + " holds " + shown + " in row " + std::to_string(row) +
                             ", column " + std::to_string(column) +
                             ", which no stage writes: run the stage that writes it again");
}

ReportInputs ReadReportInputs(const settings::AnalysisSettings& settings) {
    ReportInputs inputs;
    inputs.settings = settings;
    inputs.dataFileName = settings::ResultFile(settings, "dat");
    {
        // Leaves scope with this block, before the digest thread opens the same file.
        resultfiles::RawDataFile raw =
            resultfiles::OpenRawData(settings.dataPath, settings.fileName);
        inputs.data.subjectCount = raw.subjectCount;
        inputs.data.variableCount = static_cast<int>(raw.variableCount);
    }
    // The digest reads the whole raw data file, the longest read of the report: it runs on a
    // thread of its own beside the reads of the results.
    std::future<std::string> digest =
        std::async(std::launch::async, FileSha256, inputs.dataFileName);
    const int n = inputs.data.variableCount;

    inputs.correlations = ReadSquare(settings::ResultFile(settings, "cor"), n, inputs.notes);
    const std::string covName = settings::ResultFile(settings, "cov");
    // Under other methods the .cov file is not opened, so a damaged one cannot stop the report.
    if (inputs.ImageMethod())
        inputs.imageCovariance = ReadSquare(covName, n, inputs.notes);
    else
        inputs.staleCovariance = FileExists(covName);

    // Points into inputs and is null when the analysed matrix is absent or did not fit. The
    // unrotated group is then skipped, and with it the rotated solution and the scores.
    const MatrixGroup* analysed = inputs.Analysed();
    if (analysed && AllExist(settings, {"uev", "uel", "uet"})) {
        MatrixFile pattern = ReadMatrix(settings::ResultFile(settings, "uev"));
        UnrotatedGroup group;
        group.loadings = pattern.values;
        group.variableLabels = pattern.rowLabels;
        group.factorLabels = pattern.columnLabels;
        group.roots = ReadVector(settings::ResultFile(settings, "uel"), nullptr);
        group.percentages = ReadVector(settings::ResultFile(settings, "uet"), nullptr);
        const int m = static_cast<int>(group.loadings.cols());
        // With 10 variables and 3 factors the loadings must be 10 by 3, with 3 roots and 3
        // percentages.
        if (group.loadings.rows() != n || group.roots.size() != m || group.percentages.size() != m)
            inputs.notes.push_back(
                "The unrotated solution (.uev, .uel, .uet) does not fit the analysed matrix: run "
                "stage 3 again.");
        else
            inputs.unrotated = std::move(group);
    }
    if (inputs.unrotated) inputs.minEigenvalue = ReadStoredMinEigenvalue(settings);
    if (inputs.unrotated && AllExist(settings, {"rev", "rpt", "rcm"})) {
        RotatedGroup group;
        // The labels read here are dropped: the sizes are checked against the unrotated solution
        // below, and the page takes its labels from there.
        group.loadings = ReadMatrix(settings::ResultFile(settings, "rev")).values;
        group.percentages = ReadVector(settings::ResultFile(settings, "rpt"), nullptr);
        group.communalities = ReadVector(settings::ResultFile(settings, "rcm"), nullptr);
        const Eigen::Index m = inputs.unrotated->loadings.cols();
        if (group.loadings.rows() != n || group.loadings.cols() != m ||
            group.percentages.size() != m || group.communalities.size() != n)
            inputs.notes.push_back(
                "The rotated solution (.rev, .rpt, .rcm) does not fit the unrotated one: run "
                "stage 4 again.");
        else
            inputs.rotated = std::move(group);
    }
    const std::string scoreName = settings::ResultFile(settings, "rsc");
    if (inputs.rotated && FileExists(scoreName)) {
        ScoreSummary summary = SummariseScores(scoreName);
        // Only the number of factors is compared; the number of subjects is not.
        if (static_cast<Eigen::Index>(summary.factorLabels.size()) !=
            inputs.rotated->loadings.cols())
            inputs.notes.push_back(
                "The rotated scores (.rsc) do not fit the rotated solution: run stage 5 again.");
        else
            inputs.scores = std::move(summary);
    }
    // Waits for the thread and raises here whatever it raised. If a read above throws first, the
    // destructor of a future from std::async still waits, so the thread does not outlive this
    // function.
    inputs.data.sha256 = digest.get();
    return inputs;
}

}  // namespace report
