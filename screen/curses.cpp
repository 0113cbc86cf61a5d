// The real terminal, through ncursesw. The only file that includes <curses.h>.
#include "screen/terminal.h"

#include <langinfo.h>
#include <time.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>

// curses declares a global `struct screen`, which would clash with this namespace.
#define screen curses_screen_struct
#include <curses.h>
#include <term.h>
#undef screen

#include "core/fatalerror.h"
#include "screen/backends.h"

namespace screen {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRenderInterval = std::chrono::milliseconds(33);  // about 30 frames a second
constexpr int kKeyPollMilliseconds = 50;  // how soon a blocked key read notices a break
constexpr int kControlC = 3;
constexpr int kDelete = 127;
constexpr int kLineFeed = 10;
constexpr int kNulSecondCode = 3;  // the PC gives Ctrl-@ (code 0) as 0 and 3

// Curses colour numbers for the display's eight colours (blue and red, cyan and brown swap).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// PC second codes for keys without a character.
struct ExtendedKey {
    int cursesKey;
    int secondCode;
};
const ExtendedKey kExtendedKeys[] = {
    {KEY_UP, 72},   {KEY_DOWN, 80},  {KEY_LEFT, 75},   {KEY_RIGHT, 77},  {KEY_HOME, 71},
    {KEY_END, 79},  {KEY_PPAGE, 73}, {KEY_NPAGE, 81},  {KEY_IC, 82},     {KEY_DC, 83},
    {KEY_B2, 76},   {KEY_BTAB, 15},  {KEY_F(1), 59},   {KEY_F(2), 60},   {KEY_F(3), 61},
    {KEY_F(4), 62}, {KEY_F(5), 63},  {KEY_F(6), 64},   {KEY_F(7), 65},   {KEY_F(8), 66},
    {KEY_F(9), 67}, {KEY_F(10), 68}, {KEY_F(11), 133}, {KEY_F(12), 134},
};

bool displayActive = false;

void LeaveCurses() {
    if (!displayActive) return;
    displayActive = false;
    endwin();
}

// Whether a terminal description exists for the type; the description is not kept.
bool TerminalDescribed(const char* type) {
    if (type == nullptr || *type == '\0') return false;
    int status = 0;
    if (setupterm(type, fileno(stdout), &status) != OK) return false;
    del_curterm(cur_term);
    return true;
}

// A crash must still give the terminal back before the default action ends the process.
extern "C" void OnCrashSignal(int signal) {
    LeaveCurses();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class TerminalBackend : public Backend {
  public:
    ~TerminalBackend() override { LeaveCurses(); }

    bool KeyWaiting() override {
        ReadAvailableKeys();
        return !keys_.empty();
    }

    int ReadKey() override {
        while (keys_.empty()) {
            RaiseUserBreakIfRequested();
            if (!displayActive) core::RaiseFatal(core::kUserBreak);
            ReadOneKey(kKeyPollMilliseconds);
        }
        int key = keys_.front();
        keys_.pop_front();
        return key;
    }

    // Keys typed during the wait are kept for later reads.
    void Delay(int milliseconds) override {
        const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            RaiseUserBreakIfRequested();
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) return;
            if (!displayActive) {
                timespec pause{0, static_cast<long>(left.count()) * 1000000L};
                if (left.count() >= 1000) pause = {left.count() / 1000, 0};
                nanosleep(&pause, nullptr);
                continue;
            }
            ReadOneKey(static_cast<int>(std::min<long long>(left.count(), kKeyPollMilliseconds)));
        }
    }

    // Reads what has been typed (so a resize is seen and no key is lost) and renders when
    // the last frame is old enough.
    void Poll() override {
        if (!displayActive) return;
        auto now = Clock::now();
        if (now - lastRender_ < kRenderInterval) return;
        ReadAvailableKeys();
        Render(Cells(), CursorVisible(), CursorScreenColumn(), CursorScreenRow());
    }

    void Present(const ScreenCells& screen, bool cursorVisible, int cursorColumn,
                 int cursorRow) override {
        if (displayActive) Render(screen, cursorVisible, cursorColumn, cursorRow);
    }

    std::uint8_t StartupAttribute() override { return 0x07; }

