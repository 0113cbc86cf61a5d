// Hostile conditions met by a complete analysis: a result file that cannot be replaced, a
// rename or sync that fails in the middle of a group, a full disk or a file-size limit,
// inputs that belong to other data, FIFOs and devices under data, result, settings and
// printer names, damaged headers, a closed standard error and a terminal that cannot move
// the cursor. Each case names its end (run-time error and exit status, or an error box) and
// every group of result files is afterwards wholly as it was or wholly new, never mixed.
// Rename, sync and link failures are injected by the fault shim (tests/faultshim/).
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sysexits.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fatalerror.h"
#include "shell/mainmenu.h"
#include "tests/acceptance/harness.h"
#include "tests/interchange/tables.h"
#include "tests/support/testenv.h"

namespace {

using namespace acceptance;

constexpr const char* kSettings = "DATA\r\nC:\\\r\nP\r\n";
constexpr int kSubjects = 200;
const std::vector<std::vector<double>> kLoadings{
    {0.8, 0.0}, {0.7, 0.1}, {0.75, 0.0}, {0.1, 0.8}, {0.0, 0.7}};
const std::string kStage3 = "3\r1\r2\r3\r\r";
const std::string kAnalysis = "2\r" + kStage3 + "4\r5\r9\r";
constexpr const char* kRequiredFiles = "REQUIRED FILES NOT FOUND";

// The groups each stage commits together (method P).
const std::vector<std::vector<std::string>> kGroups{{"DATA.cor", "DATA.mns", "DATA.sig"},
                                                    {"DATA.uev", "DATA.uel", "DATA.uet"},
                                                    {"DATA.rev", "DATA.rpt", "DATA.rcm"},
                                                    {"DATA.usc", "DATA.uwt"},
                                                    {"DATA.rsc", "DATA.rwt"}};

enum class End { Error, Box };

struct RobustCase {
    const char* name;
    std::string keys;  // from the main menu; a box is closed and 9 quits after them
    void (*spoil)(const fs::path& dir);
    End end;
    int status;           // the exit status (the error number after a run-time error)
    const char* message;  // the report's message, or the box's first line
    std::vector<std::string> environment = {};
    bool needsUnprivileged = false;
    std::set<std::string> missing = {};  // members the failure has to remove
    std::string followUp = "";           // then refused by this stage with the box
};

std::ostream& operator<<(std::ostream& out, const RobustCase& c) {
    return out << c.name;
}

void Replace(const fs::path& dir, const char* name, const std::string& bytes) {
    fs::remove_all(dir / name);
    WriteBytes(dir / name, bytes);
}

void MakeDirectory(const fs::path& dir, const char* name) {
    fs::remove_all(dir / name);
    fs::create_directory(dir / name);
}

void MakeFifo(const fs::path& dir, const char* name) {
    fs::remove_all(dir / name);
    ::mkfifo((dir / name).c_str(), 0644);
}

// The results of one analysis of the first data set, and (apart) a second data set of the same
// shape: every case starts from the first results with the second data, so a replaced file
// always differs from the one before it.
class Robustness : public testsupport::TempDirTest,
                   public ::testing::WithParamInterface<RobustCase> {
  protected:
    static void SetUpTestSuite() {
        old_ = new ScratchDir;
        WriteFactorData(old_->Path() / "DATA.dat", kSubjects, kLoadings, 11);
        WriteBytes(old_->Path() / "hsekeep.dat", kSettings);
        ASSERT_EQ(RunHeadless(old_->Path(), kAnalysis).status, 0);
        fresh_ = new ScratchDir;
        WriteFactorData(fresh_->Path() / "DATA.dat", kSubjects, kLoadings, 12);
    }
    static void TearDownTestSuite() {
        delete old_;
        delete fresh_;
        old_ = fresh_ = nullptr;
    }

    static void Prepare(const RobustCase& c, const fs::path& dir) {
        for (const auto& [name, bytes] : TakeSnapshot(old_->Path())) WriteBytes(dir / name, bytes);
        WriteBytes(dir / "DATA.dat", ReadBytes(fresh_->Path() / "DATA.dat"));
        if (c.spoil != nullptr) c.spoil(dir);
    }

    // What the keys make of the prepared directory when nothing goes wrong.
    static Snapshot Undisturbed(const std::string& keys) {
        ScratchDir clean;
        const RobustCase none{"", "", nullptr, End::Error, 0, ""};
        Prepare(none, clean.Path());
        RunHeadless(clean.Path(), keys + "9\r");
        return TakeSnapshot(clean.Path());
    }

    // Every group wholly as before or wholly as an undisturbed run of the keys makes it;
    // `missing` members gone (and none of the group new).
    static void ExpectWholeGroups(const Snapshot& before, const Snapshot& after,
                                  const std::set<std::string>& missing, const std::string& keys) {
        const Snapshot fresh = Undisturbed(keys);
        for (const std::vector<std::string>& group : kGroups) {
            bool allOld = true, allNew = true;
            for (const std::string& name : group) {
                const auto found = after.find(name);
                const bool gone = found == after.end();
                if (missing.count(name) != 0) {
                    EXPECT_TRUE(gone) << name << " should have been removed";
                    allNew = false;
                    continue;
                }
                const auto was = before.find(name);
                if (was == before.end() ? !gone : gone || found->second != was->second) {
                    allOld = false;
                }
                const auto made = fresh.find(name);
                if (gone || made == fresh.end() || found->second != made->second) allNew = false;
            }
            EXPECT_TRUE(allOld || allNew) << group[0] << " and its group are mixed";
        }
        for (const auto& [name, bytes] : after) {
            EXPECT_NE(name[0], '.') << "hidden file " << name << " left";
        }
    }

  private:
    static ScratchDir* old_;
    static ScratchDir* fresh_;
};

ScratchDir* Robustness::old_ = nullptr;
ScratchDir* Robustness::fresh_ = nullptr;

TEST_P(Robustness, EndsAsNamedWithEveryGroupWhole) {
    const RobustCase& c = GetParam();
    if (c.needsUnprivileged && ::geteuid() == 0) {
        GTEST_SKIP() << "root may write a write-protected file; CI runs this unprivileged";
    }
    const bool box = c.end == End::Box;
    ScratchDir headless;
    Prepare(c, headless.Path());
    const Snapshot before = TakeSnapshot(headless.Path());
    RunOptions options;
    options.timeout = std::chrono::milliseconds(30000);
    options.environment = c.environment;
    options.environment.push_back("LD_PRELOAD=" KORVANT_FAULTSHIM);
    options.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    const RunResult run = RunHeadless(headless.Path(), c.keys + (box ? "\r9\r" : ""), options);
    EXPECT_EQ(run.status, c.status) << run;
    if (!box) {
        EXPECT_NE(run.errorOutput.find(c.message), std::string::npos) << run;
    }
    const Snapshot after = TakeSnapshot(headless.Path());
    ExpectWholeGroups(before, after, c.missing, c.keys);
    if (before.count("hsekeep.dat") != 0) {
        EXPECT_EQ(after.at("hsekeep.dat"), before.at("hsekeep.dat"));
    }
    if (!c.followUp.empty()) {
        // The next stage that needs the group refuses it instead of using what is left.
        EXPECT_EQ(RunHeadless(headless.Path(), c.followUp + "\r9\r").status, 0);
        EXPECT_EQ(TakeSnapshot(headless.Path()), after);
    }
    if (!box || !c.environment.empty()) return;

    // The same keys in this process show the box itself (it is open when the keys run out).
    Prepare(c, dir);
    testsupport::UseKeys(c.keys);
    EXPECT_EQ(testsupport::FatalErrorNumber([] { shell::RunProgram(); }), core::kUserBreak);
    EXPECT_NE(testsupport::Row(13).find(c.message), std::string::npos) << testsupport::ScreenText();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Robustness,
    ::testing::Values(
        // A member that cannot be replaced is refused before any file of the group changes.
        RobustCase{"Stage2MeansWriteProtected",
                   "2\r",
                   [](const fs::path& d) { ::chmod((d / "DATA.mns").c_str(), 0444); },
                   End::Error,
                   5,
                   "FILE ACCESS DENIED",
                   {},
                   true},
        RobustCase{"Stage3EigenvaluesWriteProtected",
                   kStage3,
                   [](const fs::path& d) { ::chmod((d / "DATA.uel").c_str(), 0444); },
                   End::Error,
                   5,
                   "FILE ACCESS DENIED",
                   {},
                   true},
        RobustCase{"Stage4PercentagesWriteProtected",
                   "4\r",
                   [](const fs::path& d) { ::chmod((d / "DATA.rpt").c_str(), 0444); },
                   End::Error,
                   5,
                   "FILE ACCESS DENIED",
                   {},
                   true},
        RobustCase{"Stage5RotatedWeightsWriteProtected",
                   "5\r",
                   [](const fs::path& d) { ::chmod((d / "DATA.rwt").c_str(), 0444); },
                   End::Error,
                   5,
                   "FILE ACCESS DENIED",
                   {},
                   true},
        RobustCase{"Stage2MeansDirectory", "2\r",
                   [](const fs::path& d) { MakeDirectory(d, "DATA.mns"); }, End::Error, 5,
                   "FILE ACCESS DENIED"},
        RobustCase{"Stage3EigenvaluesDirectory", kStage3,
                   [](const fs::path& d) { MakeDirectory(d, "DATA.uel"); }, End::Error, 5,
                   "FILE ACCESS DENIED"},
        RobustCase{"Stage4PercentagesDirectory", "4\r",
                   [](const fs::path& d) { MakeDirectory(d, "DATA.rpt"); }, End::Error, 5,
                   "FILE ACCESS DENIED"},
        RobustCase{"Stage5RotatedWeightsDirectory", "5\r",
                   [](const fs::path& d) { MakeDirectory(d, "DATA.rwt"); }, End::Error, 5,
                   "FILE ACCESS DENIED"},
        RobustCase{"Stage2SigmasFifo", "2\r", [](const fs::path& d) { MakeFifo(d, "DATA.sig"); },
                   End::Error, 5, "FILE ACCESS DENIED"},
        // Failures after the temporary files are written.
        RobustCase{"Stage2LastRenameFails",
                   "2\r",
                   nullptr,
                   End::Error,
                   160,
                   "DEVICE WRITE FAULT",
                   {"KORVANT_FAIL_RENAME_TO=DATA.sig"}},
        RobustCase{"Stage5RotatedRenameFails",
                   "5\r",
                   nullptr,
                   End::Error,
                   160,
                   "DEVICE WRITE FAULT",
                   {"KORVANT_FAIL_RENAME_TO=DATA.rwt"}},
        RobustCase{"Stage2NoWayBack",
                   "2\r",
                   nullptr,
                   End::Error,
                   160,
                   "DEVICE WRITE FAULT",
                   {"KORVANT_FAIL_RENAME_TO=DATA.sig", "KORVANT_FAIL_LATER_RENAMES=1"},
                   false,
                   {"DATA.cor", "DATA.mns"},
                   "3\r"},
        RobustCase{"Stage3SyncFindsTheDiskFull",
                   kStage3,
                   nullptr,
                   End::Error,
                   101,
                   "DISK FULL ERROR",
                   {"KORVANT_FAIL_FSYNC=1"}},
        RobustCase{"Stage4NoHardLinksAndARenameFails",
                   "4\r",
                   nullptr,
                   End::Error,
                   160,
                   "DEVICE WRITE FAULT",
                   {"KORVANT_FAIL_RENAME_TO=DATA.rcm", "KORVANT_FAIL_LINK=1"},
                   false,
                   {"DATA.rev", "DATA.rpt"},
                   "5\r"},
        // Inputs that do not belong together: refused before anything is written.
        RobustCase{"Stage3CorrelationsNotSquare", kStage3.substr(0, 2),
                   [](const fs::path& d) { Replace(d, "DATA.cor", "5 4\r\nV1 V2 V3 V4 \r\n"); },
                   End::Box, 0, kRequiredFiles},
        RobustCase{"Stage3MeansOfOtherData", kStage3.substr(0, 2),
                   [](const fs::path& d) {
                       Replace(d, "DATA.mns", "1 4\r\nV1 V2 V3 V4 \r\n 1 2 3 4 \r\n");
                   },
                   End::Box, 0, kRequiredFiles},
        RobustCase{"Stage4EigenvaluesOfOtherFactors", "4\r",
                   [](const fs::path& d) {
                       Replace(d, "DATA.uel", "1 3\r\nFACTOR1 FACTOR2 FACTOR3 \r\n 3 2 1 \r\n");
                   },
                   End::Box, 0, kRequiredFiles},
        // FIFOs and devices under data, result and settings names: files that are not there.
        RobustCase{"RawDataFifo", "2\r", [](const fs::path& d) { MakeFifo(d, "DATA.dat"); },
                   End::Box, 0, kRequiredFiles},
        RobustCase{"CorrelationsAreDevZero", kStage3.substr(0, 2),
                   [](const fs::path& d) {
                       fs::remove(d / "DATA.cor");
                       fs::create_symlink("/dev/zero", d / "DATA.cor");
                   },
                   End::Box, 0, kRequiredFiles},
        RobustCase{"SettingsFifoTakesTheDefaults", "2\r",
                   [](const fs::path& d) { MakeFifo(d, "hsekeep.dat"); }, End::Box, 0,
                   kRequiredFiles},
        // Damaged vector headers: a first count other than 1.
        RobustCase{"EigenvaluesClaimHugeRowsPrinted", "6\r3\r\r",
                   [](const fs::path& d) { Replace(d, "DATA.uel", "2147483647 0\r\n\r\n"); },
                   End::Error, 201, "RANGE CHECK ERROR"},
        RobustCase{"EigenvaluesClaimTwoRowsScored", "5\r",
                   [](const fs::path& d) {
                       Replace(d, "DATA.uel", "2 2\r\nFACTOR1 FACTOR2 \r\n 2 1 \r\n 2 1 \r\n");
                   },
                   End::Error, 201, "RANGE CHECK ERROR"}),
    [](const ::testing::TestParamInfo<RobustCase>& caseInfo) { return caseInfo.param.name; });

// ---------------------------------------------------------------------------------------------
// The subcommands meet the same hostility. Each case starts from the folder above (old results,
// new raw data), spoils it, runs `korvant ARGUMENTS` with standard input from /dev/null, and
// names its end: the exit status and a part of standard error. Afterwards every file of the
// folder is byte for byte as it was except those the case may change, no hidden temporary file
// is left, and `check`, when given, looks at what the case is about.

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    void (*spoil)(const fs::path& dir);
    int status;
    const char* message;                 // in standard error ("" when it is lost or empty)
    std::set<std::string> changed = {};  // files of the folder the command may replace or make
    void (*check)(const fs::path& dir) = nullptr;
    std::vector<std::string> environment = {};
    long fileSizeLimit = -1;               // bytes, with SIGXFSZ left at its default
    bool closedErrors = false;             // standard error into a pipe nobody reads
    const char* standardOutput = nullptr;  // a path instead of the captured file
};

