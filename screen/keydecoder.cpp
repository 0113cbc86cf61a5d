#include "screen/keydecoder.h"

#include <cstdint>
#include <span>

#include "screen/terminal.h"

namespace screen {

namespace {

constexpr char32_t kEscape = 27;
constexpr char32_t kControlSequenceIntroducer = 0x9B;  // the 8-bit forms of ESC [ and ESC O
constexpr char32_t kSingleShift3 = 0x8F;
constexpr int kDelete = 127;
constexpr int kLineFeed = 10;
constexpr int kNulSecondCode = 3;  // the PC gives Ctrl-@ (code 0) as 0 and 3
// No sequence recognised here has longer parameters; a longer one is still consumed whole.
constexpr std::size_t kKeptParameterBytes = 8;

bool IsParameterOrIntermediate(char32_t ch) {
    return ch >= 0x20 && ch <= 0x3F;
}
bool IsFinal(char32_t ch) {
    return ch >= 0x40 && ch <= 0x7E;
}

// PC second codes of the keys without a character.
struct SecondCode {
    TerminalKey key;
    int code;
};
constexpr SecondCode kSecondCodes[] = {
    {TerminalKey::Up, 72},     {TerminalKey::Down, 80},     {TerminalKey::Left, 75},
    {TerminalKey::Right, 77},  {TerminalKey::Home, 71},     {TerminalKey::End, 79},
    {TerminalKey::PageUp, 73}, {TerminalKey::PageDown, 81}, {TerminalKey::Insert, 82},
    {TerminalKey::Delete, 83}, {TerminalKey::BackTab, 15},  {TerminalKey::F1, 59},
    {TerminalKey::F2, 60},     {TerminalKey::F3, 61},       {TerminalKey::F4, 62},
    {TerminalKey::F5, 63},     {TerminalKey::F6, 64},       {TerminalKey::F7, 65},
    {TerminalKey::F8, 66},     {TerminalKey::F9, 67},       {TerminalKey::F10, 68},
    {TerminalKey::F11, 133},   {TerminalKey::F12, 134},
};

// The keypad as on a PC with NumLock on.
struct KeypadCharacter {
    TerminalKey key;
    char character;
};
constexpr KeypadCharacter kKeypadCharacters[] = {
    {TerminalKey::KeypadUpperLeft, '7'},  {TerminalKey::KeypadUp, '8'},
    {TerminalKey::KeypadUpperRight, '9'}, {TerminalKey::KeypadLeft, '4'},
    {TerminalKey::KeypadCentre, '5'},     {TerminalKey::KeypadRight, '6'},
    {TerminalKey::KeypadLowerLeft, '1'},  {TerminalKey::KeypadDown, '2'},
    {TerminalKey::KeypadLowerRight, '3'}, {TerminalKey::KeypadZero, '0'},
    {TerminalKey::KeypadPoint, '.'},      {TerminalKey::KeypadPlus, '+'},
    {TerminalKey::KeypadMinus, '-'},      {TerminalKey::KeypadTimes, '*'},
    {TerminalKey::KeypadDivide, '/'},     {TerminalKey::KeypadComma, '+'},
};

// A sequence named by its final character alone: a character, or a key without one.
struct FinalKey {
    char final;
    int character;  // 0: a key without a character, `key`
    TerminalKey key;
};

// The final characters of the keypad's application sequences (ESC O final). Digits are p to y;
// l is the key in the PC's '+' place (the VT220 comma, the Linux console's plus).
constexpr FinalKey kSs3Keys[] = {
    {'p', '0', {}},
    {'q', '1', {}},
    {'r', '2', {}},
    {'s', '3', {}},
    {'t', '4', {}},
    {'u', '5', {}},
    {'v', '6', {}},
    {'w', '7', {}},
    {'x', '8', {}},
    {'y', '9', {}},
    {'n', '.', {}},
    {'M', kEnter, {}},
    {'j', '*', {}},
    {'k', '+', {}},
    {'l', '+', {}},
    {'m', '-', {}},
    {'o', '/', {}},
    {'E', '5', {}},  // the keypad centre in application cursor mode
    {'A', 0, TerminalKey::Up},
    {'B', 0, TerminalKey::Down},
    {'C', 0, TerminalKey::Right},
    {'D', 0, TerminalKey::Left},
    {'H', 0, TerminalKey::Home},
    {'F', 0, TerminalKey::End},
    {'P', 0, TerminalKey::F1},
    {'Q', 0, TerminalKey::F2},
    {'R', 0, TerminalKey::F3},
    {'S', 0, TerminalKey::F4},
};

// CSI with no parameter (or 1) and these finals.
constexpr FinalKey kCsiKeys[] = {
    {'A', 0, TerminalKey::Up},
    {'B', 0, TerminalKey::Down},
    {'C', 0, TerminalKey::Right},
    {'D', 0, TerminalKey::Left},
    {'H', 0, TerminalKey::Home},
    {'F', 0, TerminalKey::End},
    {'Z', 0, TerminalKey::BackTab},
    {'E', '5', {}},  // the keypad centre with NumLock off (xterm)
    {'G', '5', {}},  // the same on the Linux console
};

// CSI number ~.
constexpr TerminalKey kTildeKeys[] = {
    TerminalKey::Other, TerminalKey::Home,   TerminalKey::Insert,   TerminalKey::Delete,
    TerminalKey::End,   TerminalKey::PageUp, TerminalKey::PageDown, TerminalKey::Home,
    TerminalKey::End,   TerminalKey::Other,  TerminalKey::Other,    TerminalKey::F1,
    TerminalKey::F2,    TerminalKey::F3,     TerminalKey::F4,       TerminalKey::F5,
    TerminalKey::Other, TerminalKey::F6,     TerminalKey::F7,       TerminalKey::F8,
    TerminalKey::F9,    TerminalKey::F10,    TerminalKey::Other,    TerminalKey::F11,
    TerminalKey::F12,
};

// ESC [ [ A to ESC [ [ E.
constexpr TerminalKey kLinuxFunctionKeys[] = {TerminalKey::F1, TerminalKey::F2, TerminalKey::F3,
                                              TerminalKey::F4, TerminalKey::F5};

const FinalKey* FindFinal(std::span<const FinalKey> keys, char32_t final) {
    for (const FinalKey& key : keys)
        if (static_cast<char32_t>(key.final) == final) return &key;
    return nullptr;
}

// The number of a parameter string of one to two digits, or -1.
int SmallNumber(const std::string& parameters) {
    if (parameters.empty() || parameters.size() > 2) return -1;
    int number = 0;
    for (char ch : parameters) {
        if (ch < '0' || ch > '9') return -1;
        number = number * 10 + (ch - '0');
    }
    return number;
}

}  // namespace

void KeyDecoder::Character(char32_t ch) {
    struck_ = true;
    if (state_ == State::Ground) {
        Plain(ch);
    } else {
        Sequence(ch);
    }
}

void KeyDecoder::Named(TerminalKey key) {
    struck_ = true;
    if (state_ == State::Escape) {  // Alt with a key the library knows: ignored
        EndSequence();
        return;
    }
    EndSequence();  // an unfinished sequence is broken off by the key
    PushNamed(key);
}

void KeyDecoder::Pause() {
    if (state_ == State::Escape && !alt_) Push(static_cast<int>(kEscape));
    EndSequence();
}

void KeyDecoder::Plain(char32_t ch) {
    if (ch == kEscape || ch == kControlSequenceIntroducer || ch == kSingleShift3) {
        state_ = ch == kEscape ? State::Escape : ch == kSingleShift3 ? State::Ss3 : State::Csi;
        alt_ = false;
        parameters_.clear();
        return;
    }
    // A bare 0 would take the next key for its second code.
    if (ch == 0) {
        Push(0);
        Push(kNulSecondCode);
        return;
    }
    if (ch == kLineFeed || ch == '\r') {
        Push(kEnter);
        return;
    }
    if (ch == kDelete || ch == kBackspace) {
        Push(kBackspace);
        return;
    }
    if (ch < 0x80) {
        Push(static_cast<int>(ch));
        return;
    }
    // A character typed from outside ASCII is taken as its CP437 code, if it has one.
    for (int code = 0x80; code < 256; ++code)
        if (Cp437ToUnicode(static_cast<std::uint8_t>(code)) == ch) {
            Push(code);
            return;
        }
}

void KeyDecoder::Sequence(char32_t ch) {
    switch (state_) {
        case State::Escape:
            if (ch == '[' || ch == 'O') {
                state_ = ch == '[' ? State::Csi : State::Ss3;
                parameters_.clear();
            } else if (ch == kEscape) {
                alt_ = true;  // ESC ESC [ A and the like: Alt with the key that follows
            } else {
                EndSequence();  // ESC and a character: Alt with it, ignored
            }
            return;
        case State::LinuxFunction:
            EndSequence();
            if (!alt_ && ch >= 'A' && ch <= 'E') PushNamed(kLinuxFunctionKeys[ch - 'A']);
            return;
        case State::Csi:
        case State::Ss3:
            if (IsParameterOrIntermediate(ch)) {
                // One byte more than is kept tells an overlong sequence from every known one.
                if (parameters_.size() <= kKeptParameterBytes) parameters_ += static_cast<char>(ch);
                return;
            }
            if (IsFinal(ch)) {
                if (state_ == State::Csi) {
                    FinishCsi(ch);
                } else {
                    FinishSs3(ch);
                }
                return;
            }
            // A control or non-ASCII character cannot continue the sequence: the sequence is
            // dropped and the character counts on its own.
            EndSequence();
            Plain(ch);
            return;
        case State::Ground:
            return;
    }
}

void KeyDecoder::FinishCsi(char32_t final) {
    if (final == '[' && parameters_.empty()) {
        state_ = State::LinuxFunction;
        return;
    }
    EndSequence();
    if (alt_) return;
    if (parameters_.empty() || parameters_ == "1") {
        if (const FinalKey* key = FindFinal(kCsiKeys, final)) {
            PushCharacterOrNamed(key->character, key->key);
            return;
        }
    }
    const int number = SmallNumber(parameters_);
    if (final == '~' && number >= 0 && number < static_cast<int>(std::size(kTildeKeys)))
        PushNamed(kTildeKeys[number]);
}

void KeyDecoder::FinishSs3(char32_t final) {
    EndSequence();
    if (alt_ || !parameters_.empty()) return;  // a modified key
    if (const FinalKey* key = FindFinal(kSs3Keys, final))
        PushCharacterOrNamed(key->character, key->key);
}

void KeyDecoder::PushCharacterOrNamed(int character, TerminalKey key) {
    if (character != 0) {
        Push(character);
    } else {
        PushNamed(key);
    }
}

void KeyDecoder::PushNamed(TerminalKey key) {
    if (key == TerminalKey::Enter) {
        Push(kEnter);
        return;
    }
    if (key == TerminalKey::Backspace) {
        Push(kBackspace);
        return;
    }
    for (const KeypadCharacter& keypad : kKeypadCharacters)
        if (keypad.key == key) {
            Push(keypad.character);
            return;
        }
    for (const SecondCode& second : kSecondCodes)
        if (second.key == key) {
            Push(0);
            Push(second.code);
            return;
        }
    // TerminalKey::Other: dropped whole.
}

}  // namespace screen
