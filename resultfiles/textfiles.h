// Files on this machine: DOS-style names mapped onto the host file system, a buffered input
// file read character by character, and an output file that replaces its target atomically.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace resultfiles {

// Maps a DOS-style name (drive letter and colon, backslashes, any case) onto this machine:
// "A:".."F:" stand for the working directory, each backslash is a directory separator, an
// existing directory or file is found whatever its case (an exact match wins, otherwise the
// first case-insensitive match in sorted order), and a missing last component keeps the
// name as formed.
std::string HostPath(std::string_view dosName);

// True when the named file exists, is not a directory and can be opened for reading.
bool FileExists(std::string_view dosName);

// Deletes the named file; a failure is fatal.
void EraseFile(std::string_view dosName);

// Ctrl-Z ends the readable text for number reads.
constexpr int kCtrlZ = 26;
constexpr int kEndOfFile = -1;
// The byte an input buffer keeps just past its data. No token can hold a Ctrl-Z: it delimits
// numbers and separates labels. So a scan over a token stops at the sentinel as it would at the
// end of the token, and the token loops need no bounds check per byte; only where the scan
// stopped is compared with the end of the data.
constexpr char kBufferSentinel = kCtrlZ;

// A file opened for reading through a large buffer. Opening a missing file is fatal.
class InputFile {
  public:
    InputFile() = default;
    explicit InputFile(std::string_view dosName);
    InputFile(InputFile&&) noexcept;
    InputFile& operator=(InputFile&&) noexcept;
    ~InputFile();

    int Peek();  // next character (0..255) or kEndOfFile, not consumed
    int Get();   // next character (0..255) or kEndOfFile
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // For tight token loops: the unread data runs from Cursor() to End(). Once Fill() or
    // Refill() has returned true, *End() is kBufferSentinel until the next refill; a loop keeps
    // its position in a local pointer and hands it back with SetCursor().
    const char* Cursor() const { return buffer_.get() + position_; }
    const char* End() const { return buffer_.get() + filled_; }
    void SetCursor(const char* cursor) {
        position_ = static_cast<std::size_t>(cursor - buffer_.get());
    }
    // True when unread data is buffered, refilling first when none is; false at end of file.
    bool Fill() { return position_ < filled_ || Refill(); }
    // Keeps the unread data and appends what the file has next; false at end of file.
    bool Refill();

  private:
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

// Writes into a temporary file beside the target; Commit() renames it over the target.
// Destroyed without Commit() (a fatal error, a user break) it removes the temporary file,
// so the old target stays whole. Every write failure is fatal.
class AtomicOutputFile {
  public:
    explicit AtomicOutputFile(std::string_view dosName);
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
    ~AtomicOutputFile();

    void Write(std::string_view text);
    void WriteLineEnd();  // CR LF
    void Commit();

  private:
    std::string targetPath_;
    std::string tempPath_;
    std::FILE* stream_ = nullptr;
};

}  // namespace resultfiles
