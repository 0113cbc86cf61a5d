#include "resultfiles/textfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/fatalerror.h"

namespace resultfiles {

namespace {

constexpr std::size_t kInputBufferSize = 1 << 20;
// The last byte of the buffer is kept for the sentinel after the data.
constexpr std::size_t kInputCapacity = kInputBufferSize - 1;
constexpr std::size_t kWriteBufferBytes = 1 << 20;

char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
}

std::string Join(const std::string& directory, const std::string& name) {
    return directory.empty() ? name : directory + "/" + name;
}

// The entry of `directory` that a DOS name stands for: the exact name when it exists, else the
// first case-insensitive match in byte order, else none. Only directories are candidates
// for the inner parts of a path.
bool FindEntry(const std::string& directory, const std::string& name, bool wantDirectory,
               std::string& found) {
    const std::string exact = Join(directory, name);
    if (wantDirectory ? IsDirectory(exact) : Exists(exact)) {
        found = name;
        return true;
    }
    DIR* stream = ::opendir(directory.empty() ? "." : directory.c_str());
    if (stream == nullptr) return false;
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(stream)) {
        if (SameIgnoringCase(entry->d_name, name)) matches.emplace_back(entry->d_name);
    }
    ::closedir(stream);
    std::sort(matches.begin(), matches.end());
    for (const std::string& candidate : matches) {
        if (!wantDirectory || IsDirectory(Join(directory, candidate))) {
            found = candidate;
            return true;
        }
    }
    return false;
}

std::string DirectoryOf(const std::string& hostPath) {
    const std::size_t slash = hostPath.rfind('/');
    return slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash);
}

// ENOENT means a missing file only when the directory that should hold it is there.
[[noreturn]] void RaisePathError(const std::string& hostPath, int errnoValue,
                                 core::IoDirection direction) {
    if (errnoValue == ENOENT && !IsDirectory(DirectoryOf(hostPath)))
        core::RaiseFatal(core::kPathNotFound);
    core::RaiseErrno(errnoValue, direction);
}

// Opens a file for reading only when it is a regular file. The open itself must not block (a
// FIFO without a writer would wait for ever), so it is made non-blocking and becomes blocking
// again once fstat has shown a regular file. Returns -1 with errno set otherwise; anything
// but a regular file gives EISDIR, which stands for "not a file" in the error table.
int OpenRegularForReading(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

mode_t UmaskDefaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Whether `path` may be replaced by a new file, and the permission bits that file gets.
// Checked before anything is created, so a refusal changes nothing: a directory, a FIFO, a
// device or a socket is not a file (5), a write-protected file stays protected (5, or 150 on a
// read-only file system) although a rename would replace it. Only the read and write bits of
// the old regular file carry over; a symbolic link is replaced by a file of its own, so its
// target's bits do not.
mode_t ReplacementMode(const std::string& path) {
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) != 0) {
        if (errno == ENOENT && !IsDirectory(DirectoryOf(path)))
            core::RaiseFatal(core::kPathNotFound);
        if (errno != ENOENT) core::RaiseErrno(errno, core::IoDirection::Writing);
        return UmaskDefaultMode();
    }
    if (S_ISLNK(entry.st_mode)) {
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0) return UmaskDefaultMode();  // dangling
        if (!S_ISREG(target.st_mode)) core::RaiseFatal(core::kFileAccessDenied);
        if (::access(path.c_str(), W_OK) != 0) core::RaiseErrno(errno, core::IoDirection::Writing);
        return UmaskDefaultMode();
    }
    if (!S_ISREG(entry.st_mode)) core::RaiseFatal(core::kFileAccessDenied);
    if (::access(path.c_str(), W_OK) != 0) core::RaiseErrno(errno, core::IoDirection::Writing);
    return entry.st_mode & 0666;
}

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

// The renames are then on the disk too. A file system that cannot sync a directory gives no
// more than its own promise; the files are in place either way, so a failure is not reported.
void SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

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

// The drive letters A: to F: stand for the working directory, and so does a leading
// backslash; '/' is taken as a separator too, as DOS itself does. Every name stays relative
// to the working directory.

