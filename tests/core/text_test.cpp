/*
 * Checks that core::VisibleText turns control bytes into \xNN escapes and leaves printable text,
 * backslashes and UTF-8 letters alone.
 */
#include "core/text.h"

#include <gtest/gtest.h>

namespace {

TEST(VisibleText, ControlCharactersBecomeHexEscapes) {
    struct Case {
        std::string_view text;
        const char* shown;
    };
    // The NUL case passes its length, 3, as a plain literal would end at the NUL; "\xc2\x9b" is
    // split from "31m" because a hex escape would swallow the 3 and 1.
    for (const Case& c :
         {Case{"plain name", "plain name"}, Case{"\x1b]0;owned\x07", "\\x1b]0;owned\\x07"},
          Case{"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"}, Case{std::string_view("a\0b", 3), "a\\x00b"},
          Case{"tab\there\r\n", "tab\\x09here\\x0d\\x0a"}, Case{"del\x7f", "del\\x7f"},
          Case{"\xc2\x9b"
               "31m",
               "\\xc2\\x9b31m"},                                 // C1 CSI in UTF-8
          Case{"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0"},  // letters stay
          Case{"C:\\DATA\\", "C:\\DATA\\"}, Case{"cut\xc2", "cut\xc2"}}) {
        EXPECT_EQ(core::VisibleText(c.text), c.shown) << c.shown;
        // Showing a shown text again changes nothing.
        EXPECT_EQ(core::VisibleText(core::VisibleText(c.text)), c.shown);
    }
}

}  // namespace
