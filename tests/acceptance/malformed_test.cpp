// Malformed input met by a complete analysis: each case damages one file of a directory that
// holds the results of stages 2 to 5, runs one menu option, and names the outcome, either an
// error box (its two lines on the screen, the program going on) or a run-time error (its
// number as the exit status and its message in the report). In every case the files of the
// earlier run stay byte for byte as they were; only a repairing box may rewrite hsekeep.dat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatalerror.h"
#include "shell/mainmenu.h"
#include "tests/acceptance/harness.h"
#include "tests/support/testenv.h"

namespace {

using namespace acceptance;

constexpr const char* kSettings = "DATA\r\nC:\\\r\nP\r\n";
constexpr const char* kRepairedSettings = "\r\nC:\\\r\nP\r\n";  // file name reset to null

// Choosing the data file again in option 1: name typed, path and method kept with Enter.
const std::string kChooseData = "1\rdata\r\r\r";

struct MalformedCase {
    const char* name;
    const char* file;     // the file that is replaced, or null
    std::string content;  // its new bytes; empty with `directory` for a directory
    bool directory;
    std::string keys;                      // from the main menu up to the outcome
    int errorNumber;                       // the run-time error, or 0 for an error box
    const char* message;                   // the report's message, or the box's first line
    const char* second;                    // the box's second line
    bool repairs;                          // the box empties the stored file name
    std::set<std::string> rewritten = {};  // results that the keys replace before the outcome
};

std::ostream& operator<<(std::ostream& out, const MalformedCase& c) {
    return out << c.name;
}

const std::string kHeader = "3 5\r\nA B C D E\r\n";

// The directory every case starts from: DATA.dat with 40 subjects and all results of stages
// 2 to 5 under method P, made once for the whole suite.
class MalformedInput : public testsupport::TempDirTest,
                       public ::testing::WithParamInterface<MalformedCase> {
  protected:
    static void SetUpTestSuite() {
        base_ = new ScratchDir;
        WriteFactorData(base_->Path() / "DATA.dat", 40,
                        {{0.8, 0.0}, {0.7, 0.1}, {0.75, 0.0}, {0.1, 0.8}, {0.0, 0.7}}, 11);
        WriteBytes(base_->Path() / "hsekeep.dat", kSettings);
        const RunResult run = RunHeadless(base_->Path(), "2\r3\r1\r2\r3\r\r4\r5\r9\r");
        ASSERT_EQ(run.status, 0) << run;
        ASSERT_TRUE(fs::exists(base_->Path() / "DATA.rsc"));
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }

    // A copy of the base directory with the case's damage done.
    static void Prepare(const MalformedCase& c, const fs::path& dir) {
        for (const auto& [name, bytes] : TakeSnapshot(base_->Path())) WriteBytes(dir / name, bytes);
        if (c.file == nullptr) return;
        const fs::path target = dir / c.file;
        fs::remove(target);
        if (c.directory) {
            fs::create_directory(target);
        } else {
            WriteBytes(target, c.content);
        }
    }

  private:
    static ScratchDir* base_;
};

ScratchDir* MalformedInput::base_ = nullptr;

TEST_P(MalformedInput, EndsAsNamedAndKeepsEveryEarlierFile) {
    const MalformedCase& c = GetParam();
    const bool box = c.errorNumber == 0;

    // The real program, headless: after a box Enter closes it and 9 Enter quits.
    ScratchDir headless;
    Prepare(c, headless.Path());
    const Snapshot before = TakeSnapshot(headless.Path());
    const RunResult run = RunHeadless(headless.Path(), c.keys + (box ? "\r9\r" : ""));
    EXPECT_EQ(run.status, c.errorNumber) << run;
    if (!box) {
        EXPECT_NE(run.errorOutput.find(c.message), std::string::npos) << run;
    }
    const Snapshot after = TakeSnapshot(headless.Path());
    std::set<std::string> changed = c.rewritten;
    if (c.repairs) changed.insert("hsekeep.dat");
    ExpectKept(before, after, changed);
    if (c.repairs) {
        EXPECT_EQ(after.at("hsekeep.dat"), kRepairedSettings);
    }

    // The same keys in this process show the screen at the outcome: a box is still open when
    // the keys run out (a user break), a run-time error has been raised.
    Prepare(c, dir);
    testsupport::UseKeys(c.keys);
    int raised = 0;
    try {
        shell::RunProgram();
    } catch (const core::FatalError& error) {
        raised = error.number;
    }
    if (box) {
        EXPECT_EQ(raised, core::kUserBreak);
        EXPECT_NE(testsupport::Row(10).find("<<**** ERROR ****>>"), std::string::npos)
            << testsupport::ScreenText();
        EXPECT_NE(testsupport::Row(13).find(c.message), std::string::npos)
            << testsupport::ScreenText();
        EXPECT_NE(testsupport::Row(16).find(c.second), std::string::npos)
            << testsupport::ScreenText();
        EXPECT_NE(testsupport::Row(19).find("HIT RETURN"), std::string::npos);
    } else {
        EXPECT_EQ(raised, c.errorNumber);
        shell::RuntimeErrorHandler(raised);
        EXPECT_NE(testsupport::Row(5).find(c.message), std::string::npos)
            << testsupport::ScreenText();
    }
}

constexpr const char* kTooMany = "TOO MANY VARIABLES - MAX 100";
constexpr const char* kReset = "FILE NAME RESET TO NULL";

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedInput,
    ::testing::Values(
        // The raw data file edited after it was chosen, met by option 2.
        MalformedCase{"NonNumericValue", "DATA.dat",
                      kHeader + "S1 1 2 3 4 5\r\nS2 1 2 abc 4 5\r\nS3 1 2 3 4 5\r\n", false, "2\r",
                      106, "INVALID NUMERIC FORMAT", "", false},
        MalformedCase{"CommaDecimal", "DATA.dat",
                      kHeader + "S1 1 2 3 4 5\r\nS2 1 2 3,5 4 5\r\nS3 1 2 3 4 5\r\n", false, "2\r",
                      106, "INVALID NUMERIC FORMAT", "", false},
        // The identifier swallows the first value, so the next identifier is read as a value.
        MalformedCase{"TabAfterIdentifier", "DATA.dat",
                      kHeader + "S1\t1 2 3 4 5\r\nS2 1 2 3 4 5\r\nS3 1 2 3 4 5\r\n", false, "2\r",
                      106, "INVALID NUMERIC FORMAT", "", false},
        MalformedCase{"ValueBeyondDouble", "DATA.dat",
                      kHeader + "S1 1 2 3 4 5\r\nS2 1 2 1e400 4 5\r\nS3 1 2 3 4 5\r\n", false,
                      "2\r", 106, "INVALID NUMERIC FORMAT", "", false},
        // Ctrl-Z ends the readable text for numbers: the record after it is cut short.
        MalformedCase{"CtrlZInsideRecord", "DATA.dat",
                      kHeader + "S1 1 2 3 4 5\r\nS2 1 2\x1a 3 4 5\r\nS3 1 2 3 4 5\r\n", false,
                      "2\r", 100, "DISK READ ERROR", "", false},
        MalformedCase{"TruncatedLastRecord", "DATA.dat",
                      kHeader + "S1 1 2 3 4 5\r\nS2 1 2 3 4 5\r\nS3 1 2", false, "2\r", 100,
                      "DISK READ ERROR", "", false},
        MalformedCase{"EndsBeforeDeclaredSubjects", "DATA.dat",
                      "9 5\r\nA B C D E\r\nS1 1 2 3 4 5\r\nS2 5 4 3 2 1\r\n", false, "2\r", 100,
                      "DISK READ ERROR", "", false},
        MalformedCase{"NoSubjects", "DATA.dat", "0 5\r\nA B C D E\r\n", false, "2\r", 0,
                      "NO SUBJECTS IN RAW DATA FILE", kReset, true},
        MalformedCase{"NegativeSubjects", "DATA.dat", "-1 5\r\nA B C D E\r\n", false, "2\r", 0,
                      "NO SUBJECTS IN RAW DATA FILE", kReset, true},
        MalformedCase{"NoVariables", "DATA.dat", "3 0\r\nS1\r\nS2\r\nS3\r\n", false, "2\r", 0,
                      "NO VARIABLES IN RAW DATA FILE", kReset, true},
        MalformedCase{"NegativeVariables", "DATA.dat", "3 -1\r\n", false, "2\r", 0,
                      "NO VARIABLES IN RAW DATA FILE", kReset, true},
        MalformedCase{"VariablesOverMatrix", "DATA.dat", "3 101\r\n", false, "2\r", 0, kTooMany,
                      kReset, true},
        MalformedCase{"VariablesOverAnyInteger", "DATA.dat", "3 99999999999\r\n", false, "2\r", 0,
                      kTooMany, kReset, true},
        MalformedCase{"SubjectsOverThirtyTwoBits", "DATA.dat", "99999999999 5\r\nA B C D E\r\n",
                      false, "2\r", 201, "RANGE CHECK ERROR", "", false},
        MalformedCase{"EmptyFile", "DATA.dat", "", false, "2\r", 100, "DISK READ ERROR", "", false},
        MalformedCase{"BinaryGarbage", "DATA.dat",
                      std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00\xff\xfe\x1a\x00\x10", 13),
                      false, "2\r", 106, "INVALID NUMERIC FORMAT", "", false},
        MalformedCase{"DirectoryInsteadOfData", "DATA.dat", "", true, "2\r", 0,
                      "REQUIRED FILES NOT FOUND", "YOU MUST RUN THE ANALYSES IN ORDER", false},
        // The same damage met when the file is chosen in option 1.
        MalformedCase{"ChosenWithTooManyVariables", "DATA.dat", "3 101\r\n", false, kChooseData, 0,
                      kTooMany, kReset, true},
        MalformedCase{"ChosenWithNoSubjects", "DATA.dat", "0 5\r\n", false, kChooseData, 0,
                      "NO SUBJECTS IN RAW DATA FILE", kReset, true},
        MalformedCase{"ChosenDirectory", "DATA.dat", "", true, kChooseData, 0,
                      "RAW DATA FILE NOT FOUND", kReset, true},
        MalformedCase{"ChosenEmptyFile", "DATA.dat", "", false, kChooseData, 100, "DISK READ ERROR",
                      "", false},
        MalformedCase{"ChosenNonNumericHeader", "DATA.dat", "three 5\r\n", false, kChooseData, 106,
                      "INVALID NUMERIC FORMAT", "", false},
        // Result files edited to claim 1000 rows.
        MalformedCase{"CorrelationsClaimThousandRows", "DATA.cor", "1000 5\r\nA B C D E \r\n",
                      false, "3\r3\r", 201, "RANGE CHECK ERROR", "", false},
        MalformedCase{"PatternClaimsThousandRows", "DATA.uev", "1000 2\r\nFACTOR1 FACTOR2 \r\n",
                      false, "4\r", 201, "RANGE CHECK ERROR", "", false},
        // Printed to the screen, the pattern runs out of rows long before the thousandth.
        MalformedCase{"PrintedPatternClaimsThousandRows", "DATA.uev",
                      "1000 1\r\nFACTOR1 \r\nV1  5.0000000000E-01 \r\n", false, "6\r3\r\r\r\r", 100,
                      "DISK READ ERROR", "", false},
        // Files that no longer belong together are refused before anything is replaced: the
        // solution extracted again with one factor but not rotated, the raw data edited to
        // four variables.
        MalformedCase{"ScoresAfterExtractionWithoutRotation",
                      nullptr,
                      "",
                      false,
                      "3\r1\r1\r3\r\r5\r",
                      0,
                      "REQUIRED FILES NOT FOUND",
                      "YOU MUST RUN THE ANALYSES IN ORDER",
                      false,
                      {"DATA.uev", "DATA.uel", "DATA.uet"}},
        MalformedCase{"ScoresOfRawDataWithOtherVariables", "DATA.dat",
                      "3 4\r\nA B C D\r\nS1 1 2 3 4\r\nS2 4 3 2 1\r\nS3 1 3 2 4\r\n", false, "5\r",
                      0, "REQUIRED FILES NOT FOUND", "YOU MUST RUN THE ANALYSES IN ORDER", false},
        // Two equal variables under method I: the box stores method P again, and neither the
        // image covariance nor the regression weights are written.
        MalformedCase{"SingularCorrelationsUnderImage",
                      "DATA.dat",
                      "4 3\r\nA B C\r\nS1 1 1 5\r\nS2 2 2 3\r\nS3 3 3 4\r\nS4 4 4 1\r\n",
                      false,
                      "1\rdata\r\ri\r2\r",
                      0,
                      "THE CORRELATION MATRIX IS SINGULAR",
                      "ANALYSIS RESET TO PRINCIPAL COMPONENTS",
                      false,
                      {"DATA.cor", "DATA.mns", "DATA.sig"}},
        // Housekeeping lines that are empty or too long are no error: they load as read.
        MalformedCase{"OverlongHousekeepingLine", "hsekeep.dat",
                      std::string(50, 'A') + "\r\nC:\\\r\nP\r\n", false, "2\r", 0,
                      "REQUIRED FILES NOT FOUND", "YOU MUST RUN THE ANALYSES IN ORDER", false},
        MalformedCase{"EmptyHousekeepingLines", "hsekeep.dat", "\r\n\r\n\r\n", false, "2\r", 0,
                      "REQUIRED FILES NOT FOUND", "YOU MUST RUN THE ANALYSES IN ORDER", false},
        // A stage that loads the settings needs the housekeeping file.
        MalformedCase{"HousekeepingFileIsADirectory", "hsekeep.dat", "", true, "6\r", 2,
                      "FILE NOT FOUND", "", false}),
    [](const ::testing::TestParamInfo<MalformedCase>& testInfo) {
        return std::string(testInfo.param.name);
    });

}  // namespace
