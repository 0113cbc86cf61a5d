// Hostile conditions met by a complete analysis: a result file that cannot be replaced, a
// rename or sync that fails in the middle of a group, a full disk or a file-size limit,
// inputs that belong to other data, FIFOs and devices under data, result, settings and
// printer names, damaged headers, a closed standard error and a terminal that cannot move
// the cursor. Each case names its end (run-time error and exit status, or an error box) and
// every group of result files is afterwards wholly as it was or wholly new, never mixed.
// Rename, sync and link failures are injected by the fault shim (tests/faultshim/).
#include <pty.h>
#include <sys/stat.h>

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
        WriteFactorData(old_->path() / "DATA.dat", kSubjects, kLoadings, 11);
        WriteBytes(old_->path() / "hsekeep.dat", kSettings);
        ASSERT_EQ(RunHeadless(old_->path(), kAnalysis).status, 0);
        fresh_ = new ScratchDir;
        WriteFactorData(fresh_->path() / "DATA.dat", kSubjects, kLoadings, 12);
    }
    static void TearDownTestSuite() {
        delete old_;
        delete fresh_;
        old_ = fresh_ = nullptr;
    }

    static void Prepare(const RobustCase& c, const fs::path& dir) {
        for (const auto& [name, bytes] : TakeSnapshot(old_->path())) WriteBytes(dir / name, bytes);
        WriteBytes(dir / "DATA.dat", ReadBytes(fresh_->path() / "DATA.dat"));
        if (c.spoil != nullptr) c.spoil(dir);
    }

    // What the keys make of the prepared directory when nothing goes wrong.
    static Snapshot Undisturbed(const std::string& keys) {
        ScratchDir clean;
        const RobustCase none{"", "", nullptr, End::Error, 0, ""};
        Prepare(none, clean.path());
        RunHeadless(clean.path(), keys + "9\r");
        return TakeSnapshot(clean.path());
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
    Prepare(c, headless.path());
    const Snapshot before = TakeSnapshot(headless.path());
    RunOptions options;
    options.timeout = std::chrono::milliseconds(30000);
    options.environment = c.environment;
    options.environment.push_back("LD_PRELOAD=" KORVANT_FAULTSHIM);
    options.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    const RunResult run = RunHeadless(headless.path(), c.keys + (box ? "\r9\r" : ""), options);
    EXPECT_EQ(run.status, c.status) << run;
    if (!box) {
        EXPECT_NE(run.errorOutput.find(c.message), std::string::npos) << run;
    }
    const Snapshot after = TakeSnapshot(headless.path());
    ExpectWholeGroups(before, after, c.missing, c.keys);
    if (before.count("hsekeep.dat") != 0) {
        EXPECT_EQ(after.at("hsekeep.dat"), before.at("hsekeep.dat"));
    }
    if (!c.followUp.empty()) {
        // The next stage that needs the group refuses it instead of using what is left.
        EXPECT_EQ(RunHeadless(headless.path(), c.followUp + "\r9\r").status, 0);
        EXPECT_EQ(TakeSnapshot(headless.path()), after);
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

// The file-size limit: the program ignores SIGXFSZ itself, so the write fails as a full disk.
TEST_F(Robustness, FileSizeLimitIsDiskFullAndKeepsTheGroups) {
    ScratchDir headless;
    const RobustCase none{"", "", nullptr, End::Error, 0, ""};
    Prepare(none, headless.path());
    const Snapshot before = TakeSnapshot(headless.path());
    RunOptions options;
    options.fileSizeLimit = 8192;  // the score files are about 16 KB
    options.ignoreFileSizeSignal = false;
    const RunResult run = RunHeadless(headless.path(), "5\r", options);
    EXPECT_EQ(run.status, 101) << run;
    EXPECT_NE(run.errorOutput.find("DISK FULL ERROR"), std::string::npos) << run;
    ExpectWholeGroups(before, TakeSnapshot(headless.path()), {}, "5\r");
}

// The report written into a closed pipe is lost, the exit status is not.
TEST_F(Robustness, ClosedStandardErrorKeepsTheErrorNumber) {
    ScratchDir headless;
    const RobustCase none{"", "", nullptr, End::Error, 0, ""};
    Prepare(none, headless.path());
    MakeDirectory(headless.path(), "DATA.mns");
    RunOptions options;
    options.closedPipeForErrors = true;
    EXPECT_EQ(RunHeadless(headless.path(), "2\r", options).status, 5);
}

// A read that never ends by itself (a terabyte of NUL bytes, all holes) ends at a signal.
TEST_F(Robustness, EndlessRawDataEndsAtASignal) {
    ScratchDir headless;
    const RobustCase none{"", "", nullptr, End::Error, 0, ""};
    Prepare(none, headless.path());
    fs::remove(headless / "DATA.dat");
    WriteBytes(headless / "DATA.dat", "");
    fs::resize_file(headless / "DATA.dat", std::uintmax_t{1} << 40);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t pid = StartHeadless(headless.path(), "2\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, signal);
        RunOptions bound;
        bound.timeout = std::chrono::milliseconds(5000);
        EXPECT_EQ(FinishHeadless(headless.path(), pid, bound).status, 255);
    }
}

// The printer file as a FIFO nobody reads or as a device: the printer is not ready (the box
// waits for the user, and the keys running out end the run), never a blocked open.
TEST_F(Robustness, PrinterFileThatIsNoFileIsNotReady) {
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "/dev/null");
        ScratchDir headless;
        const RobustCase none{"", "", nullptr, End::Error, 0, ""};
        Prepare(none, headless.path());
        if (fifo) {
            MakeFifo(headless.path(), "LPT1.PRN");
        } else {
            fs::create_symlink("/dev/null", headless / "LPT1.PRN");
        }
        RunOptions bound;
        bound.timeout = std::chrono::milliseconds(10000);
        EXPECT_EQ(RunHeadless(headless.path(), "6\r2\rp\r", bound).status, 255);

        Prepare(none, dir);
        fs::remove(dir / "LPT1.PRN");
        if (fifo) {
            MakeFifo(dir, "LPT1.PRN");
        } else {
            fs::create_symlink("/dev/null", dir / "LPT1.PRN");
        }
        screen::UsePrinter(nullptr);
        testsupport::UseKeys("6\r2\rp\r");
        EXPECT_EQ(testsupport::FatalErrorNumber([] { shell::RunProgram(); }),
                  core::kUserBreak);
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
        if (::chdir(work.path().c_str()) != 0) ::_exit(126);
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
    ASSERT_EQ(RunHeadless(staging.path(), kAnalysis).status, 0);
    std::vector<std::vector<double>> wide;
    for (int v = 0; v < 100; ++v) wide.push_back({0.6, 0.3 * (v % 2)});
    WriteFactorData(staging / "DATA.dat", 150, wide, 5);
    const Snapshot files = TakeSnapshot(staging.path());
    unsigned long long pages = 8;
    for (const auto& [name, bytes] : files) pages += PagesOf(bytes.size());

    SmallFileSystem disk(pages);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    for (const auto& [name, bytes] : files) WriteBytes(disk / name, bytes);
    const Snapshot before = TakeSnapshot(disk.path());
    ASSERT_EQ(before, files) << "the tmpfs is too small for the earlier results";

    const RunResult run = RunHeadless(disk.path(), "2\r");
    EXPECT_EQ(run.status, 101) << run;
    const Snapshot after = TakeSnapshot(disk.path());
    ExpectKept(before, after);
    EXPECT_EQ(Names(after), Names(before)) << "a temporary file was left";
    // The later stages still find one whole set and run on it.
    EXPECT_EQ(RunHeadless(disk.path(), "4\r9\r").status, 0);
}

}  // namespace
