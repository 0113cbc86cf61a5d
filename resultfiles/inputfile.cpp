#include "resultfiles/textfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "core/fatalerror.h"
#include "resultfiles/hostfiles.h"

namespace resultfiles {

namespace {

constexpr std::size_t kInputBufferSize = 1 << 20;
// The last byte of the buffer is kept for the sentinel after the data.
constexpr std::size_t kInputCapacity = kInputBufferSize - 1;
}  // namespace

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

}  // namespace resultfiles
