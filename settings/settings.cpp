#include "settings/settings.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "core/fatalerror.h"
#include "core/text.h"
#include "resultfiles/resultfile.h"
#include "resultfiles/textfiles.h"

namespace settings {

namespace {

constexpr std::string_view kHousekeepingFile = "hsekeep.dat";
constexpr std::size_t kFileNameLength = 8;
constexpr char kBackslash = '\\';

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
    settings.fileName = ReadLine(file, kTextLength);
    settings.dataPath = ReadLine(file, kTextLength);
    // An empty or missing third line gives a blank: neither P nor I, so every stage and the
    // status window treat it as principal components.
    const std::string methodLine = ReadLine(file, 1);
    settings.method = methodLine.empty() ? ' ' : core::UpperAscii(methodLine[0]);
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
    return ResultFile(settings.dataPath, settings.fileName, extension);
}

// Held as a path relative to the working directory, which the file layer resolves as it
// resolves every other name: no name of the program ever becomes an absolute path.
AnalysisFolder::AnalysisFolder(const std::string& hostDirectory) {
    std::error_code failed;
    const std::filesystem::path relative =
        std::filesystem::relative(std::filesystem::absolute(hostDirectory, failed), failed);
    if (failed || relative.empty())
        core::RaiseFatal(core::kPathNotFound, hostDirectory, "cannot use");
    if (relative != ".") directory_ = relative.string();
}

AnalysisSettings AnalysisFolder::Locate(const AnalysisSettings& settings) const {
    if (directory_.empty()) return settings;
    AnalysisSettings located = settings;
    std::string_view path = settings.dataPath;
    if (path.size() >= 2 && path[1] == ':') path.remove_prefix(2);
    located.dataPath = File(path);
    return located;
}

std::string AnalysisFolder::File(std::string_view name) const {
    if (directory_.empty()) return std::string(name);
    return directory_ + "/" + std::string(name);
}

void FinishInterruptedCommit(const AnalysisSettings& located) {
    const std::filesystem::path data = resultfiles::HostPath(ResultFile(located, "dat"));
    resultfiles::RecoverInterruptedCommit(data.has_parent_path() ? data.parent_path().string()
                                                                 : std::string("."));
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
    file.Write(settings.fileName);
    file.WriteLineEnd();
    file.Write(settings.dataPath);
    file.WriteLineEnd();
    file.Write(std::string(1, core::UpperAscii(settings.method)));
    file.WriteLineEnd();
    file.Commit();
}

std::string StoredFileName(std::string_view typed) {
    std::string name = core::UpperAscii(typed.substr(0, kFileNameLength));
    const std::size_t stop = name.find('.');
    if (stop != std::string::npos) name.resize(stop);
    return name;
}

std::optional<std::string> StoredDataPath(std::string_view typed) {
    std::string path = core::UpperAscii(typed);
    if (path.size() < 2 || path[0] < 'A' || path[0] > 'F') return std::nullopt;
    const auto longest = static_cast<std::size_t>(kTextLength);
    if (path.back() != kBackslash && path.size() < longest) path.push_back(kBackslash);
    if (path.size() < 3 || path[2] != kBackslash) {
        path.insert(2, 1, kBackslash);
        if (path.size() > longest) path.resize(longest);
    }
    return path;
}

}  // namespace settings
