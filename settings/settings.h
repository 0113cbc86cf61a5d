// The analysis settings and their housekeeping file "hsekeep.dat" (three lines: file name,
// data path, method letter), the raw data count checks, the stage prerequisite test and the
// naming of every data and result file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace settings {

constexpr int kTextLength = 40;  // file names, paths and edited fields

struct AnalysisSettings {
    std::string fileName;  // at most 40 characters
    std::string dataPath;  // at most 40 characters
    char method = 'P';     // 'P' principal components, 'I' image covariance
};

// dataPath + fileName + "." + extension, joined with nothing between them.
std::string ResultFile(const std::string& dataPath, const std::string& fileName,
                       std::string_view extension);
std::string ResultFile(const AnalysisSettings& settings, std::string_view extension);

// What the settings dialog stores for what was typed, the one rule for every face that sets
// the settings. The file name: upper-cased, cut to 8 characters and then at its first full
// stop; empty when nothing usable is left.
std::string StoredFileName(std::string_view typed);
// The data path: upper-cased, a drive letter A to F first, a backslash third and last. Every
// change keeps at most 40 characters, so a 40-character path gets no final backslash and the
// inserted one pushes the last character out. The second character is never looked at: "CC"
// becomes "CC\". Empty (nullopt) for a path the dialog asks again.
std::optional<std::string> StoredDataPath(std::string_view typed);

// Where an analysis's files are: the working directory, where every name is used as it is, or
// another folder of this machine, in which the drives A: to F: of the data path stand for that
// folder (as they stand for the working directory otherwise). Stages are run in a folder, so
// that one can be run anywhere without changing the process's working directory.
class AnalysisFolder {
  public:
    AnalysisFolder() = default;  // the working directory
    explicit AnalysisFolder(const std::string& hostDirectory);

    // The settings with their data path naming the same place inside this folder, for the file
    // layer to open; the settings as they are for the working directory. Only ever handed to
    // the file layer, never stored.
    AnalysisSettings Locate(const AnalysisSettings& settings) const;
    // A file that the program keeps in the working directory (such as a scratch file), inside
    // this folder.
    std::string File(std::string_view name) const;

  private:
    std::string directory_;  // empty: the working directory
};

// Finishes a group commit that a crash interrupted in the folder of the data path of `located`
// (settings as AnalysisFolder::Locate gives them), so that a stage reads whole groups there.
void FinishInterruptedCommit(const AnalysisSettings& located);

AnalysisSettings LoadSettings();            // the file must exist (error 2 otherwise)
AnalysisSettings LoadSettingsOrDefaults();  // empty name, empty path and P without the file
void SaveSettings(const AnalysisSettings& settings);

// The raw data file's declared counts, checked where a data file is chosen and again where a
// stage opens it.
enum class RawDataCounts { Ok, TooManyVariables, NoSubjects, NoVariables };
RawDataCounts CheckRawDataCounts(const std::string& dataPath, const std::string& fileName);

// What a stage or a print group needs before it runs, named by who asks; each needs the file
// groups of the result file table listed in prerequisites.cpp.
enum class Prerequisite {
    RawData,          // options 1 (after the dialog) and 2: the raw data file
    ExtractionStage,  // option 3: the correlation results
    RotationStage,    // option 4: the unrotated solution
    ScoringStage,     // option 5: raw data, correlation results, both solutions
    PrintRawData,     // the print stage's groups, one each
    PrintCorrelation,
    PrintUnrotated,
    PrintVarimax,
    PrintScores,
};

// True when at least one file of the groups that `prerequisite` needs does not exist.
bool MissingFiles(Prerequisite prerequisite, const std::string& dataPath,
                  const std::string& fileName, char method);

}  // namespace settings
