// A printer for tests and the fuzzer, installed with screen::UsePrinter: it answers with
// scripted status bytes (the last repeats) and keeps everything printed in memory. Each status
// read takes the next byte; an initialise is counted and answers with the byte the next read
// will give. Header-only, so that the fuzzer, which builds without the test support library,
// can use it too.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "screen/printer.h"

namespace testsupport {

class FakePrinter : public screen::PrinterBackend {
  public:
    std::uint8_t PortService(screen::PortRequest request) override {
        if (statuses.empty()) return screen::kPrinterSelected;
        const std::uint8_t status = statuses[std::min(nextStatus, statuses.size() - 1)];
        if (request == screen::PortRequest::Initialise)
            ++initialiseCount;
        else
            ++nextStatus;
        return status;
    }
    void Put(std::string_view bytes) override { output.append(bytes); }

    std::vector<std::uint8_t> statuses{screen::kPrinterSelected};
    std::size_t nextStatus = 0;
    int initialiseCount = 0;
    std::string output;
};

}  // namespace testsupport
