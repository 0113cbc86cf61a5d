#include "resultfiles/textfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/fatalerror.h"

namespace resultfiles {

namespace {

constexpr std::size_t kInputBufferSize = 1 << 20;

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
    const std::string path = HostPath(dosName);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

void EraseFile(std::string_view dosName) {
    const std::string path = HostPath(dosName);
    if (::unlink(path.c_str()) != 0) RaisePathError(path, errno, core::IoDirection::Writing);
}

InputFile::InputFile(std::string_view dosName) {
    const std::string path = HostPath(dosName);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) RaisePathError(path, errno, core::IoDirection::Reading);
    struct stat status {};
    if (::fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode)) {
        Close();
        core::RaiseFatal(core::kFileAccessDenied);
    }
    buffer_ = std::make_unique_for_overwrite<char[]>(kInputBufferSize);
}

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      position_(other.position_),
      filled_(other.filled_) {
    other.fd_ = -1;
    other.position_ = other.filled_ = 0;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        buffer_ = std::move(other.buffer_);
        position_ = other.position_;
        filled_ = other.filled_;
        other.fd_ = -1;
        other.position_ = other.filled_ = 0;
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
}

// Keeps the unread characters, moved to the front, and appends what the file has next, so a
// token that straddles the end of the buffer can be seen whole.
bool InputFile::Refill() {
    if (fd_ < 0) return false;
    if (position_ > 0) {
        std::memmove(buffer_.get(), buffer_.get() + position_, filled_ - position_);
        filled_ -= position_;
        position_ = 0;
    }
    if (filled_ == kInputBufferSize) return true;
    for (;;) {
        const ssize_t count = ::read(fd_, buffer_.get() + filled_, kInputBufferSize - filled_);
        if (count > 0) {
            filled_ += static_cast<std::size_t>(count);
            return true;
        }
        if (count == 0) return false;
        if (errno != EINTR) core::RaiseErrno(errno, core::IoDirection::Reading);
    }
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

AtomicOutputFile::AtomicOutputFile(std::string_view dosName) : targetPath_(HostPath(dosName)) {
    // Renaming would replace even a write-protected file; it stays protected, as on DOS.
    struct stat target {};
    const bool replacing = ::stat(targetPath_.c_str(), &target) == 0;
    if (replacing && !S_ISDIR(target.st_mode) && ::access(targetPath_.c_str(), W_OK) != 0) {
        core::RaiseErrno(errno, core::IoDirection::Writing);
    }
    // A leading dot and no extension: never the name of a result or settings file.
    tempPath_ = DirectoryOf(targetPath_) + "/.korvant-XXXXXX";
    const int fd = ::mkstemp(tempPath_.data());
    if (fd < 0) RaisePathError(targetPath_, errno, core::IoDirection::Writing);
    // mkstemp creates the file private; the new file gets the old one's permissions, or the
    // usual ones.
    mode_t mode = 0;
    if (replacing && !S_ISDIR(target.st_mode)) {
        mode = target.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    ::fchmod(fd, mode);
    stream_ = ::fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        ::unlink(tempPath_.c_str());
        core::RaiseErrno(error, core::IoDirection::Writing);
    }
}

AtomicOutputFile::~AtomicOutputFile() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        ::unlink(tempPath_.c_str());
    }
}

void AtomicOutputFile::Write(std::string_view text) {
    if (text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
        core::RaiseErrno(errno, core::IoDirection::Writing);
    }
}

void AtomicOutputFile::WriteLineEnd() {
    Write("\r\n");
}

// A full disk often shows only when the last buffer is flushed or the file is closed.
void AtomicOutputFile::Commit() {
    if (std::fflush(stream_) != 0) core::RaiseErrno(errno, core::IoDirection::Writing);
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) {
        const int error = errno;
        ::unlink(tempPath_.c_str());
        core::RaiseErrno(error, core::IoDirection::Writing);
    }
    if (::rename(tempPath_.c_str(), targetPath_.c_str()) != 0) {
        const int error = errno;
        ::unlink(tempPath_.c_str());
        RaisePathError(targetPath_, error, core::IoDirection::Writing);
    }
}

}  // namespace resultfiles
