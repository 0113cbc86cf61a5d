// The error boxes as the screen shows them, for the tests of the dialogs themselves and of the
// refusals that show them through the screen implementation: one description of each box and
// one check of it, so both layers are held to the same screen.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/fatalerror.h"
#include "screen/toolkit.h"
#include "tests/support/testenv.h"

namespace dialogboxes {

inline const std::string kSettings = "SURVEY\r\nC:\\DATA\\\r\nI\r\n";
inline const std::string kFileNameReset = "\r\nC:\\DATA\\\r\nI\r\n";

// A main-screen-like background with something written in the work window, which the
// dialogs must either restore or leave alone.
inline void DrawBackground() {
    screen::OpenWindow(screen::FrameStyle::Double, screen::MainRect, "<<<< KORVANT >>>>");
    screen::OpenWindow(screen::FrameStyle::Single, screen::WorkRect, "CORRELATIONS");
    screen::Write("Subject 17 of 301");
    screen::GoToXY(1, 9);
    screen::Write("stage text on the last row");
}

// Runs the dialog with no key to answer it: the run ends as a user break while the box is
// open, which is the moment the box and the repaired file are checked.
inline void RunUntilTheKeyIsAwaited(const std::function<void()>& dialog) {
    testsupport::UseKeys("");
    DrawBackground();
    EXPECT_EQ(testsupport::FatalErrorNumber(dialog), core::kUserBreak)
        << "the dialog must wait for Enter";
}

// The screen without the cursor line: the dialogs restore the screen, not the cursor.
inline std::string ScreenImageText() {
    std::string dump = testsupport::DumpScreen();
    return dump.substr(0, dump.rfind("cursor:"));
}

// One row of the box (WorkRect's 41 columns), and a text as CenterLine places it there.
inline std::string BoxLine(int screenRow) {
    return testsupport::RowText(screenRow).substr(35, 41);
}
inline std::string Centred(const std::string& text) {
    std::string line = std::string((41 - text.size()) / 2, ' ') + text;
    return line + std::string(41 - line.size(), ' ');
}

struct Box {
    const char* golden;                 // nullptr: checked by its lines alone
    std::string firstLine, secondLine;  // as centred on screen rows 13 and 16
    bool screenSaved;                   // false: the box stays for the caller
};

inline const Box kSingularMatrix = {"screen/singular_matrix", "THE CORRELATION MATRIX IS SINGULAR",
                                    "ANALYSIS RESET TO PRINCIPAL COMPONENTS", false};
inline const Box kTooManyVariables = {"screen/too_many_variables", "TOO MANY VARIABLES - MAX 100",
                                      "FILE NAME RESET TO NULL", true};
inline const Box kRawDataNotFound = {nullptr, "RAW DATA FILE NOT FOUND", "FILE NAME RESET TO NULL",
                                     true};
inline const Box kNoSubjects = {nullptr, "NO SUBJECTS IN RAW DATA FILE", "FILE NAME RESET TO NULL",
                                true};
inline const Box kNoVariables = {nullptr, "NO VARIABLES IN RAW DATA FILE",
                                 "FILE NAME RESET TO NULL", true};
inline const Box kRequiredFiles = {"screen/required_files", "REQUIRED FILES NOT FOUND",
                                   "YOU MUST RUN THE ANALYSES IN ORDER", false};

// With "hsekeep.dat" as kSettings, the dialog shows `box` and waits, by then having left
// "hsekeep.dat" as `settingsWhileOpen`; answered, other keys do nothing and Enter closes it.
inline void ExpectBoxClosedWithEnter(const std::function<void()>& dialog, const Box& box,
                                     const std::string& settingsWhileOpen) {
    SCOPED_TRACE(box.firstLine);
    testsupport::WriteFile("hsekeep.dat", kSettings);
    RunUntilTheKeyIsAwaited(dialog);
    EXPECT_EQ(testsupport::ReadFile("hsekeep.dat"), settingsWhileOpen);
    EXPECT_EQ(BoxLine(13), Centred(box.firstLine));
    EXPECT_EQ(BoxLine(16), Centred(box.secondLine));
    EXPECT_EQ(BoxLine(19), Centred("HIT RETURN"));
    EXPECT_EQ(screen::CursorScreenColumn(), 36);
    EXPECT_EQ(screen::CursorScreenRow(), 18);
    if (box.golden) testsupport::ExpectGolden(box.golden, testsupport::DumpScreen());

    testsupport::WriteFile("hsekeep.dat", kSettings);
    testsupport::UseKeys("");
    DrawBackground();
    const std::string before = ScreenImageText();
    testsupport::UseKeys("x \x1B\r");
    DrawBackground();
    dialog();
    EXPECT_FALSE(screen::CurrentBackend().KeyWaiting());
    if (box.screenSaved)
        EXPECT_TRUE(ScreenImageText() == before) << "the screen must be restored";
    else
        EXPECT_NE(testsupport::Row(10).find("ERROR"), std::string::npos);  // stays for the caller
}

}  // namespace dialogboxes
