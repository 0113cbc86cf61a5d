// KORVANT: exploratory factor analysis from a menu-driven text screen, or from the command line.
#include "cli/commandline.h"
#include "core/fatalerror.h"
#include "shell/mainmenu.h"

// The menu shows its own error screen and each subcommand ends with its own status; what could
// still escape ends with its error number rather than in std::terminate.
int main(int argc, char** argv) try {
    if (argc > 1) return cli::RunCommandLine(argc, argv);
    return shell::RunProgramWithErrorScreen();
} catch (...) {
    return core::ErrorNumberOfCurrentException();
}
