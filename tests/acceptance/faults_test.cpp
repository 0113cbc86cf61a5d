// Faults in the middle of a stage on a large raw data file: Ctrl-C (SIGINT) while stage 2 and
// stage 5 read the data, the process killed while it writes a score file, and a disk that
// fills up. Whatever happens, the result files of the earlier run stay whole and no file under
// a result name is left half written; only the atomic writer's hidden temporary files (names
// starting with a dot) may be left behind, and only by a process that was killed.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/harness.h"

namespace {

using namespace acceptance;

constexpr int kBigSubjects = 150000;  // about 130 MB of raw data at 100 variables
constexpr const char* kAnalysis = "2\r3\r1\r5\r3\r\r4\r5\r9\r";

// Where the process stands in `file`: the offset of its descriptor, or -1 while it has none.
long long OffsetIn(pid_t pid, const fs::path& file) {
    const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
    std::error_code error;
    const fs::path wanted = fs::canonical(file, error);
    for (fs::directory_iterator it(fds, error), end; !error && it != end; it.increment(error)) {
        std::error_code linkError;
        if (fs::read_symlink(it->path(), linkError) != wanted) continue;
        std::istringstream info(ReadBytes("/proc/" + std::to_string(pid) + "/fdinfo/" +
                                          it->path().filename().string()));
        std::string key;
        long long position = -1;
        while (info >> key) {
            if (key == "pos:") info >> position;
        }
        return position;
    }
    return -1;
}

// A non-empty file whose name starts with a dot; files come and go while it looks.
bool HiddenFileIn(const fs::path& dir) {
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        if (it->path().filename().string()[0] == '.' && it->is_regular_file(statError) &&
            it->file_size(statError) > 0 && !statError) {
            return true;
        }
    }
    return false;
}

