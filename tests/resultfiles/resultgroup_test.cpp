// The group commit of the result files: every target checked before anything is made, all or
// none of the members replaced (failures injected through the fault shim linked into this
// program), the permission bits of a replaced file, scratch files that never outlive their
// scope, and the inputs that are not regular files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "resultfiles/textfiles.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using resultfiles::ResultGroup;
using testsupport::FatalErrorNumber;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::vector<std::string> kMembers{"G.cor", "G.mns", "G.sig"};

// Every entry of the working directory with its bytes (directories as "<dir>").
std::map<std::string, std::string> Contents() {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_regular_file() ? ReadFile(name) : "<not a file>";
    }
    return files;
}

void WriteOldGroup() {
    for (const std::string& name : kMembers) WriteFile(name, "old " + name + "\r\n");
}

// Writes "new NAME" into every member and commits; the fatal error number, or 0.
int CommitNewGroup() {
    return FatalErrorNumber([] {
        ResultGroup group(kMembers);
        for (const std::string& name : kMembers) group.File(name).Write("new " + name + "\r\n");
        group.Commit();
    });
}

void ExpectOldGroup(const std::map<std::string, std::string>& before) {
    EXPECT_EQ(Contents(), before) << "the old group is not whole, or a hidden file was left";
}

class GroupCommit : public testsupport::TempDirTest {
  protected:
    void TearDown() override {
        for (const char* name :
             {"KORVANT_FAIL_RENAME_TO", "KORVANT_FAIL_LATER_RENAMES", "KORVANT_FAIL_FSYNC",
              "KORVANT_FAIL_LINK", "KORVANT_RENAME_FAILED"}) {
            ::unsetenv(name);
        }
        ::chmod("G.mns", 0644);
        testsupport::TempDirTest::TearDown();
    }
};

TEST_F(GroupCommit, ReplacesEveryMemberAndLeavesNothingElse) {
    WriteOldGroup();
    ASSERT_EQ(CommitNewGroup(), 0);
    std::map<std::string, std::string> expected;
    for (const std::string& name : kMembers) expected[name] = "new " + name + "\r\n";
    EXPECT_EQ(Contents(), expected);
}

// A target that cannot be replaced is refused before any temporary file is made, with the
// number a single replacement gives, and nothing changes.
TEST_F(GroupCommit, ATargetThatCannotBeReplacedChangesNothing) {
    const struct {
        const char* what;
        void (*spoil)();
        int errorNumber;
        bool needsUnprivileged;
    } cases[] = {
        {"a directory", [] { fs::create_directory("G.mns"); }, core::kFileAccessDenied, false},
        {"a FIFO", [] { ::mkfifo("G.mns", 0644); }, core::kFileAccessDenied, false},
        {"a link to a device", [] { fs::create_symlink("/dev/null", "G.mns"); },
         core::kFileAccessDenied, false},
        {"write-protected",
         [] {
             WriteFile("G.mns", "old G.mns\r\n");
             ::chmod("G.mns", 0444);
         },
         core::kFileAccessDenied, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsUnprivileged && ::geteuid() == 0) {
            std::cout << "[ SKIPPED  ] " << c.what << ": root may write any file\n";
            continue;
        }
        WriteOldGroup();
        fs::remove("G.mns");
        c.spoil();
        const auto before = Contents();
        EXPECT_EQ(FatalErrorNumber([] { ResultGroup group(kMembers); }), c.errorNumber);
        EXPECT_EQ(CommitNewGroup(), c.errorNumber);
        ExpectOldGroup(before);
        // chmod follows a link: the device behind one must keep its mode.
        if (!fs::is_symlink("G.mns")) ::chmod("G.mns", 0644);
        fs::remove_all("G.mns");
    }
}

