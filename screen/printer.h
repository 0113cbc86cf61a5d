// The printer channel bound to LPT1 and its port service. LPT1 is the file "LPT1.PRN" in the
// working directory, opened for appending when the first character is printed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

constexpr std::uint8_t kPrinterIoError = 0x08;
constexpr std::uint8_t kPrinterSelected = 0x10;
constexpr std::uint8_t kPrinterOutOfPaper = 0x20;

// Port service for port n (0 = LPT1): function 1 initialises, 2 reads the status byte.
std::uint8_t PrinterPortService(int function, int port);

// Printer channel: text, line ends (CR LF) and the form feed (byte 12). A write failure is fatal.
void PrinterWrite(std::string_view text);
void PrinterEndLine();
void PrinterFormFeed();

// For tests: a fake port answering with scripted status bytes (the last repeats) and keeping
// everything printed in memory. Each status read (function 2) takes the next byte; an
// initialise (function 1) is counted and answers with the byte the next read will give.
// Pass nullptr to go back to LPT1.PRN; either way an open LPT1.PRN is closed first.
struct FakePrinter {
    std::vector<std::uint8_t> statuses{kPrinterSelected};
    std::size_t nextStatus = 0;
    int initialiseCount = 0;
    std::string output;
};
void UseFakePrinter(FakePrinter* fake);

}  // namespace screen
