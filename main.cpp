// KORVANT: exploratory factor analysis from a menu-driven text screen, or from the command line.
#include "cli/commandline.h"
#include "shell/mainmenu.h"

int main(int argc, char** argv) {
    if (argc > 1) return cli::RunCommandLine(argc, argv);
    return shell::RunProgramWithErrorScreen();
}
