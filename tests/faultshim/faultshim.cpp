// Failures of the file system on demand, for the tests of the group commit, and threads the
// system will not start. Loaded with LD_PRELOAD into the real program, or linked into a test
// program, it stands in front of the C library's rename, fsync, linkat and pthread_create and
// passes every call through unless the environment asks for a failure (read at every call, so
// a test can change it between runs):
//   KORVANT_FAIL_RENAME_TO=SUFFIX   the first rename onto a name ending in SUFFIX fails (EIO)
//   KORVANT_FAIL_LATER_RENAMES=1    ... and so does every rename after it (no way back)
//   KORVANT_FAIL_FSYNC=1            every fsync fails as a full disk does (ENOSPC)
//   KORVANT_FAIL_LINK=1             no hard link can be made (EPERM)
//   KORVANT_FAIL_THREADS=N          only the first N threads start; every later one fails as
//                                   at the system's limit of processes (EAGAIN)
//   KORVANT_FAIL_CALL=open|read|write|close  with KORVANT_FAIL_AT=N and KORVANT_FAIL_ERRNO=
//                                   EIO|ENOSPC|EINTR: the N-th call (from 1) of that kind in the
//                                   process fails with that error. The kinds: open (open, open64,
//                                   openat, fopen), read (read, pread), write (write, writev,
//                                   fwrite, fflush), close (close, fclose; the descriptor is
//                                   closed all the same, as the system does)
//   KORVANT_COUNT_CALLS=PATH        at exit the counts of the four kinds go to PATH, one line
//                                   "open N" and so on, for a test that tries every call, and
//                                   a last line "threads N", the threads started
// The shim notes a failed rename in KORVANT_RENAME_FAILED; a test clears it between cases.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Asked(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

bool EndsWith(const char* text, const char* suffix) {
    const std::size_t length = std::strlen(text);
    const std::size_t suffixLength = std::strlen(suffix);
    return length >= suffixLength && std::strcmp(text + length - suffixLength, suffix) == 0;
}

// Kept in the environment, so that a test program clears it with the rest of the settings.
constexpr const char* kRenameFailed = "KORVANT_RENAME_FAILED";

template <typename Function>
Function Next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

enum Kind { kOpen, kRead, kWrite, kClose, kKinds };
constexpr std::array<const char*, kKinds> kKindNames{"open", "read", "write", "close"};
std::array<std::atomic<long>, kKinds> callCounts{};
std::atomic<long> threadsStarted = 0;

// Counts the call; true (errno set) when it is the one the environment asks to fail.
bool FailsNow(Kind kind) {
    const long call = ++callCounts[kind];
    const char* which = std::getenv("KORVANT_FAIL_CALL");
    const char* at = std::getenv("KORVANT_FAIL_AT");
    if (which == nullptr || at == nullptr || std::strcmp(which, kKindNames[kind]) != 0)
        return false;
    if (std::atol(at) != call) return false;
    const char* error = std::getenv("KORVANT_FAIL_ERRNO");
    errno = error == nullptr                    ? EIO
            : std::strcmp(error, "ENOSPC") == 0 ? ENOSPC
            : std::strcmp(error, "EINTR") == 0  ? EINTR
                                                : EIO;
    return true;
}

__attribute__((destructor)) void WriteCallCounts() {
    const char* path = std::getenv("KORVANT_COUNT_CALLS");
    if (path == nullptr || *path == '\0') return;
    static const auto realFopen = Next<std::FILE* (*)(const char*, const char*)>("fopen");
    std::FILE* out = realFopen(path, "w");
    if (out == nullptr) return;
    for (int kind = 0; kind < kKinds; ++kind)
        std::fprintf(out, "%s %ld\n", kKindNames[kind], callCounts[kind].load());
    std::fprintf(out, "threads %ld\n", threadsStarted.load());
    std::fclose(out);
}

mode_t ModeOf(int flags, std::va_list& arguments) {
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    if (FailsNow(kOpen)) return -1;
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    if (FailsNow(kOpen)) return -1;
    static const auto real = Next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

extern "C" int openat(int directory, const char* path, int flags, ...) {
    std::va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = ModeOf(flags, arguments);
    va_end(arguments);
    if (FailsNow(kOpen)) return -1;
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    return real(directory, path, flags, mode);
}

extern "C" std::FILE* fopen(const char* path, const char* mode) {
    if (FailsNow(kOpen)) return nullptr;
    static const auto real = Next<std::FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count) {
    if (FailsNow(kRead)) return -1;
    static const auto real = Next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buffer, count);
}

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (FailsNow(kRead)) return -1;
    static const auto real = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
    return real(fd, buffer, count, offset);
}

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
    if (FailsNow(kWrite)) return -1;
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    return real(fd, buffer, count);
}

extern "C" ssize_t writev(int fd, const struct iovec* parts, int count) {
    if (FailsNow(kWrite)) return -1;
    static const auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    return real(fd, parts, count);
}

extern "C" size_t fwrite(const void* data, size_t size, size_t count, std::FILE* stream) {
    if (FailsNow(kWrite)) return 0;
    static const auto real = Next<size_t (*)(const void*, size_t, size_t, std::FILE*)>("fwrite");
    return real(data, size, count, stream);
}

extern "C" int fflush(std::FILE* stream) {
    if (stream != nullptr && FailsNow(kWrite)) return EOF;
    static const auto real = Next<int (*)(std::FILE*)>("fflush");
    return real(stream);
}

extern "C" int close(int fd) {
    const bool fails = FailsNow(kClose);
    const int error = errno;
    static const auto real = Next<int (*)(int)>("close");
    const int result = real(fd);
    if (!fails) return result;
    errno = error;
    return -1;
}

extern "C" int fclose(std::FILE* stream) {
    const bool fails = FailsNow(kClose);
    const int error = errno;
    static const auto real = Next<int (*)(std::FILE*)>("fclose");
    const int result = real(stream);
    if (!fails) return result;
    errno = error;
    return EOF;
}

extern "C" int rename(const char* from, const char* to) {
    const char* suffix = std::getenv("KORVANT_FAIL_RENAME_TO");
    if (suffix != nullptr && *suffix != '\0') {
        const bool failedBefore = Asked(kRenameFailed);
        if ((failedBefore && Asked("KORVANT_FAIL_LATER_RENAMES")) ||
            (!failedBefore && EndsWith(to, suffix))) {
            ::setenv(kRenameFailed, "1", 1);
            errno = EIO;
            return -1;
        }
    }
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    return real(from, to);
}

extern "C" int fsync(int fd) {
    if (Asked("KORVANT_FAIL_FSYNC")) {
        errno = ENOSPC;
        return -1;
    }
    static const auto real = Next<int (*)(int)>("fsync");
    return real(fd);
}

extern "C" int linkat(int fromDirectory, const char* from, int toDirectory, const char* to,
                      int flags) {
    if (Asked("KORVANT_FAIL_LINK")) {
        errno = EPERM;
        return -1;
    }
    static const auto real = Next<int (*)(int, const char*, int, const char*, int)>("linkat");
    return real(fromDirectory, from, toDirectory, to, flags);
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    if (const char* limit = std::getenv("KORVANT_FAIL_THREADS");
        limit != nullptr && *limit != '\0') {
        if (threadsStarted >= std::atoi(limit)) return EAGAIN;
    }
    static const auto real =
        Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    const int result = real(thread, attributes, start, argument);
    if (result == 0) ++threadsStarted;
    return result;
}
