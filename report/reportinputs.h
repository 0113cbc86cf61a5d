// Everything the report page is made from, read from the result files that exist and the raw
// data file. Each group is present only when all of its files exist and agree in size with
// the files before them; otherwise `missing` says which stage to run.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "report/runconditions.h"
#include "report/scoresummary.h"
#include "settings/settings.h"

namespace report {

// No stage writes a value this large: correlations, covariances and loadings are at most 1 in
// size, roots at most the number of variables, percentages at most 100 and scores are
// standardised. A value beyond it, or one that is not finite, comes from a damaged file, and
// the page's arithmetic on it would overflow.
constexpr double kLargestResultValue = 1.0e6;

// A result file the page cannot be made from; the message names the file and the place.
struct UnusableResultFile : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Raises UnusableResultFile unless `value`, read from row `row` and column `column` (1-based)
// of the file `name`, is finite and within kLargestResultValue.
void CheckResultValue(const std::string& name, double value, long long row, int column);

struct RawDataFacts {
    long long subjectCount = 0;
    int variableCount = 0;
    std::string sha256;
};

struct MatrixGroup {
    Eigen::MatrixXd matrix;
    std::vector<std::string> labels;
};

struct UnrotatedGroup {  // .uev, .uel, .uet
    Eigen::MatrixXd loadings;
    Eigen::VectorXd roots;
    Eigen::VectorXd percentages;
    std::vector<std::string> variableLabels, factorLabels;
};

struct RotatedGroup {  // .rev, .rpt, .rcm
    Eigen::MatrixXd loadings;
    Eigen::VectorXd percentages;
    Eigen::VectorXd communalities;  // percent
};

struct ReportInputs {
    settings::AnalysisSettings settings;
    std::string dataFileName;  // as the settings name it (DOS form)
    RawDataFacts data;
    std::optional<MatrixGroup> correlations;     // .cor
    std::optional<MatrixGroup> imageCovariance;  // .cov, read under method I only
    bool staleCovariance = false;                // a .cov beside a principal components analysis
    std::optional<UnrotatedGroup> unrotated;
    StoredMinimum minEigenvalue;  // stage 3's, when korvant run stored it with this solution
    std::optional<RotatedGroup> rotated;
    std::optional<ScoreSummary> scores;  // .rsc
    std::vector<std::string> notes;      // plain sentences about files that do not fit

    bool ImageMethod() const { return settings.method == 'I'; }
    // The matrix the extraction analysed: .cov under method I, .cor otherwise.
    const MatrixGroup* Analysed() const {
        return ImageMethod() ? (imageCovariance ? &*imageCovariance : nullptr)
                             : (correlations ? &*correlations : nullptr);
    }
};

// The raw data file must exist (the caller checks); the other files are optional. A file
// holding a value that no stage writes is refused with UnusableResultFile.
ReportInputs ReadReportInputs(const settings::AnalysisSettings& settings);

}  // namespace report
