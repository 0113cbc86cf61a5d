// `korvant run`: the same files as the menu typed by hand, the progress lines, each refusal's
// message and status, the fall-back after a singular matrix, and a run broken off by a signal.
#include <signal.h>

#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cli/stagerun.h"
#include "report/runconditions.h"
#include "settings/settings.h"
#include "tests/cli/clitest.h"

namespace {

using clitest::Files;
using clitest::Korvant;
using clitest::Shell;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace fs = std::filesystem;

class RunTest : public testsupport::TempDirTest {
  protected:
    // A folder holding the sample data and nothing else.
    static void Folder(const std::string& name) {
        fs::create_directory(name);
        fs::copy_file(clitest::kExamples + "HS9.dat", name + "/HS9.dat");
    }
};

struct MenuCase {
    const char* method;
    const char* conditionKeys;  // typed into the factor conditions dialog before "3\r"
    const char* runOptions;
};

// The analysis typed into the menu and the same one as a run leave the same folder, byte for
// byte: hsekeep.dat, every result and score file, and temp.xxx under the image method.
TEST_F(RunTest, WritesExactlyWhatTheMenuWrites) {
    const std::vector<MenuCase> cases = {
        {"P", "", ""},
        {"I", "", ""},
        {"P", "1\\r3\\r2\\r0.5\\r", "--factors 3 --min-eigen 0.5"},
        {"I", "2\\r1.2\\r", "--min-eigen 1.2"},
        {"P", "1\\r4\\r", "--factors 4 --min-eigen 1.0"},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.runOptions);
        fs::remove_all("menu");
        fs::remove_all("run");
        Folder("menu");
        Folder("run");
        const std::string keys = std::string("1\\rhs9\\rc:\\r") + c.method + "\\r2\\r3\\r" +
                                 c.conditionKeys + "3\\r\\r4\\r5\\r9\\r";
        ASSERT_EQ(Shell("cd menu && printf '" + keys + "' | " + clitest::kBinary + " >/dev/null"),
                  0);
        const clitest::Outcome run = Korvant(
            std::string("run hs9 --path c: --method ") + c.method + " " + c.runOptions, "run");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "");
        ASSERT_TRUE(fs::exists("run/HS9.rsc"));
        // Beside them, and read by the report alone, the minimum eigenvalue that run used.
        std::map<std::string, std::string> runFiles = Files("run");
        EXPECT_EQ(runFiles.erase("HS9.conditions"), 1u);
        EXPECT_EQ(runFiles, Files("menu"));
    }
}

// The minimum eigenvalue a run used is kept with the digest of the .uel it wrote, and counts
// as unknown once the menu writes another solution.
TEST_F(RunTest, StoresTheMinimumEigenvalueItUsed) {
    Folder("a");
    ASSERT_EQ(Korvant("run hs9 --path c: --min-eigen 0.75 --stages 2-3", "a").status, 0);
    const std::string stored = ReadFile("a/HS9.conditions");
    EXPECT_TRUE(std::regex_match(stored, std::regex("minimum eigenvalue 0.75\r\n"
                                                    "uel sha256 [0-9a-f]{64}\r\n")))
        << stored;
    const settings::AnalysisSettings settings{"HS9", "C:\\", 'P'};
    fs::current_path("a");
    report::StoredMinimum minimum = report::ReadStoredMinEigenvalue(settings);
    EXPECT_TRUE(minimum.known);
    EXPECT_EQ(minimum.value, std::optional<double>(0.75));
    fs::current_path("..");

    ASSERT_EQ(Korvant("run --factors 4 --stages 3", "a").status, 0);
    EXPECT_EQ(ReadFile("a/HS9.conditions").substr(0, 24), "minimum eigenvalue none\r");
    fs::current_path("a");
    minimum = report::ReadStoredMinEigenvalue(settings);
    EXPECT_TRUE(minimum.known);
    EXPECT_FALSE(minimum.value);
    fs::current_path("..");

    // The menu's stage 3 with its default conditions writes another .uel.
    ASSERT_EQ(Shell("cd a && printf '3\\r3\\r\\r9\\r' | " + clitest::kBinary + " >/dev/null"), 0);
    fs::current_path("a");
    EXPECT_FALSE(report::ReadStoredMinEigenvalue(settings).known);
    fs::current_path("..");
}

