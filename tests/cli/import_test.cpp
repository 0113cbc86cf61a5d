// `korvant import` of a table larger than the records it holds before the subject count is
// known, when a write fails while the records are written during the read: at one thread, at
// several (where another thread writes) and where the system starts no thread, the second pass
// writes the file again and the import ends with the same file as one that nothing disturbed.
#include <filesystem>
#include <string>

#include "tests/cli/clitest.h"

namespace {

using clitest::Korvant;
using testsupport::ReadFile;
using testsupport::WriteFile;

// About 22 MiB of records, more than the 16 MiB held before the count is known.
void WriteLargeTable(const std::string& path) {
    std::string csv = "a,b,c,d\n";
    for (int i = 1; i <= 600000; ++i) {
        csv += std::to_string(i) + ".25," + std::to_string(i % 977) + ".5," +
               std::to_string(i % 13) + ",-" + std::to_string(i % 101) + ".125\n";
    }
    WriteFile(path, csv);
}

long WriteCalls(const std::string& countFile) {
    const std::string counts = ReadFile(countFile);
    const std::size_t at = counts.find("write ");
    return at == std::string::npos ? 0 : std::stol(counts.substr(at + 6));
}

class ImportCommandTest : public testsupport::TempDirTest {};

TEST_F(ImportCommandTest, AWriteThatFailsDuringTheReadIsWrittenAgain) {
    WriteLargeTable("in.csv");
    // The sanitizers let the shim come before them.
    const std::string shim =
        std::string("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=") + KORVANT_FAULTSHIM;
    std::string atOneThread;
    for (const char* threads : {"1", "4", "4 KORVANT_FAIL_THREADS=0"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const std::string environment = std::string("KORVANT_THREADS=") + threads + " " + shim;
        std::filesystem::remove("T.dat");
        const std::string counts = std::filesystem::absolute("counts").string();
        ASSERT_EQ(
            Korvant("import in.csv --as T", ".", environment + " KORVANT_COUNT_CALLS=" + counts)
                .status,
            0);
        const std::string undisturbed = ReadFile("T.dat");
        ASSERT_GT(undisturbed.size(), 16u << 20);
        if (atOneThread.empty()) atOneThread = undisturbed;
        EXPECT_TRUE(undisturbed == atOneThread);
        // Most writes are the records' during the read: the middle one is among them.
        const long failing = WriteCalls(counts) / 2;
        ASSERT_GT(failing, 2);
        std::filesystem::remove("T.dat");
        const clitest::Outcome outcome =
            Korvant("import in.csv --as T", ".",
                    environment +
                        " KORVANT_FAIL_CALL=write KORVANT_FAIL_ERRNO=ENOSPC "
                        "KORVANT_FAIL_AT=" +
                        std::to_string(failing));
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(ReadFile("T.dat") == undisturbed);
    }
}

}  // namespace
