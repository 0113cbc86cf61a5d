// The program's spine: start-up, title screen, main screen and menu, the dispatch of the
// stages, the orderly end, and the run-time error screen.
#pragma once

#include <functional>

#include "resultfiles/resultfile.h"
#include "settings/settings.h"

namespace shell {

// The whole run: picks the back end (terminal when stdin and stdout are terminals, headless
// otherwise), shows the title and the menu, and on a fatal error the run-time error screen.
// Returns the exit status: 0 after option 9, else the error number.
int RunProgramWithErrorScreen();

// Runs the program on the installed back end, then shows the run-time error screen for what
// ended it (a FatalError, any other exception: see core::ErrorNumberOfCurrentException) and
// leaves full-screen mode. Returns the exit status.
int RunWithErrorScreen(const std::function<void()>& program);

// Start-up, title, menu loop and end on the installed back end; returns at option 9.
void RunProgram();

void TitleScreen();
void MainMenu();
void SetParameters(settings::AnalysisSettings& settings);

// The run-time error screen for an exit status (nothing but a cleared screen for 0).
void RuntimeErrorHandler(int exitStatus);
void WriteReportToStandardError(int errorNumber);  // the report's four lines

}  // namespace shell