// The stages are functions of their settings and their folder: run in another folder, from a
// working directory they leave untouched, and twice in one process, they write what `korvant
// run` writes in the folder itself, and the settings file of the folder is neither read nor
// written.
TEST_F(RunTest, StagesRunInAnyFolderAndTwiceInOneProcess) {
    for (const char* method : {"P", "I"}) {
        SCOPED_TRACE(method);
        fs::remove_all("run");
        fs::remove_all("elsewhere");
        Folder("run");
        Folder("elsewhere");
        ASSERT_EQ(Korvant(std::string("run hs9 --path c: -q --method ") + method, "run").status, 0);
        const auto before = Files(".");
        for (int time = 1; time <= 2; ++time) {
            cli::StageTarget target{
                {"HS9", "C:\\", method[0]}, settings::AnalysisFolder("elsewhere"), false};
            cli::StageDisplay display{"run"};
            display.verbosity = cli::Verbosity::Quiet;
            testing::internal::CaptureStderr();
            const int status = cli::RunStages(target, {2, 5}, {}, display);
            testing::internal::GetCapturedStderr();
            ASSERT_EQ(status, 0);
        }
        std::map<std::string, std::string> expected = Files("run");
        expected.erase("hsekeep.dat");
        expected.erase("HS9.conditions");  // korvant run's own, beside the stages' files
        EXPECT_EQ(Files("elsewhere"), expected);
        fs::remove_all("elsewhere");
        Folder("elsewhere");
        EXPECT_EQ(Files("."), before);
    }
}

// Stages run one range after another give the files of the whole run; a range writes only
// its own stages' files.
TEST_F(RunTest, StageRangesAddUpToTheWholeRun) {
    Folder("whole");
    Folder("parts");
    ASSERT_EQ(Korvant("run hs9 --path c:", "whole").status, 0);
    ASSERT_EQ(Korvant("run hs9 --path c: --stages 2-3", "parts").status, 0);
    EXPECT_TRUE(fs::exists("parts/HS9.uev"));
    EXPECT_FALSE(fs::exists("parts/HS9.rev"));
    ASSERT_EQ(Korvant("run --stages 4", "parts").status, 0);
    EXPECT_FALSE(fs::exists("parts/HS9.usc"));
    ASSERT_EQ(Korvant("run --stages 5-5", "parts").status, 0);
    EXPECT_EQ(Files("parts"), Files("whole"));
}

TEST_F(RunTest, ProgressInAPipeIsOneLinePerStage) {
    Folder("a");
    const clitest::Outcome normal = Korvant("run hs9 --path c:", "a");
    EXPECT_EQ(normal.status, 0);
    EXPECT_EQ(normal.out, "");
    EXPECT_TRUE(std::regex_match(normal.err,
                                 std::regex("korvant run: stage 2 correlations: 301 subjects in "
                                            "[0-9.]+ s\n"
                                            "korvant run: stage 3 roots and vectors: 3 factors in "
                                            "[0-9.]+ s\n"
                                            "korvant run: stage 4 varimax rotation: done in "
                                            "[0-9.]+ s\n"
                                            "korvant run: stage 5 factor scores: 301 subjects in "
                                            "[0-9.]+ s\n")))
        << normal.err;
    EXPECT_EQ(normal.err.find('\r'), std::string::npos);
    EXPECT_EQ(normal.err.find('\033'), std::string::npos);

    const clitest::Outcome quiet = Korvant("run --quiet", "a");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out + quiet.err, "");

    const clitest::Outcome verbose = Korvant("run --verbose --factors 12 --stages 2-4", "a");
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out, "");
    for (const char* line :
         {"Starting Calculations\n", "Read 301 subjects\n", "Number of Factors : 9\n",
          "Minimum Eigenvalue: 0.000\n", "Eigenvalue 1 = ", "Rotation Complete\n",
          "korvant run: stage 3 roots and vectors: 9 factors in ",
          "korvant run: --factors 12 is more than the 9 variables; extracting at most 9\n",
          "korvant run: stage 4 varimax rotation: done in "}) {
        EXPECT_NE(verbose.err.find(line), std::string::npos) << line << "\n" << verbose.err;
    }
}