    void EnterDisplayMode() override {
        if (displayActive) return;
        // Our handlers go in first: curses leaves handlers it did not install alone.
        InstallBreakSignals();
        for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGQUIT})
            std::signal(signal, OnCrashSignal);
        static bool exitHookInstalled = false;
        if (!exitHookInstalled) {
            std::atexit(LeaveCurses);
            exitHookInstalled = true;
        }
        // Only the character type: numbers must keep being read and written the C way.
        std::setlocale(LC_CTYPE, "");
        if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
        set_escdelay(25);
        // A TERM with no terminal description would make curses print a message and exit on
        // its own; instead the common xterm sequences are used, and failing those it is a
        // hardware failure reported like every other fatal error.
        const char* type = TerminalDescribed(std::getenv("TERM")) ? nullptr : "xterm";
        if (newterm(type, stdout, stdin) == nullptr) core::RaiseFatal(core::kHardwareFailure);
        displayActive = true;
        cbreak();  // Ctrl-C stays a signal
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, TRUE);
        StartColours();
        drawnValid_ = false;
    }

    void LeaveDisplayMode() override { LeaveCurses(); }

  private:
    void StartColours() {
        colours_ = has_colors() && start_color() == OK;
        if (!colours_) return;
        sixteenColours_ = COLORS >= 16 && COLOR_PAIRS >= 129;
        const int foregrounds = sixteenColours_ ? 16 : 8;
        for (int background = 0; background < 8; ++background)
            for (int foreground = 0; foreground < foregrounds; ++foreground) {
                short fg = static_cast<short>(kCursesColour[foreground & 7] + (foreground & 8));
                init_pair(static_cast<short>(1 + background * foregrounds + foreground), fg,
                          kCursesColour[background]);
            }
    }

    void CellLook(std::uint8_t attribute, attr_t& attrs, short& pair) const {
        const int foreground = attribute & 0x0F;
        const int background = (attribute >> 4) & 0x07;
        attrs = (attribute & 0x80) ? A_BLINK : A_NORMAL;
        pair = 0;
        if (!colours_) {
            if (background != 0) attrs |= A_REVERSE;
            if (foreground & 8) attrs |= A_BOLD;
            return;
        }
        if (sixteenColours_) {
            pair = static_cast<short>(1 + background * 16 + foreground);
        } else {
            pair = static_cast<short>(1 + background * 8 + (foreground & 7));
            if (foreground & 8) attrs |= A_BOLD;
        }
    }

    bool TooSmall() const { return LINES < kScreenRows || COLS < kScreenColumns; }

    void Render(const ScreenCells& screen, bool cursorVisible, int cursorColumn, int cursorRow) {
        lastRender_ = Clock::now();
        if (TooSmall()) {
            if (!showingNotice_) {
                erase();
                mvaddstr(0, 0, "KORVANT needs a terminal of at least 80 x 25.");
                mvaddstr(1, 0, "Please enlarge this window.");
                showingNotice_ = true;
                drawnValid_ = false;
            }
            curs_set(0);
            refresh();
            return;
        }
        if (showingNotice_ || !drawnValid_) {
            erase();
            showingNotice_ = false;
        }
        for (int row = 0; row < kScreenRows; ++row)
            for (int column = 0; column < kScreenColumns; ++column) {
                const Cell& cell = screen.cells[row][column];
                Cell& drawn = drawn_.cells[row][column];
                if (drawnValid_ && drawn.ch == cell.ch && drawn.attr == cell.attr) continue;
                attr_t attrs;
                short pair;
                CellLook(cell.attr, attrs, pair);
                wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), 0};
                cchar_t look;
                setcchar(&look, text, attrs, pair, nullptr);
                mvadd_wch(row, column, &look);  // the last cell reports ERR but is drawn
                drawn = cell;
            }
        drawnValid_ = true;
        curs_set(cursorVisible ? 1 : 0);
        move(cursorRow - 1, cursorColumn - 1);
        refresh();
    }

    void ReadAvailableKeys() {
        while (ReadOneKey(0)) {
        }
    }

    // Waits at most timeout milliseconds for one key and queues its codes; false on no key.
    bool ReadOneKey(int timeoutMilliseconds) {
        if (!displayActive) return false;
        timeout(timeoutMilliseconds);
        wint_t input;
        int kind = get_wch(&input);
        if (kind == ERR) return false;
        if (kind == KEY_CODE_YES) {
            QueueFunctionKey(static_cast<int>(input));
        } else {
            QueueCharacter(static_cast<wchar_t>(input));
        }
        return true;
    }

    void QueueFunctionKey(int key) {
        if (key == KEY_RESIZE) {
            drawnValid_ = false;
            showingNotice_ = false;
            Render(Cells(), CursorVisible(), CursorScreenColumn(), CursorScreenRow());
            return;
        }
        if (key == KEY_ENTER) {
            keys_.push_back(kEnter);
            return;
        }
        if (key == KEY_BACKSPACE) {
            keys_.push_back(kBackspace);
            return;
        }
        for (const ExtendedKey& extended : kExtendedKeys)
            if (extended.cursesKey == key) {
                keys_.push_back(0);
                keys_.push_back(extended.secondCode);
                return;
            }
        // Other keys without a character (mouse, unknown function keys) are dropped whole.
    }

    void QueueCharacter(wchar_t ch) {
        if (ch == kControlC) {
            userBreakRequested = 1;
            RaiseUserBreakIfRequested();
        }
        // A bare 0 would take the next key for its second code.
        if (ch == 0) {
            keys_.push_back(0);
            keys_.push_back(kNulSecondCode);
            return;
        }
        if (ch == kLineFeed || ch == '\r') {
            keys_.push_back(kEnter);
            return;
        }
        if (ch == kDelete || ch == kBackspace) {
            keys_.push_back(kBackspace);
            return;
        }
        if (ch < 0x80) {
            keys_.push_back(static_cast<int>(ch));
            return;
        }
        // A character typed from outside ASCII is taken as its CP437 code, if it has one.
        for (int code = 0x80; code < 256; ++code)
            if (Cp437ToUnicode(static_cast<std::uint8_t>(code)) == static_cast<char32_t>(ch)) {
                keys_.push_back(code);
                return;
            }
    }

    std::deque<int> keys_;
    ScreenCells drawn_;
    bool drawnValid_ = false;
    bool showingNotice_ = false;
    bool colours_ = false;
    bool sixteenColours_ = false;
    Clock::time_point lastRender_{};
};

}  // namespace

std::unique_ptr<Backend> MakeTerminalBackend() {
    return std::make_unique<TerminalBackend>();
}

}  // namespace screen
