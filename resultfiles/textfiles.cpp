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

// The bytes source has buffered come first; the rest is read straight into this text. What
// follows the last line end goes back to source: back in its buffer where it came from there,
// otherwise into its emptied buffer.
bool InputFile::TakeLines(InputFile& source) {
    core::RaiseUserBreakIfRequested();
    const std::size_t buffered = std::min(source.filled_ - source.position_, capacity_);
    std::memcpy(buffer_.get(), source.buffer_.get() + source.position_, buffered);
    source.position_ += buffered;
    position_ = 0;
    filled_ = buffered;
    const bool readDirectly = filled_ < capacity_;
    bool atEnd = false;
    if (readDirectly) {
        source.bufferOffset_ += static_cast<std::int64_t>(source.filled_);
        source.position_ = source.filled_ = 0;
        while (!atEnd && filled_ < capacity_) {
            const std::size_t count =
                ReadSome(source.fd_, buffer_.get() + filled_, capacity_ - filled_);
            filled_ += count;
            source.bufferOffset_ += static_cast<std::int64_t>(count);
            atEnd = count == 0;
        }
    }
    std::size_t taken = filled_;
    if (!atEnd) {
        const void* newline = ::memrchr(buffer_.get(), '\n', filled_);
        taken =
            newline == nullptr
                ? 0
                : static_cast<std::size_t>(static_cast<const char*>(newline) - buffer_.get()) + 1;
    }
    const std::size_t rest = filled_ - taken;
    if (!readDirectly) {
        source.position_ -= rest;
    } else {
        std::memcpy(source.buffer_.get(), buffer_.get() + taken, rest);
        source.filled_ = rest;
        source.bufferOffset_ -= static_cast<std::int64_t>(rest);
        source.buffer_[rest] = kBufferSentinel;
    }
    filled_ = taken;
    buffer_[filled_] = kBufferSentinel;
    return taken > 0 || atEnd;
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

void AtomicOutputFile::Commit() {
    Seal(false);
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        core::InFile(dosName_, "cannot replace",
                     [&] { RaisePathError(targetPath_, errno, core::IoDirection::Writing); });
    }
    installed_ = true;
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
    std::size_t renamed = 0;
    int error = 0;
    {
        const SignalsHeld held;
        for (std::size_t i = 0; i < count; ++i) {
            kept[i] = KeepOldFile(files_[i]->targetPath_, files_[i]->tempPath_);
            directories.insert(DirectoryOf(files_[i]->targetPath_));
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
