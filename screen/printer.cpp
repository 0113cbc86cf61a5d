#include "screen/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "core/fatalerror.h"

namespace screen {

namespace {

constexpr const char* kPrinterFileName = "LPT1.PRN";

// The printer file is a regular file or nothing: a FIFO without a reader, a terminal or any
// other device would block or swallow the output, so it is a printer that is not ready. The
// open must not block either, and the descriptor only blocks again once fstat has shown a file.
int OpenPrinterFile() {
    const int fd = ::open(kPrinterFileName,
                          O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return -1;
    struct stat status {};
    const int flags = ::fcntl(fd, F_GETFL);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags < 0 ||
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        errno = EIO;
        return -1;
    }
    return fd;
}

bool PrinterFileIsNoFile() {
    struct stat status {};
    return ::stat(kPrinterFileName, &status) == 0 && !S_ISREG(status.st_mode);
}

// LPT1 on this machine. The file is opened on the first character printed, so a run that
// prints nothing leaves no file behind; it then stays open (and is flushed after every write)
// until the program ends or another printer is installed.
class PrinterFile : public PrinterBackend {
  public:
    ~PrinterFile() override { Close(); }

    // The port is ready exactly when the printer file can be opened for appending; an
    // initialise changes nothing. The probe must not create the file, so a missing one is
    // judged by the directory it would go into.
    std::uint8_t PortService(PortRequest) override {
        if (file_) return kPrinterSelected;
        if (PrinterFileIsNoFile()) return kPrinterIoError;
        if (access(kPrinterFileName, F_OK) != 0)
            return access(".", W_OK | X_OK) == 0 ? kPrinterSelected : kPrinterIoError;
        const int probe = OpenPrinterFile();
        if (probe < 0) return kPrinterIoError;
        ::close(probe);
        return kPrinterSelected;
    }

    void Put(std::string_view bytes) override {
        if (!file_) {
            const int fd = OpenPrinterFile();
            if (fd >= 0) file_ = ::fdopen(fd, "ab");
            if (!file_) {
                const int error = errno;
                if (fd >= 0) ::close(fd);
                core::RaiseErrno(error, core::IoDirection::Writing);
            }
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
            std::fflush(file_) != 0) {
            const int error = errno;
            Close();
            core::RaiseErrno(error, core::IoDirection::Writing);
        }
    }

    void Close() {
        if (!file_) return;
        std::fclose(file_);
        file_ = nullptr;
    }

  private:
    std::FILE* file_ = nullptr;
};

PrinterFile& Lpt1File() {
    static PrinterFile file;
    return file;
}

PrinterBackend* installed = nullptr;

PrinterBackend& Lpt1() {
    return installed ? *installed : Lpt1File();
}

}  // namespace

void UsePrinter(PrinterBackend* printer) {
    Lpt1File().Close();
    installed = printer;
}

// LPT1 is the only port, so every request goes to its back end.
std::uint8_t PrinterPortService(PortRequest request, PrinterPort) {
    return Lpt1().PortService(request);
}

void PrinterWrite(std::string_view text) {
    Lpt1().Put(text);
}
void PrinterEndLine() {
    Lpt1().Put("\r\n");
}
void PrinterFormFeed() {
    Lpt1().Put("\f");
}

}  // namespace screen