// A factor count asked for alone is extracted whole; with a minimum eigenvalue that stops the
// extraction first, the stage line says which root stopped it and why.
TEST_F(RunTest, FactorCountIsNotCutByADefaultMinimumEigenvalue) {
    Folder("a");
    struct Case {
        const char* options;
        int factors;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"--factors 5", 5, "3 roots and vectors: 5 factors in [0-9.]+ s\n"},
        {"--factors 5 --method I", 5, "3 roots and vectors: 5 factors in [0-9.]+ s\n"},
        {"--factors 5 --min-eigen 1 --method P", 3,
         "3 roots and vectors: 3 of 5 factors in [0-9.]+ s: root 4 is 0\\.699, below the "
         "minimum eigenvalue 1\n"},
        {"--factors 1 --min-eigen 9.5", 0,
         "3 roots and vectors: 0 of 1 factor in [0-9.]+ s: root 1 is 3\\.216, below the "
         "minimum eigenvalue 9\\.5\n"},
        {"--min-eigen 1", 3, "3 roots and vectors: 3 factors in [0-9.]+ s\n"},
        {"", 3, "3 roots and vectors: 3 factors in [0-9.]+ s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const clitest::Outcome run =
            Korvant(std::string("run hs9 --path c: --stages 2-3 ") + c.options, "a");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(std::regex_search(run.err, std::regex(std::string("stage ") + c.line)))
            << run.err;
        EXPECT_EQ(ReadFile("a/HS9.uel").substr(0, 4), "1 " + std::to_string(c.factors) + "\r");
    }
}

// Threads read and score a large file in batches; the lines count every subject all the same.
TEST_F(RunTest, ProgressOnThreadsCountsEverySubject) {
    fs::create_directory("big");
    clitest::WriteLargeData("big/BIG.dat", 200000, 10);
    const clitest::Outcome run =
        Korvant("run big --path c: --factors 1", "big", "KORVANT_THREADS=4");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("stage 2 correlations: 200000 subjects in "), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("stage 5 factor scores: 200000 subjects in "), std::string::npos)
        << run.err;
}

struct RefusalCase {
    const char* data;  // the raw data file X.dat, or nullptr for none
    const char* arguments;
    int status;
    const char* message;     // the whole of standard error
    const char* storedName;  // the first line of hsekeep.dat afterwards; nullptr: no file
};

TEST_F(RunTest, RefusalsEndWithTheirMessageAndStatus) {
    const std::string twoByTwo = "2 2\nA B\nS1 1 2\nS2 2 1\n";
    std::string wide = "1 101\n";
    for (int i = 1; i <= 101; ++i) wide += "V" + std::to_string(i) + " ";
    const std::vector<RefusalCase> cases = {
        {nullptr, "run x --path c:", 66,
         "korvant run: RAW DATA FILE NOT FOUND: FILE NAME RESET TO NULL\n", ""},
        {wide.c_str(), "run x --path c:", 65,
         "korvant run: TOO MANY VARIABLES - MAX 100: FILE NAME RESET TO NULL\n", ""},
        {"0 2\nA B\n", "run x --path c:", 65,
         "korvant run: NO SUBJECTS IN RAW DATA FILE: FILE NAME RESET TO NULL\n", ""},
        {"3 0\n", "run x --path c:", 65,
         "korvant run: NO VARIABLES IN RAW DATA FILE: FILE NAME RESET TO NULL\n", ""},
        {twoByTwo.c_str(), "run x --path c: --stages 4", 66,
         "korvant run: REQUIRED FILES NOT FOUND: YOU MUST RUN THE ANALYSES IN ORDER\n", "X"},
        {twoByTwo.c_str(), "run x --path c: --stages 3-5 -q", 66,
         "korvant run: REQUIRED FILES NOT FOUND: YOU MUST RUN THE ANALYSES IN ORDER\n", "X"},
        {twoByTwo.c_str(), "run x --method X", 64,
         "korvant run: --method takes P or I, not \"X\"\n", nullptr},
        {twoByTwo.c_str(), "run x --stages 6", 64,
         "korvant run: --stages takes a stage from 2 to 5 or a range such as 3-4, not \"6\"\n",
         nullptr},
        {twoByTwo.c_str(), "run x --stages 4-3", 64, nullptr, nullptr},
        {twoByTwo.c_str(), "run x --stages 2-", 64, nullptr, nullptr},
        {twoByTwo.c_str(), "run x --factors 0", 64,
         "korvant run: --factors takes a whole number of at least 1, not \"0\"\n", nullptr},
        {twoByTwo.c_str(), "run x --factors 2.5", 64, nullptr, nullptr},
        {twoByTwo.c_str(), "run x --min-eigen 0", 64,
         "korvant run: --min-eigen takes a number above 0, not \"0\"\n", nullptr},
        {twoByTwo.c_str(), "run x --min-eigen inf", 64, nullptr, nullptr},
        {twoByTwo.c_str(), "run x --path Z:", 64, nullptr, nullptr},
        {twoByTwo.c_str(), "run x/y", 64, nullptr, nullptr},
        {twoByTwo.c_str(), "run x --quiet --verbose", 64, nullptr, nullptr},
        {twoByTwo.c_str(), "run x --bogus", 64, nullptr, nullptr},
        {twoByTwo.c_str(), "run", 64,
         "korvant run: hsekeep.dat names no data file; give its NAME\n", nullptr},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove_all("case");
        fs::create_directory("case");
        if (c.data != nullptr) WriteFile("case/X.dat", c.data);
        const clitest::Outcome outcome = Korvant(c.arguments, "case");
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, "");
        if (c.message != nullptr) {
            EXPECT_EQ(outcome.err, c.message);
        }
        EXPECT_NE(outcome.err, "");
        if (c.storedName == nullptr) {
            EXPECT_FALSE(fs::exists("case/hsekeep.dat"));
        } else {
            EXPECT_EQ(ReadFile("case/hsekeep.dat"),
                      std::string(c.storedName) + "\r\nC:\\\r\nP\r\n");
        }
        for (const char* extension : {"cor", "uev", "rev", "usc"}) {
            EXPECT_FALSE(fs::exists(std::string("case/X.") + extension)) << extension;
        }
    }
}

