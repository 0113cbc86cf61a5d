/*
 * Runs the report command from its options to an exit status. The options and the date are checked
 * before any file is touched; then the analysis is locked for reading, the inputs are read, the
 * page is built in memory, and only a finished page reaches the output file. Failures while
 * reading or building arrive as exceptions and are turned into a message and a status in one
 * place, while the writer handles its own so that it can tell creating from writing.
 */
#include "report/reportcommand.h"

#include <sysexits.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include <CLI/CLI.hpp>

#include "core/fatalerror.h"
#include "core/text.h"
#include "core/threadpool.h"
#include "core/version.h"
#include "efa/parallel.h"
#include "report/reportpage.h"
#include "resultfiles/analysislock.h"
#include "resultfiles/textfiles.h"

namespace report {

namespace {

// A break (SIGINT, SIGTERM, SIGHUP) ends the page's long computations.
class BreakPoll final : public core::Progress {
  public:
    // RunReport hands this object over through PageOptions, and ReportPage passes it on to
    // parallel analysis, which is where a break can be noticed while random matrices are drawn.
    void Poll() override { core::RaiseUserBreakIfRequested(); }
};

void Complain(const std::string& message) {
    // The message is an argument and not the format, so a percent sign in a file name is printed
    // as it stands.
    std::fprintf(stderr, "korvant report: %s\n", core::VisibleText(message).c_str());
}

// The page's failures name it as the user gave it (-o), not as the file layer was handed it.
void ComplainAboutPage(core::FatalError error, const std::string& shownName) {
    // The error was taken by value, so the new name stays in this copy.
    error.file = shownName;
    Complain(core::DescribeFailure(error));
}

int WritePage(const std::string& fileName, const std::string& shownName, const std::string& page) {
    // A pointer, so that opening and writing can stand in separate try blocks: a failure to open
    // returns 73, a later one 74.
    std::unique_ptr<resultfiles::AtomicOutputFile> file;
    try {
        file = std::make_unique<resultfiles::AtomicOutputFile>(fileName);
    } catch (const core::FatalError& error) {
        ComplainAboutPage(error, shownName);
        return EX_CANTCREAT;
    }
    try {
        file->Write(page);
        // Reached only when the whole page was written; an error in Write skips it.
        file->Commit();
    } catch (const core::FatalError& error) {
        ComplainAboutPage(error, shownName);
        return EX_IOERR;
    }
    // Where to open it, as a path of this machine.
    std::error_code error;
    // The page is already committed here, so a failure to resolve its path must not become an
    // error: this form reports through the error code, and the name the user gave is printed
    // instead.
    const std::filesystem::path written =
        std::filesystem::absolute(resultfiles::HostPath(fileName), error);
    std::fprintf(stderr, "korvant report: the page is %s\n",
                 error ? shownName.c_str() : written.lexically_normal().c_str());
    return EX_OK;
}

// The result-file layer takes names relative to the working directory (DOS style); -o names a
// path of this machine, so an absolute one is made relative first.
std::string OutputName(const std::string& hostPath) {
    const std::filesystem::path path(hostPath);
    if (!path.is_absolute()) return hostPath;
    // Works on the text of the paths, so the page need not exist yet: from /work/run,
    // /work/out/p.html becomes ../out/p.html.
    return path.lexically_relative(std::filesystem::current_path()).string();
}

}  // namespace

bool PageDate(std::string& date) {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    // A variable that is set but empty counts as not set.
    if (epoch == nullptr || *epoch == '\0') {
        const auto now = std::chrono::system_clock::now();
        date = UtcDate(
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
        return true;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an older error would
    // otherwise be taken for its own.
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    // The whole text must be consumed: "12x" stops at the x and is refused, and so are negative
    // numbers.
    if (errno != 0 || *end != '\0' || seconds < 0) return false;
    date = UtcDate(seconds);
    return true;
}

int RunReport(const ReportOptions& options) {
    if (!(options.hideBelow >= 0.0 && options.hideBelow <= 1.0)) {  // NaN passes a range check
        Complain("--hide takes a number from 0 to 1");
        return EX_USAGE;
    }
    std::string date;
    if (!PageDate(date)) {
        Complain("SOURCE_DATE_EPOCH must be a whole number of seconds");
        return EX_USAGE;
    }
    try {
        // Lives to the end of the try block, so the lock covers the reads, the computations and
        // the writing of the page.
        const std::optional<resultfiles::AnalysisLock> lock =
            resultfiles::AnalysisLock::ForReading();
        if (!lock) {
            Complain(
                "the analysis in this folder is being written (by a run, an import or a menu "
                "stage); try again when that ends");
            return EX_TEMPFAIL;
        }
        if (options.name.empty() && !resultfiles::FileExists("hsekeep.dat")) {
            Complain("no hsekeep.dat here: name the data file or run the analysis first");
            return EX_NOINPUT;
        }
        // The data path and the method come from hsekeep.dat (or their defaults without it);
        // NAME only replaces the file name.
        settings::AnalysisSettings settings = settings::LoadSettingsOrDefaults();
        // Must come before the ResultFile calls, which build the names of the data file and of the
        // default page from these settings.
        if (!options.name.empty()) settings.fileName = options.name;
        const std::string dataFile = settings::ResultFile(settings, "dat");
        if (!resultfiles::FileExists(dataFile)) {
            Complain("no raw data file " + dataFile);
            return EX_NOINPUT;
        }
        const ReportInputs inputs = ReadReportInputs(settings);
        PageOptions page;
        page.hideBelow = options.hideBelow;
        page.replications = options.replications;
        page.threads = core::ThreadCount();
        page.date = date;
        page.version = core::kVersion;
        // The options keep a plain pointer to this object, so it has to outlive the call to
        // ReportPage.
        BreakPoll breaks;
        page.progress = &breaks;
        const std::string output =
            options.output.empty() ? settings::ResultFile(settings, "html") : options.output;
        // The page is built as an argument, before WritePage opens its file, so refused input
        // leaves an earlier page untouched.
        return WritePage(options.output.empty() ? output : OutputName(output), output,
                         ReportPage(inputs, page));
    } catch (const UnusableResultFile& refusal) {
        Complain(refusal.what());
        return EX_DATAERR;
    } catch (const core::FatalError& error) {
        Complain(core::DescribeFailure(error));
        return error.number;
    }
}

void AddReportCommand(CLI::App& app) {
    // The callback runs when the command line is parsed, after this function has returned, so it
    // shares ownership of the options.
    auto options = std::make_shared<ReportOptions>();
    CLI::App* command = app.add_subcommand(
        "report", "Write one HTML page with the checks, pictures and accuracy of the analysis");
    command->add_option("NAME", options->name,
                        "Data file name (default: the one in hsekeep.dat); the data path and "
                        "method come from hsekeep.dat");
    command->add_option("-o,--output", options->output,
                        "Page to write (default: NAME.html beside "
                        "the results)");
    command->add_option("--hide", options->hideBelow, "Show loadings below this faintly")
        ->check(CLI::Range(0.0, 1.0))
        ->capture_default_str();
    command
        ->add_option("--replications", options->replications,
                     "Random matrices for parallel analysis")
        ->check(CLI::Range(efa::kMinReplications, 100000))
        ->capture_default_str();
    command->callback([options] {
        const int status = RunReport(*options);
        if (status != EX_OK) throw CLI::RuntimeError(status);
    });
}

}  // namespace report
