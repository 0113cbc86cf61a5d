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
// The shim notes a failed rename in KORVANT_RENAME_FAILED; a test clears it between cases.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

}  // namespace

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
    static std::atomic<int> started = 0;
    if (const char* limit = std::getenv("KORVANT_FAIL_THREADS");
        limit != nullptr && *limit != '\0') {
        if (started >= std::atoi(limit)) return EAGAIN;
    }
    static const auto real =
        Next<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
    const int result = real(thread, attributes, start, argument);
    if (result == 0) ++started;
    return result;
}
