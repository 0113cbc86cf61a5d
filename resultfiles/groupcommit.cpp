#include "resultfiles/textfiles.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include "core/fatalerror.h"
#include "resultfiles/hostfiles.h"

namespace resultfiles {

namespace {

// Holds every signal that can be held while a group's renames run, so that no break, hang-up
// or terminal stop falls between two of them; the faults a program raises itself stay open.
class SignalsHeld {
  public:
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
            sigdelset(&all, fault);
        ::sigprocmask(SIG_BLOCK, &all, &previous_);
    }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

  private:
    sigset_t previous_;
};

// The commit journal: written, synced and made durable in the folder of the group before the
// first rename, removed after the last. A crash between the two leaves it behind, and the next
// writer finishes the renames it lists (RecoverInterruptedCommit), so the group is whole. One
// line per member, "temporary<TAB>target", each the name in the journal's folder; the last line
// is "end", so a journal cut by a crash while it was written is known for one whose group was
// never begun.
constexpr const char* kJournalName = ".korvant-commit";
constexpr std::string_view kJournalEnd = "end\n";

std::string JournalPath(const std::string& directory) {
    return directory + "/" + kJournalName;
}

std::string NameIn(const std::string& directory, const std::string& path) {
    return DirectoryOf(path) == directory ? path.substr(path.rfind('/') + 1) : path;
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) core::RaiseErrno(count < 0 ? errno : ENOSPC, core::IoDirection::Writing);
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

void WriteJournal(const std::string& directory,
                  const std::vector<std::pair<std::string, std::string>>& renames) {
    std::string text;
    for (const auto& [from, to] : renames)
        text += NameIn(directory, from) + "\t" + NameIn(directory, to) + "\n";
    text += kJournalEnd;
    const std::string path = JournalPath(directory);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) core::RaiseErrno(errno, core::IoDirection::Writing);
    try {
        WriteAll(fd, text);
        if (::fsync(fd) != 0 && errno != EINVAL)
            core::RaiseErrno(errno, core::IoDirection::Writing);
    } catch (...) {
        ::close(fd);
        ::unlink(path.c_str());
        throw;
    }
    ::close(fd);
    SyncDirectory(directory);
}

// The journal's members, as paths; empty for a journal without its last line.
std::vector<std::pair<std::string, std::string>> ReadJournal(const std::string& directory) {
    std::vector<std::pair<std::string, std::string>> renames;
    const int fd = ::open(JournalPath(directory).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return renames;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    if (!text.ends_with(kJournalEnd)) return {};
    std::size_t at = 0;
    for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        const auto pathOf = [&](const std::string& name) {
            return name.find('/') == std::string::npos ? directory + "/" + name : name;
        };
        if (tab != std::string::npos)
            renames.emplace_back(pathOf(line.substr(0, tab)), pathOf(line.substr(tab + 1)));
    }
    return renames;
}

// A second name for the file now under `target`, beside it, so that it can be put back; empty
// when there is no old file or the file system cannot make the link.
std::string KeepOldFile(const std::string& target, const std::string& tempPath) {
    struct stat entry {};
    if (::lstat(target.c_str(), &entry) != 0) return {};
    std::string kept = tempPath + ".old";
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, not its target.
    if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, kept.c_str(), 0) != 0) return {};
    return kept;
}

}  // namespace

bool InterruptedCommitPending(const std::string& directory) {
    struct stat entry {};
    return ::lstat(JournalPath(directory).c_str(), &entry) == 0;
}

