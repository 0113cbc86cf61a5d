/*
 * Registers the subcommands, parses the arguments and turns each outcome into an exit status. An
 * action runs inside the parse; a status other than 0 leaves it as a CLI::RuntimeError, which
 * RunCommandLine catches and returns unchanged. Other parse errors end as a usage status, except
 * requests such as --help, which end with 0. Actions can hand their exceptions to ReportFailure,
 * which prints one line and picks the status from the exception's type.
 */
#include "cli/commandline.h"

#include <sysexits.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <new>
#include <string>

#include "core/fatalerror.h"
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
    // The parser fills this string after this function has returned, so the action shares its
    // ownership.
    auto name = std::make_shared<std::string>();
    command->add_option("SUBCOMMAND", *name, "The subcommand to explain");
    SetAction(*command, [&app, name] {
        if (name->empty()) {
            // app.help() would explain the subcommand being run, which is this one.
            std::cout << app.get_formatter()->make_help(&app, app.get_name(),
                                                        CLI::AppFormatMode::Normal);
            return 0;
        }
        // With a filter the library lists the registered subcommands; without one it would list
        // just those parsed on this command line.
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
        // A callback returns nothing, so the status has to travel as an exception; 0 simply
        // returns.
        if (status != 0) throw CLI::RuntimeError(status);
    });
}

int ReportFailure(const char* command, const std::exception& failure) {
    std::cerr << "korvant " << command << ": ";
    // Stays the status for an exception of none of the types tested below.
    int status = EX_SOFTWARE;
    if (const auto* error = dynamic_cast<const interchange::InterchangeError*>(&failure)) {
        std::cerr << error->what();
        if (error->errorNumber != 0) {
            std::cerr << " (error " << error->errorNumber << ": "
                      << core::ErrorWords(error->errorNumber) << ")";
        }
        status = error->status;
    } else if (const auto* fatal = dynamic_cast<const core::FatalError*>(&failure)) {
        std::cerr << core::DescribeFailure(*fatal);
        status = fatal->number;
    } else if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        // An allocation failure carries no number of its own, so it borrows the words and status
        // of the heap overflow error.
        std::cerr << core::DescribeFailure(core::FatalError{core::kHeapOverflowError});
        status = core::kHeapOverflowError;
    } else {
        std::cerr << failure.what();
    }
    std::cerr << "\n";
    return status;
}

void AddSubcommands(CLI::App& app) {
    AddImportCommand(app);
    AddRunCommand(app);
    AddExportCommand(app);
    AddVerifyCommand(app);
    report::AddReportCommand(app);
    AddHelpCommand(app);
}

int RunCommandLine(int argc, char** argv) {
    CLI::App app(kDescription, "korvant");
    app.set_version_flag("--version", core::kVersionLine);
    app.require_subcommand(0, 1);
    AddSubcommands(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& finished) {
        // RuntimeError derives from ParseError, so it must be caught first, or an action's own
        // status would become a usage error.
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

}  // namespace cli
