/*
 * Runs the screen layer on scripted input and compares the resulting cells, attributes and cursor
 * with expected values. Most fixture tests rely on the test backend, where UseKeys supplies the
 * keys and starts again from an empty screen and a full-size window, and where delays and waits
 * for keys move a virtual clock. The last fixture test installs a recording backend instead, to
 * see whether a screen is shown before the display mode is left. The code page table is checked
 * without any screen.
 */
#include "screen/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::Row;

class ScreenLayerTest : public testsupport::TempDirTest {};

// One rule of the screen layer: what a few calls leave on the screen and where the cursor is.
struct LayerCase {
    const char* name;
    std::function<void()> draw;
    std::vector<std::pair<int, std::string>> rows;  // screen row and its text, blanks trimmed
    int cursorColumn, cursorRow;                    // absolute
};

TEST_F(ScreenLayerTest, LayerRules) {
    const std::vector<LayerCase> cases = {
        {"wrap at the window's right edge",
         [] {
             // Columns 3 to 6 are four wide, so "abcd" fills row 2 and "efg" ends in column 5 of
             // row 3, leaving the cursor at 6.
             screen::SetWindow(3, 2, 6, 5);
             screen::Write("abcdefg");
         },
         {{2, "  abcd"}, {3, "  efg"}},
         6,
         3},
        {"writing the bottom-right cell scrolls at once",
         [] {
             screen::SetWindow(3, 2, 6, 3);
             // Eight characters fill the 4 by 2 window. The z scrolls it without waiting for a
             // ninth, so "wxyz" moves up to row 2 and the cursor stands at the start of the blank
             // row 3.
             screen::Write("abcdwxyz");
         },
         {{1, ""}, {2, "  wxyz"}, {3, ""}},
         3,
         3},
        {"end line on the bottom row scrolls only the window",
         [] {
             // Written below the window's last row, so that a scroll of the whole screen would
             // move it and fail the case.
             screen::GoToXY(1, 4);
             screen::Write("outside");
             screen::SetWindow(2, 2, 5, 3);
             screen::Write("ab");
             screen::EndLine();
             screen::Write("cd");
             screen::EndLine();
             screen::Write("ef");
         },
         {{1, ""}, {2, " cd"}, {3, " ef"}, {4, "outside"}},
         4,
         3},
        {"clear to end of line stops at the window edge and keeps the cursor",
         [] {
             screen::Write(std::string(80, 'x'));
             screen::SetWindow(1, 1, 10, 3);
             screen::GoToXY(4, 1);
             screen::ClearToEndOfLine();
         },
         {{1, "xxx       " + std::string(70, 'x')}},
         4,
         1},
        {"a window outside the screen or inverted is ignored",
         [] {
             // The one valid window. Each of the next five breaks a single bound, so the position
             // is still counted from (2, 2): (8, 9) is column 9, row 10 of the screen.
             screen::SetWindow(2, 2, 10, 10);
             screen::SetWindow(0, 1, 10, 10);
             screen::SetWindow(1, 1, 81, 10);
             screen::SetWindow(1, 1, 10, 26);
             screen::SetWindow(5, 1, 4, 10);
             screen::SetWindow(1, 5, 10, 4);
             screen::GoToXY(8, 9);
             screen::Write("a");
         },
         {{10, "        a"}},
         10,
         10},
        {"a position outside the window is ignored",
         [] {
             screen::SetWindow(11, 6, 20, 8);
             // Lands on column 12, row 7. The window is 10 by 3, so the next three calls are one
             // column too far, one row too far and one column short of 1.
             screen::GoToXY(2, 2);
             screen::GoToXY(11, 1);
             screen::GoToXY(1, 4);
             screen::GoToXY(0, 1);
             screen::Write("p");
         },
         {{7, "           p"}},
         13,
         7},
        {"clear window blanks only the window and homes the cursor",
         [] {
             screen::Write(std::string(160, 'x'));
             screen::SetWindow(2, 1, 3, 2);
             screen::GoToXY(2, 2);
             screen::ClearWindow();
         },
         {{1, "x  " + std::string(77, 'x')}, {2, "x  " + std::string(77, 'x')}},
         2,
         1},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case an empty screen and the full window; without it, text and window of the
        // case before would carry over.
        testsupport::UseKeys("");
        c.draw();
        for (const auto& [row, text] : c.rows) EXPECT_EQ(Row(row), text) << "row " << row;
        EXPECT_EQ(screen::CursorScreenColumn(), c.cursorColumn);
        EXPECT_EQ(screen::CursorScreenRow(), c.cursorRow);
    }
}

