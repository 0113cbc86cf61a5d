// The printer channel bound to LPT1 and its port service, behind one back end as the screen
// is: LPT1 is the file "LPT1.PRN" in the working directory, and tests install a fake.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace screen {

constexpr std::uint8_t kPrinterIoError = 0x08;
constexpr std::uint8_t kPrinterSelected = 0x10;
constexpr std::uint8_t kPrinterOutOfPaper = 0x20;

enum class PrinterPort { Lpt1 = 1 };  // printer number 1, the only port there is
enum class PortRequest { Initialise = 1, ReadStatus = 2 };

// The one seam between the printer channel and the outside world.
class PrinterBackend {
  public:
    virtual ~PrinterBackend() = default;
    // Initialises the port or reads its status; either way returns the status byte.
    virtual std::uint8_t PortService(PortRequest request) = 0;
    // Bytes to the printer, text, line ends and form feeds alike. A failure is fatal.
    virtual void Put(std::string_view bytes) = 0;
};

// Installs the back end of LPT1, not owned; nullptr goes back to LPT1.PRN. Either way an open
// LPT1.PRN is closed first, and the next character printed opens it afresh in whatever
// directory is then the working one.
void UsePrinter(PrinterBackend* printer);

std::uint8_t PrinterPortService(PortRequest request, PrinterPort port);

// The channel: text, line ends (CR LF) and the form feed (byte 12).
void PrinterWrite(std::string_view text);
void PrinterEndLine();
void PrinterFormFeed();

}  // namespace screen
