/*
 * Answers whether a stage or a print can run, in two separate checks. MissingFiles turns a
 * prerequisite into file groups, each group into its files for the given method, and tests that
 * every one exists, without opening any. CheckRawDataCounts opens the raw data file and judges the
 * counts it declares.
 */
#include "settings/settings.h"

#include <cstdint>
#include <span>

#include "resultfiles/resultfile.h"
#include "resultfiles/resultfiletable.h"
#include "resultfiles/textfiles.h"

namespace settings {

namespace {

using resultfiles::FileGroup;

// The groups each prerequisite needs, checked in this order.
std::span<const FileGroup> GroupsNeeded(Prerequisite prerequisite) {
    // The arrays are static because the returned span only points at them; ordinary local arrays
    // would be gone when MissingFiles walks it.
    static constexpr FileGroup kRawData[] = {FileGroup::RawData};
    static constexpr FileGroup kCorrelation[] = {FileGroup::Correlation};
    static constexpr FileGroup kUnrotated[] = {FileGroup::Unrotated};
    static constexpr FileGroup kVarimax[] = {FileGroup::Varimax};
    static constexpr FileGroup kScores[] = {FileGroup::Scores};
    // Factor scores need a completed rotation as well as the files they read.
    static constexpr FileGroup kScoring[] = {FileGroup::RawData, FileGroup::Correlation,
                                             FileGroup::Unrotated, FileGroup::Varimax};
    switch (prerequisite) {
        case Prerequisite::RawData:
        case Prerequisite::PrintRawData:
            return kRawData;
        case Prerequisite::ExtractionStage:
        case Prerequisite::PrintCorrelation:
            return kCorrelation;
        case Prerequisite::RotationStage:
        case Prerequisite::PrintUnrotated:
            return kUnrotated;
        case Prerequisite::ScoringStage:
            return kScoring;
        case Prerequisite::PrintVarimax:
            return kVarimax;
        case Prerequisite::PrintScores:
            return kScores;
    }
    // Reached only by a value outside the enumeration; MissingFiles then has nothing to probe and
    // returns false.
    return {};
}

}  // namespace

// The first failing test decides the answer: a file with 0 subjects and 0 variables gives
// NoSubjects, and one with too many variables gives TooManyVariables whatever its subject count.
RawDataCounts CheckRawDataCounts(const std::string& dataPath, const std::string& fileName) {
    resultfiles::RawDataFile raw = resultfiles::OpenRawData(dataPath, fileName);
    const std::int64_t subjects = raw.subjectCount;
    const std::int64_t variables = raw.variableCount;
    // The counts are already copied, so the file is closed once here, ahead of all the returns.
    raw.file.Close();
    if (variables > core::MaxVariables) return RawDataCounts::TooManyVariables;
    if (subjects < 1) return RawDataCounts::NoSubjects;
    if (variables < 1) return RawDataCounts::NoVariables;
    return RawDataCounts::Ok;
}

// Deliberate: every file is probed even after one is found missing.
bool MissingFiles(Prerequisite prerequisite, const std::string& dataPath,
                  const std::string& fileName, char method) {
    // Only ever changes from false to true, so a file found later cannot hide one that was
    // missing.
    bool missing = false;
    for (const FileGroup group : GroupsNeeded(prerequisite)) {
        for (const resultfiles::ResultFileInfo& file : resultfiles::GroupFiles(group, method)) {
            if (!resultfiles::FileExists(ResultFile(dataPath, fileName, file.extension)))
                missing = true;
        }
    }
    return missing;
}

}  // namespace settings
