#include "screen/toolkit.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::DumpScreen;
using testsupport::ExpectGolden;
using testsupport::ReadFile;
using testsupport::Row;
using testsupport::WriteFile;

const std::string kSettings = "SURVEY\r\nC:\\DATA\\\r\nI\r\n";

// A main-screen-like background with something written in the work window, which the
// dialogs must either restore or leave alone.
void DrawBackground() {
    screen::OpenWindow(2, screen::MainRect, "<<<< KORVANT >>>>");
    screen::OpenWindow(1, screen::WorkRect, "CORRELATIONS");
    screen::Write("Subject 17 of 301");
    screen::GoToXY(1, 9);
    screen::Write("stage text on the last row");
}

// Runs the dialog with no key to answer it: the run ends as a user break while the box is
// open, which is the moment the box and the repaired file are checked.
void RunUntilTheKeyIsAwaited(const std::function<void()>& dialog) {
    testsupport::UseKeys("");
    DrawBackground();
    EXPECT_EQ(testsupport::FatalErrorNumber(dialog), core::kUserBreak)
        << "the dialog must wait for Enter";
}

// The screen without the cursor line: the dialogs restore the screen, not the cursor.
std::string ScreenImageText() {
    std::string dump = DumpScreen();
    return dump.substr(0, dump.rfind("cursor:"));
}

// One row of the box (WorkRect's 41 columns), and a text as CenterLine places it there.
std::string BoxLine(int screenRow) {
    return screen::RowText(screenRow).substr(35, 41);
}
std::string Centred(const std::string& text) {
    std::string line = std::string((41 - text.size()) / 2, ' ') + text;
    return line + std::string(41 - line.size(), ' ');
}

class ScreenDialogsTest : public testsupport::TempDirTest {};

struct DialogCase {
    const char* golden;
    std::function<void()> dialog;
    std::string firstLine, secondLine;  // as centred on screen rows 13 and 16
    bool screenSaved;
    std::string settingsAfter;
};

TEST_F(ScreenDialogsTest, DialogsShowTheirBoxRepairTheSettingsAndCloseWithEnter) {
    const std::string fileNameReset = "\r\nC:\\DATA\\\r\nI\r\n";
    const std::vector<DialogCase> cases = {
        {"screen/singular_matrix", screen::SingularMatrixError,
         "THE CORRELATION MATRIX IS SINGULAR", "ANALYSIS RESET TO PRINCIPAL COMPONENTS", false,
         "SURVEY\r\nC:\\DATA\\\r\nP\r\n"},
        {"screen/too_many_variables", screen::TooManyVariablesError, "TOO MANY VARIABLES - MAX 100",
         "FILE NAME RESET TO NULL", true, fileNameReset},
        {nullptr, screen::RawDataNotFoundError, "RAW DATA FILE NOT FOUND",
         "FILE NAME RESET TO NULL", true, fileNameReset},
        {nullptr, screen::NoSubjectsError, "NO SUBJECTS IN RAW DATA FILE",
         "FILE NAME RESET TO NULL", true, fileNameReset},
        {nullptr, screen::NoVariablesError, "NO VARIABLES IN RAW DATA FILE",
         "FILE NAME RESET TO NULL", true, fileNameReset},
        {"screen/required_files", screen::RequiredFilesError, "REQUIRED FILES NOT FOUND",
         "YOU MUST RUN THE ANALYSES IN ORDER", false, kSettings},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.firstLine);
        WriteFile("hsekeep.dat", kSettings);
        RunUntilTheKeyIsAwaited(c.dialog);
        EXPECT_EQ(ReadFile("hsekeep.dat"), c.settingsAfter);  // repaired before the answer
        EXPECT_EQ(BoxLine(13), Centred(c.firstLine));
        EXPECT_EQ(BoxLine(16), Centred(c.secondLine));
        EXPECT_EQ(BoxLine(19), Centred("HIT RETURN"));
        EXPECT_EQ(screen::CursorScreenColumn(), 36);
        EXPECT_EQ(screen::CursorScreenRow(), 18);
        if (c.golden) ExpectGolden(c.golden, DumpScreen());

        // Answered: other keys do nothing, Enter closes the box.
        WriteFile("hsekeep.dat", kSettings);
        testsupport::UseKeys("");
        DrawBackground();
        const std::string before = ScreenImageText();
        testsupport::UseKeys("x \x1B\r");
        DrawBackground();
        c.dialog();
        EXPECT_FALSE(screen::KeyWaiting());
        if (c.screenSaved)
            EXPECT_TRUE(ScreenImageText() == before) << "the screen must be restored";
        else
            EXPECT_NE(Row(10).find("ERROR"), std::string::npos);  // the box stays for the caller
    }
}

