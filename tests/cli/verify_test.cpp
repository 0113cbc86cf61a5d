// `korvant verify`: identical on a fresh analysis, the file named when a stored value or the
// data changed, the folder left as it was, the scratch folder gone.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/clitest.h"

namespace {

using clitest::Files;
using clitest::Korvant;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace fs = std::filesystem;

constexpr const char* kStages2To4 =
    "C:\\HS9.mns: identical\nC:\\HS9.sig: identical\nC:\\HS9.cor: identical\n"
    "C:\\HS9.uel: identical\nC:\\HS9.uet: identical\nC:\\HS9.uev: identical\n"
    "C:\\HS9.rcm: identical\nC:\\HS9.rpt: identical\nC:\\HS9.rev: identical\n";
constexpr const char* kScores =
    "C:\\HS9.uwt: identical\nC:\\HS9.usc: identical\nC:\\HS9.rwt: identical\n"
    "C:\\HS9.rsc: identical\n";

// The analysis folder "a" holds the sample data; the scratch folders go to the test's own
// temporary directory, so that one left behind is seen.
class VerifyTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        testsupport::TempDirTest::SetUp();
        fs::create_directory("a");
        fs::create_directory("scratch");
        fs::copy_file(clitest::kExamples + "HS9.dat", "a/HS9.dat");
        setenv("TMPDIR", fs::absolute("scratch").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        testsupport::TempDirTest::TearDown();
    }

    // Names, contents and modification times of the analysis folder.
    static std::string Listing() {
        std::string listing;
        for (const auto& [name, contents] : Files("a")) {
            struct stat status {};
            stat(("a/" + name).c_str(), &status);
            listing += name + " " + std::to_string(status.st_mtim.tv_sec) + "." +
                       std::to_string(status.st_mtim.tv_nsec) + "\n" + contents + "\n";
        }
        return listing;
    }

    static clitest::Outcome Verify(const std::string& arguments = "") {
        const std::string before = Listing();
        const clitest::Outcome outcome = Korvant("verify " + arguments, "a");
        EXPECT_EQ(Listing(), before);
        EXPECT_TRUE(fs::is_empty("scratch"));
        return outcome;
    }

    // Replaces the first `from` on line `line` (from 1) of a file.
    static void EditLine(const std::string& path, int line, const std::string& from,
                         const std::string& to) {
        std::string text = ReadFile(path);
        std::size_t start = 0;
        for (int k = 1; k < line; ++k) start = text.find('\n', start) + 1;
        const std::size_t at = text.find(from, start);
        ASSERT_NE(at, std::string::npos);
        text.replace(at, from.size(), to);
        WriteFile(path, text);
    }
};

TEST_F(VerifyTest, AFreshAnalysisIsIdentical) {
    for (const char* method : {"P", "I"}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(Korvant(std::string("run hs9 --path c: -q --method ") + method, "a").status, 0);
        const clitest::Outcome outcome = Verify();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        const std::string image =
            std::string(method) == "I" ? "C:\\HS9.cov: identical\nC:\\HS9.mod: identical\n" : "";
        const std::string all = kStages2To4;
        EXPECT_EQ(outcome.out, all.substr(0, all.find("C:\\HS9.uel")) + image +
                                   all.substr(all.find("C:\\HS9.uel")) + kScores);
        EXPECT_EQ(outcome.err, "");
    }
    // Back under P the image files left behind are named and not compared.
    ASSERT_EQ(Korvant("run --method P -q", "a").status, 0);
    const clitest::Outcome outcome = Verify("HS9");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, std::string(kStages2To4) + kScores);
    EXPECT_EQ(outcome.err,
              "korvant verify: C:\\HS9.cov and C:\\HS9.mod belong to an image analysis; "
              "hsekeep.dat names principal components, so they are not compared\n");
}

// Only the stages that left files are computed again; the factor count is the stored one, also
// where the minimum eigenvalue ended the extraction early or before the first root.
TEST_F(VerifyTest, StoredStagesAndFactorCountsAreReproduced) {
    for (const char* conditions : {"--factors 2", "--min-eigen 1.5", "--min-eigen 9"}) {
        SCOPED_TRACE(conditions);
        ASSERT_EQ(
            Korvant(std::string("run hs9 --path c: -q --stages 2-4 ") + conditions, "a").status, 0);
        const clitest::Outcome outcome = Verify();
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_EQ(outcome.out, kStages2To4);
    }
    EXPECT_EQ(ReadFile("a/HS9.uel").substr(0, 5), "1 0\r\n");
}

