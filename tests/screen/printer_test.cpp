#include "screen/printer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/fatalerror.h"
#include "screen/toolkit.h"
#include "tests/support/testenv.h"

namespace {

using screen::PortRequest;
using screen::PrinterPort;
using testsupport::ReadFile;

std::uint8_t ReadStatus() {
    return screen::PrinterPortService(PortRequest::ReadStatus, PrinterPort::Lpt1);
}

std::uint8_t Initialise() {
    return screen::PrinterPortService(PortRequest::Initialise, PrinterPort::Lpt1);
}

// The real port: LPT1.PRN in the working directory.
class ScreenPrinterFileTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        screen::UsePrinter(nullptr);
    }
};

TEST_F(ScreenPrinterFileTest, ReadyWithoutCreatingTheFileAndAppendsCrLfAndFormFeed) {
    EXPECT_EQ(ReadStatus(), screen::kPrinterSelected);
    EXPECT_EQ(Initialise(), screen::kPrinterSelected);
    EXPECT_FALSE(std::filesystem::exists("LPT1.PRN"));

    testsupport::WriteFile("LPT1.PRN", "old\r\n");
    screen::PrinterWrite("PAGE 1");
    screen::PrinterEndLine();
    screen::PrinterFormFeed();
    EXPECT_EQ(ReadFile("LPT1.PRN"), "old\r\nPAGE 1\r\n\f");  // written through at once
    EXPECT_EQ(ReadStatus(), screen::kPrinterSelected);
}

TEST_F(ScreenPrinterFileTest, AFileThatCannotBeOpenedIsAnIoErrorAndPrintingIsFatal) {
    std::filesystem::create_directory("LPT1.PRN");
    EXPECT_EQ(ReadStatus(), screen::kPrinterIoError);
    try {
        screen::PrinterWrite("x");
        FAIL() << "printing must fail";
    } catch (const core::FatalError& error) {
        EXPECT_GT(error.number, 0);
    }
}

// A printer file that cannot be opened holds the output in the not-ready box, initialised each
// time round, and nothing is printed while the box is up.
TEST_F(ScreenPrinterFileTest, AFileThatCannotBeOpenedKeepsTheNotReadyBoxUp) {
    std::filesystem::create_directory("LPT1.PRN");
    testsupport::UseKeys("\r");
    EXPECT_EQ(testsupport::FatalErrorNumber([] { screen::WaitForPrinter(PrinterPort::Lpt1); }),
              core::kUserBreak);  // the second box waits for a key the script does not have
    EXPECT_NE(testsupport::ScreenText().find("PRINTER NOT READY"), std::string::npos);
    EXPECT_EQ(screen::VirtualClockMilliseconds(), 2 * 3000);
    EXPECT_TRUE(std::filesystem::is_directory("LPT1.PRN"));
}

// Installing a printer ends the output to LPT1.PRN so far: the file is closed, and the next
// character opens it afresh in the working directory of that moment.
TEST_F(ScreenPrinterFileTest, SwitchingPrintersClosesTheFile) {
    screen::PrinterWrite("first");
    std::filesystem::create_directory("elsewhere");
    std::filesystem::current_path("elsewhere");
    testsupport::FakePrinter fake;
    screen::UsePrinter(&fake);
    screen::UsePrinter(nullptr);
    screen::PrinterWrite("second");
    std::filesystem::current_path("..");
    EXPECT_EQ(ReadFile("LPT1.PRN"), "first");
    EXPECT_EQ(ReadFile("elsewhere/LPT1.PRN"), "second");
}

TEST_F(ScreenPrinterFileTest, FakePrinterKeepsOutputAndScriptsStatusReads) {
    testsupport::FakePrinter fake;
    fake.statuses = {screen::kPrinterIoError, screen::kPrinterSelected};
    screen::UsePrinter(&fake);
    EXPECT_EQ(ReadStatus(), screen::kPrinterIoError);
    EXPECT_EQ(Initialise(), screen::kPrinterSelected);  // no byte taken
    EXPECT_EQ(ReadStatus(), screen::kPrinterSelected);
    EXPECT_EQ(ReadStatus(), screen::kPrinterSelected);  // the last repeats
    EXPECT_EQ(fake.initialiseCount, 1);
    screen::PrinterWrite("A");
    screen::PrinterEndLine();
    screen::PrinterFormFeed();
    EXPECT_EQ(fake.output, "A\r\n\f");
    EXPECT_FALSE(std::filesystem::exists("LPT1.PRN"));
}

}  // namespace