std::string HostPath(std::string_view dosName) {
    if (dosName.size() >= 2 && dosName[1] == ':') {
        const char drive = LowerAscii(dosName[0]);
        if (drive >= 'a' && drive <= 'f') dosName.remove_prefix(2);
    }
    std::vector<std::string> parts;
    std::string current;
    for (const char c : dosName) {
        if (c == '\\' || c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);

    std::string path;
    bool lookUp = true;  // once a part is missing, nothing below it can exist
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string found;
        const bool last = i + 1 == parts.size();
        if (lookUp && FindEntry(path, parts[i], !last, found)) {
            path = Join(path, found);
        } else {
            lookUp = false;
            path = Join(path, parts[i]);
        }
    }
    return path.empty() ? std::string(".") : path;
}

bool FileExists(std::string_view dosName) {
    const int fd = OpenRegularForReading(HostPath(dosName));
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void EraseFile(std::string_view dosName) {
    const std::string path = HostPath(dosName);
    if (::unlink(path.c_str()) != 0) {
        core::InFile(dosName, "cannot erase",
                     [&] { RaisePathError(path, errno, core::IoDirection::Writing); });
    }
}

InputFile::InputFile(std::string_view dosName) : name_(dosName) {
    const std::string path = HostPath(dosName);
    fd_ = OpenRegularForReading(path);
    if (fd_ < 0) {
        core::InFile(dosName, "cannot open",
                     [&] { RaisePathError(path, errno, core::IoDirection::Reading); });
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(kInputBufferSize);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      position_(other.position_),
      filled_(other.filled_),
      capacity_(other.capacity_),
      bufferOffset_(other.bufferOffset_),
      name_(std::move(other.name_)) {
    other.fd_ = -1;
    other.position_ = other.filled_ = other.capacity_ = 0;
    other.bufferOffset_ = 0;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        buffer_ = std::move(other.buffer_);
        position_ = other.position_;
        filled_ = other.filled_;
        capacity_ = other.capacity_;
        bufferOffset_ = other.bufferOffset_;
        name_ = std::move(other.name_);
        other.fd_ = -1;
        other.position_ = other.filled_ = other.capacity_ = 0;
        other.bufferOffset_ = 0;
    }
    return *this;
}

InputFile::~InputFile() {
    Close();
}

void InputFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    position_ = filled_ = 0;
    bufferOffset_ = 0;
}

namespace {

// What one read of the file gives (0 at its end), after any interrupted attempts.
std::size_t ReadSome(int fd, char* destination, std::size_t room) {
    for (;;) {
        const ssize_t count = ::read(fd, destination, room);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) core::RaiseErrno(errno, core::IoDirection::Reading);
        core::RaiseUserBreakIfRequested();
    }
}

}  // namespace

// Keeps the unread characters, moved to the front, and appends what the file has next, so a
// token that straddles the end of the buffer can be seen whole. Every return from here leaves
// the sentinel after the data.
bool InputFile::Refill() {
    core::RaiseUserBreakIfRequested();
    if (fd_ < 0) return false;
    if (position_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + position_, filled_ - position_);
        filled_ -= position_;
        bufferOffset_ += static_cast<std::int64_t>(position_);
        position_ = 0;
    }
    bool more = filled_ == kInputCapacity;  // a full buffer of one token: seen, not yet used
    if (!more) {
        const std::size_t count = core::InFile(name_, "cannot read", [&] {
            return ReadSome(fd_, buffer_.get() + filled_, kInputCapacity - filled_);
        });
        filled_ += count;
        more = count > 0;
    }
    buffer_[filled_] = kBufferSentinel;
    return more;
}

void InputFile::Seek(std::int64_t offset) {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
        core::RaiseErrno(errno, core::IoDirection::Reading, name_, "cannot read");
    }
    bufferOffset_ = offset;
    position_ = filled_ = 0;
    buffer_[0] = kBufferSentinel;
}