void RecoverInterruptedCommit(const std::string& directory) {
    struct stat entry {};
    const std::string journal = JournalPath(directory);
    if (::lstat(journal.c_str(), &entry) != 0) return;
    const std::vector<std::pair<std::string, std::string>> renames = ReadJournal(directory);
    std::set<std::string> directories{directory};
    for (const auto& [from, to] : renames) {
        // A member whose temporary file is gone was renamed before the crash.
        if (::lstat(from.c_str(), &entry) == 0 && ::rename(from.c_str(), to.c_str()) != 0) {
            core::RaiseErrno(errno, core::IoDirection::Writing);
        }
        ::unlink((from + ".old").c_str());
        directories.insert(DirectoryOf(to));
    }
    for (const std::string& folder : directories) SyncDirectory(folder);
    ::unlink(journal.c_str());
    SyncDirectory(directory);
}

ResultGroup::ResultGroup(std::vector<std::string> dosNames) : names_(std::move(dosNames)) {
    for (const std::string& name : names_) {
        core::InFile(name, "cannot replace", [&] { ReplacementMode(HostPath(name)); });
    }
    files_.resize(names_.size());
}

ResultGroup::~ResultGroup() = default;

AtomicOutputFile& ResultGroup::File(std::string_view dosName) {
    const auto found = std::find(names_.begin(), names_.end(), dosName);
    if (found == names_.end()) core::RaiseFatal(core::kRangeCheckError);
    std::unique_ptr<AtomicOutputFile>& file =
        files_[static_cast<std::size_t>(found - names_.begin())];
    if (!file) file = std::make_unique<AtomicOutputFile>(dosName);
    return *file;
}

void ResultGroup::Commit() {
    for (const std::unique_ptr<AtomicOutputFile>& file : files_) {
        if (!file) core::RaiseFatal(core::kRangeCheckError);
        file->Seal(true);
    }
    // The targets again: a score file is written for as long as the raw data takes to read.
    for (const std::unique_ptr<AtomicOutputFile>& file : files_) {
        core::InFile(file->dosName_, "cannot replace", [&] { ReplacementMode(file->targetPath_); });
    }

    const std::size_t count = files_.size();
    std::vector<std::string> kept(count);
    std::set<std::string> directories;
    std::vector<std::pair<std::string, std::string>> renames;
    for (const std::unique_ptr<AtomicOutputFile>& file : files_) {
        renames.emplace_back(file->tempPath_, file->targetPath_);
        directories.insert(DirectoryOf(file->targetPath_));
    }
    const std::string journalFolder = DirectoryOf(files_.front()->targetPath_);
    // The temporary files' own names are durable before the journal that names them.
    for (const std::string& directory : directories) SyncDirectory(directory);
    std::size_t renamed = 0;
    int error = 0;
    {
        const SignalsHeld held;
        WriteJournal(journalFolder, renames);
        for (std::size_t i = 0; i < count; ++i) {
            kept[i] = KeepOldFile(files_[i]->targetPath_, files_[i]->tempPath_);
        }
        for (; renamed < count; ++renamed) {
            AtomicOutputFile& file = *files_[renamed];
            if (::rename(file.tempPath_.c_str(), file.targetPath_.c_str()) != 0) {
                error = errno;
                break;
            }
            file.installed_ = true;
        }
        if (error != 0) {
            // Back to the old group; a member that cannot go back is removed (and a member that
            // had no old file simply goes), so the group now counts as missing.
            for (std::size_t i = 0; i < renamed; ++i) {
                const std::string& target = files_[i]->targetPath_;
                if (kept[i].empty() || ::rename(kept[i].c_str(), target.c_str()) != 0) {
                    ::unlink(target.c_str());
                } else {
                    kept[i].clear();
                }
            }
        }
        for (const std::string& directory : directories) SyncDirectory(directory);
        ::unlink(JournalPath(journalFolder).c_str());
        for (const std::string& name : kept) {
            if (!name.empty()) ::unlink(name.c_str());
        }
    }
    if (error != 0) {
        const AtomicOutputFile& failed = *files_[renamed];
        core::InFile(failed.dosName_, "cannot replace", [&] {
            RaisePathError(failed.targetPath_, error, core::IoDirection::Writing);
        });
    }
}

}  // namespace resultfiles
