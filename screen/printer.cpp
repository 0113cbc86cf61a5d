#include "screen/printer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/fatalerror.h"

namespace screen {

namespace {

constexpr const char* kPrinterFileName = "LPT1.PRN";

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
        if (access(kPrinterFileName, F_OK) != 0)
            return access(".", W_OK | X_OK) == 0 ? kPrinterSelected : kPrinterIoError;
        std::FILE* probe = std::fopen(kPrinterFileName, "ab");
        if (!probe) return kPrinterIoError;
        std::fclose(probe);
        return kPrinterSelected;
    }

    void Put(std::string_view bytes) override {
        if (!file_) {
            file_ = std::fopen(kPrinterFileName, "ab");
            if (!file_) core::RaiseErrno(errno, core::IoDirection::Writing);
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

std::uint8_t FakePrinter::PortService(PortRequest request) {
    if (statuses.empty()) return kPrinterSelected;
    const std::uint8_t status = statuses[std::min(nextStatus, statuses.size() - 1)];
    if (request == PortRequest::Initialise)
        ++initialiseCount;
    else
        ++nextStatus;
    return status;
}

void FakePrinter::Put(std::string_view bytes) {
    output.append(bytes);
}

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
