#include "settings/settings.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "resultfiles/resultfile.h"
#include "resultfiles/textfiles.h"

namespace settings {

namespace {

// The file groups the stages write together, each with its extensions in the order probed.
// The image covariance file of the correlation group is probed apart: only under method I.
constexpr std::array<std::string_view, 1> kRawDataGroup{"dat"};
constexpr std::array<std::string_view, 3> kCorrelationGroup{"mns", "sig", "cor"};
constexpr std::array<std::string_view, 3> kUnrotatedGroup{"uel", "uet", "uev"};
constexpr std::array<std::string_view, 3> kVarimaxGroup{"rcm", "rpt", "rev"};
constexpr std::array<std::string_view, 4> kScoreGroup{"uwt", "usc", "rwt", "rsc"};

enum Group : unsigned { RawData = 1, Correlation = 2, Unrotated = 4, Varimax = 8, Score = 16 };

// The groups that each stage code 0..8 needs.
constexpr std::array<unsigned, 9> kStageGroups{
    RawData,                                      // 0 main menu options 1 and 2
    Correlation,                                  // 1 extraction
    Unrotated,                                    // 2 rotation
    RawData | Correlation | Unrotated | Varimax,  // 3 factor scores
    RawData,                                      // 4 printing the raw data
    Correlation,                                  // 5 printing the correlation results
    Unrotated,                                    // 6 printing the unrotated solution
    Varimax,                                      // 7 printing the rotated solution
    Score,                                        // 8 printing the factor scores
};

// Deliberate: every file of the group is probed even after one is found missing.
template <std::size_t N>
bool AnyMissing(const AnalysisSettings& settings, const std::array<std::string_view, N>& group) {
    bool missing = false;
    for (const std::string_view extension : group) {
        if (!resultfiles::FileExists(ResultFile(settings, extension))) missing = true;
    }
    return missing;
}

}  // namespace

RawDataCounts CheckRawDataCounts(const std::string& dataPath, const std::string& fileName) {
    resultfiles::RawDataFile raw = resultfiles::OpenRawData(dataPath, fileName);
    const std::int64_t subjects = raw.subjectCount;
    const std::int64_t variables = raw.variableCount;
    raw.file.Close();
    if (variables > resultfiles::MaxVariables) return RawDataCounts::TooManyVariables;
    if (subjects < 1) return RawDataCounts::NoSubjects;
    if (variables < 1) return RawDataCounts::NoVariables;
    return RawDataCounts::Ok;
}

bool TooManyVariables(const std::string& dataPath, const std::string& fileName) {
    return CheckRawDataCounts(dataPath, fileName) == RawDataCounts::TooManyVariables;
}

bool MissingFiles(int stageCode, const std::string& dataPath, const std::string& fileName,
                  char method) {
    // A code outside 0..8 names no groups, so nothing can be missing.
    if (stageCode < 0 || stageCode >= static_cast<int>(kStageGroups.size())) return false;
    const unsigned groups = kStageGroups[static_cast<std::size_t>(stageCode)];
    const AnalysisSettings settings{fileName, dataPath, method};
    bool missing = false;
    if ((groups & RawData) != 0 && AnyMissing(settings, kRawDataGroup)) missing = true;
    if ((groups & Correlation) != 0) {
        if (AnyMissing(settings, kCorrelationGroup)) missing = true;
        if (method == 'I' && !resultfiles::FileExists(ResultFile(settings, "cov"))) missing = true;
    }
    if ((groups & Unrotated) != 0 && AnyMissing(settings, kUnrotatedGroup)) missing = true;
    if ((groups & Varimax) != 0 && AnyMissing(settings, kVarimaxGroup)) missing = true;
    if ((groups & Score) != 0 && AnyMissing(settings, kScoreGroup)) missing = true;
    return missing;
}

}  // namespace settings
