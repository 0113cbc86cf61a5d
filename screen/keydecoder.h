// Turns what a terminal sends into the keys of a PC keyboard: a character is its code (CP437
// above 127), a key without a character is 0 followed by its second code. The terminal back end
// feeds it; nothing here needs a terminal, so tests feed it bytes.
//
// Escape sequences that the terminal library did not recognise arrive here one character at a
// time. Each is consumed whole: the CSI form (ESC [ parameters intermediates final), the SS3
// form (ESC O parameters final), the Linux console's function keys (ESC [ [ letter) and ESC
// followed by any other character, which is that character with Alt. The keypad keys act as on
// a PC with NumLock on (digits, point, Enter, + - * /) in every terminal, a few sequences name
// the cursor and function keys, and every other sequence, Alt with any key among them, is
// ignored.
#pragma once

#include <deque>
#include <string>

namespace screen {

// Keys that the terminal library decodes itself and reports by name.
enum class TerminalKey {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    BackTab,
    Enter,
    Backspace,
    // The keypad, when it sends its application sequences or NumLock is off. The block of
    // nine is named by place, as curses names it (the upper left is 7 on a PC keypad).
    KeypadUpperLeft,
    KeypadUp,
    KeypadUpperRight,
    KeypadLeft,
    KeypadCentre,
    KeypadRight,
    KeypadLowerLeft,
    KeypadDown,
    KeypadLowerRight,
    KeypadZero,
    KeypadPoint,
    KeypadPlus,
    KeypadMinus,
    KeypadTimes,
    KeypadDivide,
    KeypadComma,  // the VT220 keypad's, in the place of the PC's '+'
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Other,  // a mouse event or a key the PC keyboard does not have
};

class KeyDecoder {
  public:
    // A character as received (ASCII, or a Unicode character of a UTF-8 terminal).
    void Character(char32_t ch);
    // A key that the terminal library recognised.
    void Named(TerminalKey key);
    // Nothing more arrived within the escape delay: an open sequence ends here, and a lone ESC
    // is the Escape key.
    void Pause();

    // True while a sequence is open; the caller then waits a little for its rest, and calls
    // Pause() if nothing comes.
    bool InSequence() const { return state_ != State::Ground; }

    // The decoded key codes, oldest first; the caller takes them from the front.
    std::deque<int>& Keys() { return keys_; }

    // Whether anything was typed since the last call, also a key that decodes to nothing (an
    // Alt-letter, a Ctrl-arrow): on a PC every keystroke counts, whatever it types.
    bool TakeKeystroke() {
        const bool struck = struck_;
        struck_ = false;
        return struck;
    }

  private:
    enum class State { Ground, Escape, Csi, LinuxFunction, Ss3 };

    void Plain(char32_t ch);
    void Sequence(char32_t ch);
    void FinishCsi(char32_t final);
    void FinishSs3(char32_t final);
    void EndSequence() { state_ = State::Ground; }
    void Push(int code) { keys_.push_back(code); }
    void PushNamed(TerminalKey key);
    // The character, or with 0 for it the key without one.
    void PushCharacterOrNamed(int character, TerminalKey key);

    State state_ = State::Ground;
    bool alt_ = false;        // an ESC came before the sequence: the key is Alt with it
    bool struck_ = false;     // input came since TakeKeystroke
    std::string parameters_;  // CSI and SS3 parameter and intermediate bytes
    std::deque<int> keys_;
};

}  // namespace screen
