// The writers' lock on a result folder of its own: a second writer waits (told once) until the
// first lets go, and one left holding the lock of a folder that was removed while it waited is
// told so, to make the folder again.
#include "resultfiles/analysislock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "tests/support/testenv.h"

namespace {

namespace fs = std::filesystem;
using resultfiles::AnalysisLock;

class AnalysisLockTest : public testsupport::TempDirTest {};

// The lock taken on another thread; `told` counts the calls of its waiting callback.
std::future<bool> LockLater(const std::string& folder, std::atomic<int>& told) {
    return std::async(std::launch::async, [folder, &told] {
        return AnalysisLock::ForWritingFolder(folder, [&told] { ++told; }).has_value();
    });
}

void WaitUntilTold(const std::atomic<int>& told) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (told == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST_F(AnalysisLockTest, ASecondWriterOfAFolderWaitsForTheFirst) {
    fs::create_directory("results");
    std::optional<AnalysisLock> first = AnalysisLock::ForWritingFolder("results", {});
    ASSERT_TRUE(first.has_value());
    std::atomic<int> told = 0;
    std::future<bool> second = LockLater("results", told);
    WaitUntilTold(told);
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    first.reset();
    EXPECT_TRUE(second.get());
    EXPECT_EQ(told, 1);
}

// The first writer removes the folder and another is made in its place before it lets go: the
// lock the waiter then gets is of the folder that is gone, which guards nothing.
TEST_F(AnalysisLockTest, AFolderReplacedWhileWaitingIsNoLock) {
    fs::create_directory("results");
    std::optional<AnalysisLock> first = AnalysisLock::ForWritingFolder("results", {});
    std::atomic<int> told = 0;
    std::future<bool> second = LockLater("results", told);
    WaitUntilTold(told);
    fs::remove("results");
    fs::create_directory("results");
    first.reset();
    EXPECT_FALSE(second.get());
    // Tried again, the new folder is locked.
    EXPECT_TRUE(AnalysisLock::ForWritingFolder("results", {}).has_value());
    EXPECT_FALSE(AnalysisLock::ForWritingFolder("missing", {}).has_value());
}

}  // namespace