// Two equal variables make the correlation matrix singular: under I the run says so, stores
// P and goes on, leaving what a run under P leaves.
TEST_F(RunTest, SingularMatrixFallsBackToPrincipalComponents) {
    const std::string data = "4 3\nA B C\nS1 1 1 3\nS2 2 2 1\nS3 3 3 4\nS4 4 4 2\n";
    for (const char* folder : {"image", "principal"}) {
        fs::create_directory(folder);
        WriteFile(std::string(folder) + "/X.dat", data);
    }
    const clitest::Outcome image = Korvant("run x --path c: --method I", "image");
    EXPECT_EQ(image.status, 0) << image.err;
    EXPECT_NE(image.err.find("korvant run: THE CORRELATION MATRIX IS SINGULAR: ANALYSIS RESET TO "
                             "PRINCIPAL COMPONENTS\n"
                             "korvant run: stage 2 correlations: 4 subjects in "),
              std::string::npos)
        << image.err;
    EXPECT_NE(image.err.find("korvant run: stage 5 factor scores: 4 subjects in "),
              std::string::npos);
    EXPECT_EQ(ReadFile("image/hsekeep.dat"), "X\r\nC:\\\r\nP\r\n");
    ASSERT_EQ(Korvant("run x --path c: --method P", "principal").status, 0);
    EXPECT_EQ(Files("image"), Files("principal"));
}

// A run broken off by SIGINT or SIGTERM in the middle of a stage ends with 255 and leaves the
// files of the earlier run whole, with no temporary file beside them.
class RunBreakTest : public RunTest {
  protected:
    static std::vector<std::string> TemporaryFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator("."))
            if (entry.path().filename().string().rfind(".korvant-", 0) == 0)
                names.push_back(entry.path().string());
        return names;
    }
};

TEST_F(RunBreakTest, SignalMidStageIsAUserBreakWithEarlierFilesWhole) {
    clitest::WriteLargeData("BIG.dat", 1000000, 20);
    ASSERT_EQ(Korvant("run big --path c: -q").status, 0);
    fs::remove("korvant.out");
    const auto before = Files(".");
    struct BreakCase {
        const char* step;
        int signal;
    };
    for (const BreakCase& c :
         {BreakCase{"Reading Subjects", SIGINT}, BreakCase{"< SCORING IN PROGRESS >", SIGTERM},
          BreakCase{"Unrotated Scores Complete", SIGINT}}) {
        SCOPED_TRACE(c.step);
        const std::string step = c.step;
        EXPECT_EQ(
            clitest::BreakWhen(
                "run --verbose", "run.err",
                [&] { return ReadFile("run.err").find(step) != std::string::npos; }, c.signal),
            255);
        const std::string err = ReadFile("run.err");
        EXPECT_NE(err.find("korvant run: interrupted (error 255: USER BREAK INTERRUPTION)\n"),
                  std::string::npos)
            << err;
        fs::remove("run.err");
        EXPECT_TRUE(Files(".") == before);
        EXPECT_EQ(TemporaryFiles(), std::vector<std::string>{});
    }
}

}  // namespace
