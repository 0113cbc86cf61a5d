// The screen, keyboard and printer layer: an in-memory 80 x 25 screen of CP437 cells that
// implements the window, cursor, wrap, scroll, clear and attribute rules, whatever terminal
// is attached; the back ends (real terminal, headless, scripted for tests) sit behind Backend.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace screen {

constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenImageBytes = kScreenColumns * kScreenRows * 2;  // 4000

constexpr int kEnter = 13;
constexpr int kBackspace = 8;

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
};

// The whole displayed screen, cells[row][column] with rows and columns from 0.
struct ScreenCells {
    Cell cells[kScreenRows][kScreenColumns];
};

// The one seam between the in-memory screen and the outside world.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual bool KeyWaiting() = 0;
    // Whether a key was struck since the last call, also one that types nothing; the title
    // screen ends on any. A back end whose every key types something has KeyWaiting's answer.
    virtual bool KeyStruck() { return KeyWaiting(); }
    // Waits for one key byte. A key without a character is delivered as 0, then its second code.
    // A user break or the end of input raises FatalError(255).
    virtual int ReadKey() = 0;
    virtual void Delay(int milliseconds) = 0;
    // Called often during long computations: notices a user break, renders lazily.
    virtual void Poll() = 0;
    // Brings the real display up to date with the screen (lazy back ends decide when).
    virtual void Present(const ScreenCells& screen, bool cursorVisible, int cursorColumn,
                         int cursorRow) = 0;
    virtual std::uint8_t StartupAttribute() = 0;  // attribute found at the cursor at start-up
    virtual void EnterDisplayMode() = 0;          // full-screen mode, at start-up
    virtual void LeaveDisplayMode() = 0;          // terminal as it was found; idempotent
};

// Installs a back end (the layer owns it). Without one, a scripted back end with no keys is used.
void UseBackend(std::unique_ptr<Backend> backend);
Backend& CurrentBackend();

// Resets the screen to blanks in attribute 07, the window to the full screen, cursor to 1,1.
void InitScreen();

// Window and cursor: all positions are 1-based and relative to the window.
void SetWindow(int x1, int y1, int x2, int y2);  // ignored when outside the screen or inverted
void GoToXY(int x, int y);                       // ignored when outside the window
int WhereX();
int WhereY();
void Write(std::string_view text);  // CP437 bytes; wraps and scrolls inside the window
void EndLine();
void ClearWindow();
void ClearToEndOfLine();

// Attributes: bits 0-3 foreground, 4-6 background, 7 blink.
void SetForeground(int colour);  // 0..15, +128 blink
void SetBackground(int colour);  // 0..7
void SetNormalAttribute();
std::uint8_t CurrentAttribute();

// Keyboard and time.
bool KeyStruck();
int ReadKey();
void Delay(int milliseconds);
void Poll();  // for long computations: a user break ends the program here

// Display mode and cursor shape.
void RecordDisplayMode();   // enters full-screen mode (the back end's EnterDisplayMode)
void RestoreDisplayMode();  // leaves full-screen mode; the terminal is as it was found
void SetCursorVisible(bool visible);
bool CursorVisible();

// Screen copy: 4000 bytes, character then attribute, in row order.
void CopyScreenTo(std::uint8_t* block);
void CopyScreenFrom(const std::uint8_t* block);

// Read access for tests and back ends.
const ScreenCells& Cells();
int CursorScreenColumn();  // absolute 1-based
int CursorScreenRow();

// Back ends.
// Keys for tests: all of `keys` is waiting from the start; keysAtTime arrive at a virtual time.
// When the script runs out while a key is awaited, the run ends as a user break (255).
struct ScriptedKey {
    long long atMilliseconds;
    int key;
};
std::unique_ptr<Backend> MakeScriptedBackend(std::string keys,
                                             std::vector<ScriptedKey> keysAtTime = {});
// The scripted back end's virtual time from its creation: Delay() advances it, and so does
// waiting for a timed key that has not arrived yet.
long long VirtualClockMilliseconds();
std::unique_ptr<Backend> MakeHeadlessBackend();  // keys from stdin; nothing drawn
std::unique_ptr<Backend> MakeTerminalBackend();  // ncursesw on a real terminal

// Unicode for each CP437 byte, as the terminal back end shows it.
char32_t Cp437ToUnicode(std::uint8_t ch);

}  // namespace screen
