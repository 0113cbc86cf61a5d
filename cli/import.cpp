// `korvant import FILE`: a CSV/TSV, SPSS, Stata or SAS file as the raw data file NAME.dat.
#include <sysexits.h>

#include <CLI/CLI.hpp>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "cli/commandline.h"
#include "interchange/interchange.h"
#include "settings/settings.h"

namespace cli {

namespace {

// CLI11 fills these fields through the options bound in AddImportCommand. An empty string means
// the option was not given; missing has a default of its own, so Import can compare it directly.
struct ImportArguments {
    std::string file;
    std::string name;
    std::vector<std::string> variables;
    std::string idColumn;
    std::string missing = "refuse";
    std::string delimiter;
    std::string decimal;
};

// Tests the stored form of a name, so lower-case letters fail here and have to be upper-cased by
// StoredFileName first. Dots, slashes and bytes outside ASCII fail too, which keeps path
// separators out of the name.
bool IsNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '+';
}

// The data file's name as the settings dialog would store it; it must name a file in the
// current folder.
std::string DataName(const ImportArguments& arguments) {
    // Without --as only the folder and the last extension are dropped: data/survey.csv gives
    // survey, while wave.2.csv gives wave.2.
    const std::string given = arguments.name.empty()
                                  ? std::filesystem::path(arguments.file).stem().string()
                                  : arguments.name;
    const std::string name = settings::StoredFileName(given);
    // The empty name needs a test of its own, since the loop would pass it without looking at a
    // single character.
    bool usable = !name.empty();
    for (const char c : name) usable = usable && IsNameCharacter(c);
    if (!usable) {
        throw interchange::InterchangeError(
            EX_USAGE, "\"" + given + "\" gives no usable data file name (letters, digits, _ - +; " +
                          "at most 8 characters); choose one with --as NAME");
    }
    return name;
}

// Returns 0 when the option is absent. The length is counted in bytes, so a UTF-8 character beyond
// ASCII is refused. The double quote and the line ends are refused because they already mark
// quoted fields and rows.
char Delimiter(const std::string& text) {
    if (text.empty()) return 0;
    // Backslash and t arrive as two characters when a user types \t inside shell quotes, so this
    // spelling is matched before the length check would refuse it.
    if (text == "tab" || text == "\\t") return '\t';
    if (text.size() != 1 || text == "\"" || text == "\r" || text == "\n") {
        throw interchange::InterchangeError(EX_USAGE, "--delimiter takes one character or \"tab\"");
    }
    return text[0];
}

int Import(const ImportArguments& arguments) {
    try {
        interchange::ImportOptions options;
        options.inputPath = arguments.file;
        // DataName and Delimiter throw before the input file is looked for, so a bad option ends
        // as a usage error even when the file is missing as well.
        options.name = DataName(arguments);
        options.variables = arguments.variables;
        options.idColumn = arguments.idColumn;
        options.listwise = arguments.missing == "listwise";
        options.delimiter = Delimiter(arguments.delimiter);
        // The IsMember check on --decimal admits only a comma or a point, so the first character
        // is the whole value; 0 stands for not given.
        options.decimal = arguments.decimal.empty() ? 0 : arguments.decimal[0];
        if (!std::filesystem::exists(arguments.file)) {
            throw interchange::InterchangeError(EX_NOINPUT, "no file " + arguments.file);
        }
        // Only the text reader is opened with the delimiter and the decimal mark.
        const std::unique_ptr<interchange::TableSource> source =
            interchange::IsStatisticsFile(arguments.file)
                ? interchange::OpenStatisticsFile(arguments.file)
                : interchange::OpenDelimitedText(arguments.file, options.delimiter,
                                                 options.decimal);
        const interchange::ImportSummary summary =
            interchange::ImportTable(*source, options, std::cerr);
        const std::string readAs = source->ReadAs();
        std::cerr << "korvant import: " << summary.dataFile << " holds " << summary.subjects
                  << " subjects x " << summary.variables << " variables"
                  << (readAs.empty() ? "" : " (read with a " + readAs + ")")
                  << "; hsekeep.dat names it\n";
        return 0;
    } catch (const std::exception& failure) {
        return ReportFailure("import", failure);
    }
}

}  // namespace

void AddImportCommand(CLI::App& app) {
    CLI::App* command = app.add_subcommand(
        "import", "Make a raw data file NAME.dat from a CSV, TSV, SPSS, Stata or SAS file");
    command->footer(
        "Make the raw data file NAME.dat in the current folder from a table and name it in\n"
        "hsekeep.dat, as option 1 of the menu would. Reads CSV and TSV (header row, RFC 4180\n"
        "quoting, delimiter , ; tab or | found by itself), SPSS .sav .zsav .por, Stata .dta,\n"
        "SAS .sas7bdat .xpt. Every numeric column becomes a variable unless --vars names them.");
    // The options hold references to these fields and the action runs after this function has
    // returned, so the action's lambda shares ownership to keep them alive.
    auto arguments = std::make_shared<ImportArguments>();
    command->add_option("FILE", arguments->file, "The table to import")->required();
    command
        ->add_option("--as", arguments->name,
                     "Data file name (default: FILE's name), stored upper-cased, 8 characters")
        ->type_name("NAME");
    // The comma splits one argument into entries: --vars age,income gives two columns.
    command->add_option("--vars", arguments->variables, "Columns to import, in this order")
        ->delimiter(',')
        ->type_name("LIST");
    command
        ->add_option("--id", arguments->idColumn,
                     "Column of subject identifiers (default: the row numbers)")
        ->type_name("COLUMN");
    command
        ->add_option("--missing", arguments->missing,
                     "refuse (default): no import when a value is missing; listwise: drop "
                     "those subjects")
        ->check(CLI::IsMember({"refuse", "listwise"}))
        ->type_name("refuse|listwise");
    command
        ->add_option("--delimiter", arguments->delimiter,
                     "Field delimiter of a text file: one character or \"tab\"")
        ->type_name("C");
    command
        ->add_option("--decimal", arguments->decimal,
                     "Decimal mark of a text file's numbers (default: a comma when the "
                     "delimiter is ; and the numbers are written so, else a point)")
        ->check(CLI::IsMember({",", "."}))
        ->type_name(",|.");
    SetAction(*command, [arguments] { return Import(*arguments); });
}

}  // namespace cli
