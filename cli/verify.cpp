// `korvant verify [NAME]`: the analysis computed again from its raw data and stored settings in
// a scratch folder, and every stored result and score file compared byte for byte.
#include <sysexits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commandline.h"
#include "cli/stagerun.h"
#include "core/fatalerror.h"
#include "core/text.h"
#include "interchange/interchange.h"
#include "resultfiles/analysislock.h"
#include "resultfiles/resultfile.h"
#include "resultfiles/resultfiletable.h"
#include "settings/settings.h"

namespace cli {

namespace {

namespace fs = std::filesystem;

constexpr int kDifferent = 1;
constexpr const char* kScratchPath = "C:\\";

int StageOf(const resultfiles::ResultFileInfo& file) {
    switch (file.writtenBy) {
        case resultfiles::WrittenBy::CorrelationStage:
            return 2;
        case resultfiles::WrittenBy::ExtractionStage:
            return 3;
        case resultfiles::WrittenBy::RotationStage:
            return 4;
        case resultfiles::WrittenBy::ScoringStage:
            return 5;
        case resultfiles::WrittenBy::User:
            break;
    }
    return 0;
}

// The result and score files the stages write under the stored method, in table order.
std::vector<const resultfiles::ResultFileInfo*> FilesOfMethod(char method) {
    std::vector<const resultfiles::ResultFileInfo*> files;
    for (const resultfiles::ResultFileInfo& file : resultfiles::kResultFiles) {
        if (StageOf(file) == 0) continue;
        if (file.methods == resultfiles::Methods::ImageOnly && method != 'I') continue;
        files.push_back(&file);
    }
    return files;
}

// The factor count is the stored .uel's (or the .uev's columns when the .uel cannot be read);
// the minimum eigenvalue is kept nowhere. The stored roots were each accepted, so each has a
// positive quadratic sum s (at least the square of the minimum eigenvalue used then). Roots are
// found one after another whatever the conditions, so asking for exactly that many with a
// minimum eigenvalue whose square is 0 accepts them all again and stops where the stored
// extraction stopped, also when it stopped early at a root below its minimum eigenvalue. No
// stored root at all is reproduced by one root asked for with a minimum eigenvalue no root
// reaches.
stageui::FactorConditions StoredConditions(const settings::AnalysisSettings& settings) {
    int factors = 0;
    try {
        factors = resultfiles::ReadVectorHeader(settings::ResultFile(settings, "uel"));
    } catch (const core::FatalError&) {
        try {
            factors = resultfiles::ReadFileHeader(settings::ResultFile(settings, "uev")).columns;
        } catch (const core::FatalError&) {
            return {};  // the recomputed files then differ from whatever is stored
        }
    }
    if (factors < 1) return {1, std::numeric_limits<core::Real>::max()};
    return {factors, std::numeric_limits<core::Real>::min()};
}

// A folder of its own in the temporary directory, removed with everything in it on every end.
class ScratchFolder {
  public:
    ScratchFolder() {
        std::error_code unusable;
        const fs::path temporary = fs::temp_directory_path(unusable);
        if (unusable) {
            throw interchange::InterchangeError(
                EX_CANTCREAT, "no folder for the scratch folder (TMPDIR is no folder)");
        }
        std::string name = (temporary / "korvant-verify-XXXXXX").string();
        if (mkdtemp(name.data()) == nullptr) {
            throw interchange::InterchangeError(EX_CANTCREAT,
                                                "cannot make a scratch folder " + name);
        }
        path_ = name;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

// The raw data may be large: a hard link where the scratch folder shares its file system, a
// symbolic link otherwise (the reader follows it to the regular file), a copy as a last resort.
void PutRawData(const fs::path& data, const fs::path& target) {
    std::error_code error;
    fs::create_hard_link(data, target, error);
    if (!error) return;
    fs::create_symlink(data, target, error);
    if (!error) return;
    fs::copy_file(data, target, error);
    if (error) {
        throw interchange::InterchangeError(
            EX_CANTCREAT,
            "cannot put " + data.string() + " into the scratch folder (" + error.message() + ")");
    }
}

// 0 when both files hold the same bytes, otherwise the line (from 1) of the first difference.
long FirstDifferentLine(const fs::path& a, const fs::path& b) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> first(std::fopen(a.c_str(), "rb"), std::fclose);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> second(std::fopen(b.c_str(), "rb"),
                                                           std::fclose);
    if (!first || !second) return 1;
    long line = 1;
    std::vector<char> x(1 << 16);
    std::vector<char> y(1 << 16);
    for (;;) {
        core::RaiseUserBreakIfRequested();
        const std::size_t m = std::fread(x.data(), 1, x.size(), first.get());
        const std::size_t n = std::fread(y.data(), 1, y.size(), second.get());
        const std::size_t common = std::min(m, n);
        for (std::size_t i = 0; i < common; ++i) {
            if (x[i] != y[i]) return line;
            if (x[i] == '\n') ++line;
        }
        if (m != n) return line;
        if (m == 0) return 0;
    }
}

struct Comparison {
    std::string name;     // as the program names it: C:\SURVEY.cor
    fs::path stored;      // absolute
    fs::path recomputed;  // in the scratch folder
};

// One line per file on standard output; true when every one is identical.
bool Compare(const std::vector<Comparison>& files) {
    bool identical = true;
    for (const Comparison& file : files) {
        std::string verdict = "identical";
        if (!fs::is_regular_file(file.stored)) {
            verdict = "missing";
        } else if (!fs::is_regular_file(file.recomputed)) {
            verdict = "different (not computed again)";
        } else if (const long line = FirstDifferentLine(file.stored, file.recomputed); line != 0) {
            verdict = "different (from line " + std::to_string(line) + ")";
        }
        if (verdict != "identical") identical = false;
        std::cout << core::VisibleText(file.name) << ": " << verdict << "\n";
    }
    std::cout.flush();
    return identical;
}

int Verify(const std::string& name) {
    try {
        const std::optional<resultfiles::AnalysisLock> lock =
            resultfiles::AnalysisLock::ForReading();
        if (!lock) throw interchange::InterchangeError(EX_TEMPFAIL, kBeingWritten);
        if (name.empty() && !resultfiles::FileExists("hsekeep.dat")) {
            throw interchange::InterchangeError(EX_NOINPUT,
                                                "no hsekeep.dat here: name the data file");
        }
        settings::AnalysisSettings settings = settings::LoadSettingsOrDefaults();
        if (!name.empty()) settings.fileName = settings::StoredFileName(name);
        if (settings.fileName.empty()) {
            throw interchange::InterchangeError(EX_USAGE,
                                                "hsekeep.dat names no data file; give its NAME");
        }
        const std::string dataFile = settings::ResultFile(settings, "dat");
        if (!resultfiles::FileExists(dataFile)) {
            throw interchange::InterchangeError(EX_NOINPUT, "no raw data file " + dataFile);
        }
        if (settings.method != 'I' &&
            (resultfiles::FileExists(settings::ResultFile(settings, "cov")) ||
             resultfiles::FileExists(settings::ResultFile(settings, "mod")))) {
            std::cerr << "korvant verify: "
                      << core::VisibleText(settings::ResultFile(settings, "cov")) << " and "
                      << core::VisibleText(settings::ResultFile(settings, "mod"))
                      << " belong to an image analysis; hsekeep.dat names principal components, "
                         "so they are not compared\n";
        }

        std::vector<Comparison> files;
        int lastStage = 0;
        for (const resultfiles::ResultFileInfo* file : FilesOfMethod(settings.method)) {
            const std::string dosName = settings::ResultFile(settings, file->extension);
            const fs::path stored = fs::absolute(resultfiles::HostPath(dosName));
            if (fs::is_regular_file(stored)) lastStage = std::max(lastStage, StageOf(*file));
            files.push_back({dosName, stored, {}});
        }
        if (lastStage == 0) {
            throw interchange::InterchangeError(EX_NOINPUT,
                                                "no stored results of " + dataFile + " to verify");
        }
        std::erase_if(files, [&](const Comparison& file) {
            const std::string extension = file.name.substr(file.name.size() - 3);
            return StageOf(*resultfiles::FindResultFile(extension)) > lastStage;
        });
        const stageui::FactorConditions conditions = StoredConditions(settings);
        // The file itself, not a link to it whose target may be relative.
        const fs::path data = fs::canonical(resultfiles::HostPath(dataFile));

        InstallBreakSignals();
        StageDisplay display{"verify"};
        display.terminal = isatty(STDERR_FILENO) == 1;
        display.verbosity = display.terminal ? Verbosity::Normal : Verbosity::Quiet;
        const ScratchFolder scratch;
        StageTarget target{settings, settings::AnalysisFolder(scratch.Path().string()), false};
        target.settings.dataPath = kScratchPath;
        const settings::AnalysisSettings located = target.folder.Locate(target.settings);
        PutRawData(data, resultfiles::HostPath(settings::ResultFile(located, "dat")));
        const int status = RunStages(target, {2, lastStage}, conditions, display);
        if (status != EX_OK) return status;
        for (Comparison& file : files) {
            const std::string extension = file.name.substr(file.name.size() - 3);
            file.recomputed =
                fs::absolute(resultfiles::HostPath(settings::ResultFile(located, extension)));
        }
        return Compare(files) ? EX_OK : kDifferent;
    } catch (const std::exception& failure) {
        return ReportFailure("verify", failure);
    }
}

}  // namespace

void AddVerifyCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "verify", "Compute an analysis again and compare every stored result file with it");
    command->footer(
        "Compute the analysis again from NAME.dat and the stored settings (the method from\n"
        "hsekeep.dat, the number of factors from the stored .uel) in a scratch folder, up to\n"
        "the last stage that left a file, and compare each stored result and score file of\n"
        "those stages byte for byte: one line per file on standard output, identical,\n"
        "different (from the first line that differs) or missing. Nothing in the analysis\n"
        "folder changes. Exit status: 0 every file identical, 1 a file different or missing,\n"
        "64 usage, 65 raw data that cannot be analysed, 66 no raw data or no stored results.");
    auto name = std::make_shared<std::string>();
    command->add_option("NAME", *name,
                        "Data file name (default: the one in hsekeep.dat); the data path and "
                        "the method come from hsekeep.dat");
    SetAction(*command, [name] { return Verify(*name); });
}

}  // namespace cli
