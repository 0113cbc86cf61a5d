// `korvant efa INPUT`: the converged common-factor analysis beside the fixed stages, its result
// folder and, when asked for, its report page.
#include <sysexits.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

#include "cli/commandline.h"
#include "cli/stageprogress.h"
#include "core/fatalerror.h"
#include "core/threadpool.h"
#include "core/version.h"
#include "efa/analysis.h"
#include "efa/input.h"
#include "efa/output.h"
#include "efa/page.h"
#include "interchange/interchange.h"
#include "report/reportcommand.h"

namespace cli {

namespace {

using interchange::InterchangeError;

// The options as typed, filled by the parser. Method names stay text until InputOptions and
// AnalysisOptions look them up. The parser's checks apply to options that are given, not to these
// defaults, so a default such as "minres" must itself be a key of its table, or the lookup with
// at() would throw.
struct EfaArguments {
    std::string input;
    std::string matrix;
    // 0 stands for --n not given; InputOptions relies on that to refuse --n without --matrix.
    long long matrixSubjects = 0;
    std::vector<std::string> variables;
    std::string idColumn;
    std::string delimiter;
    std::string missing = "refuse";
    std::string correlation = "pearson";
    double correction = 0;
    std::string factors = "parallel";
    std::string extraction = "minres";
    std::string rotation = "oblimin";
    bool noNormalize = false;
    double gamma = 0;
    double delta = 0.01;
    double power = 4;
    int starts = 10;
    std::string scores = "regression";
    int bootstrap = 0;
    std::uint64_t seed = 1;
    std::string out;
    std::string page;
    double hide = 0.30;
    bool quiet = false;
};

// This table and the ones below serve twice: their keys are the accepted option values, and the
// later lookup uses the same keys. A new entry is therefore accepted at once, but the help texts
// in AddEfaCommand list the names separately.
const std::map<std::string, efa::MissingRule> kMissingRules = {
    {"refuse", efa::MissingRule::Refuse},
    {"listwise", efa::MissingRule::Listwise},
    {"pairwise", efa::MissingRule::Pairwise}};
// "auto" shares Pearson's value, so the enum alone cannot tell the two apart; AnalysisOptions sets
// autoCorrelation from the text for that.
const std::map<std::string, efa::CorrelationKind> kCorrelations = {
    {"pearson", efa::CorrelationKind::Pearson},
    {"spearman", efa::CorrelationKind::Spearman},
    {"polychoric", efa::CorrelationKind::Polychoric},
    {"tetrachoric", efa::CorrelationKind::Tetrachoric},
    {"auto", efa::CorrelationKind::Pearson}};
const std::map<std::string, efa::ExtractionMethod> kExtractions = {
    {"minres", efa::ExtractionMethod::Minres},
    {"uls", efa::ExtractionMethod::Uls},
    {"pa", efa::ExtractionMethod::Pa},
    {"ml", efa::ExtractionMethod::Ml},
    {"pca", efa::ExtractionMethod::Pca}};
const std::map<std::string, efa::RotationMethod> kRotations = {
    {"none", efa::RotationMethod::None},           {"varimax", efa::RotationMethod::Varimax},
    {"quartimax", efa::RotationMethod::Quartimax}, {"equamax", efa::RotationMethod::Equamax},
    {"promax", efa::RotationMethod::Promax},       {"oblimin", efa::RotationMethod::Oblimin},
    {"quartimin", efa::RotationMethod::Quartimin}, {"geominT", efa::RotationMethod::GeominT},
    {"geominQ", efa::RotationMethod::GeominQ}};
const std::map<std::string, efa::ScoreMethod> kScores = {
    {"regression", efa::ScoreMethod::Regression},
    {"bartlett", efa::ScoreMethod::Bartlett},
    {"anderson", efa::ScoreMethod::Anderson},
    {"tenberge", efa::ScoreMethod::TenBerge}};

// The names come out in the map's sorted order, not in the order the tables are written.
template <typename Value>
std::vector<std::string> Keys(const std::map<std::string, Value>& names) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : names) keys.push_back(key);
    return keys;
}

// Returns 0 when no delimiter was given. Both the word tab and the two characters \t, as a shell
// passes them on, mean a tab. A quote or a line end is refused, and so is anything longer than one
// byte: ";" passes, ";;" does not.
char Delimiter(const std::string& text) {
    if (text.empty()) return 0;
    if (text == "tab" || text == "\\t") return '\t';
    if (text.size() != 1 || text == "\"" || text == "\r" || text == "\n") {
        throw InterchangeError(EX_USAGE, "--delimiter takes one character or \"tab\"");
    }
    return text[0];
}

