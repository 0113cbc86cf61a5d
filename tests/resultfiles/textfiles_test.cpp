/*
 * Pins down how names in DOS form find files on the host, and how an output file replaces an old
 * one entirely or not at all. The mapping tests compare paths and the separate error numbers for a
 * missing file, a missing directory and a refused access. The replacement tests write through
 * AtomicOutputFile, where only Commit puts the new text under the real name. They then check both
 * the old name's bytes and the directory listing, so a forgotten temporary file fails them as
 * well.
 */
#include "resultfiles/textfiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "resultfiles/resultfile.h"
#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using resultfiles::FileExists;
using resultfiles::HostPath;
using testsupport::FatalErrorNumber;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Sorted because a directory is listed in no fixed order, and the tests compare the whole list.
std::vector<std::string> Entries(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

using NameMapping = testsupport::TempDirTest;

TEST_F(NameMapping, FindsExistingNamesWhateverTheirCaseAndCreatesNewOnesAsFormed) {
    fs::create_directory("data");
    WriteFile("data/survey.dat", "1 1\r\nX \r\nS 1 \r\n");
    // The drive is dropped and each part is looked up without regard to case. For
    // C:\DATA\SURVEY.cor, DATA finds "data", but no such file exists there, so the last part keeps
    // its given spelling: data/SURVEY.cor. Once a directory is missing, as with NEW, the rest
    // stays as written. G:x has no drive that is taken off, and a name with nothing left becomes
    // ".".
    const struct {
        const char* dosName;
        const char* hostPath;
    } cases[] = {
        {"C:\\DATA\\SURVEY.dat", "data/survey.dat"},
        {"c:data\\survey.DAT", "data/survey.dat"},
        {"C:\\DATA\\SURVEY.cor", "data/SURVEY.cor"},
        {"F:\\Data\\", "data"},
        {"C:\\NEW\\SURVEY.cor", "NEW/SURVEY.cor"},
        {"hsekeep.dat", "hsekeep.dat"},
        {"temp.xxx", "temp.xxx"},
        {"A:SURVEY.cor", "SURVEY.cor"},
        {"", "."},
        {"C:", "."},
        {"C:\\", "."},
        {"G:x", "G:x"},
    };
    for (const auto& c : cases) EXPECT_EQ(HostPath(c.dosName), c.hostPath) << c.dosName;
    EXPECT_TRUE(FileExists("C:\\DATA\\SURVEY.DAT"));
    EXPECT_FALSE(FileExists("C:\\DATA\\SURVEY.cor"));
}

TEST_F(NameMapping, AnExactMatchWinsElseTheFirstInSortedOrder) {
    // These are three separate files only on a file system that tells upper from lower case.
    WriteFile("survey.dat", "");
    WriteFile("Survey.dat", "");
    WriteFile("SURVEY.DAT", "");
    EXPECT_EQ(HostPath("survey.dat"), "survey.dat");
    EXPECT_EQ(HostPath("Survey.dat"), "Survey.dat");
    // No exact match here. Capitals sort before small letters, so SURVEY.DAT comes ahead of
    // Survey.dat and survey.dat.
    EXPECT_EQ(HostPath("survey.DAT"), "SURVEY.DAT");
    // Inside a path only directories count.
    WriteFile("Data", "");
    // "Data" sorts first but is a plain file, so the lookup must pass over it and take this
    // directory.
    fs::create_directory("data");
    EXPECT_EQ(HostPath("DATA\\x.cor"), "data/x.cor");
}

TEST_F(NameMapping, ADirectoryShadowingAFileNameIsNotAFile) {
    fs::create_directory("SURVEY.dat");
    EXPECT_FALSE(FileExists("SURVEY.dat"));
    EXPECT_FALSE(FileExists(""));
    // The lookup by case still finds the directory, so the answer is 5 for access denied and not 2
    // for a missing file.
    EXPECT_EQ(FatalErrorNumber([] { resultfiles::InputFile file("survey.dat"); }), 5);
    EXPECT_EQ(FatalErrorNumber([] {
                  resultfiles::AtomicOutputFile file("SURVEY.dat");
                  file.Write("x");
                  file.Commit();
              }),
              5);
    EXPECT_EQ(Entries("."), std::vector<std::string>{"SURVEY.dat"});
}

TEST_F(NameMapping, MissingFilesAndPathsHaveTheirOwnNumbers) {
    WriteFile("plain", "");
    // Number 2 means that only the last part is missing. Number 3 means that the path to it fails,
    // either because a directory is absent or because a plain file stands in its place.
    EXPECT_EQ(FatalErrorNumber([] { resultfiles::InputFile file("C:\\NONE.dat"); }), 2);
    EXPECT_EQ(FatalErrorNumber([] { resultfiles::InputFile file("C:\\NODIR\\X.dat"); }), 3);
    EXPECT_EQ(FatalErrorNumber([] { resultfiles::InputFile file("PLAIN\\X.dat"); }), 3);
    EXPECT_EQ(FatalErrorNumber([] { resultfiles::AtomicOutputFile file("C:\\NODIR\\X.cor"); }), 3);
    EXPECT_EQ(FatalErrorNumber([] { resultfiles::AtomicOutputFile file("plain\\X.cor"); }), 3);
    EXPECT_EQ(FatalErrorNumber([] { resultfiles::EraseFile("C:\\NONE.dat"); }), 2);
    EXPECT_EQ(FatalErrorNumber([] { resultfiles::EraseFile("C:\\NODIR\\NONE.dat"); }), 3);
    // Has to come last, since the PLAIN\X cases above need this file. The empty listing then also
    // shows that the refused output files left nothing behind.
    resultfiles::EraseFile("PLAIN");
    EXPECT_TRUE(Entries(".").empty());
}

using AtomicReplacement = testsupport::TempDirTest;

TEST_F(AtomicReplacement, CommitReplacesTheWholeFileAndLeavesNoTemporaryFile) {
    // Much longer than the five bytes that replace it, so any remainder of the old text would
    // show.
    WriteFile("SURVEY.cor", std::string(5000, 'x'));
    {
        // Opened in another case, yet the file keeps the spelling it already had on disk.
        resultfiles::AtomicOutputFile file("survey.COR");
        file.Write("2 2");
        file.WriteLineEnd();
        file.Commit();
    }
    EXPECT_EQ(ReadFile("SURVEY.cor"), "2 2\r\n");
    EXPECT_EQ(Entries("."), std::vector<std::string>{"SURVEY.cor"});
}

TEST_F(AtomicReplacement, AnUncommittedFileLeavesTheOldOneWhole) {
    WriteFile("SURVEY.usc", "old\r\n");
    EXPECT_EQ(FatalErrorNumber([] {
                  resultfiles::AtomicOutputFile file("SURVEY.usc");
                  file.Write("new and partial");
                  // Ends the lambda before any Commit, so the text written so far must be
                  // discarded.
                  core::RaiseFatal(255);
              }),
              255);
    EXPECT_EQ(ReadFile("SURVEY.usc"), "old\r\n");
    EXPECT_EQ(Entries("."), std::vector<std::string>{"SURVEY.usc"});
}

TEST_F(AtomicReplacement, AWriteProtectedFileStaysAsItWas) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    WriteFile("SURVEY.cor", "old\r\n");
    fs::permissions("SURVEY.cor", fs::perms::owner_read);
    // The constructor alone must refuse, before a single byte is written.
    EXPECT_EQ(FatalErrorNumber([] { resultfiles::AtomicOutputFile file("SURVEY.cor"); }), 5);
    EXPECT_EQ(ReadFile("SURVEY.cor"), "old\r\n");
}