TEST_F(ScreenLayerTest, ScrolledAndClearedCellsTakeTheCurrentAttribute) {
    screen::SetWindow(1, 1, 3, 2);
    testsupport::SetAttribute(0x1E);
    // The clear writes the attribute along with the blanks, but only up to column 3, so (4, 2)
    // keeps 0x07.
    screen::ClearWindow();
    EXPECT_EQ(testsupport::AttributeAt(3, 2), 0x1E);
    EXPECT_EQ(testsupport::AttributeAt(4, 2), 0x07);
    testsupport::SetAttribute(0x70);
    screen::Write("abcdef");  // fills both rows; the last cell scrolls the window
    EXPECT_EQ(Row(1), "def");
    EXPECT_EQ(testsupport::AttributeAt(1, 2), 0x70);
}

TEST_F(ScreenLayerTest, AttributeSetters) {
    testsupport::SetAttribute(0x1F);
    // 4 is the colour and 128 the blink bit. Background 1 of 0x1F stays: 0x10 + 0x80 + 0x04 =
    // 0x94.
    screen::SetForeground(4 + 128);
    EXPECT_EQ(screen::CurrentAttribute(), 0x94);
    screen::SetBackground(6);
    EXPECT_EQ(screen::CurrentAttribute(), 0xE4);
    screen::SetNormalAttribute();
    EXPECT_EQ(screen::CurrentAttribute(), 0x07);
}

TEST_F(ScreenLayerTest, ScreenCopyRoundTrip) {
    testsupport::SetAttribute(0x4E);
    screen::GoToXY(79, 25);  // the last cell would scroll the screen
    screen::Write("\xDB");
    std::vector<std::uint8_t> block(screen::kScreenImageBytes);
    screen::CopyScreenTo(block.data());
    // Two bytes a cell, character then attribute, row by row: (24 * 80 + 78) * 2 = 3996.
    EXPECT_EQ(block[3996], 0xDB);
    EXPECT_EQ(block[3997], 0x4E);
    EXPECT_EQ(block[0], ' ');
    EXPECT_EQ(block[1], 0x07);

    const std::vector<std::uint8_t> saved = block;
    screen::SetWindow(1, 1, 80, 25);
    testsupport::SetAttribute(0x70);
    screen::ClearWindow();
    screen::GoToXY(5, 5);
    screen::CopyScreenFrom(saved.data());
    screen::CopyScreenTo(block.data());
    EXPECT_EQ(block, saved);
    // The copy leaves cursor and attribute alone.
    EXPECT_EQ(screen::WhereX(), 5);
    EXPECT_EQ(screen::CurrentAttribute(), 0x70);
}

TEST_F(ScreenLayerTest, ScriptedKeysTimedKeysAndVirtualClock) {
    // Timed keys are pairs of milliseconds and key, given out of order here: b at 500 must still
    // come before c at 1500.
    testsupport::UseKeys("a", {{1500, 'c'}, {500, 'b'}});
    EXPECT_TRUE(screen::CurrentBackend().KeyWaiting());
    EXPECT_TRUE(screen::CurrentBackend().KeyWaiting());  // consumes nothing
    EXPECT_EQ(screen::ReadKey(), 'a');
    EXPECT_FALSE(screen::CurrentBackend().KeyWaiting());
    screen::Delay(500);
    EXPECT_TRUE(screen::CurrentBackend().KeyWaiting());
    EXPECT_EQ(screen::ReadKey(), 'b');
    EXPECT_EQ(screen::ReadKey(), 'c');  // waiting for it moves the clock on
    EXPECT_EQ(screen::VirtualClockMilliseconds(), 1500);
    try {
        // With the script and the timed keys used up, ReadKey raises a user break instead of
        // blocking the test.
        screen::ReadKey();
        FAIL() << "a read past the script must end the run";
    } catch (const core::FatalError& error) {
        EXPECT_EQ(error.number, core::kUserBreak);
    }
}