TEST_F(ScreenDialogsTest, CenterLineColumns) {
    screen::OpenWindow(1, screen::WorkRect, "");
    screen::SetAttribute(0x1E);
    screen::Write(std::string(41 * 3, '#'));
    screen::CenterLine("HIT RETURN", 1, screen::VideoMode::Reverse);
    screen::CenterLine("ANALYSIS RESET TO PRINCIPAL COMPONENTS", 2, screen::VideoMode::Normal);
    EXPECT_EQ(screen::RowText(11).substr(35, 41),
              std::string(15, ' ') + "HIT RETURN" + std::string(16, ' '));
    EXPECT_EQ(screen::RowText(12).substr(35, 41), " ANALYSIS RESET TO PRINCIPAL COMPONENTS  ");
    EXPECT_EQ(screen::AttributeAt(36, 11), 0x1E);  // the row is cleared in the current attribute
    EXPECT_EQ(screen::AttributeAt(51, 11), 0x70);
    EXPECT_EQ(screen::CurrentAttribute(), 0x07);
    EXPECT_EQ(screen::RowText(13).substr(35, 41), std::string(41, '#'));
}

TEST_F(ScreenDialogsTest, RefuseRawDataCountsPicksTheBox) {
    const std::vector<std::pair<settings::RawDataCounts, std::string>> cases = {
        {settings::RawDataCounts::TooManyVariables, "TOO MANY VARIABLES - MAX 100"},
        {settings::RawDataCounts::NoSubjects, "NO SUBJECTS IN RAW DATA FILE"},
        {settings::RawDataCounts::NoVariables, "NO VARIABLES IN RAW DATA FILE"},
    };
    for (const auto& [counts, message] : cases) {
        SCOPED_TRACE(message);
        WriteFile("hsekeep.dat", kSettings);
        RunUntilTheKeyIsAwaited([counts = counts] { screen::RefuseRawDataCounts(counts); });
        EXPECT_NE(screen::RowText(13).find(message), std::string::npos);
        EXPECT_EQ(ReadFile("hsekeep.dat"), "\r\nC:\\DATA\\\r\nI\r\n");
    }
    WriteFile("hsekeep.dat", kSettings);
    testsupport::UseKeys("");
    EXPECT_FALSE(screen::RefuseRawDataCounts(settings::RawDataCounts::Ok));
    EXPECT_EQ(ReadFile("hsekeep.dat"), kSettings);
    EXPECT_EQ(Row(10), "");
}

TEST_F(ScreenDialogsTest, RepairWithoutHousekeepingFileIsFatal) {
    testsupport::UseKeys("\r");
    try {
        screen::TooManyVariablesError();
        FAIL();
    } catch (const core::FatalError& error) {
        EXPECT_EQ(error.number, core::kFileNotFound);
    }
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
    printer.statuses = {screen::kPrinterSelected | screen::kPrinterOutOfPaper,
                        screen::kPrinterSelected};
    testsupport::UseKeys("\r");
    screen::WaitForPrinter(screen::PrinterPort::Lpt1);
    EXPECT_EQ(printer.initialiseCount, 0);
    EXPECT_EQ(screen::VirtualClockMilliseconds(), 0);
    EXPECT_FALSE(screen::KeyWaiting());
}

TEST_F(ScreenPrinterWaitTest, TheBoxReturnsUntilThePrinterIsReady) {
    printer.statuses = {0x00, 0x00, 0x00, 0x00, screen::kPrinterSelected};  // not selected
    testsupport::UseKeys("");
    DrawBackground();
    const std::string before = ScreenImageText();
    testsupport::UseKeys("x\r\r");
    DrawBackground();
    screen::WaitForPrinter(screen::PrinterPort::Lpt1);
    EXPECT_EQ(printer.initialiseCount, 2);
    EXPECT_EQ(screen::VirtualClockMilliseconds(), 6000);
    EXPECT_FALSE(screen::KeyWaiting());
    EXPECT_TRUE(ScreenImageText() == before) << "the screen must be restored";
}

TEST_F(ScreenPrinterWaitTest, NotReadyBox) {
    printer.statuses = {screen::kPrinterSelected | screen::kPrinterOutOfPaper};
    RunUntilTheKeyIsAwaited([] { screen::WaitForPrinter(screen::PrinterPort::Lpt1); });
    ExpectGolden("screen/printer_not_ready", DumpScreen());
}

}  // namespace
