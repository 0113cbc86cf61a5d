// The real terminal, through ncursesw. The only file that includes <curses.h>.
#include "screen/terminal.h"

#include <langinfo.h>
#include <time.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string_view>

// curses declares a global `struct screen`, which would clash with this namespace.
#define screen curses_screen_struct
#include <curses.h>
#include <term.h>
#undef screen

#include "core/fatalerror.h"
#include "screen/backends.h"
#include "screen/keydecoder.h"

namespace screen {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kRenderInterval = std::chrono::milliseconds(33);  // about 30 frames a second
constexpr int kKeyPollMilliseconds = 50;  // how soon a blocked key read notices a break
constexpr int kControlC = 3;
constexpr int kEscapeDelayMilliseconds = 25;
// How long the rest of an escape sequence that curses did not know may take to arrive.
constexpr int kSequenceRestMilliseconds = 50;

// Curses colour numbers for the display's eight colours (blue and red, cyan and brown swap).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The keys curses decodes, by the names the key decoder knows them, for a key that has no bytes
// bound to it (the keypad always has: it is decoded from them).
struct CursesKey {
    int cursesKey;
    TerminalKey key;
};
const CursesKey kCursesKeys[] = {
    {KEY_UP, TerminalKey::Up},
    {KEY_DOWN, TerminalKey::Down},
    {KEY_LEFT, TerminalKey::Left},
    {KEY_RIGHT, TerminalKey::Right},
    {KEY_HOME, TerminalKey::Home},
    {KEY_END, TerminalKey::End},
    {KEY_PPAGE, TerminalKey::PageUp},
    {KEY_NPAGE, TerminalKey::PageDown},
    {KEY_IC, TerminalKey::Insert},
    {KEY_DC, TerminalKey::Delete},
    {KEY_BTAB, TerminalKey::BackTab},
    {KEY_ENTER, TerminalKey::Enter},
    {KEY_BACKSPACE, TerminalKey::Backspace},
    {KEY_F(1), TerminalKey::F1},
    {KEY_F(2), TerminalKey::F2},
    {KEY_F(3), TerminalKey::F3},
    {KEY_F(4), TerminalKey::F4},
    {KEY_F(5), TerminalKey::F5},
    {KEY_F(6), TerminalKey::F6},
    {KEY_F(7), TerminalKey::F7},
    {KEY_F(8), TerminalKey::F8},
    {KEY_F(9), TerminalKey::F9},
    {KEY_F(10), TerminalKey::F10},
    {KEY_F(11), TerminalKey::F11},
    {KEY_F(12), TerminalKey::F12},
};

TerminalKey NameOf(int cursesKey) {
    for (const CursesKey& known : kCursesKeys)
        if (known.cursesKey == cursesKey) return known.key;
    return TerminalKey::Other;
}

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

// Whether the described terminal can put the cursor on any cell. One that cannot (TERM=dumb)
// would get the whole screen drawn on its last line and the shell left over box characters.
bool TerminalAddressesCursor(const char* type) {
    int status = 0;
    if (setupterm(type, fileno(stdout), &status) != OK) return false;
    const char* move = tigetstr("cup");
    const bool addressable = move != nullptr && move != reinterpret_cast<const char*>(-1);
    del_curterm(cur_term);
    return addressable;
}

// Refused before curses is started, so the terminal is left exactly as it was; the report of
// the fatal error follows on standard error.
[[noreturn]] void RefuseTerminal(const char* type) {
    std::fprintf(stderr,
                 "korvant: the terminal type \"%s\" cannot move the cursor; KORVANT needs a "
                 "full-screen terminal of at least 80 x 25 (such as TERM=xterm).\n",
                 type);
    core::RaiseFatal(core::kHardwareFailure);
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
        return !QueuedKeys().empty();
    }

    bool KeyStruck() override {
        ReadAvailableKeys();
        const bool struck = decoder_.TakeKeystroke();
        return struck || !QueuedKeys().empty();
    }

    int ReadKey() override {
        while (QueuedKeys().empty()) {
            RaiseUserBreakIfRequested();
            if (!displayActive) core::RaiseFatal(core::kUserBreak);
            ReadOneKey(kKeyPollMilliseconds);
        }
        int key = QueuedKeys().front();
        QueuedKeys().pop_front();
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
        set_escdelay(kEscapeDelayMilliseconds);
        // A TERM with no terminal description would make curses print a message and exit on
        // its own; instead the common xterm sequences are used, and failing those it is a
        // hardware failure reported like every other fatal error.
        const char* requested = std::getenv("TERM");
        const bool described = TerminalDescribed(requested);
        if (described && !TerminalAddressesCursor(requested)) RefuseTerminal(requested);
        const char* type = described ? nullptr : "xterm";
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
    // An escape sequence that curses did not know is read to its end here. A key typed while
    // the terminal is too small is dropped: the screen it would act on is not shown.
    bool ReadOneKey(int timeoutMilliseconds) {
        if (!displayActive) return false;
        const std::size_t queuedBefore = QueuedKeys().size();
        timeout(timeoutMilliseconds);
        if (!DecodeNextInput()) return false;
        timeout(kSequenceRestMilliseconds);
        while (decoder_.InSequence())
            if (!DecodeNextInput()) decoder_.Pause();
        if (TooSmall()) {
            QueuedKeys().resize(std::min(queuedBefore, QueuedKeys().size()));
            decoder_.TakeKeystroke();
        }
        return true;
    }

    // Reads one character or key from curses into the decoder; false when none came in time.
    bool DecodeNextInput() {
        wint_t input;
        const int kind = get_wch(&input);
        if (kind == ERR) return false;
        if (kind != KEY_CODE_YES) {
            if (input == kControlC) {
                userBreakRequested = 1;
                RaiseUserBreakIfRequested();
            }
            decoder_.Character(static_cast<char32_t>(input));
        } else if (input == KEY_RESIZE) {
            drawnValid_ = false;
            showingNotice_ = false;
            Render(Cells(), CursorVisible(), CursorScreenColumn(), CursorScreenRow());
        } else if (!DecodeAsSent(static_cast<int>(input))) {
            decoder_.Named(NameOf(static_cast<int>(input)));
        }
        return true;
    }

    // A key curses recognised is decoded from the bytes the terminal description binds to it,
    // as a sequence curses does not know is: curses names the keypad keys by their places in
    // the description, and descriptions place them differently (vt100's upper left, ka1, is
    // the sequence of the keypad's 1, which xterm's ka1 is the 7 of). False when no bytes are
    // bound to the key.
    bool DecodeAsSent(int cursesKey) {
        char* const sent = keybound(cursesKey, 0);
        if (sent == nullptr) return false;
        for (const char* byte = sent; *byte != '\0'; ++byte)
            decoder_.Character(static_cast<unsigned char>(*byte));
        std::free(sent);
        if (decoder_.InSequence()) decoder_.Pause();
        return true;
    }

    std::deque<int>& QueuedKeys() { return decoder_.Keys(); }

    KeyDecoder decoder_;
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
