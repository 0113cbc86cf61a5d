// The built program's command line: exit statuses of usage errors, the help texts, and the
// worked example of the user's guide (import a CSV, analyse it in the menu, export the results).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testenv.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Set at build time through a macro. RemovedFolderCannotCreate runs it after a cd, so it has to be
// an absolute path.
const std::string kBinary = KORVANT_BINARY;
const std::string kExamples = std::string(KORVANT_SOURCE_DIR) + "/examples/";

// The arguments are pasted into a shell command as they stand, which lets callers add redirections
// such as 2>/dev/null. Standard input is empty, so the program cannot wait for keys. A shell that
// did not exit normally gives -1, which no expected status equals.
int ExitStatus(const std::string& arguments) {
    const int status = std::system((kBinary + " " + arguments + " </dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Standard output of the program with these arguments (standard error to `errors` if given).
std::string Output(const std::string& arguments, const std::string& errors = "/dev/null") {
    // Stays empty if the pipe cannot be opened. The program's exit status is not passed on, so
    // tests that need it call ExitStatus.
    std::string output;
    const std::string command = kBinary + " " + arguments + " </dev/null 2>" + errors;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t count;
        // A count of 0 means end of output or a read error. The buffer has no closing null, hence
        // the append by count.
        while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        // Waits for the command to end, so a caller can read the `errors` file right after Output
        // returns.
        pclose(pipe);
    }
    return output;
}

// The tests use bare relative file names, so they count on the fixture for a working folder of
// their own; `dir` is its path.
class CommandLineTest : public testsupport::TempDirTest {};

TEST_F(CommandLineTest, UsageErrorsExit64) {
    // A readable, numeric file, so the import cases below fail by their arguments alone: a missing
    // file would give 66 and bad data 65.
    WriteFile("a.csv", "x\n1\n");
    const std::vector<std::string> usageErrors = {
        "bogus",
        "--bogus",
        "--",
        "import a.csv extra",
        "import",
        "import a.csv --bogus",
        "import a.csv --missing maybe",
        "import a.csv --delimiter ab",
        "import a.csv --as .x",
        "import a.csv --vars nosuch",
        "export a b",
        "help nosuch",
    };
    for (const std::string& arguments : usageErrors) {
        EXPECT_EQ(ExitStatus(arguments + " >/dev/null 2>&1"), 64) << arguments;
    }
    // Import names its data file after the CSV in capitals, so a.csv would have become A.dat.
    // Neither file may appear after a usage error.
    EXPECT_FALSE(std::filesystem::exists("A.dat"));
    EXPECT_FALSE(std::filesystem::exists("hsekeep.dat"));
}

TEST_F(CommandLineTest, VersionAndHelp) {
    EXPECT_EQ(Output("--version"), "KORVANT - VERSION 2.5\n");
    const std::string help = Output("--help");
    for (const char* command : {"import", "run", "export", "verify", "help"}) {
        // The two blanks before and the one after match the command's entry in the list, not the
        // same word inside a sentence.
        EXPECT_NE(help.find(std::string("  ") + command + " "), std::string::npos) << command;
    }
    EXPECT_EQ(Output("help"), help);
    const std::string importHelp = Output("import --help");
    EXPECT_NE(importHelp.find("--missing"), std::string::npos);
    EXPECT_EQ(Output("help import"), importHelp);
    EXPECT_EQ(Output("help export"), Output("export --help"));
    EXPECT_EQ(Output("help run"), Output("run --help"));
    EXPECT_EQ(Output("help verify"), Output("verify --help"));
    EXPECT_EQ(ExitStatus("help import >/dev/null"), 0);
}

TEST_F(CommandLineTest, FailuresExitWithTheirStatusAndLeaveNoDataFile) {
    EXPECT_EQ(ExitStatus("import nosuch.csv 2>/dev/null"), 66);
    // The only row has an empty second field and no --missing option is given, so the data are
    // refused with 65.
    WriteFile("bad.csv", "a,b\n1,\n");
    EXPECT_EQ(ExitStatus("import bad.csv 2>/dev/null"), 65);
    EXPECT_FALSE(std::filesystem::exists("BAD.dat"));
    EXPECT_EQ(ExitStatus("export 2>/dev/null"), 64);  // no hsekeep.dat names an analysis
    EXPECT_EQ(ExitStatus("export NOSUCH 2>/dev/null"), 66);
}

TEST_F(CommandLineTest, UnwritableFolderCannotCreate) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a write-protected folder";
    std::filesystem::copy_file(kExamples + "survey.csv", "survey.csv");
    std::filesystem::permissions(".", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    EXPECT_EQ(ExitStatus("import survey.csv 2>/dev/null"), 73);
    // Without write permission on the folder its entries cannot be removed, so it is given back
    // before the test ends. The check above is an EXPECT, not an ASSERT, so that a failure still
    // reaches this line.
    std::filesystem::permissions(".", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// A working folder removed under the program: nothing can be created in it, even by root.
TEST_F(CommandLineTest, RemovedFolderCannotCreate) {
    // The full path is needed because the command below changes into another folder before it
    // reads the file.
    const std::string csv = (dir / "survey.csv").string();
    std::filesystem::copy_file(kExamples + "survey.csv", csv);
    const std::string command =
        "mkdir gone && cd gone && rmdir ../gone && " + kBinary + " import " + csv + " 2>/dev/null";
    // ExitStatus puts the program first in its command, so it cannot be used after this cd. The
    // steps are joined by &&: if one fails, its own status comes back instead of 73.
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 73);
}

// The decimal mark the import chose for a semicolon file is said in its message.
TEST_F(CommandLineTest, ImportSaysWhichDecimalMarkItRead) {
    WriteFile("eu.csv", "\"\";\"a\";\"b\"\n\"r1\";3,5;1\n\"r2\";4;2,25\n");
    EXPECT_EQ(Output("import eu.csv", "import.err"), "");
    EXPECT_EQ(ReadFile("import.err"),
              "korvant import: the first column has no name: it holds the identifiers (as R "
              "writes row names); --id COLUMN names another\n"
              "korvant import: C:\\EU.dat holds 2 subjects x 2 variables (read with a decimal "
              "comma); hsekeep.dat names it\n");
    // The decimal commas become points: 3,5 is written as 3.5 and 2,25 as 2.25. The counts come
    // first, then the names, then one record per subject.
    EXPECT_EQ(ReadFile("EU.dat"), "2 2\r\nA B \r\nr1 3.5 1\r\nr2 4 2.25\r\n");
    // With a point as the mark, 3,5 spoils column a and 2,25 spoils column b.
    EXPECT_EQ(ExitStatus("import eu.csv --decimal . 2>/dev/null"), 65);  // no numeric column left
    EXPECT_EQ(ExitStatus("import eu.csv --decimal x 2>/dev/null"), 64);
}

// Identifiers that the cut would make equal stay apart, and the export puts the originals
// beside the scores, in a folder it makes; a principal-components analysis is not told that
// the image method's files are missing.
TEST_F(CommandLineTest, ExportWritesTheOriginalIdentifiersBesideTheScores) {
    std::string csv = "car,a,b,c\n";
    // Identifiers are cut to ten characters: the first two would both be MERC_450SL, so the second
    // becomes MERC_450_2. Merc 450SE still differs at the tenth character.
    const char* const cars[] = {"Merc 450SL", "Merc 450SLC", "Merc 450SE",
                                "Fiat 128",   "Honda Civic", "Toyota Corolla"};
    for (int row = 0; row < 6; ++row) {
        // Over the six rows a is 0 1 4 4 1 0, b is 0 3 2 1 0 3 and c is 0 to 5, so no column is
        // constant or a multiple of another.
        csv += std::string(cars[row]) + "," + std::to_string(row * row % 5) + "," +
               std::to_string((row * 3) % 4) + "," + std::to_string(row) + "\n";
    }
    WriteFile("cars.csv", csv);
    ASSERT_EQ(ExitStatus("import cars.csv --id car 2>import.err"), 0);
    EXPECT_NE(ReadFile("import.err")
                  .find("identifier \"Merc 450SLC\" (row 2) is read as "
                        "MERC_450_2"),
              std::string::npos)
        << ReadFile("import.err");
    ASSERT_EQ(ExitStatus("run --quiet 2>/dev/null"), 0);
    EXPECT_EQ(Output("export --to new", "export.err"), "");
    EXPECT_EQ(ReadFile("export.err"), "");
    const std::string scores = ReadFile("new/CARS-rsc.csv");
    EXPECT_EQ(scores.substr(0, scores.find("\r\n")), ",identifier,FACTOR1,FACTOR2");
    // The line end in front ties the match to the start of a row.
    EXPECT_NE(scores.find("\r\nMERC_450_2,Merc 450SLC,"), std::string::npos) << scores;
    EXPECT_NE(ReadFile("new/CARS-usc.csv").find("\r\nTOYOTA_COR,Toyota Corolla,"),
              std::string::npos);
    EXPECT_EQ(ReadFile("new/CARS-uev.csv").find("identifier"), std::string::npos);

    // An identifier file that no longer fits the scores is left out, with a word.
    WriteFile("CARS.ids", "identifier,original\r\nX,y\r\n");
    // Identifiers that do not fit cost only a message: the status stays 0 and the files in new are
    // written again.
    EXPECT_EQ(ExitStatus("export --to new 2>export.err"), 0);
    EXPECT_NE(ReadFile("export.err")
                  .find("C:\\CARS.ids does not fit C:\\CARS.usc (6 subjects "
                        "there); its original identifiers are not written"),
              std::string::npos)
        << ReadFile("export.err");
    // Seventeen characters take in the carriage return, which proves that the header ends after
    // FACTOR2 and has no identifier column.
    EXPECT_EQ(ReadFile("new/CARS-rsc.csv").substr(0, 17), ",FACTOR1,FACTOR2\r");
    // Export made the folder new itself, but here the parent folder is absent too, and it fails.
    EXPECT_NE(ExitStatus("export --to missing/deeper 2>/dev/null"), 0);
}

TEST_F(CommandLineTest, ImportAnalyseExport) {
    std::filesystem::copy_file(kExamples + "survey.csv", "survey.csv");
    EXPECT_EQ(Output("import survey.csv --id id", "import.err"), "");
    EXPECT_EQ(ReadFile("import.err"),
              "korvant import: column \"region\" skipped, not numeric (row 1 holds \"North\")\n"
              "korvant import: C:\\SURVEY.dat holds 60 subjects x 6 variables; hsekeep.dat "
              "names it\n");
    EXPECT_EQ(ReadFile("hsekeep.dat"), "SURVEY\r\nC:\\\r\nP\r\n");
    // The shell's printf turns each \r into the Return key. ExitStatus would replace this pipe
    // with /dev/null. A pipeline's status is that of its last command, here the program.
    ASSERT_EQ(
        std::system(("printf '2\\r3\\r3\\r\\r4\\r9\\r' | " + kBinary + " >/dev/null").c_str()), 0);
    ASSERT_TRUE(std::filesystem::exists("SURVEY.rev"));
    std::filesystem::create_directory("csv");
    EXPECT_EQ(Output("export --to csv", "export.err"), "");
    const std::string notes = ReadFile("export.err");
    // The keys above never choose stage 5, so there are no score files; export notes the gap and
    // goes on with the rest.
    EXPECT_NE(notes.find("no C:\\SURVEY.usc, skipped"), std::string::npos) << notes;
    for (const char* extension : {"mns", "sig", "cor", "uel", "uet", "uev", "rev", "rpt", "rcm"}) {
        EXPECT_TRUE(std::filesystem::exists(std::string("csv/SURVEY-") + extension + ".csv"))
            << extension;
    }
    const std::string cor = ReadFile("csv/SURVEY-cor.csv");
    // The corner cell is empty, and the skipped region column does not appear among the six
    // variables.
    EXPECT_EQ(cor.substr(0, cor.find("\r\n")), ",Q1,Q2,Q3,Q4,Q5,HOURS");
    EXPECT_EQ(ExitStatus("export SURVEY --to csv 2>/dev/null"), 0);
}

// A damaged result file is told in one form by every subcommand that reads it: the file, what
// failed there, and the run-time error with its words.
TEST_F(CommandLineTest, EverySubcommandTellsAFailedReadInOneForm) {
    for (const char* file : {"HS9.dat", "hsekeep.dat"}) {
        std::filesystem::copy_file(kExamples + file, file);
    }
    ASSERT_EQ(ExitStatus("run -q"), 0);
    const std::string correlations = ReadFile("HS9.cor");
    // Half the file is kept, so a reader starts normally and meets the end too soon, which is
    // error 100.
    WriteFile("HS9.cor", correlations.substr(0, correlations.size() / 2));
    std::filesystem::create_directory("csv");
    const std::string told = "C:\\HS9.cor: ends early (error 100: DISK READ ERROR)\n";
    const struct {
        const char* arguments;
        const char* subcommand;
    } cases[] = {{"run --stages 3", "run"}, {"report", "report"}, {"export --to csv", "export"}};
    for (const auto& c : cases) {
        // Only standard error matters here. The shell empties failure.err at each run, so the
        // comparison sees one subcommand's message and allows no other line beside it.
        Output(c.arguments, "failure.err");
        EXPECT_EQ(ReadFile("failure.err"), std::string("korvant ") + c.subcommand + ": " + told)
            << c.arguments;
    }
}

}  // namespace
