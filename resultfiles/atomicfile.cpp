#include "resultfiles/textfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>

#include "core/fatalerror.h"
#include "resultfiles/hostfiles.h"

namespace resultfiles {

namespace {

constexpr std::size_t kWriteBufferBytes = 1 << 20;
// The texts handed to one system call by WriteGathered (well below any system's IOV_MAX), and
// the bytes. The kernel sizes the pages it sets up for the file by the length of each write:
// a megabyte at a time it often took fresh memory that it first had to prepare (a tenth of the
// time of writing the scores on one thread), 64 KB at a time it took pages at hand.
constexpr std::size_t kGatheredParts = 64;
constexpr std::size_t kGatheredBytes = std::size_t{64} << 10;
// After this many bytes of gathered writes the disk is asked to start writing them, so that the
// sync at the end waits only for the last of them: a score file of 100 MB took a fifth of its
// stage in that sync when the disk was left to wait for it.
constexpr std::size_t kWriteBackBytes = std::size_t{8} << 20;

// Starts the writing to the disk of every page of the file written so far, without waiting for
// it. A failure is left to the sync, which reports it.
void StartWriteBack(int fd) {
#if defined(__linux__)
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    static_cast<void>(fd);
#endif
}

}  // namespace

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

void AtomicOutputFile::Overwrite(std::uint64_t offset, std::string_view text) {
    const auto fail = [this] {
        core::RaiseErrno(errno, core::IoDirection::Writing, dosName_, "cannot write");
    };
    if (std::fflush(stream_) != 0) fail();
    const int fd = ::fileno(stream_);
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t put =
            ::pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = EIO;  // no progress and no reason given
        if (put <= 0) fail();
        done += static_cast<std::size_t>(put);
    }
}

// The stream's buffer goes out first, so that the texts follow what was written before; the
// stream goes on from the end of the file afterwards. A system call may write less than it was
// handed, be handed less than all (kGatheredBytes) or be interrupted: the next writes on.
void AtomicOutputFile::WriteGathered(std::span<const std::string_view> texts) {
    const auto fail = [this](int error) {
        core::RaiseErrno(error, core::IoDirection::Writing, dosName_, "cannot write");
    };
    if (std::fflush(stream_) != 0) fail(errno);
    const int fd = ::fileno(stream_);
    std::size_t next = 0;     // the first text not wholly written
    std::size_t written = 0;  // of that text
    while (next < texts.size()) {
        iovec parts[kGatheredParts];
        std::size_t count = 0;
        std::size_t wanted = 0;
        for (std::size_t k = next;
             k < texts.size() && count < kGatheredParts && wanted < kGatheredBytes; ++k, ++count) {
            const std::size_t skipped = k == next ? written : 0;
            parts[count].iov_base = const_cast<char*>(texts[k].data() + skipped);
            parts[count].iov_len = std::min(texts[k].size() - skipped, kGatheredBytes - wanted);
            wanted += parts[count].iov_len;
        }
        const ssize_t result = ::writev(fd, parts, static_cast<int>(count));
        if (result < 0 && errno == EINTR) continue;
        if (result < 0) fail(errno);
        if (result == 0 && wanted > 0) fail(EIO);
        unstartedBytes_ += static_cast<std::size_t>(result);
        if (unstartedBytes_ >= kWriteBackBytes) {
            StartWriteBack(fd);
            unstartedBytes_ = 0;
        }
        auto left = static_cast<std::size_t>(result);
        while (next < texts.size() && left >= texts[next].size() - written) {
            left -= texts[next].size() - written;
            written = 0;
            ++next;
        }
        written += left;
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

ScratchFileGuard::~ScratchFileGuard() {
    ::unlink(HostPath(dosName_).c_str());
}

}  // namespace resultfiles