std::ostream& operator<<(std::ostream& out, const CommandCase& c) {
    return out << c.name;
}

// Starts `korvant ARGUMENTS` in dir; standard output and error are captured beside it.
pid_t StartCommand(const fs::path& dir, const std::vector<std::string>& arguments,
                   const RunOptions& options = {}, const char* standardOutput = nullptr) {
    const fs::path control = ControlDir(dir);
    std::vector<std::string> argv{Binary().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return Spawn(argv, dir, "/dev/null",
                 standardOutput != nullptr ? fs::path(standardOutput) : control / "stdout",
                 control / "stderr", options);
}

RunResult RunCommand(const fs::path& dir, const std::vector<std::string>& arguments,
                     const RunOptions& options = {}, const char* standardOutput = nullptr) {
    return FinishHeadless(dir, StartCommand(dir, arguments, options, standardOutput), options);
}

// Field `field` (from 0) of line `line` (from 1) of a result file replaced by `text`.
void SetField(const fs::path& path, int line, int field, const std::string& text) {
    std::string bytes = ReadBytes(path);
    std::size_t at = 0;
    for (int l = 1; l < line; ++l) at = bytes.find('\n', at) + 1;
    for (int f = 0;; ++f) {
        at = bytes.find_first_not_of(' ', at);
        const std::size_t end = bytes.find_first_of(" \r", at);
        if (f == field) {
            bytes.replace(at, end - at, text);
            break;
        }
        at = end;
    }
    fs::remove(path);
    WriteBytes(path, bytes);
}

// A text table of `rows` rows of three numbers, written quickly.
std::string NumberTable(int rows) {
    std::string csv = "a,b,c\n";
    for (int r = 0; r < rows; ++r)
        csv += std::to_string(r % 97) + ".25,1." + std::to_string(r % 13) + ",3\n";
    return csv;
}

bool IsLink(const fs::path& path) {
    return fs::is_symlink(fs::symlink_status(path));
}

tables::Table IdentifiedTable(const char* blankIdentifier) {
    tables::Table table{{"ID", "X", "Y"}, {true, false, false}, {}};
    for (int r = 1; r <= 6; ++r) {
        table.rows.push_back({r == 3 ? std::string(blankIdentifier) : "S" + std::to_string(r),
                              std::to_string(r * 1.5), std::to_string((r * 7) % 5 + 0.5)});
    }
    return table;
}

// A SAS transport file of `rows` rows, cut `cut` bytes before its end.
void WriteCutTransportFile(const fs::path& path, int rows, std::uintmax_t cut) {
    tables::Table table{{"X", "Y"}, {false, false}, {}};
    for (int r = 1; r <= rows; ++r)
        table.rows.push_back({std::to_string(r), std::to_string(r % 3)});
    tables::WriteWithReadStat(table, path.string());
    fs::resize_file(path, fs::file_size(path) - cut);
}

// The same two folders as the menu's cases start from.
// A table of 500 rows in the format of the extension, its last 1000 bytes cut off.
void WriteCutStatisticsFile(const fs::path& path) {
    tables::Table table{{"X", "Y"}, {false, false}, {}};
    for (int r = 1; r <= 500; ++r) table.rows.push_back({std::to_string(r), std::to_string(r % 7)});
    tables::WriteWithReadStat(table, path.string());
    fs::resize_file(path, fs::file_size(path) - 1000);
}

class AnalysisFolders : public testsupport::TempDirTest {
  protected:
    static void SetUpTestSuite() {
        old_ = new ScratchDir;
        WriteFactorData(old_->Path() / "DATA.dat", kSubjects, kLoadings, 11);
        WriteBytes(old_->Path() / "hsekeep.dat", kSettings);
        ASSERT_EQ(RunHeadless(old_->Path(), kAnalysis).status, 0);
        fresh_ = new ScratchDir;
        WriteFactorData(fresh_->Path() / "DATA.dat", kSubjects, kLoadings, 12);
    }
    static void TearDownTestSuite() {
        delete old_;
        delete fresh_;
        old_ = fresh_ = nullptr;
    }
    static void PrepareFolder(const fs::path& folder) {
        for (const auto& [name, bytes] : TakeSnapshot(old_->Path()))
            WriteBytes(folder / name, bytes);
        WriteBytes(folder / "DATA.dat", ReadBytes(fresh_->Path() / "DATA.dat"));
    }

  private:
    static ScratchDir* old_;
    static ScratchDir* fresh_;
};

ScratchDir* AnalysisFolders::old_ = nullptr;
ScratchDir* AnalysisFolders::fresh_ = nullptr;

class CommandRobustness : public AnalysisFolders,
                          public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandRobustness, EndsAsNamedWithNothingLostOrHalfWritten) {
    const CommandCase& c = GetParam();
    ScratchDir work;
    PrepareFolder(work.Path());
    if (c.spoil != nullptr) c.spoil(work.Path());
    const Snapshot before = TakeSnapshot(work.Path());
    RunOptions options;
    options.timeout = std::chrono::milliseconds(20000);
    options.environment = c.environment;
    options.fileSizeLimit = c.fileSizeLimit;
    options.ignoreFileSizeSignal = false;
    options.closedPipeForErrors = c.closedErrors;
    const RunResult run = RunCommand(work.Path(), c.arguments, options, c.standardOutput);
    EXPECT_EQ(run.status, c.status) << run;
    EXPECT_NE(run.errorOutput.find(c.message), std::string::npos) << run;
    EXPECT_EQ(run.errorOutput.find('\x1b'), std::string::npos) << "a raw escape: " << run;
    const Snapshot after = TakeSnapshot(work.Path());
    ExpectKept(before, after, c.changed, c.changed);
    for (const auto& [name, bytes] : after) EXPECT_NE(name[0], '.') << "hidden file " << name;
    if (c.check != nullptr) c.check(work.Path());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandRobustness,
    ::testing::Values(
        // Values no stage writes: refused, naming the file, before any page is made.
        CommandCase{"ReportEigenvectorsHoldAHugeValue",
                    {"report"},
                    [](const fs::path& d) { SetField(d / "DATA.uev", 3, 1, "1.0000000000E+200"); },
                    EX_DATAERR,
                    "DATA.uev holds 1E+200 in row 1, column 1"},
        CommandCase{"ReportCorrelationsHoldTheLargestDouble",
                    {"report"},
                    [](const fs::path& d) { SetField(d / "DATA.cor", 3, 2, "1.0000000000E+308"); },
                    EX_DATAERR,
                    "DATA.cor holds 1E+308 in row 1, column 2"},
        CommandCase{"ReportRootsHoldAHugeValue",
                    {"report"},
                    [](const fs::path& d) { SetField(d / "DATA.uel", 3, 0, "-1.0E+200"); },
                    EX_DATAERR,
                    "DATA.uel holds -1E+200 in row 1, column 1"},
        CommandCase{"ReportScoresHoldAHugeValue",
                    {"report"},
                    [](const fs::path& d) { SetField(d / "DATA.rsc", 4, 2, "1.0E+300"); },
                    EX_DATAERR,
                    "DATA.rsc holds 1E+300 in row 2, column 2"},
        CommandCase{"ReportHideIsNotANumber",
                    {"report", "--hide", "nan"},
                    nullptr,
                    EX_USAGE,
                    "--hide takes a number from 0 to 1"},
        // A group commit that a crash left half done is finished by the next reader.
        CommandCase{"ExportFinishesACommitACrashInterrupted",
                    {"export", "--to", "out"},
                    [](const fs::path& d) {
                        fs::create_directory(d / "out");
                        std::string roots = ReadBytes(d / "DATA.uel");
                        roots.replace(roots.rfind(" 1."), 3, " 9.");
                        WriteBytes(d / ".korvant-t1", roots);
                        WriteBytes(d / ".korvant-commit", ".korvant-t1\tDATA.uel\nend\n");
                    },
                    0,
                    "",
                    {"DATA.uel", ".korvant-t1", ".korvant-commit"},
                    [](const fs::path& d) {
                        EXPECT_NE(ReadBytes(d / "DATA.uel").find(" 9."), std::string::npos);
                        EXPECT_NE(ReadBytes(d / "out" / "DATA-uel.csv").find(",9."),
                                  std::string::npos);
                    }},
        // A link under an output's name is replaced, never followed.
        CommandCase{"ExportThroughASymbolicLink",
                    {"export", "--to", "out"},
                    [](const fs::path& d) {
                        WriteBytes(d / "victim.txt", "not to be overwritten\n");
                        fs::create_directory(d / "out");
                        fs::create_symlink("../victim.txt", d / "out" / "DATA-cor.csv");
                    },
                    0,
                    "",
                    {},
                    [](const fs::path& d) {
                        EXPECT_FALSE(IsLink(d / "out" / "DATA-cor.csv"));
                        EXPECT_EQ(ReadBytes(d / "out" / "DATA-cor.csv").substr(0, 4), ",V1,");
                    }},
        // Names the program keeps for itself.
        CommandCase{"ImportAsTheSettingsFile",
                    {"import", "new.csv", "--as", "hsekeep"},
                    [](const fs::path& d) { WriteBytes(d / "new.csv", "x,y\n1,2\n3,5\n"); },
                    EX_USAGE,
                    "keeps for itself"},
        CommandCase{"ImportNamedLikeTheSettingsFile",
                    {"import", "HSEKeep.csv"},
                    [](const fs::path& d) { WriteBytes(d / "HSEKeep.csv", "x,y\n1,2\n3,5\n"); },
                    EX_USAGE,
                    "keeps for itself"},
        // Only regular files are imported, and nothing waits for a writer or reads for ever.
        CommandCase{"ImportFromAFifo",
                    {"import", "in.csv"},
                    [](const fs::path& d) { MakeFifo(d, "in.csv"); },
                    EX_NOINPUT,
                    "not a file"},
        CommandCase{"ImportSpssFromAFifo",
                    {"import", "in.sav"},
                    [](const fs::path& d) { MakeFifo(d, "in.sav"); },
                    EX_NOINPUT,
                    "not a file"},
        CommandCase{"ImportFromDevZero",
                    {"import", "zero.csv"},
                    [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "zero.csv"); },
                    EX_NOINPUT,
                    "not a file"},
        CommandCase{"ImportFromStandardInput",
                    {"import", "/dev/stdin", "--as", "IN"},
                    nullptr,
                    EX_NOINPUT,
                    "save it to a file first"},
        CommandCase{"ImportFromAFolder",
                    {"import", "table.csv"},
                    [](const fs::path& d) { fs::create_directory(d / "table.csv"); },
                    EX_NOINPUT,
                    "not a file"},
        // Text from the file is shown with its control characters visible.
        CommandCase{"ImportEscapesInNamesAndCells",
                    {"import", "esc.csv"},
                    [](const fs::path& d) {
                        WriteBytes(d / "esc.csv",
                                   "x,\x1b]0;owned\x07,y\n1,\x1b[2Jgone,2\n3,a,4\n5,b,7\n");
                    },
                    0,
                    "column \"\\x1b]0;owned\\x07\" skipped, not numeric (row 1 holds "
                    "\"\\x1b[2Jgone\")",
                    {"ESC.dat", "hsekeep.dat"}},
        CommandCase{"ExportNamesAFileWithEscapes",
                    {"export", "\x1b[31mRED"},
                    nullptr,
                    EX_NOINPUT,
                    "no \\x1b[31mRED.cor, skipped"},
        // Cut files whose format shows it.
        CommandCase{"ImportTransportFileOneByteShort",
                    {"import", "cut.xpt"},
                    [](const fs::path& d) { WriteCutTransportFile(d / "cut.xpt", 10, 1); },
                    EX_DATAERR,
                    "cut.xpt is cut short"},
        CommandCase{"ImportTransportFileHalved",
                    {"import", "cut.xpt"},
                    [](const fs::path& d) {
                        WriteCutTransportFile(d / "cut.xpt", 2800, 0);
                        fs::resize_file(d / "cut.xpt", fs::file_size(d / "cut.xpt") / 2 + 3);
                    },
                    EX_DATAERR,
                    "cut.xpt is cut short"},
        CommandCase{"ImportStataFileCut",
                    {"import", "cut.dta"},
                    [](const fs::path& d) { WriteCutStatisticsFile(d / "cut.dta"); },
                    EX_DATAERR,
                    "cut.dta"},
        CommandCase{"ImportSpssFileCut",
                    {"import", "cut.sav"},
                    [](const fs::path& d) { WriteCutStatisticsFile(d / "cut.sav"); },
                    EX_DATAERR,
                    "cut.sav"},
        CommandCase{"ImportSasFileCut",
                    {"import", "cut.sas7bdat"},
                    [](const fs::path& d) { WriteCutStatisticsFile(d / "cut.sas7bdat"); },
                    EX_DATAERR,
                    "cut.sas7bdat"},
        CommandCase{"ImportSpssPortableFileCut",
                    {"import", "cut.por"},
                    [](const fs::path& d) { WriteCutStatisticsFile(d / "cut.por"); },
                    EX_DATAERR,
                    "cut.por"},
        // A blank identifier becomes the row number; the records keep their values in place.
        CommandCase{"ImportStataBlankIdentifier",
                    {"import", "ids.dta", "--id", "ID"},
                    [](const fs::path& d) {
                        tables::WriteWithReadStat(IdentifiedTable("\t"), (d / "ids.dta").string());
                    },
                    0,
                    "1 identifier is blank (the first in row 3)",
                    {"IDS.dat", "IDS.ids", "hsekeep.dat"},
                    [](const fs::path& d) {
                        const RawData data = ReadRawData(d / "IDS.dat");
                        ASSERT_EQ(data.identifiers.size(), 6u);
                        EXPECT_EQ(data.identifiers[2], "3");
                        EXPECT_EQ(data.identifiers[1], "S2");
                        EXPECT_EQ(data.values[2], (std::vector<double>{4.5, 1.5}));
                    }},
        // A file-size limit: the write fails (74), the temporary goes, the old files stay.
        CommandCase{"ImportBeyondTheFileSizeLimit",
                    {"import", "big.csv", "--as", "DATA"},
                    [](const fs::path& d) { WriteBytes(d / "big.csv", NumberTable(20000)); },
                    EX_IOERR,
                    "cannot write",
                    {},
                    nullptr,
                    {},
                    8192},
        CommandCase{"ExportBeyondTheFileSizeLimit",
                    {"export", "--to", "out"},
                    [](const fs::path& d) { fs::create_directory(d / "out"); },
                    EX_IOERR,
                    "cannot write",
                    {},
                    nullptr,
                    {},
                    4096},
        CommandCase{"ReportBeyondTheFileSizeLimit",
                    {"report"},
                    nullptr,
                    EX_IOERR,
                    "cannot write",
                    {},
                    nullptr,
                    {},
                    8192},
        // A closed standard error loses the messages, never the status of the work.
        CommandCase{
            "ImportWithClosedStandardError",
            {"import", "notes.csv", "--as", "DATA"},
            [](const fs::path& d) { WriteBytes(d / "notes.csv", "x,t,y\n1,a,2\n3,b,5\n4,c,1\n"); },
            0,
            "",
            {"DATA.dat", "hsekeep.dat"},
            nullptr,
            {},
            -1,
            true},
        CommandCase{"ExportWithClosedStandardError",
                    {"export", "--to", "out"},
                    [](const fs::path& d) { fs::create_directory(d / "out"); },
                    0,
                    "",
                    {},
                    [](const fs::path& d) { EXPECT_TRUE(fs::exists(d / "out" / "DATA-rsc.csv")); },
                    {},
                    -1,
                    true},
        CommandCase{
            "VerifyWithClosedStandardError", {"verify"}, nullptr, 1, "", {}, nullptr, {}, -1, true},
        CommandCase{"ReportRefusalWithClosedStandardError",
                    {"report"},
                    [](const fs::path& d) { SetField(d / "DATA.uev", 3, 1, "1.0E+200"); },
                    EX_DATAERR,
                    "",
                    {},
                    nullptr,
                    {},
                    -1,
                    true},
        CommandCase{"UsageErrorWithClosedStandardError",
                    {"import"},
                    nullptr,
                    EX_USAGE,
                    "",
                    {},
                    nullptr,
                    {},
                    -1,
                    true},
        // The standard output that cannot be written, and a scratch folder that cannot be made.
        CommandCase{"VerifyIntoAFullDisk",
                    {"verify"},
                    nullptr,
                    EX_IOERR,
                    "cannot write the standard output",
                    {},
                    nullptr,
                    {},
                    -1,
                    false,
                    "/dev/full"},
        CommandCase{"VerifyWithoutATemporaryFolder",
                    {"verify"},
                    nullptr,
                    EX_CANTCREAT,
                    "TMPDIR is no folder",
                    {},
                    nullptr,
                    {"TMPDIR=/nonexistent/korvant"}}),
    [](const ::testing::TestParamInfo<CommandCase>& caseInfo) { return caseInfo.param.name; });

