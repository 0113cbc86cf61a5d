#include "resultfiles/analysislock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "core/fatalerror.h"
#include "resultfiles/textfiles.h"

namespace resultfiles {

namespace {

// How often a waiting writer tries again; a break is noticed as often.
constexpr std::chrono::milliseconds kRetryInterval{50};

int OpenWorkingDirectory() {
    return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// True when the lock is taken, false when another process holds it; a folder that cannot be
// locked at all counts as taken.
bool TryLock(int fd, int operation) {
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        if (errno != EINTR) return true;
    }
}

// Tried again and again rather than waited for in one blocking call, so that a break that
// comes just before the wait cannot be missed.
void LockExclusively(int fd, const std::function<void()>& waiting) {
    bool told = false;
    while (!TryLock(fd, LOCK_EX)) {
        if (!told && waiting) waiting();
        told = true;
        core::RaiseUserBreakIfRequested();
        std::this_thread::sleep_for(kRetryInterval);
        core::RaiseUserBreakIfRequested();
    }
}

// True when `path` still names the folder open as `fd`.
bool StillNamed(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::stat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

AnalysisLock AnalysisLock::ForWriting(const std::function<void()>& waiting) {
    const int fd = OpenWorkingDirectory();
    if (fd < 0) {
        RecoverInterruptedCommit();
        return AnalysisLock(-1);
    }
    AnalysisLock lock(fd);
    LockExclusively(fd, waiting);
    RecoverInterruptedCommit();
    return lock;
}

std::optional<AnalysisLock> AnalysisLock::ForWritingFolder(const std::string& folder,
                                                           const std::function<void()>& waiting) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return std::nullopt;
    if (fd < 0) {
        RecoverInterruptedCommit(folder);
        return AnalysisLock(-1);
    }
    AnalysisLock lock(fd);
    LockExclusively(fd, waiting);
    // A writer that made the folder and ended without results removes it, under its lock, so
    // that a waiter may be left holding the lock of a folder that is gone.
    if (!StillNamed(fd, folder)) return std::nullopt;
    RecoverInterruptedCommit(folder);
    return lock;
}

std::optional<AnalysisLock> AnalysisLock::ForReading() {
    const int fd = OpenWorkingDirectory();
    if (fd < 0) return AnalysisLock(-1);
    AnalysisLock lock(fd);
    if (!TryLock(fd, LOCK_SH)) return std::nullopt;
    // A commit that a crash interrupted is finished first, by a reader that is alone; beside
    // other readers the analysis counts as being written until one of them has finished it.
    if (InterruptedCommitPending()) {
        if (!TryLock(fd, LOCK_EX)) return std::nullopt;  // converted in place
        RecoverInterruptedCommit();
        TryLock(fd, LOCK_SH);
    }
    return lock;
}

AnalysisLock::~AnalysisLock() {
    if (fd_ >= 0) ::close(fd_);  // closing the only descriptor releases the lock
}

}  // namespace resultfiles
