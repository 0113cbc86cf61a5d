#include "cli/commandline.h"

#include <sysexits.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <new>
#include <string>

#include "cli/stagerun.h"
#include "core/fatalerror.h"
#include "core/text.h"
#include "core/version.h"
#include "interchange/interchange.h"
#include "report/reportcommand.h"

namespace cli {

namespace {

constexpr const char* kDescription =
    "KORVANT: exploratory factor analysis.\n"
    "Without arguments it runs the menu-driven program in the current folder (settings in\n"
    "hsekeep.dat, printer output in LPT1.PRN); the subcommands below work without the screen.";

// `korvant help [SUBCOMMAND]`: the same text as SUBCOMMAND --help.
void AddHelpCommand(CLI::App& app) {
    CLI::App* command =
        app.add_subcommand("help", "Show the help of the program or of a subcommand");
    auto name = std::make_shared<std::string>();
    command->add_option("SUBCOMMAND", *name, "The subcommand to explain");
    SetAction(*command, [&app, name] {
        if (name->empty()) {
            // app.help() would explain the subcommand being run, which is this one.
            std::cout << app.get_formatter()->make_help(&app, app.get_name(),
                                                        CLI::AppFormatMode::Normal);
            return 0;
        }
        for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
            if (sub->get_name() == *name) {
                std::cout << sub->help(app.get_name());
                return 0;
            }
        }
        std::cerr << "korvant help: no subcommand " << *name << "\n"
                  << "Run with --help for more information.\n";
        return EX_USAGE;
    });
}

}  // namespace

void SetAction(CLI::App& command, std::function<int()> action) {
    command.callback([action = std::move(action)] {
        const int status = action();
        if (status != 0) throw CLI::RuntimeError(status);
    });
}

int ReportFailure(const char* command, const std::exception& failure) {
    std::cerr << "korvant " << command << ": ";
    int status = EX_SOFTWARE;
    if (const auto* error = dynamic_cast<const interchange::InterchangeError*>(&failure)) {
        std::cerr << core::VisibleText(error->what());
        if (error->errorNumber != 0) {
            std::cerr << " (error " << error->errorNumber << ": "
                      << core::ErrorWords(error->errorNumber) << ")";
        }
        // A break ends every subcommand as it ends the menu, whatever the work was doing.
        status = error->errorNumber == core::kUserBreak ? core::kUserBreak : error->status;
    } else if (const auto* fatal = dynamic_cast<const core::FatalError*>(&failure)) {
        std::cerr << core::DescribeFailure(*fatal);
        status = fatal->number;
    } else if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        std::cerr << core::DescribeFailure(core::FatalError{core::kHeapOverflowError});
        status = core::kHeapOverflowError;
    } else {
        std::cerr << core::VisibleText(failure.what());
    }
    std::cerr << "\n";
    return status;
}

void AddSubcommands(CLI::App& app) {
    AddImportCommand(app);
    AddRunCommand(app);
    AddExportCommand(app);
    AddVerifyCommand(app);
    AddEfaCommand(app);
    report::AddReportCommand(app);
    AddHelpCommand(app);
}

namespace {

// What every subcommand's run ends with: a standard output that could not be written (a full
// disk, a closed pipe) is a failed run (74), not a successful one with its output lost; that
// holds for verify's "different" (1) too, whose lines are lost. A failure of its own (64 and
// up) is kept.
int CheckedStatus(int status) {
    std::cout.flush();
    if (std::cout.good() || status >= EX__BASE) return status;
    std::cerr << "korvant: cannot write the standard output\n";
    return EX_IOERR;
}

int RunParsed(int argc, char** argv) {
    CLI::App app(kDescription, "korvant");
    app.set_version_flag("--version", core::kVersionLine);
    app.require_subcommand(0, 1);
    AddSubcommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& finished) {
        return finished.get_exit_code();
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : EX_USAGE;
    }
    if (app.get_subcommands().empty()) {  // options alone, such as "--"
        std::cerr << app.help();
        return EX_USAGE;
    }
    return 0;
}

}  // namespace

int RunCommandLine(int argc, char** argv) {
    // Before anything is parsed or written: a break (SIGINT, SIGTERM, SIGHUP) ends every
    // subcommand at its next read or poll with 255 and its temporary files removed, a file-size
    // limit is a failed write (74) and a closed standard error loses the messages, not the
    // status. A new subcommand gets all of this by being registered in AddSubcommands.
    InstallBreakSignals();
    return CheckedStatus(RunParsed(argc, argv));
}

}  // namespace cli