InputFile InputFile::InMemory(std::size_t capacity) {
    InputFile text;
    text.capacity_ = std::min(capacity, kInputCapacity);
    text.buffer_ = std::make_unique_for_overwrite<char[]>(text.capacity_ + 1);
    text.buffer_[0] = kBufferSentinel;
    return text;
}

// pread leaves the file position alone, so any number of threads can read one file at once.
std::size_t InputFile::ReadAt(const InputFile& source, std::int64_t offset, std::size_t length) {
    const std::size_t wanted = std::min(length, capacity_);
    position_ = filled_ = 0;
    while (filled_ < wanted) {
        const ssize_t count = ::pread(source.fd_, buffer_.get() + filled_, wanted - filled_,
                                      static_cast<off_t>(offset) + static_cast<off_t>(filled_));
        if (count == 0) break;
        if (count > 0) {
            filled_ += static_cast<std::size_t>(count);
        } else if (errno != EINTR) {
            core::RaiseErrno(errno, core::IoDirection::Reading);
        }
    }
    buffer_[filled_] = kBufferSentinel;
    return filled_;
}

void InputFile::Narrow(std::size_t from, std::size_t to) {
    position_ = from;
    filled_ = to;
    buffer_[filled_] = kBufferSentinel;
}

int InputFile::Peek() {
    if (position_ == filled_ && !Refill()) return kEndOfFile;
    return static_cast<unsigned char>(buffer_[position_]);
}

int InputFile::Get() {
    const int c = Peek();
    if (c != kEndOfFile) ++position_;
    return c;
}

AtomicOutputFile::AtomicOutputFile(std::string_view dosName)
    : dosName_(dosName), targetPath_(HostPath(dosName)) {
    core::InFile(dosName_, "cannot create", [&] { Create(); });
}

void AtomicOutputFile::Create() {
    const mode_t mode = ReplacementMode(targetPath_);
    // A leading dot and no extension: never the name of a result or settings file.
    tempPath_ = DirectoryOf(targetPath_) + "/.korvant-XXXXXX";
    const int fd = ::mkostemp(tempPath_.data(), O_CLOEXEC);
    if (fd < 0) RaisePathError(targetPath_, errno, core::IoDirection::Writing);
    // mkstemp creates the file private; fchmod is not subject to the umask.
    ::fchmod(fd, mode);
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(tempPath_.c_str());
        core::RaiseErrno(error, core::IoDirection::Writing);
    }
    // Score files run to hundreds of megabytes: one write a megabyte rather than one for every
    // block of the file system.
    buffer_ = std::make_unique_for_overwrite<char[]>(kWriteBufferBytes);
    std::setvbuf(stream_, buffer_.get(), _IOFBF, kWriteBufferBytes);
}

AtomicOutputFile::~AtomicOutputFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!installed_) ::unlink(tempPath_.c_str());
}

void AtomicOutputFile::Write(std::string_view text) {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
        core::RaiseErrno(errno, core::IoDirection::Writing, dosName_, "cannot write");
    }
}

void AtomicOutputFile::WriteLineEnd() {
    Write("\r\n");
}

// A full disk often shows only when the last buffer is flushed, synced or the file is closed.
void AtomicOutputFile::Seal(bool durable) {
    const auto fail = [this] {
        core::RaiseErrno(errno, core::IoDirection::Writing, dosName_, "cannot write");
    };
    if (std::fflush(stream_) != 0) fail();
    if (durable && ::fsync(::fileno(stream_)) != 0 && errno != EINVAL) fail();
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) fail();
}

// Synced before the rename, so that a crash leaves the old file or the whole new one, never an
// empty file under the target's name; the rename itself is made durable after.
void AtomicOutputFile::Commit() {
    Seal(true);
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        core::InFile(dosName_, "cannot replace",
                     [&] { RaisePathError(targetPath_, errno, core::IoDirection::Writing); });
    }
    installed_ = true;
    SyncDirectory(DirectoryOf(targetPath_));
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

ScratchFileGuard::~ScratchFileGuard() {
    ::unlink(HostPath(dosName_).c_str());
}

}  // namespace resultfiles