TEST_F(VerifyTest, AChangedFileIsNamed) {
    ASSERT_EQ(Korvant("run hs9 --path c: -q", "a").status, 0);
    const std::string rev = ReadFile("a/HS9.rev");
    EditLine("a/HS9.rev", 4, "E-01", "E-02");
    clitest::Outcome outcome = Verify();
    EXPECT_EQ(outcome.status, 1);
    std::string expected = std::string(kStages2To4) + kScores;
    expected.replace(expected.find("C:\\HS9.rev: identical"), 21,
                     "C:\\HS9.rev: different (from line 4)");
    EXPECT_EQ(outcome.out, expected);
    WriteFile("a/HS9.rev", rev);

    fs::remove("a/HS9.rpt");
    outcome = Verify();
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("C:\\HS9.rpt: missing\n"), std::string::npos) << outcome.out;
}

TEST_F(VerifyTest, ChangedDataIsNamedInEveryFile) {
    ASSERT_EQ(Korvant("run hs9 --path c: -q", "a").status, 0);
    EditLine("a/HS9.dat", 3, "7.75", "7.5");
    const clitest::Outcome outcome = Verify();
    EXPECT_EQ(outcome.status, 1);
    for (const char* file : {"mns", "sig", "cor", "uel", "uev", "rev", "usc", "rsc"}) {
        EXPECT_NE(outcome.out.find(std::string("C:\\HS9.") + file + ": different"),
                  std::string::npos)
            << file << "\n"
            << outcome.out;
    }
}

// A raw data file that is a link (here a relative one) is verified through its target, also
// from a scratch folder on another file system, where no hard link can be made.
TEST_F(VerifyTest, RawDataBehindALinkAndOnAnotherFileSystem) {
    fs::create_directory("a/data");
    fs::rename("a/HS9.dat", "a/data/real.dat");
    fs::create_symlink("data/real.dat", "a/HS9.dat");
    ASSERT_EQ(Korvant("run hs9 --path c: -q", "a").status, 0);
    EXPECT_EQ(Verify().status, 0);

    struct stat here {};
    struct stat shm {};
    if (stat(".", &here) != 0 || stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
        access("/dev/shm", W_OK) != 0) {
        GTEST_SKIP() << "no writable /dev/shm on another file system";
    }
    char other[] = "/dev/shm/korvant-verify-test-XXXXXX";
    ASSERT_NE(mkdtemp(other), nullptr);
    setenv("TMPDIR", other, 1);
    const clitest::Outcome outcome = Korvant("verify", "a");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(fs::is_empty(other));
    fs::remove_all(other);
}

// A break while the stages run again ends verify with 255 and still removes the scratch folder.
TEST_F(VerifyTest, BreakRemovesTheScratchFolder) {
    clitest::WriteLargeData("a/BIG.dat", 1000000, 10);
    ASSERT_EQ(Korvant("run big --path c: -q --stages 2", "a").status, 0);
    const auto started = [] {
        for (const auto& entry : fs::recursive_directory_iterator("scratch"))
            if (entry.path().filename() == "BIG.dat") return true;
        return false;
    };
    const auto before = Files("a");
    EXPECT_EQ(clitest::BreakWhen("verify", "verify.err", started, SIGINT, "a"), 255);
    EXPECT_EQ(ReadFile("verify.err"),
              "korvant verify: interrupted (error 255: USER BREAK INTERRUPTION)\n");
    EXPECT_TRUE(fs::is_empty("scratch"));
    EXPECT_TRUE(Files("a") == before);
}

TEST_F(VerifyTest, NothingToVerify) {
    EXPECT_EQ(Verify().status, 66);  // no hsekeep.dat
    ASSERT_EQ(Korvant("run hs9 --path c: -q --stages 2", "a").status, 0);
    EXPECT_EQ(Verify("NOSUCH").status, 66);
    fs::remove("a/HS9.cor");
    fs::remove("a/HS9.mns");
    fs::remove("a/HS9.sig");
    const clitest::Outcome outcome = Verify();
    EXPECT_EQ(outcome.status, 66);
    EXPECT_EQ(outcome.err, "korvant verify: no stored results of C:\\HS9.dat to verify\n");
    WriteFile("a/hsekeep.dat", "\r\nC:\\\r\nP\r\n");
    EXPECT_EQ(Verify().status, 64);
}

}  // namespace