// The fatal error that ends `write` into a new `name` under a file size limit of 4 KB, which
// makes the write itself fail, for root too.
int ErrorUnderFileSizeLimit(const char* name,
                            const std::function<void(resultfiles::AtomicOutputFile&)>& write) {
    rlimit previous{};
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    rlimit limited = previous;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    limited.rlim_cur = 4096;
    // Going over the limit raises SIGXFSZ, which by default ends the process. Ignoring it makes
    // the write return an error instead.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int number = FatalErrorNumber([&] {
        resultfiles::AtomicOutputFile file(name);
        write(file);
        // Commit belongs inside the measured part, because text still in the buffer may fail only
        // when it is flushed.
        file.Commit();
    });
    // The limit holds for the whole process and would break later tests. It is lifted before the
    // signal handler returns, so the signal cannot strike in between.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    return number;
}

TEST_F(AtomicReplacement, AWriteThatFailsMidwayLeavesTheOldFileWhole) {
    WriteFile("SURVEY.cor", "old\r\n");
    EXPECT_EQ(ErrorUnderFileSizeLimit("SURVEY.cor",
                                      [](resultfiles::AtomicOutputFile& file) {
                                          file.Write(std::string(100000, 'y'));
                                      }),
              101);
    EXPECT_EQ(ReadFile("SURVEY.cor"), "old\r\n");
    EXPECT_EQ(Entries("."), std::vector<std::string>{"SURVEY.cor"});
}

// More texts and more bytes than one system call takes, of every size from none to more than
// the stream's buffer (written over several calls), between text written through the buffer.
TEST_F(AtomicReplacement, GatheredTextsStandInOrderBetweenBufferedOnes) {
    std::vector<std::string> texts;
    for (int k = 0; k < 150; ++k) {
        // Multiples of 7 are empty; k = 1, 51 and 101 have 1500000 bytes; the others have 97 times
        // k % 13, so k = 5 gives 485. The changing letters make a swapped or lost text visible.
        const std::size_t length = k % 7 == 0 ? 0 : k % 50 == 1 ? 1500000 : 97 * (k % 13);
        texts.emplace_back(length, static_cast<char>('a' + k % 26));
    }
    // The views point into `texts`, which must not change or go away until the gathered write is
    // done.
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    std::string expected = "head\r\n";
    for (const std::string& text : texts) expected += text;
    expected += "tail\r\n";
    {
        resultfiles::AtomicOutputFile file("SURVEY.usc");
        file.Write("head");
        file.WriteLineEnd();
        // "head" may still be in the buffer at this point and has to reach the file before the
        // gathered texts.
        file.WriteGathered(views);
        // An empty list must write nothing and leave the stream usable.
        file.WriteGathered({});
        file.Write("tail");
        file.WriteLineEnd();
        file.Commit();
    }
    EXPECT_EQ(ReadFile("SURVEY.usc"), expected);
}

// A file size limit lets the first system call write part of the texts and fails the next.
TEST_F(AtomicReplacement, AGatheredWriteThatFailsMidwayLeavesTheOldFileWhole) {
    WriteFile("SURVEY.usc", "old\r\n");
    EXPECT_EQ(ErrorUnderFileSizeLimit("SURVEY.usc",
                                      [](resultfiles::AtomicOutputFile& file) {
                                          // Together 6000 bytes against a limit of 4096, so the
                                          // limit falls 1096 bytes into the second text.
                                          const std::string first(3000, 'x');
                                          const std::string second(3000, 'y');
                                          const std::string_view texts[] = {first, second};
                                          file.WriteGathered(texts);
                                      }),
              101);
    EXPECT_EQ(ReadFile("SURVEY.usc"), "old\r\n");
    EXPECT_EQ(Entries("."), std::vector<std::string>{"SURVEY.usc"});
}

}  // namespace