bool HoldsHiddenFile(const fs::path& dir) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.path().filename().string()[0] == '.') return true;
    }
    return false;
}

// The process has a file of that name open (it is reading it, its signals long installed).
bool HasOpen(pid_t pid, const std::string& name) {
    std::error_code gone;
    for (const fs::directory_entry& fd :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", gone)) {
        std::error_code closed;
        if (fs::read_symlink(fd.path(), closed).filename() == name) return true;
    }
    return false;
}

// Rotated scores of four million subjects (of two factors, as the analysis has), and a folder
// for the export.
void LongScores(const fs::path& d) {
    fs::create_directory(d / "out");
    std::string scores = "4000000 2\r\nFACTOR1 FACTOR2 \r\n";
    for (int s = 1; s <= 4000000; ++s) scores += "S  1.0E+00 -2.5E-01 \r\n";
    fs::remove(d / "DATA.rsc");
    WriteBytes(d / "DATA.rsc", scores);
}

// A break ends every subcommand as it ends a run: 255, its temporary files removed, every file
// of the folder as it was. The import and the export are broken while their temporary file is
// being written, the report while it computes.
TEST_F(CommandRobustness, BreakEndsEverySubcommandWithItsTemporariesRemoved) {
    struct BreakCase {
        const char* name;
        std::vector<std::string> arguments;
        void (*spoil)(const fs::path& dir);
        bool temporary;  // the break comes once a temporary file is there
    };
    const BreakCase cases[] = {
        {"import",
         {"import", "big.csv", "--as", "DATA"},
         [](const fs::path& d) { WriteBytes(d / "big.csv", NumberTable(3000000)); },
         true},
        {"export", {"export", "--to", "out"}, LongScores, true},
        {"report", {"report", "--replications", "100000"}, LongScores, false},
    };
    for (const BreakCase& c : cases) {
        ScratchDir work;
        PrepareFolder(work.Path());
        if (c.spoil != nullptr) c.spoil(work.Path());
        const Snapshot before = TakeSnapshot(work.Path());
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(signal));
            const pid_t pid = StartCommand(work.Path(), c.arguments);
            if (c.temporary) {
                EXPECT_TRUE(WaitUntil([&] { return HoldsHiddenFile(work.Path()); }));
            } else {
                EXPECT_TRUE(WaitUntil([&] { return HasOpen(pid, "DATA.rsc"); }));
            }
            ::kill(pid, signal);
            RunOptions bound;
            bound.timeout = std::chrono::milliseconds(10000);
            const RunResult run = FinishHeadless(work.Path(), pid, bound);
            EXPECT_EQ(run.status, 255) << run;
            EXPECT_FALSE(HoldsHiddenFile(work.Path()));
            ExpectKept(before, TakeSnapshot(work.Path()));
        }
    }
}

