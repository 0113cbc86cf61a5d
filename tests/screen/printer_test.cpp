#include "screen/printer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::ReadFile;

// The real port: LPT1.PRN in the working directory.
class ScreenPrinterFileTest : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        screen::UseFakePrinter(nullptr);
    }
};

TEST_F(ScreenPrinterFileTest, ReadyWithoutCreatingTheFileAndAppendsCrLfAndFormFeed) {
    EXPECT_EQ(screen::PrinterPortService(2, 0), screen::kPrinterSelected);
    EXPECT_EQ(screen::PrinterPortService(1, 0), screen::kPrinterSelected);
    EXPECT_FALSE(std::filesystem::exists("LPT1.PRN"));

    testsupport::WriteFile("LPT1.PRN", "old\r\n");
    screen::PrinterWrite("PAGE 1");
    screen::PrinterEndLine();
    screen::PrinterFormFeed();
    EXPECT_EQ(ReadFile("LPT1.PRN"), "old\r\nPAGE 1\r\n\f");  // written through at once
    EXPECT_EQ(screen::PrinterPortService(2, 0), screen::kPrinterSelected);
}

TEST_F(ScreenPrinterFileTest, AFileThatCannotBeOpenedIsAnIoErrorAndPrintingIsFatal) {
    std::filesystem::create_directory("LPT1.PRN");
    EXPECT_EQ(screen::PrinterPortService(2, 0), screen::kPrinterIoError);
    try {
        screen::PrinterWrite("x");
        FAIL() << "printing must fail";
    } catch (const core::FatalError& error) {
        EXPECT_GT(error.number, 0);
    }
}

TEST_F(ScreenPrinterFileTest, FakePrinterKeepsOutputAndScriptsStatusReads) {
    screen::FakePrinter fake;
    fake.statuses = {screen::kPrinterIoError, screen::kPrinterSelected};
    screen::UseFakePrinter(&fake);
    EXPECT_EQ(screen::PrinterPortService(2, 0), screen::kPrinterIoError);
    EXPECT_EQ(screen::PrinterPortService(1, 0), screen::kPrinterSelected);  // no byte taken
    EXPECT_EQ(screen::PrinterPortService(2, 0), screen::kPrinterSelected);
    EXPECT_EQ(screen::PrinterPortService(2, 0), screen::kPrinterSelected);  // the last repeats
    EXPECT_EQ(fake.initialiseCount, 1);
    screen::PrinterWrite("A");
    screen::PrinterEndLine();
    screen::PrinterFormFeed();
    EXPECT_EQ(fake.output, "A\r\n\f");
    EXPECT_FALSE(std::filesystem::exists("LPT1.PRN"));
}

}  // namespace