// What a real terminal last showed, and what it showed when full-screen mode was left.
struct Shown {
    screen::ScreenCells last;
    screen::ScreenCells atLeave;
    bool left = false;
};

// Records screens instead of drawing them. The record is shared with the test because the backend
// itself is handed over to the screen layer, and it takes no more screens once the mode has been
// left.
class ShowingBackend : public screen::Backend {
  public:
    explicit ShowingBackend(std::shared_ptr<Shown> shown) : shown_(std::move(shown)) {}
    bool KeyWaiting() override { return false; }
    int ReadKey() override { core::RaiseFatal(core::kUserBreak); }
    void Delay(int) override {}
    void Poll() override {}
    void Present(const screen::ScreenCells& cells, bool, int, int) override {
        if (!shown_->left) shown_->last = cells;
    }
    std::uint8_t StartupAttribute() override { return 0x07; }
    void EnterDisplayMode() override {}
    void LeaveDisplayMode() override {
        shown_->atLeave = shown_->last;
        shown_->left = true;
    }

  private:
    std::shared_ptr<Shown> shown_;
};

// Rows count from 1. On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the
// result is an empty string.
std::string ShownRow(const screen::ScreenCells& cells, int row) {
    std::string text;
    for (const screen::Cell& cell : cells.cells[row - 1]) text += static_cast<char>(cell.ch);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A terminal without a full-screen page of its own keeps what it showed last: the final screen
// (here the error report drawn over the menu) must reach it before the mode is left.
TEST_F(ScreenLayerTest, LeavingFullScreenModeShowsTheFinalScreenFirst) {
    const auto shown = std::make_shared<Shown>();
    screen::UseBackend(std::make_unique<ShowingBackend>(shown));
    screen::InitScreen();
    screen::RecordDisplayMode();
    screen::Write("menu");
    screen::Delay(1);
    ASSERT_EQ(ShownRow(shown->last, 1), "menu");
    screen::ClearWindow();
    screen::Write("report");
    // No delay comes between the write and this call, so the call itself has to present "report",
    // and before LeaveDisplayMode takes its copy.
    screen::RestoreDisplayMode();
    ASSERT_TRUE(shown->left);
    EXPECT_EQ(ShownRow(shown->atLeave, 1), "report");
}

TEST(ScreenCp437Test, EveryCodeHasItsCharacter) {
    EXPECT_EQ(screen::Cp437ToUnicode(' '), U' ');
    EXPECT_EQ(screen::Cp437ToUnicode('~'), U'~');
    EXPECT_EQ(screen::Cp437ToUnicode(0x01), U'\u263A');
    EXPECT_EQ(screen::Cp437ToUnicode(0x7F), U'\u2302');
    EXPECT_EQ(screen::Cp437ToUnicode(0x80), U'\u00C7');
    EXPECT_EQ(screen::Cp437ToUnicode(0xB0), U'\u2591');
    EXPECT_EQ(screen::Cp437ToUnicode(0xC9), U'\u2554');
    EXPECT_EQ(screen::Cp437ToUnicode(0xDA), U'\u250C');
    EXPECT_EQ(screen::Cp437ToUnicode(0xE1), U'\u00DF');
    EXPECT_EQ(screen::Cp437ToUnicode(0xFE), U'\u25A0');
    // Apart from the two blanks (0 and the space), no two codes share a character.
    std::vector<char32_t> seen;
    // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
    for (int code = 1; code < 256; ++code) {
        char32_t u = screen::Cp437ToUnicode(static_cast<std::uint8_t>(code));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), u), 0) << "code " << code;
        seen.push_back(u);
    }
}

}  // namespace
