// The analysis settings and their housekeeping file "hsekeep.dat" (three lines: file name,
// data path, method letter), the raw data count checks, the stage prerequisite test and the
// naming of every data and result file.
#pragma once

#include <string>
#include <string_view>

namespace settings {

constexpr int kTextLength = 40;  // file names, paths and edited fields

struct AnalysisSettings {
    std::string FileName;  // at most 40 characters
    std::string DataPath;  // at most 40 characters
    char Method = 'P';     // 'P' principal components, 'I' image covariance
};

// dataPath + fileName + "." + extension, joined with nothing between them.
std::string ResultFile(const std::string& dataPath, const std::string& fileName,
                       std::string_view extension);
std::string ResultFile(const AnalysisSettings& settings, std::string_view extension);

AnalysisSettings LoadSettings();            // the file must exist (error 2 otherwise)
AnalysisSettings LoadSettingsOrDefaults();  // empty name, empty path and P without the file
void SaveSettings(const AnalysisSettings& settings);

// The raw data file's declared counts, checked where a data file is chosen and again where a
// stage opens it.
enum class RawDataCounts { Ok, TooManyVariables, NoSubjects, NoVariables };
RawDataCounts CheckRawDataCounts(const std::string& dataPath, const std::string& fileName);
bool TooManyVariables(const std::string& dataPath, const std::string& fileName);

// Stage codes 0..8; true when at least one file of the code's groups does not exist.
bool MissingFiles(int stageCode, const std::string& dataPath, const std::string& fileName,
                  char method);

}  // namespace settings
