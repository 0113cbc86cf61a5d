// Large raw data files are read in pieces on several threads (stages 2 and 5). Whatever the
// thread count (KORVANT_THREADS), every file of a whole analysis must be the same byte for byte,
// a damaged record must end the stage with the error of the first damage in file order and
// write nothing, and records that do not sit one to a line must still be read as records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/acceptance/harness.h"

namespace {

using namespace acceptance;

constexpr const char* kAnalysis = "2\r3\r1\r5\r3\r\r4\r5\r9\r";
constexpr const char* kSettings = "BIG\r\nC:\\\r\nP\r\n";
// 6,000 x 40 is above the size from which the stages use threads, and at 2 threads and more
// the file (about 1.7 MB) is cut into several pieces.
constexpr int kSubjects = 6000;
constexpr int kVariables = 40;
const std::vector<std::string> kThreadSettings{"1", "2", "7"};

std::string GeneratedData() {
    ScratchDir scratch;
    WriteFactorData(scratch / "BIG.dat", kSubjects, FiveFactors(kVariables), 13);
    return ReadBytes(scratch / "BIG.dat");
}

// Applies `change` to every line from the third (the records) whose number in the file is
// a multiple of `every`.
template <typename Change>
std::string ChangeRecords(const std::string& data, int every, Change change) {
    std::string out;
    std::size_t start = 0;
    for (int line = 1; start < data.size(); ++line) {
        std::size_t end = data.find('\n', start);
        end = end == std::string::npos ? data.size() : end + 1;
        std::string text = data.substr(start, end - start);
        if (line > 2 && line % every == 0) change(text);
        out += text;
        start = end;
    }
    return out;
}

// The n-th blank of a record line becomes a line end: the record goes on on the next line.
std::string SpreadOverLines(const std::string& data, int every) {
    return ChangeRecords(data, every, [](std::string& line) {
        std::size_t blank = 0;
        for (int k = 0; k < 20; ++k) blank = line.find(' ', blank + 1);
        line.replace(blank, 1, "\r\n");
    });
}

// The same records under a smaller declared subject count: the rest are never read.
std::string DeclaringSubjects(const std::string& data, int subjects) {
    return std::to_string(subjects) + data.substr(data.find(' '));
}

RunResult RunWithThreads(const fs::path& dir, const std::string& keys, const std::string& threads) {
    RunOptions options;
    options.environment = {"KORVANT_THREADS=" + threads};
    return RunHeadless(dir, keys, options);
}

// The whole analysis of `data` at each thread count; the exit status and every file must match
// the run on one thread.
void ExpectSameFilesAtEveryThreadCount(const std::string& data, const std::string& name,
                                       int status = 0) {
    Snapshot single;
    for (const std::string& threads : kThreadSettings) {
        SCOPED_TRACE("KORVANT_THREADS=" + threads);
        ScratchDir dir;
        WriteBytes(dir / (name + ".dat"), data);
        WriteBytes(dir / "hsekeep.dat", name + "\r\nC:\\\r\nP\r\n");
        const RunResult run = RunWithThreads(dir.Path(), kAnalysis, threads);
        ASSERT_EQ(run.status, status) << run;
        const Snapshot files = TakeSnapshot(dir.Path());
        if (threads == "1") {
            single = files;
            continue;
        }
        EXPECT_EQ(Names(files), Names(single));
        ExpectKept(single, files);
    }
}

// At the system's limit of processes no thread, or only a few, can be started: the stages
// go on with the threads they have and write the files of one thread.
TEST(Threads, ThreadsTheSystemWillNotStartLeaveTheSameFiles) {
    const std::string data = GeneratedData();
    Snapshot single;
    for (const char* started : {"", "0", "2"}) {
        SCOPED_TRACE(std::string("threads started: ") + (*started ? started : "one, by itself"));
        ScratchDir dir;
        WriteBytes(dir / "BIG.dat", data);
        WriteBytes(dir / "hsekeep.dat", "BIG\r\nC:\\\r\nP\r\n");
        RunOptions options;
        if (*started == '\0') {
            options.environment = {"KORVANT_THREADS=1"};
        } else {
            options.environment = {"KORVANT_THREADS=7", "LD_PRELOAD=" KORVANT_FAULTSHIM,
                                   "ASAN_OPTIONS=verify_asan_link_order=0",
                                   std::string("KORVANT_FAIL_THREADS=") + started};
        }
        const RunResult run = RunHeadless(dir.Path(), kAnalysis, options);
        ASSERT_EQ(run.status, 0) << run;
        const Snapshot files = TakeSnapshot(dir.Path());
        if (*started == '\0') {
            single = files;
            continue;
        }
        EXPECT_EQ(Names(files), Names(single));
        ExpectKept(single, files);
    }
}

TEST(Threads, AcceptanceDataGiveTheSameFilesAtEveryThreadCount) {
    ExpectSameFilesAtEveryThreadCount(ReadBytes(SourceDir() / "examples" / "HS9.dat"), "HS9");
}

// A table of layouts of the same large file: each must give the same files at every thread
// count as the ordinary reading on one thread.
TEST(Threads, LargeFileGivesTheSameFilesAtEveryThreadCount) {
    const std::string data = GeneratedData();
    struct Layout {
        const char* name;
        std::string text;
        int status = 0;
    };
    const std::vector<Layout> layouts{
        {"one record a line", data},
        // Near the end only: the pieces before are whole, the rest falls back.
        {"one record late over two lines", SpreadOverLines(data, kSubjects - 3)},
        {"every record over two lines", SpreadOverLines(data, 1)},
        {"tabs in identifiers, blank lines, trailing blanks",
         ChangeRecords(data, 7,
                       [](std::string& line) {
                           line.replace(4, 0, "\t");
                           line.insert(line.size() - 2, "   ");
                           line += " \r\n\r\n";
                       })},
        {"two records on one line now and then",
         ChangeRecords(data, 50, [](std::string& line) { line.replace(line.size() - 2, 2, " "); })},
        // The tab is the identifier of the next record, and everything after shifts by one
        // token: the analysis fails, but alike at every thread count.
        {"a tab after the last value",
         ChangeRecords(data, kSubjects - 100,
                       [](std::string& line) { line.insert(line.size() - 2, "\t"); }),
         106},
        {"more records than declared, then text that is no record",
         data + "extra 1 2 3\r\nnot a record at all\r\n"},
        // The declared count, still enough for the threads, ends inside a piece whose every
        // record reads.
        {"fewer subjects declared than the file holds", DeclaringSubjects(data, kSubjects - 1001)},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        ExpectSameFilesAtEveryThreadCount(layout.text, "BIG", layout.status);
    }
}

// A damaged record late in the file, or a file that ends before its last record: the same
// error at every thread count, and stage 2 leaves no result file.
TEST(Threads, DamageLateInALargeFileIsTheSameErrorAtEveryThreadCount) {
    const std::string data = GeneratedData();
    struct Damage {
        const char* name;
        std::string text;
        int status;
    };
    const std::vector<Damage> damages{
        {"a value that is no number",
         ChangeRecords(data, kSubjects - 10,
                       [](std::string& line) { line.replace(line.find(' ', 30), 1, " 1.2x "); }),
         106},
        {"a value that is no number in two records, the first counts",
         ChangeRecords(ChangeRecords(data, kSubjects - 10,
                                     [](std::string& line) { line.replace(10, 1, "+-"); }),
                       kSubjects - 200,
                       [](std::string& line) { line.replace(line.find(' ', 30), 1, " 1.2x "); }),
         106},
        {"the last records missing", data.substr(0, data.rfind('\n', data.size() - 5000) + 1), 100},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        for (const std::string& threads : kThreadSettings) {
            SCOPED_TRACE("KORVANT_THREADS=" + threads);
            ScratchDir dir;
            WriteBytes(dir / "BIG.dat", damage.text);
            WriteBytes(dir / "hsekeep.dat", kSettings);
            const Snapshot before = TakeSnapshot(dir.Path());
            const RunResult run = RunWithThreads(dir.Path(), "2\r", threads);
            EXPECT_EQ(run.status, damage.status) << run;
            const Snapshot after = TakeSnapshot(dir.Path());
            EXPECT_EQ(Names(after), Names(before));
            ExpectKept(before, after);
        }
    }
}

// Stage 5 reads the raw data again: a record damaged after the earlier stages ran ends it with
// the same error at every thread count, and the score files of the earlier run stay.
TEST(Threads, DamageMetByTheScoresIsTheSameErrorAtEveryThreadCount) {
    const std::string data = GeneratedData();
    const std::string damaged = ChangeRecords(data, kSubjects - 10, [](std::string& line) {
        line.replace(line.find(' ', 30), 1, " 1.2x ");
    });
    for (const std::string& threads : kThreadSettings) {
        SCOPED_TRACE("KORVANT_THREADS=" + threads);
        ScratchDir dir;
        WriteBytes(dir / "BIG.dat", data);
        WriteBytes(dir / "hsekeep.dat", kSettings);
        ASSERT_EQ(RunWithThreads(dir.Path(), kAnalysis, threads).status, 0);
        WriteBytes(dir / "BIG.dat", damaged);
        const Snapshot before = TakeSnapshot(dir.Path());
        const RunResult run = RunWithThreads(dir.Path(), "5\r", threads);
        EXPECT_EQ(run.status, 106) << run;
        ExpectKept(before, TakeSnapshot(dir.Path()));
    }
}

}  // namespace
