/*
 * Checks the prompts that read from the keyboard: a key out of a given set, a choice by
 * highlighted digit, and a text field. Each test scripts its keys first, then compares the result
 * with what was drawn and where the cursor stands. An empty key queue at the end shows that the
 * prompt read its whole script.
 */
#include "screen/toolkit.h"

#include <gtest/gtest.h>

#include <string>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

using namespace std::string_literals;
using testsupport::Row;

class ScreenPromptsTest : public testsupport::TempDirTest {};

const std::string kEnterOnly = "\r";

TEST_F(ScreenPromptsTest, ReadKeyFromConsumesExtendedKeysWhole) {
    // Up arrow is 0 then 72 ('H'): the 'H' must never be taken as a character.
    testsupport::UseKeys("\0H"s + "x\0;"s + "p");
    // 'H' is in the set on purpose: if 0, 72 were read as two keys, it would be returned here
    // instead of 'p'.
    EXPECT_EQ(screen::ReadKeyFrom("ipIPH\r"), 'p');
    EXPECT_FALSE(screen::CurrentBackend().KeyWaiting());
}

TEST_F(ScreenPromptsTest, ReadKeyFromReturnsAsTyped) {
    testsupport::UseKeys("zP\r");
    // 'z' is refused, and 'P' comes back as a capital although 'p' is in the set too.
    EXPECT_EQ(screen::ReadKeyFrom("ipIP\r"), 'P');
    EXPECT_EQ(screen::ReadKeyFrom(kEnterOnly), '\r');
    testsupport::UseKeys("\0Pq"s);
    EXPECT_EQ(screen::ReadKeyFrom(""), 0);  // the empty set takes any key, consumed whole
    EXPECT_EQ(screen::ReadKey(), 'q');
}

TEST_F(ScreenPromptsTest, ReadKeyFromEndsAsUserBreakWhenTheKeysRunOut) {
    testsupport::UseKeys("abc");
    try {
        screen::ReadKeyFrom(kEnterOnly);
        FAIL();
    } catch (const core::FatalError& error) {
        EXPECT_EQ(error.number, 255);
    }
}

// The draws that ChooseHighlighted asks for: the item, then '+' reversed or '-' normal.
std::string draws;
void RecordDraw(char item, screen::VideoMode mode) {
    draws += item;
    draws += mode == screen::VideoMode::Reverse ? '+' : '-';
}

TEST_F(ScreenPromptsTest, ChooseHighlightedConfirmsTheHighlightedDigit) {
    // The record outlives a single test, so it has to start empty.
    draws.clear();
    // Enter with nothing highlighted is ignored, 7 and x are not offered, a digit again draws
    // nothing, and Enter takes the last one highlighted.
    testsupport::UseKeys("\r7x113\r");
    EXPECT_EQ(screen::ChooseHighlighted("123", RecordDraw), '3');
    // '0' stands for no highlight yet: the first digit draws it as normal, so a draw function must
    // accept it although it is not offered.
    EXPECT_EQ(draws, "0-1+1-3+");
    EXPECT_FALSE(screen::CurrentBackend().KeyWaiting());
}

struct FieldCase {
    const char* name;
    std::string start;
    std::string keys;
    std::string result;
    std::string row;  // screen row 3 afterwards, trailing blanks removed
    // Column 3 plus the characters typed; Enter alone leaves it at 3, in front of the text.
    int cursorColumn;
};

TEST_F(ScreenPromptsTest, ReadField) {
    const std::string forty(40, 'a');
    const std::vector<FieldCase> cases = {
        {"Enter keeps the text", "ABC", "\r", "ABC", "  ABC", 3},
        {"a first character replaces", "ABC", "x\r", "x", "  x", 4},
        {"Backspace is not allowed first", "ABC", "\bq\r", "q", "  q", 4},
        {"Backspace may empty the text", "ABC", "xy\b\b\b\r", "", "", 3},
        {"keys outside the set do nothing", "ABC", "1 _\t\x1B\0K\0;2\r"s, "12", "  12", 5},
        {"the 41st character is dropped", "", forty + "bc\r", forty, "  " + forty, 43},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::UseKeys(c.keys);
        screen::GoToXY(3, 3);
        std::string text = c.start;
        screen::ReadField(text);
        EXPECT_EQ(text, c.result);
        // "  x" rather than "  xBC" shows that the first character also wipes the old text from
        // the screen.
        EXPECT_EQ(Row(3), c.row);
        EXPECT_EQ(screen::CursorScreenColumn(), c.cursorColumn);
        EXPECT_FALSE(screen::CurrentBackend().KeyWaiting());
    }
}

TEST_F(ScreenPromptsTest, ReadFieldWrapsInsideTheWindow) {
    testsupport::UseKeys("C:\\DATA\\SURVEY\r");
    screen::OpenWindow(screen::FrameStyle::Single, screen::StatusRect, "");  // columns 11..69
    // Window column 50 is screen column 60, so ten characters fit up to column 69 and "RVEY"
    // continues at the left edge of the next row.
    screen::GoToXY(50, 2);
    std::string text = "OLD";
    screen::ReadField(text);
    EXPECT_EQ(text, "C:\\DATA\\SURVEY");
    EXPECT_EQ(testsupport::RowText(5).substr(59, 11), "C:\\DATA\\SU\xB3");
    EXPECT_EQ(testsupport::RowText(6).substr(9, 5), "\xB3RVEY");
    // One past the four wrapped characters.
    EXPECT_EQ(screen::WhereX(), 5);
    EXPECT_EQ(screen::WhereY(), 3);
}

}  // namespace
