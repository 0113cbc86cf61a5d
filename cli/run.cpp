// `korvant run`: the stages 2 to 5 without the screen, with the settings option 1 would store.
#include <sysexits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "cli/commandline.h"
#include "cli/stagerun.h"
#include "core/text.h"
#include "interchange/interchange.h"
#include "report/runconditions.h"
#include "resultfiles/analysislock.h"
#include "settings/settings.h"
#include "stageui/stageui.h"

namespace cli {

namespace {

constexpr char kBackslash = '\\';

struct RunArguments {
    std::optional<std::string> name;
    std::optional<std::string> path;
    std::optional<std::string> method;
    std::optional<std::string> factors;
    std::optional<std::string> minEigenvalue;
    std::string stages = "2-5";
    bool quiet = false;
    bool verbose = false;
};

// A usage error found once the options are parsed: told and ended as CLI11's own are.
interchange::InterchangeError UsageError(const std::string& message) {
    return interchange::InterchangeError(EX_USAGE, message);
}

// The text fields of the Set Parameters dialog take letters, digits and ": \ . + -", at most
// 40 of them; a name may also hold "_", as the names korvant import makes do.
bool FieldText(const std::string& text, bool name) {
    if (text.empty() || text.size() > static_cast<std::size_t>(settings::kTextLength)) return false;
    for (const char ch : text) {
        const bool letterOrDigit =
            (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
        const bool sign = ch == ':' || ch == kBackslash || ch == '.' || ch == '+' || ch == '-';
        if (!letterOrDigit && !sign && !(name && ch == '_')) return false;
    }
    return true;
}

StageRange Stages(const std::string& text) {
    const auto digit = [](char ch) { return ch >= '2' && ch <= '5'; };
    if (text.size() == 1 && digit(text[0])) return {text[0] - '0', text[0] - '0'};
    if (text.size() == 3 && digit(text[0]) && text[1] == '-' && digit(text[2]) &&
        text[0] <= text[2]) {
        return {text[0] - '0', text[2] - '0'};
    }
    throw UsageError("--stages takes a stage from 2 to 5 or a range such as 3-4, not \"" + text +
                     "\"");
}

// The dialog's defaults where nothing is given: as many factors as variables, minimum
// eigenvalue 1. A factor count given alone is asked for whole: the minimum eigenvalue is then
// the smallest positive number, whose square is 0, so that only a root without a positive sum
// stops the extraction early. Values the dialog would not accept are usage errors; a factor
// count above the number of variables is cut to it (the console stage does so, and says it).
stageui::FactorConditions Conditions(const RunArguments& arguments) {
    stageui::FactorConditions conditions;
    if (arguments.factors && !arguments.minEigenvalue) {
        conditions.minEigenvalue = std::numeric_limits<core::Real>::min();
    }
    if (arguments.factors) {
        const std::optional<int> count = stageui::FactorCountFromText(*arguments.factors);
        if (!count || *count < 1) {
            throw UsageError("--factors takes a whole number of at least 1, not \"" +
                             *arguments.factors + "\"");
        }
        conditions.factorCount = *count;
    }
    if (arguments.minEigenvalue) {
        const std::optional<core::Real> minimum =
            stageui::EigenvalueFromText(*arguments.minEigenvalue);
        if (!minimum || !(*minimum > 0)) {
            throw UsageError("--min-eigen takes a number above 0, not \"" +
                             *arguments.minEigenvalue + "\"");
        }
        conditions.minEigenvalue = *minimum;
    }
    return conditions;
}

// The settings given on the command line are stored as option 1 stores them, and the raw data
// file is then checked as option 1 checks it (a refusal empties the stored name).
int SetParameters(const RunArguments& arguments, StageDisplay display,
                  settings::AnalysisSettings& settings) {
    if (arguments.name) {
        if (!FieldText(*arguments.name, true)) {
            throw UsageError("NAME takes letters, digits, _ : \\ . + - (at most 40), not \"" +
                             *arguments.name + "\"");
        }
        settings.fileName = settings::StoredFileName(*arguments.name);
    }
    if (arguments.path) {
        const std::optional<std::string> path = FieldText(*arguments.path, false)
                                                    ? settings::StoredDataPath(*arguments.path)
                                                    : std::nullopt;
        if (!path) {
            throw UsageError(
                "--path takes a drive letter A: to F: and directories joined by \\ "
                "(such as C: or C:\\DATA), not \"" +
                *arguments.path + "\"");
        }
        settings.dataPath = *path;
    }
    if (arguments.method) {
        const std::string& method = *arguments.method;
        if (method.size() != 1 ||
            (core::UpperAscii(method[0]) != 'P' && core::UpperAscii(method[0]) != 'I'))
            throw UsageError("--method takes P or I, not \"" + method + "\"");
        settings.method = core::UpperAscii(method[0]);
    }
    settings::SaveSettings(settings);
    const stageui::Refusal refusal = stageui::RawDataRefusal(settings);
    if (refusal == stageui::Refusal::None) return EX_OK;
    // Option 1's box, told as a stage tells its own; nothing else of a stage is shown.
    display.verbosity = Verbosity::Quiet;
    StageProgress ui(std::cerr, display, {}, 1, 0);
    const stageui::StageOutcome outcome = stageui::Refused(settings, refusal);
    stageui::SaveAndTell(ui, outcome);
    settings = outcome.settings;
    return RefusalStatus(refusal);
}

int Run(const RunArguments& arguments) {
    try {
        const StageRange range = Stages(arguments.stages);
        const stageui::FactorConditions conditions = Conditions(arguments);
        StageDisplay display{"run"};
        display.factorsGiven = arguments.factors.has_value();
        display.minEigenvalueGiven = arguments.minEigenvalue.has_value();
        display.verbosity = arguments.quiet     ? Verbosity::Quiet
                            : arguments.verbose ? Verbosity::Verbose
                                                : Verbosity::Normal;
        display.terminal = isatty(STDERR_FILENO) == 1;
        const resultfiles::AnalysisLock lock = resultfiles::AnalysisLock::ForWriting(
            [] { std::cerr << "korvant run: " << kWaitingForWriter << "\n"; });
        StageTarget target{settings::LoadSettingsOrDefaults(), {}, true};
        if (arguments.name || arguments.path || arguments.method) {
            const int status = SetParameters(arguments, display, target.settings);
            if (status != EX_OK) return status;
        } else if (target.settings.fileName.empty()) {
            throw UsageError("hsekeep.dat names no data file; give its NAME");
        }
        // The minimum eigenvalue stage 3 used is kept beside its solution for the report.
        const std::optional<double> minimum = arguments.factors && !arguments.minEigenvalue
                                                  ? std::nullopt
                                                  : std::optional<double>(conditions.minEigenvalue);
        return RunStages(target, range, conditions, display, [&](int stage) {
            if (stage == 3) {
                report::StoreMinEigenvalue(target.folder.Locate(target.settings), minimum);
            }
        });
    } catch (const std::exception& failure) {
        return ReportFailure("run", failure);
    }
}

}  // namespace

void AddRunCommand(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("run", "Run the analysis stages 2 to 5 without the screen");
    command->footer(
        "Run the stages of the menu (2 correlations, 3 roots and vectors, 4 varimax rotation,\n"
        "5 factor scores) in the current folder and write exactly the files they write there.\n"
        "Settings not given come from hsekeep.dat; the ones given are stored there as option 1\n"
        "stores them. Progress goes to standard error: a bar on a terminal, one line per stage\n"
        "otherwise. Exit status: 0 done, 64 usage, 65 raw data that cannot be analysed, 66 a\n"
        "missing raw data or result file, 255 interrupted, otherwise the run-time error number.");
    auto arguments = std::make_shared<RunArguments>();
    command->add_option("NAME", arguments->name,
                        "Raw data file name as typed into option 1 (default: hsekeep.dat's)");
    command->add_option("--path", arguments->path, "Data disk path, such as C: or C:\\DATA")
        ->type_name("PATH");
    command
        ->add_option("--method", arguments->method,
                     "P principal components, I image covariance analysis")
        ->type_name("P|I");
    command
        ->add_option("--factors", arguments->factors,
                     "Number of factors to extract (default and most: the number of variables)")
        ->type_name("K");
    command
        ->add_option("--min-eigen", arguments->minEigenvalue,
                     "Minimum eigenvalue (default 1; with --factors alone none: K factors)")
        ->type_name("E");
    command->add_option("--stages", arguments->stages, "A stage or a range of them (default 2-5)")
        ->type_name("2-5");
    CLI::Option* quiet = command->add_flag("--quiet,-q", arguments->quiet,
                                           "Print only the messages that end or change the run");
    command->add_flag("--verbose,-v", arguments->verbose, "Also print every step of the stages")
        ->excludes(quiet);
    SetAction(*command, [arguments] { return Run(*arguments); });
}

}  // namespace cli