// Sets the rule and, for a number, the count; options.factors is left alone under the two named
// rules.
void FactorRule(const std::string& text, efa::AnalysisOptions& options) {
    if (text == "parallel") {
        options.factorRule = efa::FactorRule::Parallel;
        return;
    }
    if (text == "kaiser") {
        options.factorRule = efa::FactorRule::Kaiser;
        return;
    }
    int factors = 0;
    const std::from_chars_result read =
        std::from_chars(text.data(), text.data() + text.size(), factors);
    // The whole text must be a number: "3" gives three factors, "3x" stops before the x, "0" is
    // below 1, and a number too large for an int sets an error code. Each of the last three is
    // refused.
    if (read.ec != std::errc() || read.ptr != text.data() + text.size() || factors < 1) {
        throw InterchangeError(EX_USAGE,
                               "--factors takes a number of factors from 1, parallel "
                               "or kaiser, not \"" +
                                   text + "\"");
    }
    options.factorRule = efa::FactorRule::Fixed;
    options.factors = factors;
}

// Checks the options that depend on one another, which the parser's checks of single options
// cannot do, before a file is opened. Violations leave as usage errors.
efa::InputOptions InputOptions(const EfaArguments& arguments) {
    const bool matrix = !arguments.matrix.empty();
    // True when both or neither are given: with both, true == true; with neither, false == false.
    // Past this point exactly one of the two names the input.
    if (matrix == !arguments.input.empty()) {
        throw InterchangeError(EX_USAGE, "give either INPUT or --matrix FILE.csv --n N");
    }
    // Also catches a missing --n, whose default of 0 is below 2.
    if (matrix && arguments.matrixSubjects < 2) {
        throw InterchangeError(EX_USAGE,
                               "--matrix needs --n N, the subjects behind it (2 or more)");
    }
    if (!matrix && arguments.matrixSubjects != 0) {
        throw InterchangeError(EX_USAGE, "--n goes with --matrix");
    }
    efa::InputOptions options;
    options.path = matrix ? arguments.matrix : arguments.input;
    options.matrix = matrix;
    options.matrixSubjects = arguments.matrixSubjects;
    options.variables = arguments.variables;
    options.idColumn = arguments.idColumn;
    options.delimiter = Delimiter(arguments.delimiter);
    options.missing = kMissingRules.at(arguments.missing);
    // Compares with the default rule, so --missing refuse typed beside --matrix is accepted; it
    // asks for nothing a matrix cannot give.
    if (matrix && (!options.variables.empty() || !options.idColumn.empty() ||
                   options.missing != efa::MissingRule::Refuse)) {
        throw InterchangeError(EX_USAGE, "--vars, --id and --missing are for data, not --matrix");
    }
    return options;
}

// Translates names into enum values and copies the numbers. The lookups rely on the parser having
// refused unknown names; the factor rule is the exception, as FactorRule checks its own text.
efa::AnalysisOptions AnalysisOptions(const EfaArguments& arguments, bool matrix) {
    efa::AnalysisOptions options;
    options.correlation = kCorrelations.at(arguments.correlation);
    options.autoCorrelation = arguments.correlation == "auto";
    options.missing = kMissingRules.at(arguments.missing);
    options.correction = arguments.correction;
    FactorRule(arguments.factors, options);
    options.extraction = kExtractions.at(arguments.extraction);
    options.rotation.method = kRotations.at(arguments.rotation);
    options.rotation.normalize = !arguments.noNormalize;
    options.rotation.gamma = arguments.gamma;
    options.rotation.delta = arguments.delta;
    options.rotation.power = arguments.power;
    options.rotation.randomStarts = arguments.starts;
    options.scores = kScores.at(arguments.scores);
    options.bootstrap = arguments.bootstrap;
    options.seed = arguments.seed;
    options.threads = core::ThreadCount();
    // Tests the text rather than the enum, because "auto" maps to Pearson and would slip through.
    if (matrix && arguments.correlation != "pearson") {
        throw InterchangeError(EX_USAGE, "--cor is for data: a --matrix is analysed as given");
    }
    if (matrix && options.bootstrap > 0) {
        throw InterchangeError(EX_USAGE,
                               "--bootstrap resamples subjects: it needs data, not "
                               "--matrix");
    }
    return options;
}

