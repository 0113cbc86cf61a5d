// The analysis in the working directory (hsekeep.dat, the raw data and every result file under
// its data path) locked against a second writer while one writes it. Whoever takes the lock
// first finishes a group commit that a crash interrupted. The lock is an advisory
// lock on the folder itself: no file is added to the folder, and the lock dies with the process
// that holds it, however that process ends, so a killed run never blocks the next one.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace resultfiles {

class AnalysisLock {
  public:
    // Held by whatever writes the analysis: the stages of the menu and of `korvant run`, and
    // `korvant import` (and `korvant efa` when its result folder is the working directory). When
    // another process holds the lock, `waiting` is called once and the writer waits until it is
    // free; a user break ends the wait (error 255). A folder that cannot be opened or locked (a
    // file system without locks) is written without one.
    static AnalysisLock ForWriting(const std::function<void()>& waiting);
    // Shared by the readers (`korvant report`, `export`, `verify`), which see one whole
    // analysis; nullopt while a writer holds the lock.
    static std::optional<AnalysisLock> ForReading();
    // The writers' lock on another folder (a host path that exists), as `korvant efa` holds it on
    // its result folder; `waiting` and a break as ForWriting's, and a group commit that a crash
    // interrupted there is finished once the lock is held. nullopt when the folder was removed
    // or replaced while this waited (its lock then guards nothing): make it again and retry.
    static std::optional<AnalysisLock> ForWritingFolder(const std::string& folder,
                                                        const std::function<void()>& waiting);

    AnalysisLock(AnalysisLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    AnalysisLock& operator=(AnalysisLock&&) = delete;
    AnalysisLock(const AnalysisLock&) = delete;
    AnalysisLock& operator=(const AnalysisLock&) = delete;
    ~AnalysisLock();

  private:
    explicit AnalysisLock(int fd) : fd_(fd) {}
    int fd_;  // the working directory, locked; -1 for none
};

}  // namespace resultfiles
