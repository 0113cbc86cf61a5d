// KORVANT: exploratory factor analysis from a menu-driven text screen.
#include <cstdio>
#include <cstring>

#include "core/fatalerror.h"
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

}  // namespace

// The run shows its own error screen; what could still escape (a failure while the arguments
// are looked at) ends with its error number rather than in std::terminate.
int main(int argc, char** argv) try {
    if (argc > 1) {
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
