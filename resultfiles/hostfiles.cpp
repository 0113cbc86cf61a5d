#include "resultfiles/hostfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace resultfiles {

namespace {

mode_t UmaskDefaultMode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool Exists(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0;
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

// The renames are then on the disk too. A file system that cannot sync a directory gives no
// more than its own promise; the files are in place either way, so a failure is not reported.
void SyncDirectory(const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace resultfiles
