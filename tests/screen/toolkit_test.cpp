/*
 * Checks the drawing helpers built on the screen layer: video modes, frames, titled windows and
 * saved screen images. Each test draws on the test screen and then reads back rows, attributes and
 * the cursor. Window rectangles name the inside, and the frame lies one cell outside it, which
 * explains most of the expected columns and rows.
 */
#include "screen/toolkit.h"

#include <gtest/gtest.h>

#include "tests/support/testenv.h"

namespace {

using testsupport::Row;

class ScreenToolkitTest : public testsupport::TempDirTest {};

TEST_F(ScreenToolkitTest, VideoModesGiveTheSameAttributeWhateverWasCurrent) {
    // The three starting values differ in foreground, background and blink bit, so a mode that
    // replaced only some of the bits would fail for one of them. Normal comes straight after Blink
    // and so has to clear the blink bit too.
    for (std::uint8_t before : {0x07, 0x1E, 0xCF}) {
        testsupport::SetAttribute(before);
        screen::SetVideoMode(screen::VideoMode::Reverse);
        EXPECT_EQ(screen::CurrentAttribute(), 0x70);
        testsupport::SetAttribute(before);
        screen::SetVideoMode(screen::VideoMode::Blink);
        EXPECT_EQ(screen::CurrentAttribute(), 0x87);
        screen::SetVideoMode(screen::VideoMode::Normal);
        EXPECT_EQ(screen::CurrentAttribute(), 0x07);
    }
}

TEST_F(ScreenToolkitTest, DrawBoxStyles) {
    screen::DrawBox(screen::FrameStyle::Single, 1, 1, 4, 3);
    screen::DrawBox(screen::FrameStyle::Double, 6, 1, 7,
                    2);  // no horizontal run between adjacent corners
    screen::DrawBox(screen::FrameStyle::None, 12, 1, 14, 3);  // no frame
    EXPECT_EQ(Row(1), "┌──┐ ╔╗");
    EXPECT_EQ(Row(2), "│  │ ╚╝");
    EXPECT_EQ(Row(3), "└──┘");
}

TEST_F(ScreenToolkitTest, OpenWindowFramesTitlesAndMovesTheWindow) {
    testsupport::SetAttribute(0x1E);
    // The inside is columns 3 to 12 and rows 2 to 3, so the frame takes columns 2 to 13 and rows 1
    // to 4. The title is centred from column 7 and written in Reverse, 0x70.
    screen::OpenWindow(screen::FrameStyle::Double, {3, 2, 12, 3}, "AB");
    EXPECT_EQ(Row(1), " ╔════AB════╗");
    EXPECT_EQ(Row(2), " ║          ║");
    EXPECT_EQ(Row(4), " ╚══════════╝");
    EXPECT_EQ(testsupport::AttributeAt(7, 1), 0x70);
    EXPECT_EQ(testsupport::AttributeAt(2, 1), 0x1E);  // the frame in the attribute current before
    EXPECT_EQ(screen::CurrentAttribute(), 0x07);      // Normal once a title was written
    EXPECT_EQ(screen::CursorScreenColumn(), 3);
    EXPECT_EQ(screen::CursorScreenRow(), 2);
    screen::GoToXY(11, 1);  // outside the new window: ignored
    EXPECT_EQ(screen::WhereX(), 1);
}

TEST_F(ScreenToolkitTest, TitleWidthEdgeCases) {
    // The frame spans columns 2..13, the title width is 11: as wide fits from column 3 over
    // the top-right corner, one more is not shown at all and leaves the video mode alone.
    screen::OpenWindow(screen::FrameStyle::Single, {3, 2, 12, 3}, "ABCDEFGHIJK");
    EXPECT_EQ(Row(1), " ┌ABCDEFGHIJK");
    EXPECT_EQ(testsupport::AttributeAt(13, 1), 0x70);

    testsupport::UseKeys("");
    testsupport::SetAttribute(0x1E);
    screen::OpenWindow(screen::FrameStyle::Single, {3, 2, 12, 3}, "ABCDEFGHIJKL");
    EXPECT_EQ(Row(1), " ┌──────────┐");
    EXPECT_EQ(screen::CurrentAttribute(), 0x1E);

    testsupport::UseKeys("");
    // Differs from Normal's 0x07, so the check below notices any change of mode for a title that
    // is not written.
    testsupport::SetAttribute(0x1E);
    screen::OpenWindow(screen::FrameStyle::Single, {3, 2, 12, 3}, "");
    EXPECT_EQ(screen::CurrentAttribute(), 0x1E);
}

TEST_F(ScreenToolkitTest, StyleZeroWritesOnlyTheTitle) {
    screen::GoToXY(1, 2);
    screen::Write("keep");
    // Without a frame the title still goes on the row above the window, at column 3 + (11 - 1) / 2
    // = 8. "keep" reaches into the window and survives, since opening does not clear the inside.
    screen::OpenWindow(screen::FrameStyle::None, {3, 2, 12, 3}, "T");
    EXPECT_EQ(Row(1), "       T");
    EXPECT_EQ(Row(2), "keep");
    EXPECT_EQ(screen::CursorScreenColumn(), 3);

    // An empty title changes only the window.
    testsupport::UseKeys("");
    screen::OpenWindow(screen::FrameStyle::None, screen::MenuRect, "");
    for (int row = 1; row <= screen::kScreenRows; ++row) EXPECT_EQ(Row(row), "");
    EXPECT_EQ(screen::CursorScreenColumn(), 5);
    EXPECT_EQ(screen::CursorScreenRow(), 9);
}

TEST_F(ScreenToolkitTest, ReopeningRedrawsOnlyTheFrame) {
    screen::OpenWindow(screen::FrameStyle::Single, screen::WorkRect, "");
    screen::Write("contents");
    screen::OpenWindow(screen::FrameStyle::Double, screen::WorkRect, "NEW");
    // RowText holds one byte per column, so offset 35 is column 36, the first one inside the
    // frame.
    EXPECT_EQ(testsupport::RowText(11).substr(35, 9), "contents ");
    EXPECT_NE(Row(10).find("NEW"), std::string::npos);
    // Row returns UTF-8, where a frame character takes three bytes. The offset 34 still means
    // column 35 because only blanks come before it.
    EXPECT_EQ(Row(20).substr(34), "╚═════════════════════════════════════════╝");
}

TEST_F(ScreenToolkitTest, RestoreScreenRemovesAWindowCompletely) {
    screen::OpenWindow(screen::FrameStyle::Double, screen::MainRect, "<<<< KORVANT >>>>");
    screen::ScreenImage before;
    screen::SaveScreen(before);
    const std::string dump = testsupport::DumpScreen();
    screen::OpenWindow(screen::FrameStyle::Single, screen::WorkRect, "<<**** ERROR ****>>");
    screen::SetVideoMode(screen::VideoMode::Reverse);
    screen::Write("highlight");
    screen::RestoreScreen(before);
    screen::SetWindow(1, 1, 80, 25);
    screen::GoToXY(1, 1);
    screen::HideCursor();
    screen::ShowCursor();
    std::string after = testsupport::DumpScreen();
    // The dump ends with the cursor's state, which is cut off on both sides: only the screen
    // contents have to match.
    EXPECT_EQ(after.substr(0, after.rfind("cursor:")), dump.substr(0, dump.rfind("cursor:")));
}

}  // namespace
