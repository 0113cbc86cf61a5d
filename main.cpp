// KORVANT: exploratory factor analysis from a menu-driven text screen.
#include <cstdio>
#include <cstring>

#include <CLI/CLI.hpp>

#include "core/fatalerror.h"
#include "report/reportcommand.h"
#include "shell/mainmenu.h"

namespace {

constexpr int kUsageError = 64;  // no run-time error uses it

void PrintUsage(std::FILE* stream) {
    std::fputs(
        "usage: korvant\n"
        "Runs the menu-driven factor analysis in the current directory; takes no arguments.\n"
        "Settings are kept in hsekeep.dat, printer output goes to LPT1.PRN.\n",
        stream);
}

// The subcommands: `korvant report ...`. Exit statuses as RunReport gives them; a parse error
// is a usage error.
int RunSubcommand(int argc, char** argv) {
    CLI::App app{"KORVANT", "korvant"};
    app.require_subcommand(1);
    report::AddReportCommand(app);
    try {
        app.parse(argc, argv);
    } catch (const CLI::RuntimeError& error) {
        return error.get_exit_code();
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : kUsageError;
    }
    return 0;
}

}  // namespace

// The run shows its own error screen; what could still escape (a failure while the arguments
// are looked at) ends with its error number rather than in std::terminate.
int main(int argc, char** argv) try {
    if (argc > 1) {
        if (std::strcmp(argv[1], "report") == 0) return RunSubcommand(argc, argv);
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            PrintUsage(stdout);
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::puts("KORVANT - VERSION 2.5");
            return 0;
        }
        PrintUsage(stderr);
        return kUsageError;
    }
    return shell::RunProgramWithErrorScreen();
} catch (...) {
    return core::ErrorNumberOfCurrentException();
}
