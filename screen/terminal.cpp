#include "screen/terminal.h"

#include <cstring>

#include "core/fatalerror.h"
#include "screen/backends.h"

namespace screen {

namespace {

// The screen layer's whole state. Window corners and the cursor are absolute and 1-based.
struct Layer {
    ScreenCells screen;
    int windowLeft = 1, windowTop = 1, windowRight = kScreenColumns, windowBottom = kScreenRows;
    int cursorColumn = 1, cursorRow = 1;
    std::uint8_t attribute = 0x07;
    std::uint8_t normalAttribute = 0x07;
    bool cursorVisible = true;
    std::unique_ptr<Backend> backend;
};

Layer& State() {
    static Layer layer;
    return layer;
}

Cell& At(int column, int row) {
    return State().screen.cells[row - 1][column - 1];
}

void FillRow(int row, int fromColumn, int toColumn) {
    Layer& s = State();
    for (int column = fromColumn; column <= toColumn; ++column)
        At(column, row) = {' ', s.attribute};
}

// Moves the window's rows up by one and blanks its bottom row in the current attribute.
void ScrollWindowUp() {
    Layer& s = State();
    for (int row = s.windowTop; row < s.windowBottom; ++row)
        for (int column = s.windowLeft; column <= s.windowRight; ++column)
            At(column, row) = At(column, row + 1);
    FillRow(s.windowBottom, s.windowLeft, s.windowRight);
}

void NextRow() {
    Layer& s = State();
    s.cursorColumn = s.windowLeft;
    if (s.cursorRow == s.windowBottom)
        ScrollWindowUp();
    else
        ++s.cursorRow;
}

void Present() {
    Layer& s = State();
    CurrentBackend().Present(s.screen, s.cursorVisible, s.cursorColumn, s.cursorRow);
}

// A signal may be noticed often without cost; the back end's own Poll (which may read a clock
// and render) runs only every kPollStride calls.
constexpr int kPollStride = 64;
int pollCount = 0;

}  // namespace

void UseBackend(std::unique_ptr<Backend> backend) {
    State().backend = std::move(backend);
}

Backend& CurrentBackend() {
    Layer& s = State();
    if (!s.backend) s.backend = MakeScriptedBackend("");
    return *s.backend;
}

void InitScreen() {
    Layer& s = State();
    s.screen = ScreenCells{};
    s.windowLeft = 1;
    s.windowTop = 1;
    s.windowRight = kScreenColumns;
    s.windowBottom = kScreenRows;
    s.cursorColumn = 1;
    s.cursorRow = 1;
    s.normalAttribute = CurrentBackend().StartupAttribute() & 0x7F;
    s.attribute = s.normalAttribute;
    s.cursorVisible = true;
}

void SetWindow(int x1, int y1, int x2, int y2) {
    if (x1 < 1 || y1 < 1 || x2 > kScreenColumns || y2 > kScreenRows || x1 > x2 || y1 > y2) return;
    Layer& s = State();
    s.windowLeft = x1;
    s.windowTop = y1;
    s.windowRight = x2;
    s.windowBottom = y2;
    s.cursorColumn = x1;
    s.cursorRow = y1;
}

void GoToXY(int x, int y) {
    Layer& s = State();
    if (x < 1 || y < 1 || x > s.windowRight - s.windowLeft + 1 ||
        y > s.windowBottom - s.windowTop + 1)
        return;
    s.cursorColumn = s.windowLeft + x - 1;
    s.cursorRow = s.windowTop + y - 1;
}

int WhereX() {
    return State().cursorColumn - State().windowLeft + 1;
}
int WhereY() {
    return State().cursorRow - State().windowTop + 1;
}

// Every byte is a character on this screen, control codes included; line ends are EndLine.
// Writing the window's bottom-right cell wraps at once and so scrolls the window.
void Write(std::string_view text) {
    Layer& s = State();
    for (char ch : text) {
        At(s.cursorColumn, s.cursorRow) = {static_cast<std::uint8_t>(ch), s.attribute};
        if (s.cursorColumn == s.windowRight)
            NextRow();
        else
            ++s.cursorColumn;
    }
}

void EndLine() {
    NextRow();
}

void ClearWindow() {
    Layer& s = State();
    for (int row = s.windowTop; row <= s.windowBottom; ++row)
        FillRow(row, s.windowLeft, s.windowRight);
    s.cursorColumn = s.windowLeft;
    s.cursorRow = s.windowTop;
}

void ClearToEndOfLine() {
    Layer& s = State();
    FillRow(s.cursorRow, s.cursorColumn, s.windowRight);
}

void SetForeground(int colour) {
    Layer& s = State();
    s.attribute = static_cast<std::uint8_t>((s.attribute & 0x70) | (colour & 0x8F));
}

void SetBackground(int colour) {
    Layer& s = State();
    s.attribute = static_cast<std::uint8_t>((s.attribute & 0x8F) | ((colour & 0x07) << 4));
}

void SetNormalAttribute() {
    State().attribute = State().normalAttribute;
}
std::uint8_t CurrentAttribute() {
    return State().attribute;
}

bool KeyStruck() {
    RaiseUserBreakIfRequested();
    return CurrentBackend().KeyStruck();
}

int ReadKey() {
    RaiseUserBreakIfRequested();
    Present();
    return CurrentBackend().ReadKey();
}

void Delay(int milliseconds) {
    RaiseUserBreakIfRequested();
    Present();
    CurrentBackend().Delay(milliseconds);
}

void Poll() {
    RaiseUserBreakIfRequested();
    if (++pollCount < kPollStride) return;
    pollCount = 0;
    CurrentBackend().Poll();
}

// The terminal's own state is the display mode: recording it is entering full-screen mode
// (the back end keeps what it needs to give the terminal back), restoring it is leaving.
// A terminal without a separate full-screen page (the Linux console) keeps whatever was last
// shown when the mode is left, so the final screen (cleared, or the error report) is shown
// first.
void RecordDisplayMode() {
    CurrentBackend().EnterDisplayMode();
}
void RestoreDisplayMode() {
    Present();
    CurrentBackend().LeaveDisplayMode();
}

void SetCursorVisible(bool visible) {
    State().cursorVisible = visible;
}
bool CursorVisible() {
    return State().cursorVisible;
}

// The cells are laid out exactly as the 4000-byte copy: character then attribute, row order.
static_assert(sizeof(ScreenCells) == kScreenImageBytes);

void CopyScreenTo(std::uint8_t* block) {
    std::memcpy(block, &State().screen, kScreenImageBytes);
}

void CopyScreenFrom(const std::uint8_t* block) {
    std::memcpy(&State().screen, block, kScreenImageBytes);
}

const ScreenCells& Cells() {
    return State().screen;
}

int CursorScreenColumn() {
    return State().cursorColumn;
}
int CursorScreenRow() {
    return State().cursorRow;
}

}  // namespace screen
