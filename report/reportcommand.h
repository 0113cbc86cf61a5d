// The `korvant report` subcommand: one HTML page of the analysis named by hsekeep.dat (or by
// NAME), written beside the results.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace report {

struct ReportOptions {
    std::string name;    // the data file name; empty: the one in hsekeep.dat
    std::string output;  // empty: data path + name + ".html"
    double hideBelow = 0.30;
    int replications = 100;
};

// Exit statuses (sysexits.h): 0 done, 64 usage, 66 a missing input, 73 the page cannot be
// created, 74 it cannot be written; a fatal error while reading gives its run-time error number.
int RunReport(const ReportOptions& options);

// The date a page shows: now, or SOURCE_DATE_EPOCH (seconds, UTC) when it is set, so that a
// page can be made again byte for byte. False when SOURCE_DATE_EPOCH is not a whole number.
bool PageDate(std::string& date);

// Registers "report" on `app`; its action runs RunReport and ends the parse with a
// CLI::RuntimeError carrying the status when that is not 0.
void AddReportCommand(CLI::App& app);

}  // namespace report