// On a terminal, the part that runs on one line of standard error, with the items of a long
// part done of its total ("bootstrap 120/1000"), redrawn at most five times a second and replaced
// by the next; the notes are lines of their own, shown in a pipe too. A break (SIGINT, SIGTERM,
// SIGHUP) is raised at the next poll, on a terminal or not.
class EfaProgress : public efa::AnalysisWatcher {
  public:
    EfaProgress(std::string prefix, bool terminal)
        : prefix_(std::move(prefix)), terminal_(terminal) {}
    // Runs during unwinding too: when the analysis throws, the progress line is erased before the
    // handler in Efa prints the failure.
    ~EfaProgress() override { Clear(); }
    // A copy would believe it had a line on the screen and erase it a second time.
    EfaProgress(const EfaProgress&) = delete;
    EfaProgress& operator=(const EfaProgress&) = delete;

    // The break is raised before the new step is stored or drawn, so a step that is not going to
    // run is never shown.
    void Step(const std::string& what) override {
        core::RaiseUserBreakIfRequested();
        step_ = what;
        Draw(step_ + "...");
    }
    // Off a terminal this returns before reading the clock. Step also sets the time of drawing, so
    // a count first appears 200 ms or more after its step began, and a short part shows no count.
    // Breaks are not polled here; that is left to Step and Poll.
    void Counted(std::int64_t done, std::int64_t total) override {
        if (!terminal_ || Clock::now() - drawn_ < kRedrawInterval) return;
        Draw(step_ + " " + std::to_string(done) + "/" + std::to_string(total));
    }
    void Poll() override { core::RaiseUserBreakIfRequested(); }
    // The progress line has to go first, or the sentence would be appended to it. The step comes
    // back with the next Step or Counted that draws.
    void Note(const std::string& sentence) override {
        Clear();
        std::cerr << prefix_ << sentence << "\n";
    }
    // Returns the cursor to the first column and erases to the end of the line. With nothing shown
    // it writes nothing, so a pipe receives no control codes and repeated calls do no harm.
    void Clear() {
        if (shown_) std::cerr << "\r\033[K" << std::flush;
        shown_ = false;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kRedrawInterval = std::chrono::milliseconds(200);

    void Draw(const std::string& status) {
        if (!terminal_) return;
        Clear();
        // Kept to one line of the terminal, which is all that "\r\033[K" clears.
        std::string line = prefix_ + status;
        // One column stays free so that the cursor does not wrap to the next line: a width of 80
        // allows 79 characters.
        line.resize(std::min(line.size(), static_cast<std::size_t>(TerminalColumns() - 1)));
        std::cerr << line << std::flush;
        shown_ = true;
        drawn_ = Clock::now();
    }

    std::string prefix_;
    bool terminal_;
    std::string step_;
    bool shown_ = false;
    Clock::time_point drawn_{};
};

// The notes of the reader, each on its own line with the prefix.
void PrintNotes(const std::string& notes, const std::string& prefix) {
    std::istringstream lines(notes);
    // A last line without a line end is still printed, and empty notes print nothing.
    for (std::string line; std::getline(lines, line);) std::cerr << prefix << line << "\n";
}

// Wraps the report's date routine, turning its false result into a usage error that names the
// variable.
std::string PageDate() {
    std::string date;
    if (!report::PageDate(date)) {
        throw InterchangeError(EX_USAGE, "SOURCE_DATE_EPOCH must be a whole number of seconds");
    }
    return date;
}

// "FILE: WHAT", unless the reader named the place itself.
std::string Placed(const std::string& file, const std::string& message) {
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // For a.csv, "a.csv: bad row" stays as it is and "bad row" becomes "a.csv: bad row". The file
    // is empty when neither input option was given.
    if (file.empty() || message.rfind(file + ":", 0) == 0) return message;
    return file + ": " + message;
}

// Runs the analysis from options to written files and returns the exit status. Cheap refusals come
// first: options, result targets and page date. Then it takes the folder's lock, reads, analyses,
// builds the page and writes. The exceptions caught here become one line on standard error and a
// status.
int Efa(const EfaArguments& arguments) {
    // Declared outside the try so that the handlers can still name the file.
    std::string file = arguments.matrix.empty() ? arguments.input : arguments.matrix;
    try {
        const efa::InputOptions input = InputOptions(arguments);
        const efa::AnalysisOptions options = AnalysisOptions(arguments, input.matrix);
        const std::string prefix = "korvant efa: " + file + ": ";
        const std::string folder =
            arguments.out.empty() ? efa::DefaultOutputFolder(input.path) : arguments.out;
        // Comes before the reading and the analysis, so that a refused target does not cost a long
        // computation.
        efa::CheckResultTargets(folder, arguments.page.empty()
                                            ? std::nullopt
                                            : std::optional<std::string>(arguments.page));
        // Fetched early for the same reason: a bad date variable ends the run before the analysis,
        // not after it.
        const std::string date = arguments.page.empty() ? std::string() : PageDate();
        // Quiet and a redirected standard error switch off the drawing alone; breaks are still
        // polled and notes still printed.
        const bool terminal = !arguments.quiet && isatty(STDERR_FILENO) == 1;
        // Held from here to the last file written: two runs writing the same folder take turns.
        const efa::ResultFolderLock lock(folder, [&] {
            std::cerr << prefix << "another run is writing the results in " << folder
                      << "; waiting for it to end\n";
        });
        // Created after the lock, so the waiting message above cannot collide with a progress
        // line, and destroyed before the lock is released.
        EfaProgress progress(prefix, terminal);
        progress.Step("reading");
        // Collects the reader's notes instead of printing them at once, because the "reading..."
        // line is still on the screen and each note needs the prefix.
        std::ostringstream notes;
        efa::Input data;
        try {
            data = efa::ReadInput(input, notes);
        } catch (...) {
            // The notes made before the failure may explain it, so they are printed ahead of the
            // error. The exception goes on unchanged to the handlers below, which choose the
            // status by its type.
            progress.Clear();
            PrintNotes(notes.str(), prefix);
            throw;
        }
        progress.Clear();
        PrintNotes(notes.str(), prefix);
        const efa::AnalysisResult result = efa::Analyse(data, options, progress);
        // Bundles the options, the data, the result and the program's version, so that the page
        // and the result folder are made from the same record.
        const efa::AnalysisRecord record{input, options, data, result, core::kVersion};
        std::optional<efa::ExtraFile> page;
        // The page is built in memory before anything is written, so a failure in building it
        // comes before the results are touched. It then goes to the same writing call as the
        // folder.
        if (!arguments.page.empty()) {
            progress.Step("page");
            page =
                efa::ExtraFile{arguments.page, efa::AnalysisPage(record, {arguments.hide, date})};
        }
        progress.Step("writing");
        efa::WriteResultFolder(folder, record, page);
        // The closing line below goes straight to standard error, so the "writing..." line must be
        // gone by then.
        progress.Clear();
        if (!arguments.quiet) {
            std::cerr << prefix << "results in " << folder
                      << (page ? ", the page in " + page->path : "") << "\n";
        }
        return 0;
    } catch (const InterchangeError& failure) {
        // Rebuilt only to put the file's name into the message. Status and error number are
        // carried over, since ReportFailure takes the exit status and the run-time error's words
        // from them.
        return ReportFailure("efa", InterchangeError(failure.status, Placed(file, failure.what()),
                                                     failure.errorNumber));
    } catch (const core::FatalError& failure) {
        // Passed on as it is: wrapped in a runtime_error like the last case, it would lose its
        // type and with it its own number as the status. The same holds for bad_alloc below.
        return ReportFailure("efa", failure);
    } catch (const std::bad_alloc& failure) {
        return ReportFailure("efa", failure);
    } catch (const std::exception& failure) {
        // Ends with the general software status, because ReportFailure finds none of its known
        // types.
        return ReportFailure("efa", std::runtime_error(Placed(file, failure.what())));
    }
}

}  // namespace

