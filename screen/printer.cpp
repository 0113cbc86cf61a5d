#include "screen/printer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "resultfiles/fatalerror.h"

namespace screen {

namespace {

constexpr const char* kPrinterFile = "LPT1.PRN";
constexpr int kInitialise = 1;

FakePrinter* fakePrinter = nullptr;
std::FILE* printerFile = nullptr;

// The printer file is a regular file or nothing: a FIFO without a reader, a terminal or any
// other device would block or swallow the output, so it is a printer that is not ready. The
// open must not block either, and the descriptor only blocks again once fstat has shown a file.
int OpenPrinterFile() {
    const int fd = ::open(kPrinterFile,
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
    return ::stat(kPrinterFile, &status) == 0 && !S_ISREG(status.st_mode);
}

// The file is opened on the first character printed, so a run that prints nothing leaves no
// file behind; it then stays open (and is flushed line by line) until the program ends.
void PrinterPut(std::string_view bytes) {
    if (fakePrinter) {
        fakePrinter->output.append(bytes);
        return;
    }
    if (!printerFile) {
        const int fd = OpenPrinterFile();
        if (fd >= 0) printerFile = ::fdopen(fd, "ab");
        if (!printerFile) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            resultfiles::RaiseErrno(error, resultfiles::IoDirection::Writing);
        }
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), printerFile) != bytes.size() ||
        std::fflush(printerFile) != 0) {
        int error = errno;
        std::fclose(printerFile);
        printerFile = nullptr;
        resultfiles::RaiseErrno(error, resultfiles::IoDirection::Writing);
    }
}

// The port is ready exactly when the printer file can be opened for appending. The probe
// must not create the file, so a missing one is judged by the directory it would go into.
std::uint8_t FilePortStatus() {
    if (printerFile) return kPrinterSelected;
    if (PrinterFileIsNoFile()) return kPrinterIoError;
    if (access(kPrinterFile, F_OK) != 0)
        return access(".", W_OK | X_OK) == 0 ? kPrinterSelected : kPrinterIoError;
    const int probe = OpenPrinterFile();
    if (probe < 0) return kPrinterIoError;
    ::close(probe);
    return kPrinterSelected;
}

}  // namespace

std::uint8_t PrinterPortService(int function, int port) {
    if (fakePrinter) {
        FakePrinter& fake = *fakePrinter;
        if (fake.statuses.empty()) return kPrinterSelected;
        std::uint8_t status = fake.statuses[std::min(fake.nextStatus, fake.statuses.size() - 1)];
        if (function == kInitialise)
            ++fake.initialiseCount;
        else
            ++fake.nextStatus;
        return status;
    }
    if (port != 0) return kPrinterIoError;
    return FilePortStatus();
}

void PrinterWrite(std::string_view text) {
    PrinterPut(text);
}
void PrinterEndLine() {
    PrinterPut("\r\n");
}
void PrinterFormFeed() {
    PrinterPut("\f");
}

// Switching printers ends the output so far: the next character opens LPT1.PRN afresh, in
// whatever directory is then the working one.
void UseFakePrinter(FakePrinter* fake) {
    if (printerFile) {
        std::fclose(printerFile);
        printerFile = nullptr;
    }
    fakePrinter = fake;
}

}  // namespace screen
