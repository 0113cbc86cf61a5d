// Files on this machine: DOS-style names mapped onto the host file system, a buffered input
// file read character by character, and an output file that replaces its target atomically.
// Each in a file of its own: dosnames.cpp, inputfile.cpp, atomicfile.cpp and groupcommit.cpp,
// on the host file system's small operations of hostfiles.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace resultfiles {

// Maps a DOS-style name (drive letter and colon, backslashes, any case) onto this machine:
// "A:".."F:" stand for the working directory, each backslash is a directory separator, an
// existing directory or file is found whatever its case (an exact match wins, otherwise the
// first case-insensitive match in sorted order), and a missing last component keeps the
// name as formed.
std::string HostPath(std::string_view dosName);

// True when the named file exists, is a regular file (not a directory, FIFO, device or
// socket) and can be opened for reading.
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

// A file opened for reading through a large buffer. Opening a missing file is fatal, and so is
// opening anything but a regular file (error 5, as for a directory): a FIFO would block and a
// device would never end. Every refill of the buffer notices a user break.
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

    // Where Cursor() stands in the file, and a jump to such a place (the buffered data is dropped).
    std::int64_t Offset() const { return bufferOffset_ + static_cast<std::int64_t>(position_); }
    void Seek(std::int64_t offset);

    // For parsing a large file in pieces: an empty text in memory with room for `capacity` bytes
    // (at most the buffer of a file), which ReadAt fills. The reads above see that text as a
    // whole file: its end is their end of file.
    static InputFile InMemory(std::size_t capacity);
    // Replaces this in-memory text with up to `length` bytes of source's file from `offset`
    // (fewer at the end of the file, or beyond the capacity), read without moving source, so
    // that several threads may read one file at once; returns how many it now holds. A failure
    // to read is fatal.
    std::size_t ReadAt(const InputFile& source, std::int64_t offset, std::size_t length);
    // Narrows the text to its bytes [from, to).
    void Narrow(std::size_t from, std::size_t to);

  private:
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
    std::size_t capacity_ = 0;       // of an in-memory text
    std::int64_t bufferOffset_ = 0;  // where buffer_[0] stands in the file
    std::string name_;               // as opened, for the messages; empty for a text in memory
};

// Writes into a temporary file beside the target; Commit() renames it over the target.
// Destroyed without Commit() (a fatal error, a user break) it removes the temporary file,
// so the old target stays whole. Every write failure is fatal.
// A target that cannot be replaced (write-protected, a directory, a FIFO or device) is refused
// with error 5 (150 on a read-only file system) before the temporary file is made. The new
// file keeps the read and write bits of the regular file it replaces and never any
// set-user-ID, set-group-ID, sticky or execute bit; a new name, or a name that was a symbolic
// link, gets the usual bits of the umask.
class AtomicOutputFile {
  public:
    explicit AtomicOutputFile(std::string_view dosName);
    AtomicOutputFile(const AtomicOutputFile&) = delete;
    AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;
    ~AtomicOutputFile();

    void Write(std::string_view text);
    // The texts one after another, written from where they stand rather than copied into the
    // stream's buffer first: for text gathered in large blocks (the lines of a score file).
    void WriteGathered(std::span<const std::string_view> texts);
    void WriteLineEnd();  // CR LF
    // Puts `text` over bytes already written from `offset` on (a header whose figures are
    // known only when the rest is written); later writes still go to the end.
    void Overwrite(std::uint64_t offset, std::string_view text);
    void Commit();

  private:
    friend class ResultGroup;
    void Create();            // the temporary file, after the target was checked
    void Seal(bool durable);  // flushed, synced when durable, closed; the temporary file stays

    std::string dosName_;  // as given, for the messages
    std::string targetPath_;
    std::string tempPath_;
    std::unique_ptr<char[]> buffer_;  // the stream's, released after it is closed
    std::FILE* stream_ = nullptr;
    std::size_t unstartedBytes_ = 0;  // gathered writes not yet handed to the disk
    bool installed_ = false;          // renamed over the target: nothing left to remove
};

// The result files one stage writes together: either all of them are replaced or none is.
// The constructor checks every target as AtomicOutputFile does, before any temporary file is
// made, so a refusal changes nothing. Commit() flushes and syncs every temporary file and
// their folders, writes and syncs a journal naming every rename (".korvant-commit" in the
// group's folder) and syncs the folder, then renames them over their targets one after
// another with the signals held, the old files kept reachable through hard links until the
// last rename is done, syncs the folders and removes the journal. A crash (a power cut, a
// kill) between the journal and its removal leaves the journal, and the renames are finished
// by the next writer's RecoverInterruptedCommit().
// Should a rename still fail, the old group is put back; where even that is impossible the
// members already replaced are removed, so that the stages that need the group refuse it as
// missing instead of using a mixed set. Destroyed without Commit() it removes its temporary
// files and leaves the old group whole.
class ResultGroup {
  public:
    explicit ResultGroup(std::vector<std::string> dosNames);
    ResultGroup(const ResultGroup&) = delete;
    ResultGroup& operator=(const ResultGroup&) = delete;
    ~ResultGroup();

    // The output file of the member named dosName (as given above), made on first use.
    AtomicOutputFile& File(std::string_view dosName);
    // Every member must have been written.
    void Commit();

  private:
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<AtomicOutputFile>> files_;
};

// Finishes the group commit that a crash interrupted in `directory` (a host path), as its
// journal lists it: every temporary file still there is renamed over its target, then the
// journal goes. A journal cut before its end belongs to a commit that renamed nothing, and only
// goes. Call it with the analysis locked for writing: AnalysisLock does for the working
// directory, and each stage for the folder of its data path before it reads anything.
void RecoverInterruptedCommit(const std::string& directory = ".");
// True when a crash left the journal of a group commit in `directory`.
bool InterruptedCommitPending(const std::string& directory = ".");

// Removes the named file when the scope ends, however it ends, and ignores a failure to do
// so: for scratch files that must not outlive the stage that made them.
class ScratchFileGuard {
  public:
    explicit ScratchFileGuard(std::string_view dosName) : dosName_(dosName) {}
    ScratchFileGuard(const ScratchFileGuard&) = delete;
    ScratchFileGuard& operator=(const ScratchFileGuard&) = delete;
    ~ScratchFileGuard();

  private:
    std::string dosName_;
};

}  // namespace resultfiles
