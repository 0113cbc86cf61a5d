// `korvant export [NAME]`: every result and score file of an analysis as a CSV file.
#include <sysexits.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commandline.h"
#include "interchange/interchange.h"
#include "resultfiles/analysislock.h"
#include "settings/settings.h"

namespace cli {

namespace {

struct ExportArguments {
    std::string name;
    std::string directory = ".";
};

int Export(const ExportArguments& arguments) {
    try {
        const std::optional<resultfiles::AnalysisLock> lock =
            resultfiles::AnalysisLock::ForReading();
        if (!lock) throw interchange::InterchangeError(EX_TEMPFAIL, kBeingWritten);
        // A NAME given is the analysis's whole name without extension (path and file name as
        // the program forms it); without one, the settings in hsekeep.dat name it.
        std::string prefix = arguments.name;
        std::string baseName = std::filesystem::path(arguments.name).filename().string();
        const settings::AnalysisSettings settings = settings::LoadSettingsOrDefaults();
        if (prefix.empty()) {
            if (settings.fileName.empty()) {
                throw interchange::InterchangeError(EX_USAGE,
                                                    "hsekeep.dat names no analysis; give its NAME");
            }
            prefix = settings.dataPath + settings.fileName;
            baseName = settings.fileName;
        } else {
            const std::size_t backslash = baseName.rfind('\\');
            if (backslash != std::string::npos) baseName.erase(0, backslash + 1);
        }
        // The image method's files are missed only under it; an analysis the settings do not
        // name may be of either method.
        const bool namedBySettings = prefix == settings.dataPath + settings.fileName;
        const bool imageMethod = !namedBySettings || settings.method == 'I';
        const int exported = interchange::ExportResults(prefix, baseName, arguments.directory,
                                                        std::cerr, imageMethod);
        if (exported == 0) {
            throw interchange::InterchangeError(EX_NOINPUT,
                                                "no result files of " + prefix + " to export");
        }
        return 0;
    } catch (const std::exception& failure) {
        return ReportFailure("export", failure);
    }
}

}  // namespace

void AddExportCommand(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("export", "Write every result and score file of an analysis as CSV");
    command->footer(
        "Write every result and score file of the analysis that exists as NAME-ext.csv\n"
        "(NAME-cor.csv, NAME-uev.csv, ...): a header row of labels after an empty cell, one\n"
        "row per matrix row with its label first, a vector as one row labelled with its\n"
        "extension, values at full precision. Missing files are skipped with a note.");
    auto arguments = std::make_shared<ExportArguments>();
    command->add_option("NAME", arguments->name,
                        "The analysis, data path and file name as the program forms them "
                        "(default: as hsekeep.dat names it)");
    command
        ->add_option("--to", arguments->directory,
                     "Folder for the CSV files, made when its parent exists (default: here)")
        ->type_name("DIR");
    SetAction(*command, [arguments] { return Export(*arguments); });
}

}  // namespace cli
