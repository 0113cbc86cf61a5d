// The command line beside the menu: git-style subcommands with their own options and help.
// Each subcommand is one registration function in its own file; its action returns the
// exit status.
#pragma once

#include <exception>
#include <functional>

namespace CLI {
class App;
}

namespace cli {

// Exit statuses from sysexits.h, a range no run-time error of the program uses.
//   64 usage: an unknown subcommand or option, a bad option value
//   65 bad data: the input or a result file cannot be used as it is
//   66 missing input: an input file does not exist or cannot be opened
//   73 cannot create: an output file or folder cannot be made
//   74 input/output error: a read or write failed part way
// Parses argv (argc > 1) and runs the chosen subcommand; returns the exit status.
int RunCommandLine(int argc, char** argv);

// Makes `action` the subcommand's action: its result is the exit status of the run.
void SetAction(CLI::App& command, std::function<int()> action);

// Every subcommand, as RunCommandLine offers them (and the manual documents them).
void AddSubcommands(CLI::App& app);

// The subcommands, each in its own file.
void AddImportCommand(CLI::App& app);
void AddExportCommand(CLI::App& app);
void AddRunCommand(CLI::App& app);
void AddVerifyCommand(CLI::App& app);

// Prints a failure of an interchange routine, "korvant <command>: <message>", with the
// run-time error's words when a file operation failed; returns its status.
int ReportFailure(const char* command, const std::exception& failure);

}  // namespace cli
