/*
 * Drives the error boxes, the centred line and the wait for the printer with scripted keys,
 * scripted printer statuses and a virtual clock. The script must be in place before the call under
 * test, because a box that finds no key left ends the run as a user break. What remains afterwards
 * is the evidence: screen cells and attributes, unread keys, the initialise count and the clock.
 */
#include "screen/toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/screen/dialogboxes.h"
#include "tests/support/testenv.h"

namespace {

using dialogboxes::DrawBackground;
using dialogboxes::RunUntilTheKeyIsAwaited;
using dialogboxes::ScreenImageText;
using testsupport::DumpScreen;
using testsupport::ExpectGolden;

// The box check writes and reads "hsekeep.dat" by its bare name, so it needs the temporary
// directory.
class ScreenDialogsTest : public testsupport::TempDirTest {};

TEST_F(ScreenDialogsTest, DialogsShowTheirBoxAndCloseWithEnter) {
    using screen::DialogBackdrop;
    // The backdrop has to agree with the box's screenSaved: Restored goes with true, Cleared and
    // Left with false.
    const std::vector<std::pair<DialogBackdrop, dialogboxes::Box>> cases = {
        {DialogBackdrop::Cleared, dialogboxes::kSingularMatrix},
        {DialogBackdrop::Restored, dialogboxes::kTooManyVariables},
        {DialogBackdrop::Restored, dialogboxes::kRawDataNotFound},
        {DialogBackdrop::Left, dialogboxes::kRequiredFiles},
    };
    // A box repairs nothing itself.
    for (const auto& c : cases) {
        const dialogboxes::Box& box = c.second;
        dialogboxes::ExpectBoxClosedWithEnter(
            [&] { screen::ErrorDialog(box.firstLine, box.secondLine, c.first); }, box,
            dialogboxes::kSettings);
    }
}

TEST_F(ScreenDialogsTest, CenterLineColumns) {
    screen::OpenWindow(screen::FrameStyle::Single, screen::WorkRect, "");
    testsupport::SetAttribute(0x1E);
    // Fills three rows of 41, so that the third, which no CenterLine call touches, can prove that
    // the clearing stops at its own row.
    screen::Write(std::string(41 * 3, '#'));
    screen::CenterLine("HIT RETURN", 1, screen::VideoMode::Reverse);
    screen::CenterLine("ANALYSIS RESET TO PRINCIPAL COMPONENTS", 2, screen::VideoMode::Normal);
    // (41 - 10) / 2 leaves 15 blanks on the left and the odd one on the right; the 38 characters
    // below get 1 and 2.
    EXPECT_EQ(testsupport::RowText(11).substr(35, 41),
              std::string(15, ' ') + "HIT RETURN" + std::string(16, ' '));
    EXPECT_EQ(testsupport::RowText(12).substr(35, 41), " ANALYSIS RESET TO PRINCIPAL COMPONENTS  ");
    // The row is cleared in the current attribute.
    EXPECT_EQ(testsupport::AttributeAt(36, 11), 0x1E);
    // Column 51 is 36 + 15, the first letter: the text is reversed, the blanks before it are not.
    EXPECT_EQ(testsupport::AttributeAt(51, 11), 0x70);
    EXPECT_EQ(screen::CurrentAttribute(), 0x07);
    EXPECT_EQ(testsupport::RowText(13).substr(35, 41), std::string(41, '#'));
}

class ScreenPrinterWaitTest : public testsupport::TempDirTest {};

TEST_F(ScreenPrinterWaitTest, IoErrorInitialisesWithItsWaitsBeforeTheBox) {
    printer.statuses = {screen::kPrinterSelected | screen::kPrinterIoError,
                        screen::kPrinterSelected};
    screen::WaitForPrinter(screen::PrinterPort::Lpt1);  // no key scripted: a box would end the run
    EXPECT_EQ(printer.initialiseCount, 1);
    EXPECT_EQ(screen::VirtualClockMilliseconds(), 3000);
}

TEST_F(ScreenPrinterWaitTest, OutOfPaperAloneDoesNotInitialise) {
    // Paper alone brings up the box without an initialise; the Enter must be used up by it.
    printer.statuses = {screen::kPrinterSelected | screen::kPrinterOutOfPaper,
                        screen::kPrinterSelected};
    testsupport::UseKeys("\r");
    screen::WaitForPrinter(screen::PrinterPort::Lpt1);
    EXPECT_EQ(printer.initialiseCount, 0);
    EXPECT_EQ(screen::VirtualClockMilliseconds(), 0);
    EXPECT_FALSE(screen::CurrentBackend().KeyWaiting());
}

TEST_F(ScreenPrinterWaitTest, TheBoxReturnsUntilThePrinterIsReady) {
    // Two rounds, each with one initialise of 3000 ms and one Enter, use up the four zero
    // statuses; the 'x' is ignored.
    printer.statuses = {0x00, 0x00, 0x00, 0x00, screen::kPrinterSelected};  // not selected
    testsupport::UseKeys("");
    DrawBackground();
    const std::string before = ScreenImageText();
    testsupport::UseKeys("x\r\r");
    DrawBackground();
    screen::WaitForPrinter(screen::PrinterPort::Lpt1);
    EXPECT_EQ(printer.initialiseCount, 2);
    EXPECT_EQ(screen::VirtualClockMilliseconds(), 6000);
    EXPECT_FALSE(screen::CurrentBackend().KeyWaiting());
    EXPECT_TRUE(ScreenImageText() == before) << "the screen must be restored";
}

TEST_F(ScreenPrinterWaitTest, NotReadyBox) {
    printer.statuses = {screen::kPrinterSelected | screen::kPrinterOutOfPaper};
    RunUntilTheKeyIsAwaited([] { screen::WaitForPrinter(screen::PrinterPort::Lpt1); });
    ExpectGolden("screen/printer_not_ready", DumpScreen());
}

}  // namespace
