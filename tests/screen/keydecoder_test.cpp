/*
 * Checks how terminal input becomes the key codes of a PC. Characters go in one at a time, Pause
 * reports that the escape delay has run out, and Named takes keys that the terminal library has
 * already decoded. All three act on one decoder state, so an ESC given as a character also affects
 * the named key after it. Finished keys collect in Keys(), where an extended key takes two
 * entries, 0 and its code, and a dropped key takes none.
 */
#include "screen/keydecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/terminal.h"

namespace {

using screen::KeyDecoder;
using screen::TerminalKey;

// Stands for the escape delay passing with nothing more typed (no character has this code).
constexpr char32_t kPause = 0x110000;

// Feeds the whole input to a fresh decoder and returns the keys it typed, with kPause turned into
// a Pause() call instead of a character.
std::vector<int> Decode(const std::u32string& input) {
    KeyDecoder decoder;
    for (char32_t ch : input) {
        if (ch == kPause) {
            decoder.Pause();
        } else {
            decoder.Character(ch);
        }
    }
    // Input that stops inside a sequence would leave it undecided, so the end of the input counts
    // as one more pause.
    if (decoder.InSequence()) decoder.Pause();
    return {decoder.Keys().begin(), decoder.Keys().end()};
}

// For ASCII text only: where char is signed, a byte above 0x7F would come out negative. CP437
// results are therefore written as numbers in the table.
std::vector<int> Codes(const std::string& text) {
    return {text.begin(), text.end()};
}

// One row of the table: the input goes through Decode and must give exactly these keys, in this
// order.
struct Case {
    const char* what;
    // A string object rather than a pointer, because an input may contain a NUL or a kPause. Some
    // literals in the table are split because a \x escape takes in every hex digit after it:
    // "\x7f" directly followed by "1" would be read as a single number.
    std::u32string input;
    // Many rows end with an ordinary digit or letter, which shows that the sequence before it was
    // swallowed to its end and no further.
    std::vector<int> keys;
};

// What a user types as bytes, and the PC key codes the program reads.
const Case kCases[] = {
    {"plain characters", U"ab1.\\:+-", Codes("ab1.\\:+-")},
    {"CR and LF are each Enter", U"a\rb\n", {'a', 13, 'b', 13}},
    {"DEL and BS are Backspace", U"\x7f\b", {8, 8}},
    {"Ctrl-@ is a key of its own", std::u32string(1, U'\0') + U"9", {0, 3, '9'}},
    {"a character outside ASCII is its CP437 code", U"\u00e9\u2591", {0x82, 0xB0}},
    {"a character CP437 lacks is dropped", U"a\u20acb", Codes("ab")},
    {"a lone Escape", U"\x1b" + std::u32string(1, kPause) + U"9", {27, '9'}},

    // Keypad in application mode, as tmux, screen and xterm send it (SS3 final).
    {"keypad digits", U"\x1bOp\x1bOq\x1bOr\x1bOs\x1bOt\x1bOu\x1bOv\x1bOw\x1bOx\x1bOy",
     Codes("0123456789")},
    {"keypad point and Enter", U"\x1bOn\x1bOM", {'.', 13}},
    {"keypad operators", U"\x1bOk\x1bOm\x1bOj\x1bOo\x1bOl", Codes("+-*/+")},
    {"keypad 2 and 0 into a field", U"a\x1bOr\x1bOp", Codes("a20")},
    {"application cursor keys", U"\x1bOA\x1bOD", {0, 72, 0, 75}},
    {"PF1 to PF4 are F1 to F4", U"\x1bOP\x1bOS", {0, 59, 0, 62}},
    {"a modified SS3 key is dropped whole", U"\x1bO2P\x1bO1;5Q9", Codes("9")},
    {"an unknown SS3 key is dropped whole", U"\x1bOX\x1bOz9", Codes("9")},
    {"8-bit SS3", U"\u008fr", Codes("2")},

    // Alt+key: ESC and the key.
    {"Alt with a digit",
     U"\x1b"
     U"5"
     U"9",
     Codes("9")},
    {"Alt with a letter, Enter and Backspace",
     U"\x1bx\x1b\r\x1b\x7f"
     U"1",
     Codes("1")},
    {"Alt with a character outside ASCII",
     U"\x1b\u00e9"
     U"1",
     Codes("1")},
    {"Alt-[ and Alt-O typed alone",
     U"\x1b[" + std::u32string(1, kPause) + U"\x1bO" + std::u32string(1, kPause) + U"1",
     Codes("1")},
    {"Alt with a cursor key",
     U"\x1b\x1b[A\x1b\x1bOr"
     U"1",
     Codes("1")},
    {"Alt-Escape", U"\x1b\x1b" + std::u32string(1, kPause) + U"1", Codes("1")},

    // CSI: parameters, intermediates, final.
    {"cursor keys",
     U"\x1b[A\x1b[B\x1b[C\x1b[D\x1b[H\x1b[F",
     {0, 72, 0, 80, 0, 77, 0, 75, 0, 71, 0, 79}},
    {"editing keys",
     U"\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
     {0, 82, 0, 83, 0, 73, 0, 81, 0, 71, 0, 79}},
    {"function keys",
     U"\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
     {0, 59, 0, 63, 0, 64, 0, 68, 0, 133, 0, 134}},
    {"Shift-Tab", U"\x1b[Z", {0, 15}},
    {"keypad centre with NumLock off", U"\x1b[E\x1b[G\x1bOE", Codes("555")},
    {"a modified cursor key is dropped whole",
     U"\x1b[1;5C\x1b[1;3A"
     U"7",
     Codes("7")},
    {"unknown and private sequences are dropped whole",
     U"\x1b[200~\x1b[?1;2c\x1b[>0;95;0c\x1b[57399u\x1b[ q\x1b[99~"
     U"8",
     Codes("8")},
    {"an overlong sequence is dropped whole",
     U"\x1b[1;2;3;4;5;6;7;8;9;10;11A"
     U"8",
     Codes("8")},
    {"8-bit CSI", U"\u009bA", {0, 72}},
    {"Linux console function keys",
     U"\x1b[[A\x1b[[E\x1b[[Z"
     U"1",
     {0, 59, 0, 63, '1'}},
    {"a control character breaks a sequence off and counts", U"\x1b[1\r", {13}},
    {"a new ESC breaks a sequence off", U"\x1b[1\x1bOq", Codes("1")},
};

TEST(KeyDecoderTest, TurnsTerminalInputIntoPcKeys) {
    // The description is printed on failure, and EXPECT lets the remaining rows run.
    for (const Case& c : kCases) EXPECT_EQ(Decode(c.input), c.keys) << c.what;
}

// Nothing of a sequence is typed while it is still open, and nothing is left open after it.
TEST(KeyDecoderTest, HoldsASequenceUntilItEnds) {
    KeyDecoder decoder;
    // The string object leaves out the terminating NUL, which a loop over the bare literal would
    // feed to the decoder as a further character.
    for (char32_t ch : std::u32string(U"\x1b[1;5")) {
        decoder.Character(ch);
        EXPECT_TRUE(decoder.Keys().empty());
        EXPECT_TRUE(decoder.InSequence());
    }
    // The final character closes the sequence. With the parameters 1;5 it is a modified cursor
    // key, so it types nothing, whereas a plain ESC [ C gives 0, 77.
    decoder.Character(U'C');
    EXPECT_FALSE(decoder.InSequence());
    EXPECT_TRUE(decoder.Keys().empty());
}

TEST(KeyDecoderTest, KeysTheTerminalLibraryNamed) {
    struct NamedCase {
        TerminalKey key;
        // One entry for a plain key, two for an extended one, none for a key that types nothing.
        std::vector<int> codes;
    };
    const NamedCase cases[] = {
        {TerminalKey::Enter, {13}},
        {TerminalKey::Backspace, {8}},
        // The keypad as on a PC with NumLock on.
        {TerminalKey::KeypadUpperLeft, {'7'}},
        {TerminalKey::KeypadUp, {'8'}},
        {TerminalKey::KeypadUpperRight, {'9'}},
        {TerminalKey::KeypadLeft, {'4'}},
        {TerminalKey::KeypadCentre, {'5'}},
        {TerminalKey::KeypadRight, {'6'}},
        {TerminalKey::KeypadLowerLeft, {'1'}},
        {TerminalKey::KeypadDown, {'2'}},
        {TerminalKey::KeypadLowerRight, {'3'}},
        {TerminalKey::KeypadZero, {'0'}},
        {TerminalKey::KeypadPoint, {'.'}},
        {TerminalKey::KeypadPlus, {'+'}},
        {TerminalKey::KeypadMinus, {'-'}},
        {TerminalKey::KeypadTimes, {'*'}},
        {TerminalKey::KeypadDivide, {'/'}},
        {TerminalKey::KeypadComma, {'+'}},
        {TerminalKey::Up, {0, 72}},
        {TerminalKey::Down, {0, 80}},
        {TerminalKey::Left, {0, 75}},
        {TerminalKey::Right, {0, 77}},
        {TerminalKey::Home, {0, 71}},
        {TerminalKey::End, {0, 79}},
        {TerminalKey::PageUp, {0, 73}},
        {TerminalKey::PageDown, {0, 81}},
        {TerminalKey::Insert, {0, 82}},
        {TerminalKey::Delete, {0, 83}},
        {TerminalKey::BackTab, {0, 15}},
        {TerminalKey::F1, {0, 59}},
        {TerminalKey::F10, {0, 68}},
        {TerminalKey::F11, {0, 133}},
        {TerminalKey::F12, {0, 134}},
        {TerminalKey::Other, {}},
    };
    for (const NamedCase& c : cases) {
        // A new decoder for each key, since Keys() would otherwise still hold the codes of the
        // earlier ones.
        KeyDecoder decoder;
        decoder.Named(c.key);
        EXPECT_EQ(std::vector<int>(decoder.Keys().begin(), decoder.Keys().end()), c.codes)
            << static_cast<int>(c.key);
    }
}

// ESC before a key the library decoded (ESC ESC [ A as curses splits it) is Alt with that key.
TEST(KeyDecoderTest, AltWithANamedKeyIsDropped) {
    KeyDecoder decoder;
    decoder.Character(U'\x1b');
    // The ESC is still open here, so Up is taken as its second half: it closes the sequence and
    // its 0, 72 is not typed.
    decoder.Named(TerminalKey::Up);
    EXPECT_FALSE(decoder.InSequence());
    // Only one key may be lost to the ESC; the next one types its '5' as usual.
    decoder.Named(TerminalKey::KeypadCentre);
    EXPECT_EQ(std::vector<int>(decoder.Keys().begin(), decoder.Keys().end()),
              std::vector<int>{'5'});
}

}  // namespace

namespace {

// Every keystroke counts as one, also one that decodes to no key at all.
TEST(KeyDecoderTest, EveryKeystrokeIsNoticedAlsoOneThatTypesNothing) {
    KeyDecoder decoder;
    // Nothing has been typed yet, so there is no keystroke to report.
    EXPECT_FALSE(decoder.TakeKeystroke());
    for (const char32_t ch : std::u32string(U"\x1bx")) decoder.Character(ch);  // Alt-x
    decoder.Pause();
    EXPECT_TRUE(decoder.Keys().empty());
    EXPECT_TRUE(decoder.TakeKeystroke());
    // Taking the keystroke clears it, so a second call without new input finds none.
    EXPECT_FALSE(decoder.TakeKeystroke());
    // Named keys are noticed in the same way as characters, even when they add no code.
    decoder.Named(TerminalKey::Other);  // a key curses knows and the PC has not
    EXPECT_TRUE(decoder.Keys().empty());
    EXPECT_TRUE(decoder.TakeKeystroke());
}

}  // namespace