// Failures after the temporary files are written: a sync that finds the disk full, a rename
// that fails after the first succeeded (the old group goes back), with or without hard links.
TEST_F(GroupCommit, AFailureAfterTheWritesLeavesTheOldGroup) {
    const struct {
        const char* what;
        std::vector<const char*> environment;
        int errorNumber;
    } cases[] = {
        {"full disk at the sync", {"KORVANT_FAIL_FSYNC"}, core::kDiskFullError},
        {"third rename fails", {}, core::kDeviceWriteFault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteOldGroup();
        const auto before = Contents();
        for (const char* name : c.environment) ::setenv(name, "1", 1);
        if (c.environment.empty()) ::setenv("KORVANT_FAIL_RENAME_TO", ".sig", 1);
        EXPECT_EQ(CommitNewGroup(), c.errorNumber);
        ::unsetenv("KORVANT_FAIL_FSYNC");
        ::unsetenv("KORVANT_FAIL_RENAME_TO");
        ::unsetenv("KORVANT_RENAME_FAILED");
        ExpectOldGroup(before);
    }
}

// When the old files cannot be put back (no hard links on this file system, or renames
// failing from the first failure on), the members already replaced are removed: the group is
// then missing, never mixed, and no hidden file stays.
TEST_F(GroupCommit, AGroupThatCannotGoBackIsLeftIncomplete) {
    for (const char* blocker : {"KORVANT_FAIL_LINK", "KORVANT_FAIL_LATER_RENAMES"}) {
        SCOPED_TRACE(blocker);
        WriteOldGroup();
        ::setenv(blocker, "1", 1);
        ::setenv("KORVANT_FAIL_RENAME_TO", ".sig", 1);
        EXPECT_EQ(CommitNewGroup(), core::kDeviceWriteFault);
        ::unsetenv(blocker);
        ::unsetenv("KORVANT_FAIL_RENAME_TO");
        ::unsetenv("KORVANT_RENAME_FAILED");
        const auto after = Contents();
        EXPECT_EQ(after.count("G.cor"), 0u) << "a replaced member stayed beside the old ones";
        EXPECT_EQ(after.count("G.mns"), 0u) << "a replaced member stayed beside the old ones";
        EXPECT_EQ(after.at("G.sig"), "old G.sig\r\n");
        EXPECT_EQ(after.size(), 1u) << "a hidden file was left";
        fs::remove("G.sig");
    }
}

// Only the read and write bits of a replaced regular file carry over; a name that was a
// symbolic link gets the umask's bits, whatever its target had.
TEST_F(GroupCommit, NoSpecialBitsAndNoBitsThroughALink) {
    const mode_t mask = ::umask(022);
    WriteFile("target", "");
    ::chmod("target", 06777);
    WriteFile("G.cor", "");
    ::chmod("G.cor", 06777);
    WriteFile("G.mns", "");
    ::chmod("G.mns", 0600);
    fs::create_symlink("target", "G.sig");
    EXPECT_EQ(CommitNewGroup(), 0);
    ::umask(mask);
    const auto mode = [](const char* name) {
        struct stat status {};
        ::lstat(name, &status);
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode("G.cor"), 0666u);
    EXPECT_EQ(mode("G.mns"), 0600u);
    EXPECT_EQ(mode("G.sig"), 0644u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("G.sig")));
    EXPECT_EQ(ReadFile("target"), "") << "the link's target was written";
}

TEST_F(GroupCommit, AGroupDroppedWithoutCommitLeavesNothing) {
    WriteOldGroup();
    const auto before = Contents();
    {
        ResultGroup group(kMembers);
        group.File("G.cor").Write("half");
    }
    ExpectOldGroup(before);
}

using ScratchFiles = testsupport::TempDirTest;

TEST_F(ScratchFiles, AGuardedScratchFileGoesWhateverEndsTheScope) {
    EXPECT_EQ(FatalErrorNumber([] {
                  const resultfiles::ScratchFileGuard guard("temp.w");
                  WriteFile("temp.w", "scratch");
                  core::RaiseFatal(core::kFloatingPointOverflow);
              }),
              core::kFloatingPointOverflow);
    EXPECT_FALSE(fs::exists("temp.w"));
    { const resultfiles::ScratchFileGuard nothingMade("temp.r"); }
    EXPECT_FALSE(fs::exists("temp.r"));
}

using Inputs = testsupport::TempDirTest;

// Only regular files are read: a FIFO (which would block at the open), a device (which would
// never end) and a directory are files that cannot be opened. alarm() bounds a hang.
TEST_F(Inputs, OnlyRegularFilesAreOpened) {
    ::mkfifo("fifo.dat", 0644);
    fs::create_symlink("/dev/zero", "zero.dat");
    fs::create_directory("dir.dat");
    ::alarm(10);
    for (const char* name : {"fifo.dat", "zero.dat", "dir.dat"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(resultfiles::FileExists(name));
        EXPECT_EQ(FatalErrorNumber([&] { resultfiles::InputFile file(name); }),
                  core::kFileAccessDenied);
    }
    ::alarm(0);
}

// A break asked for by a signal ends a read at the next refill of the buffer.
TEST_F(Inputs, AUserBreakEndsAReadAtTheNextRefill) {
    WriteFile("blank.dat", std::string(1 << 16, '\0'));
    core::userBreakRequested = 1;
    const int number = FatalErrorNumber([] {
        resultfiles::InputFile file("blank.dat");
        resultfiles::ReadInteger(file);
    });
    core::userBreakRequested = 0;
    EXPECT_EQ(number, core::kUserBreak);
}

// A vector file is one row: any other first count is a damaged file, however few values it
// claims, and the header reader says so without reading the values.
TEST_F(Inputs, AVectorFileWhoseFirstCountIsNotOneIsDamaged) {
    for (const char* header : {"2147483647 0\r\n\r\n\r\n", "2 1\r\nA \r\n 1 \r\n", "0 0\r\n"}) {
        SCOPED_TRACE(header);
        WriteFile("V.uel", header);
        core::Vector vector;
        EXPECT_EQ(FatalErrorNumber([&] { resultfiles::ReadVectorFile("V.uel", vector, nullptr); }),
                  core::kRangeCheckError);
        EXPECT_EQ(FatalErrorNumber([] { resultfiles::ReadVectorHeader("V.uel"); }),
                  core::kRangeCheckError);
    }
    WriteFile("V.uel", "1 2\r\nA B \r\n");
    EXPECT_EQ(resultfiles::ReadVectorHeader("V.uel"), 2);
}

}  // namespace
