#include "screen/printer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/fatalerror.h"

namespace screen {

namespace {

constexpr const char* kPrinterFile = "LPT1.PRN";
constexpr int kInitialise = 1;

FakePrinter* fakePrinter = nullptr;
std::FILE* printerFile = nullptr;

// The file is opened on the first character printed, so a run that prints nothing leaves no
// file behind; it then stays open (and is flushed line by line) until the program ends.
void PrinterPut(std::string_view bytes) {
    if (fakePrinter) {
        fakePrinter->output.append(bytes);
        return;
    }
    if (!printerFile) {
        printerFile = std::fopen(kPrinterFile, "ab");
        if (!printerFile) core::RaiseErrno(errno, core::IoDirection::Writing);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), printerFile) != bytes.size() ||
        std::fflush(printerFile) != 0) {
        int error = errno;
        std::fclose(printerFile);
        printerFile = nullptr;
        core::RaiseErrno(error, core::IoDirection::Writing);
    }
}

// The port is ready exactly when the printer file can be opened for appending. The probe
// must not create the file, so a missing one is judged by the directory it would go into.
std::uint8_t FilePortStatus() {
    if (printerFile) return kPrinterSelected;
    if (access(kPrinterFile, F_OK) != 0)
        return access(".", W_OK | X_OK) == 0 ? kPrinterSelected : kPrinterIoError;
    std::FILE* probe = std::fopen(kPrinterFile, "ab");
    if (!probe) return kPrinterIoError;
    std::fclose(probe);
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
