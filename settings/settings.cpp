#include "settings/settings.h"

#include <cstdint>

#include "resultfiles/resultfile.h"
#include "resultfiles/textfiles.h"

namespace settings {

namespace {

constexpr std::string_view kHousekeepingFile = "hsekeep.dat";

char UpperCase(char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// One line of the housekeeping file: CR LF, a lone LF and a lone CR each end it, since a file
// edited on this machine may have lost its CRs. Only the first `keep` characters are kept.
std::string ReadLine(resultfiles::InputFile& file, std::size_t keep) {
    std::string line;
    for (;;) {
        const int ch = file.Get();
        if (ch == resultfiles::kEndOfFile || ch == '\n') break;
        if (ch == '\r') {
            if (file.Peek() == '\n') file.Get();
            break;
        }
        if (line.size() < keep) line.push_back(static_cast<char>(ch));
    }
    return line;
}

AnalysisSettings ReadSettings(resultfiles::InputFile& file) {
    AnalysisSettings settings;
    settings.FileName = ReadLine(file, kTextLength);
    settings.DataPath = ReadLine(file, kTextLength);
    // An empty or missing third line gives a blank: neither P nor I, so every stage and the
    // status window treat it as principal components.
    const std::string methodLine = ReadLine(file, 1);
    settings.Method = methodLine.empty() ? ' ' : UpperCase(methodLine[0]);
    file.Close();
    return settings;
}

}  // namespace

std::string ResultFile(const std::string& dataPath, const std::string& fileName,
                       std::string_view extension) {
    std::string name = dataPath;
    name += fileName;
    name += '.';
    name += extension;
    return name;
}

std::string ResultFile(const AnalysisSettings& settings, std::string_view extension) {
    return ResultFile(settings.DataPath, settings.FileName, extension);
}

AnalysisSettings LoadSettings() {
    if (!resultfiles::FileExists(kHousekeepingFile)) {
        core::RaiseFatal(core::kFileNotFound);
    }
    resultfiles::InputFile file(kHousekeepingFile);
    return ReadSettings(file);
}

AnalysisSettings LoadSettingsOrDefaults() {
    if (!resultfiles::FileExists(kHousekeepingFile)) return AnalysisSettings{};
    resultfiles::InputFile file(kHousekeepingFile);
    return ReadSettings(file);
}

void SaveSettings(const AnalysisSettings& settings) {
    resultfiles::AtomicOutputFile file(kHousekeepingFile);
    file.Write(settings.FileName);
    file.WriteLineEnd();
    file.Write(settings.DataPath);
    file.WriteLineEnd();
    file.Write(std::string(1, UpperCase(settings.Method)));
    file.WriteLineEnd();
    file.Commit();
}

}  // namespace settings
