// Everything the report page is made from, read from the result files that exist and the raw
// data file. Each group is present only when all of its files exist and agree in size with
// the files before them; otherwise `missing` says which stage to run.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <Eigen/Core>

#include "report/runconditions.h"
#include "report/scoresummary.h"
#include "settings/settings.h"

namespace report {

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

    bool ImageMethod() const { return settings.Method == 'I'; }
    // The matrix the extraction analysed: .cov under method I, .cor otherwise.
    const MatrixGroup* Analysed() const {
        return ImageMethod() ? (imageCovariance ? &*imageCovariance : nullptr)
                             : (correlations ? &*correlations : nullptr);
    }
};

// The raw data file must exist (the caller checks); the other files are optional.
ReportInputs ReadReportInputs(const settings::AnalysisSettings& settings);

}  // namespace report