// One writer at a time: a second one waits, and says so, while the readers say the analysis is
// being written; nothing changes until the first lets go.
TEST_F(CommandRobustness, SecondWriterWaitsAndReadersSayTheAnalysisIsBeingWritten) {
    ScratchDir work;
    PrepareFolder(work.Path());
    const Snapshot before = TakeSnapshot(work.Path());
    const int held = ::open(work.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    const pid_t run = StartCommand(work.Path(), {"run", "-q"});
    EXPECT_TRUE(WaitUntil([&] {
        return ReadBytes(ControlDir(work.Path()) / "stderr").find("waiting") != std::string::npos;
    }));
    ScratchDir menuFolder;  // the menu in a folder of its own, locked the same way
    PrepareFolder(menuFolder.Path());
    const int menuHeld = ::open(menuFolder.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_EQ(::flock(menuHeld, LOCK_EX), 0);
    const pid_t menu = StartHeadless(menuFolder.Path(), "2\r9\r");
    for (const char* reader : {"report", "export", "verify"}) {
        SCOPED_TRACE(reader);
        const RunResult refused = RunCommand(work.Path(), {reader});
        EXPECT_EQ(refused.status, EX_TEMPFAIL) << refused;
        EXPECT_NE(refused.errorOutput.find("is being written"), std::string::npos) << refused;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(TakeSnapshot(work.Path()), before) << "the waiting run wrote";
    EXPECT_EQ(TakeSnapshot(menuFolder.Path()), before) << "the waiting menu wrote";

    ::close(held);
    ::close(menuHeld);
    EXPECT_EQ(WaitExit(run, std::chrono::milliseconds(30000)).value_or(-1), 0);
    EXPECT_EQ(WaitExit(menu, std::chrono::milliseconds(30000)).value_or(-1), 0);
    EXPECT_NE(TakeSnapshot(work.Path()).at("DATA.cor"), before.at("DATA.cor"));
}

// An advisory lock dies with its holder: a run killed while it holds the lock blocks nothing.
TEST_F(CommandRobustness, LockOfAKilledProcessNeverBlocks) {
    ScratchDir work;
    PrepareFolder(work.Path());
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(work.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::flock(fd, LOCK_EX);
        ::raise(SIGKILL);
    }
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    RunOptions bound;
    bound.timeout = std::chrono::milliseconds(20000);
    const RunResult run = RunCommand(work.Path(), {"run", "-q"}, bound);
    EXPECT_EQ(run.status, 0) << run;
    EXPECT_EQ(run.errorOutput.find("waiting"), std::string::npos) << run;
}

// Two runs with different factor counts at once: both end well, one after the other, and the
// folder holds one whole analysis (every file of one factor count).
TEST_F(CommandRobustness, TwoRunsAtOnceNeverMixTheirResults) {
    for (int trial = 0; trial < 3; ++trial) {
        SCOPED_TRACE(trial);
        ScratchDir work;
        PrepareFolder(work.Path());
        const fs::path second =
            work.Path().parent_path() / (work.Path().filename().string() + "-2");
        fs::create_directory(second);  // a control folder apart for the second run's output
        const pid_t one =
            StartCommand(work.Path(), {"run", "-q", "--factors", "1", "--min-eigen", "0.001"});
        const pid_t two =
            Spawn({Binary().string(), "run", "-q", "--factors", "2", "--min-eigen", "0.001"},
                  work.Path(), "/dev/null", second / "stdout", second / "stderr");
        EXPECT_EQ(WaitExit(one, std::chrono::milliseconds(30000)).value_or(-1), 0);
        EXPECT_EQ(WaitExit(two, std::chrono::milliseconds(30000)).value_or(-1), 0);
        const int factors = ReadVector(work / "DATA.uel").columns;
        EXPECT_TRUE(factors == 1 || factors == 2);
        for (const char* name : {"DATA.uev", "DATA.rev", "DATA.rsc", "DATA.usc"}) {
            EXPECT_EQ(ReadMatrix(work / name).columns, factors) << name;
        }
        fs::remove_all(second);
    }
}

// Every open, read, write and close of a stage and of an import failed in turn (EIO, ENOSPC,
// EINTR), through the fault shim: the run ends, never by a fault of its own, and leaves every
// file whole, as before or as an undisturbed run makes it; when it says it succeeded, every file
// is the new one.
struct FailedCallCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::vector<std::string>> groups;  // of which each is wholly old or wholly new
};

class FailedCalls : public AnalysisFolders,
                    public ::testing::WithParamInterface<std::tuple<FailedCallCase, const char*>> {
};

std::map<std::string, long> CallCounts(const fs::path& path) {
    std::map<std::string, long> counts;
    std::istringstream lines(ReadBytes(path));
    std::string kind;
    long count = 0;
    while (lines >> kind >> count) counts[kind] = count;
    return counts;
}

TEST_P(FailedCalls, EachOneEndsTheRunWithEveryFileWhole) {
    const auto& [c, kind] = GetParam();
    ScratchDir work;
    PrepareFolder(work.Path());
    WriteBytes(work / "table.csv", "a,b,c\n1.5,2,3\n2.5,1,4\n3.5,7,1\n4.5,2,9\n");
    const Snapshot before = TakeSnapshot(work.Path());
    const fs::path counts = ControlDir(work.Path()) / "counts";
    RunOptions shim;
    shim.timeout = std::chrono::milliseconds(20000);
    shim.environment = {"LD_PRELOAD=" KORVANT_FAULTSHIM, "ASAN_OPTIONS=verify_asan_link_order=0"};
    RunOptions counting = shim;
    counting.environment.push_back("KORVANT_COUNT_CALLS=" + counts.string());
    ASSERT_EQ(RunCommand(work.Path(), c.arguments, counting).status, 0);
    const Snapshot fresh = TakeSnapshot(work.Path());
    const long calls = CallCounts(counts)[kind];
    ASSERT_GT(calls, 0);

    for (const char* error : {"EIO", "ENOSPC", "EINTR"}) {
        for (long call = 1; call <= calls; ++call) {
            SCOPED_TRACE(std::string(kind) + " " + std::to_string(call) + " " + error);
            for (const auto& [name, bytes] : before) {
                fs::remove(work / name);
                WriteBytes(work / name, bytes);
            }
            RunOptions failing = shim;
            failing.environment.push_back(std::string("KORVANT_FAIL_CALL=") + kind);
            failing.environment.push_back("KORVANT_FAIL_AT=" + std::to_string(call));
            failing.environment.push_back(std::string("KORVANT_FAIL_ERRNO=") + error);
            const RunResult run = RunCommand(work.Path(), c.arguments, failing);
            ASSERT_NE(run.status, -1) << "no end";
            for (const int fault : {128 + SIGABRT, 128 + SIGSEGV, 128 + SIGBUS, 128 + SIGFPE})
                ASSERT_NE(run.status, fault) << run;
            const Snapshot after = TakeSnapshot(work.Path());
            for (const auto& [name, bytes] : after) ASSERT_NE(name[0], '.') << name << " left";
            for (const std::vector<std::string>& group : c.groups) {
                bool allOld = true, allNew = true;
                for (const std::string& name : group) {
                    const auto found = after.find(name);
                    const bool there = found != after.end();
                    allOld = allOld && there && found->second == before.at(name);
                    allNew = allNew && there && found->second == fresh.at(name);
                }
                ASSERT_TRUE(allOld || allNew) << group[0] << " mixed or cut; " << run;
                if (run.status == 0) {
                    ASSERT_TRUE(allNew) << group[0] << " not written; " << run;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailedCalls,
    ::testing::Combine(
        ::testing::Values(
            FailedCallCase{"Correlations",
                           {"run", "--stages", "2", "-q"},
                           {{"DATA.cor", "DATA.mns", "DATA.sig"}, {"hsekeep.dat"}}},
            FailedCallCase{"Scores",
                           {"run", "--stages", "5", "-q"},
                           {{"DATA.usc", "DATA.uwt"}, {"DATA.rsc", "DATA.rwt"}, {"hsekeep.dat"}}},
            FailedCallCase{"Import",
                           {"import", "table.csv", "--as", "DATA"},
                           {{"DATA.dat"}, {"hsekeep.dat"}}}),
        ::testing::Values("open", "read", "write", "close")),
    [](const ::testing::TestParamInfo<std::tuple<FailedCallCase, const char*>>& call) {
        return std::string(std::get<0>(call.param).name) + "_" + std::get<1>(call.param);
    });

// The file-size limit: the program ignores SIGXFSZ itself, so the write fails as a full disk.
TEST_F(Robustness, FileSizeLimitIsDiskFullAndKeepsTheGroups) {
    ScratchDir headless;
    const RobustCase none{"", "", nullptr, End::Error, 0, ""};
    Prepare(none, headless.Path());
    const Snapshot before = TakeSnapshot(headless.Path());
    RunOptions options;
    options.fileSizeLimit = 8192;  // the score files are about 16 KB
    options.ignoreFileSizeSignal = false;
    const RunResult run = RunHeadless(headless.Path(), "5\r", options);
    EXPECT_EQ(run.status, 101) << run;
    EXPECT_NE(run.errorOutput.find("DISK FULL ERROR"), std::string::npos) << run;
    ExpectWholeGroups(before, TakeSnapshot(headless.Path()), {}, "5\r");
}

// The report written into a closed pipe is lost, the exit status is not.
TEST_F(Robustness, ClosedStandardErrorKeepsTheErrorNumber) {
    ScratchDir headless;
    const RobustCase none{"", "", nullptr, End::Error, 0, ""};
    Prepare(none, headless.Path());
    MakeDirectory(headless.Path(), "DATA.mns");
    RunOptions options;
    options.closedPipeForErrors = true;
    EXPECT_EQ(RunHeadless(headless.Path(), "2\r", options).status, 5);
}

// A read that never ends by itself (a terabyte of NUL bytes, all holes) ends at a signal.
TEST_F(Robustness, EndlessRawDataEndsAtASignal) {
    ScratchDir headless;
    const RobustCase none{"", "", nullptr, End::Error, 0, ""};
    Prepare(none, headless.Path());
    fs::remove(headless / "DATA.dat");
    WriteBytes(headless / "DATA.dat", "");
    fs::resize_file(headless / "DATA.dat", std::uintmax_t{1} << 40);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t pid = StartHeadless(headless.Path(), "2\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, signal);
        RunOptions bound;
        bound.timeout = std::chrono::milliseconds(5000);
        EXPECT_EQ(FinishHeadless(headless.Path(), pid, bound).status, 255);
    }
}

// The printer file as a FIFO nobody reads or as a device: the printer is not ready (the box
// waits for the user, and the keys running out end the run), never a blocked open.
TEST_F(Robustness, PrinterFileThatIsNoFileIsNotReady) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "/dev/null");
        ScratchDir headless;
        const RobustCase none{"", "", nullptr, End::Error, 0, ""};
        Prepare(none, headless.Path());
        if (fifo) {
            MakeFifo(headless.Path(), "LPT1.PRN");
        } else {
            fs::create_symlink("/dev/null", headless / "LPT1.PRN");
        }
        RunOptions bound;
        bound.timeout = std::chrono::milliseconds(10000);
        EXPECT_EQ(RunHeadless(headless.Path(), "6\r2\rp\r", bound).status, 255);

        Prepare(none, dir);
        fs::remove(dir / "LPT1.PRN");
        if (fifo) {
            MakeFifo(dir, "LPT1.PRN");
        } else {
            fs::create_symlink("/dev/null", dir / "LPT1.PRN");
        }
        screen::UsePrinter(nullptr);
        testsupport::UseKeys("6\r2\rp\r");
        EXPECT_EQ(testsupport::FatalErrorNumber([] { shell::RunProgram(); }), core::kUserBreak);
        EXPECT_NE(testsupport::ScreenText().find("PRINTER"), std::string::npos)
            << testsupport::ScreenText();
    }
}

// A terminal without cursor addressing is refused before anything is sent to it.
TEST(Terminal, OneThatCannotMoveTheCursorIsRefusedUntouched) {
    ScratchDir work;
    WriteBytes(work / "hsekeep.dat", kSettings);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(work.Path().c_str()) != 0) ::_exit(126);
        ::setenv("TERM", "dumb", 1);
        const std::string binary = Binary().string();
        ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(master, buffer, sizeof buffer);
        if (count <= 0) break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(master);
    EXPECT_EQ(WaitExit(pid, std::chrono::milliseconds(10000)).value_or(-1), 162);
    EXPECT_NE(output.find("cannot move the cursor"), std::string::npos) << output;
    EXPECT_EQ(output.find('\x1b'), std::string::npos) << "escape sequences sent: " << output;
}

// A real full file system: old results of 5 variables, new raw data of 100 on a tmpfs that
// holds the old results and little more. Needs the right to mount; skipped without it.
TEST(FullDisk, CorrelationsOnAFullFileSystemKeepTheOldGroup) {
    ScratchDir staging;
    WriteFactorData(staging / "DATA.dat", 40, kLoadings, 11);
    WriteBytes(staging / "hsekeep.dat", kSettings);
    ASSERT_EQ(RunHeadless(staging.Path(), kAnalysis).status, 0);
    std::vector<std::vector<double>> wide;
    for (int v = 0; v < 100; ++v) wide.push_back({0.6, 0.3 * (v % 2)});
    WriteFactorData(staging / "DATA.dat", 150, wide, 5);
    const Snapshot files = TakeSnapshot(staging.Path());
    unsigned long long pages = 8;
    for (const auto& [name, bytes] : files) pages += PagesOf(bytes.size());

    SmallFileSystem disk(pages);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    for (const auto& [name, bytes] : files) WriteBytes(disk / name, bytes);
    const Snapshot before = TakeSnapshot(disk.Path());
    ASSERT_EQ(before, files) << "the tmpfs is too small for the earlier results";

    const RunResult run = RunHeadless(disk.Path(), "2\r");
    EXPECT_EQ(run.status, 101) << run;
    const Snapshot after = TakeSnapshot(disk.Path());
    ExpectKept(before, after);
    EXPECT_EQ(Names(after), Names(before)) << "a temporary file was left";
    // The later stages still find one whole set and run on it.
    EXPECT_EQ(RunHeadless(disk.Path(), "4\r9\r").status, 0);
}

}  // namespace