// Declares the options and binds each to a field of one shared EfaArguments. Checks that concern a
// single value are attached here; those that compare options wait for InputOptions and
// AnalysisOptions.
void AddEfaCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "efa", "Common-factor analysis with oblique rotations, fit, scores and bootstrap");
    command->footer(
        "Analyse a table (CSV/TSV, SPSS, Stata, SAS, as import reads them), a raw data file\n"
        "NAME.dat, or a correlation matrix (--matrix FILE.csv --n N). Every iterative step runs\n"
        "to a stated convergence criterion. Results go to the folder NAME-efa beside INPUT:\n"
        "loadings.csv structure.csv phi.csv communalities.csv variance.csv residuals.csv\n"
        "correlations.csv scores.csv fit.csv summary.json, with pairs.csv (pairwise),\n"
        "bootstrap.csv and bootstrap-phi.csv (--bootstrap). The chosen number of factors and\n"
        "why, and every warning (non-convergence, a Heywood case, a smoothed matrix) go to\n"
        "standard error.\n"
        "Exit status: 0 done, 64 usage, 65 data that cannot be analysed (a singular matrix,\n"
        "more factors than the model identifies, a value that is not a number), 66 a missing\n"
        "input, 73 the results cannot be created, 74 writing them failed, 203 out of memory,\n"
        "255 interrupted (Ctrl-C); earlier results are then left whole. A run waits while\n"
        "another writes the same folder. On a terminal a progress line shows the step that runs.");
    // The options keep references to these fields and the parser fills them after this function
    // has returned. The action's copy of the pointer keeps them alive until then.
    auto a = std::make_shared<EfaArguments>();
    command->add_option("INPUT", a->input, "The table or raw data file NAME.dat to analyse");
    command
        ->add_option("--matrix", a->matrix,
                     "A correlation matrix to analyse: header row, label column")
        ->type_name("FILE.csv");
    command->add_option("--n", a->matrixSubjects, "The subjects behind --matrix")->type_name("N");
    // The comma splits one argument into several names: --vars a,b,c gives three entries. With
    // none given the list stays empty.
    command->add_option("--vars", a->variables, "Columns to analyse, in this order")
        ->delimiter(',')
        ->type_name("LIST");
    command->add_option("--id", a->idColumn, "Column of subject identifiers (default: row numbers)")
        ->type_name("COLUMN");
    command
        ->add_option("--delimiter", a->delimiter,
                     "Field delimiter of a text file: one character or \"tab\"")
        ->type_name("C");
    command
        ->add_option("--missing", a->missing,
                     "refuse (default) a missing value; listwise: drop those subjects; pairwise: "
                     "each correlation from the subjects who have both")
        ->check(CLI::IsMember(Keys(kMissingRules)))
        ->type_name("refuse|listwise|pairwise");
    command
        ->add_option("--cor", a->correlation,
                     "pearson (default), spearman, polychoric, tetrachoric, or auto: polychoric "
                     "when every variable has at most 10 integer values")
        ->check(CLI::IsMember(Keys(kCorrelations)))
        ->type_name("KIND");
    command
        ->add_option("--correct", a->correction, "Add C to the empty cells of a polychoric table")
        ->check(CLI::NonNegativeNumber)
        ->type_name("C");
    // Carries no check here because it takes either a number or a word; FactorRule decides and
    // reports a bad value.
    command
        ->add_option("--factors", a->factors,
                     "K, parallel (default: Horn's parallel analysis) or kaiser (eigenvalues >= 1)")
        ->type_name("K|parallel|kaiser");
    command->add_option("--extract", a->extraction, "minres (default), uls, pa, ml or pca")
        ->check(CLI::IsMember(Keys(kExtractions)))
        ->type_name("METHOD");
    command
        ->add_option("--rotate", a->rotation,
                     "oblimin (default), quartimin, promax, geominQ, varimax, quartimax, "
                     "equamax, geominT or none")
        ->check(CLI::IsMember(Keys(kRotations)))
        ->type_name("METHOD");
    command->add_flag("--no-normalize", a->noNormalize, "Rotate without Kaiser normalisation");
    command->add_option("--gamma", a->gamma, "Oblimin's gamma (default 0: quartimin)");
    command->add_option("--delta", a->delta, "Geomin's delta (default 0.01)")
        ->check(CLI::PositiveNumber);
    command->add_option("--power", a->power, "Promax's power (default 4)")
        ->check(CLI::Range(1.0, 100.0));
    command
        ->add_option("--starts", a->starts,
                     "Geomin's random starts besides the identity (default 10)")
        ->check(CLI::Range(0, 1000));
    command
        ->add_option("--scores", a->scores,
                     "regression (default, Thurstone's), bartlett, anderson or tenberge")
        ->check(CLI::IsMember(Keys(kScores)))
        ->type_name("METHOD");
    // The range applies to a value that is given, so the default of 0, meaning no resampling,
    // stands although 0 cannot be typed.
    command
        ->add_option("--bootstrap", a->bootstrap,
                     "Resamples for bootstrap intervals, at least 2 (default none)")
        ->check(CLI::Range(2, 1000000))
        ->type_name("B");
    command->add_option("--seed", a->seed, "Seed of the resamples (default 1)")->type_name("S");
    command->add_option("--out", a->out, "Folder for the results (default: NAME-efa beside INPUT)")
        ->type_name("DIR");
    command->add_option("-o", a->page, "Also write the report page of the analysis")
        ->type_name("PAGE.html");
    // Used only when the page is built; without -o it has no effect on the results.
    command
        ->add_option("--hide", a->hide, "The page shows loadings below this faintly (default 0.30)")
        ->check(CLI::Range(0.0, 1.0));
    command->add_flag("--quiet", a->quiet,
                      "No progress and no final line; notes and warnings only");
    // Efa's return value becomes the exit status of the run.
    SetAction(*command, [a] { return Efa(*a); });
}

}  // namespace cli