// False once the process has ended (a zombie not yet waited for counts as ended).
bool Running(pid_t pid) {
    const std::string stat = ReadBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

class Faults : public ::testing::Test {
  protected:
    // One analysis of the large file, stages 2 to 5, shared by every test.
    static void SetUpTestSuite() {
        base_ = new ScratchDir;
        WriteFactorData(base_->Path() / "BIG.dat", kBigSubjects, FiveFactors(100), 5);
        WriteBytes(base_->Path() / "hsekeep.dat", "BIG\r\nC:\\\r\nP\r\n");
        const RunResult run = RunHeadless(base_->Path(), kAnalysis);
        ASSERT_EQ(run.status, 0) << run;
    }
    static void TearDownTestSuite() {
        delete base_;
        base_ = nullptr;
    }

    // The analysed directory again; the raw data is shared through a hard link.
    void SetUp() override {
        ASSERT_NE(base_, nullptr);
        for (const fs::directory_entry& entry : fs::directory_iterator(base_->Path())) {
            const fs::path target = dir.Path() / entry.path().filename();
            if (entry.path().filename() == "BIG.dat") {
                fs::create_hard_link(entry.path(), target);
            } else {
                fs::copy_file(entry.path(), target);
            }
        }
        before = TakeSnapshot(dir.Path());
    }

    // Starts `keys`, waits until the process has read `fraction` of the raw data in the
    // first pass over it, and sends `signal`.
    RunResult InterruptWhileReading(const std::string& keys, double fraction, int signal,
                                    const RunOptions& options = {}) {
        const fs::path data = dir / "BIG.dat";
        const auto size = static_cast<long long>(fs::file_size(data));
        const pid_t pid = StartHeadless(dir.Path(), keys, options);
        long long offset = -1;
        const bool reached = WaitUntil(
            [&] {
                offset = OffsetIn(pid, data);
                return offset >= static_cast<long long>(fraction * size) || !Running(pid);
            },
            // On all threads the first pass over the 130 MB takes about a tenth of a second.
            std::chrono::milliseconds(60000), std::chrono::milliseconds(1));
        ::kill(pid, signal);
        EXPECT_TRUE(reached && offset >= 0)
            << "the stage never read " << fraction * 100 << "% of the data";
        EXPECT_LT(offset, size) << "the first pass was over before the signal";
        return FinishHeadless(dir.Path(), pid);
    }

    ScratchDir dir;
    Snapshot before;

  private:
    static ScratchDir* base_;
};

ScratchDir* Faults::base_ = nullptr;

TEST_F(Faults, ControlCWhileCorrelatingIsAUserBreakAndKeepsTheOldResults) {
    const RunResult run = InterruptWhileReading("2\r9\r", 0.1, SIGINT);
    EXPECT_EQ(run.status, 255) << run;
    EXPECT_NE(run.errorOutput.find("USER BREAK INTERRUPTION"), std::string::npos) << run;
    ExpectKept(before, TakeSnapshot(dir.Path()));
    EXPECT_EQ(Names(TakeSnapshot(dir.Path())), Names(before)) << "a temporary file was left";
}

// The same with the file read in pieces on several threads, and on one.
TEST_F(Faults, ControlCWhileCorrelatingAtAnyThreadCountIsAUserBreak) {
    for (const char* threads : {"1", "7"}) {
        SCOPED_TRACE(threads);
        RunOptions options;
        options.environment = {std::string("KORVANT_THREADS=") + threads};
        const RunResult run = InterruptWhileReading("2\r9\r", 0.1, SIGINT, options);
        EXPECT_EQ(run.status, 255) << run;
        ExpectKept(before, TakeSnapshot(dir.Path()));
        EXPECT_EQ(Names(TakeSnapshot(dir.Path())), Names(before)) << "a temporary file was left";
    }
}

TEST_F(Faults, ControlCWhileScoringIsAUserBreakAndKeepsTheOldResults) {
    const RunResult run = InterruptWhileReading("5\r9\r", 0.3, SIGINT);
    EXPECT_EQ(run.status, 255) << run;
    ExpectKept(before, TakeSnapshot(dir.Path()));
    EXPECT_EQ(Names(TakeSnapshot(dir.Path())), Names(before)) << "a temporary file was left";
}

// The score file is written while the data is read: killed then, the old one stays whole and
// the next run of the stage, undisturbed by what was left, writes the same files again.
TEST_F(Faults, KilledWhileWritingScoresLeavesOnlyAHiddenTemporaryFile) {
    const pid_t pid = StartHeadless(dir.Path(), "5\r9\r");
    WaitUntil([&] { return HiddenFileIn(dir.Path()) || !Running(pid); },
              std::chrono::milliseconds(60000));
    const bool writing = HiddenFileIn(dir.Path()) && Running(pid);
    ::kill(pid, SIGKILL);
    EXPECT_EQ(FinishHeadless(dir.Path(), pid).status, 128 + SIGKILL);
    ASSERT_TRUE(writing) << "no temporary file appeared while scoring";
    EXPECT_TRUE(HiddenFileIn(dir.Path())) << "killed after the file was complete";
    ExpectKept(before, TakeSnapshot(dir.Path()));

    const RunResult again = RunHeadless(dir.Path(), "5\r9\r");
    ASSERT_EQ(again.status, 0) << again;
    ExpectKept(before, TakeSnapshot(dir.Path()));
}

// A file-size limit makes every write past it fail as a full disk does on this machine.
TEST_F(Faults, WriteFailureWhileScoringIsDiskFullAndKeepsTheOldResults) {
    RunOptions options;
    options.fileSizeLimit = 1 << 20;  // the score files are about 5 MB
    const RunResult run = RunHeadless(dir.Path(), "5\r9\r", options);
    EXPECT_EQ(run.status, 101) << run;
    EXPECT_NE(run.errorOutput.find("DISK FULL ERROR"), std::string::npos) << run;
    ExpectKept(before, TakeSnapshot(dir.Path()));
    EXPECT_EQ(Names(TakeSnapshot(dir.Path())), Names(before)) << "a temporary file was left";
}

// A real full file system: a tmpfs just large enough for the earlier results and half a
// score file. Needs the right to mount; skipped without it.
TEST(FullDisk, ScoringOnAFullFileSystemIsDiskFullAndKeepsTheOldResults) {
    ScratchDir staging;
    WriteFactorData(staging / "SMALL.dat", 4000, FiveFactors(10), 9);
    WriteBytes(staging / "hsekeep.dat", "SMALL\r\nC:\\\r\nP\r\n");
    ASSERT_EQ(RunHeadless(staging.Path(), kAnalysis).status, 0);
    const Snapshot files = TakeSnapshot(staging.Path());
    unsigned long long pages = 0;
    for (const auto& [name, bytes] : files) pages += PagesOf(bytes.size());
    const unsigned long long scorePages = PagesOf(files.at("SMALL.usc").size());

    SmallFileSystem disk(pages + scorePages / 2);
    if (!disk.Mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    for (const auto& [name, bytes] : files) WriteBytes(disk / name, bytes);
    const Snapshot before = TakeSnapshot(disk.Path());
    ASSERT_EQ(before, files) << "the tmpfs is too small for the earlier results";

    const RunResult run = RunHeadless(disk.Path(), "5\r9\r");
    const Snapshot after = TakeSnapshot(disk.Path());
    EXPECT_EQ(run.status, 101) << run;
    ExpectKept(before, after);
    EXPECT_EQ(Names(after), Names(before)) << "a temporary file was left";
}

}  // namespace
