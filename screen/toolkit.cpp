#include "screen/toolkit.h"

namespace screen {

namespace {

struct FrameChars {
    char topLeft, topRight, bottomLeft, bottomRight, horizontal, vertical;
};

// CP437 frame characters for the styles from Single on, in their order; None draws nothing.
constexpr FrameChars kFrames[] = {
    {'\xDA', '\xBF', '\xC0', '\xD9', '\xC4', '\xB3'},  // single line
    {'\xC9', '\xBB', '\xC8', '\xBC', '\xCD', '\xBA'},  // double line
};

constexpr std::size_t kTitleLength = 40;

void WriteChar(char ch) {
    Write(std::string_view(&ch, 1));
}

void WriteHorizontalRun(char left, char horizontal, char right, int x1, int x2) {
    WriteChar(left);
    for (int x = x1 + 1; x <= x2 - 1; ++x) WriteChar(horizontal);
    WriteChar(right);
}

}  // namespace

void SetVideoMode(VideoMode mode) {
    switch (mode) {
        case VideoMode::Normal:
            SetNormalAttribute();
            break;
        case VideoMode::Reverse:
            SetForeground(0);
            SetBackground(7);
            break;
        case VideoMode::Blink:
            SetForeground(7 + 128);
            SetBackground(0);
            break;
    }
}

void HideCursor() {
    SetCursorVisible(false);
}
void ShowCursor() {
    SetCursorVisible(true);
}

void SaveScreen(ScreenImage& image) {
    CopyScreenTo(image.data());
}
void RestoreScreen(const ScreenImage& image) {
    CopyScreenFrom(image.data());
}

void DrawBox(FrameStyle style, int x1, int y1, int x2, int y2) {
    if (style == FrameStyle::None) return;
    const FrameChars& f = kFrames[static_cast<int>(style) - 1];
    GoToXY(x1, y1);
    WriteHorizontalRun(f.topLeft, f.horizontal, f.topRight, x1, x2);
    for (int row = y1 + 1; row <= y2 - 1; ++row) {
        GoToXY(x1, row);
        WriteChar(f.vertical);
        GoToXY(x2, row);
        WriteChar(f.vertical);
    }
    GoToXY(x1, y2);
    WriteHorizontalRun(f.bottomLeft, f.horizontal, f.bottomRight, x1, x2);
}

void CenterTitle(std::string_view title, int x, int y, int width) {
    title = title.substr(0, kTitleLength);
    const int length = static_cast<int>(title.size());
    if (length == 0 || length > width) return;
    GoToXY(x + (width - length) / 2 + 1, y);
    SetVideoMode(VideoMode::Reverse);
    Write(title);
    SetVideoMode(VideoMode::Normal);
}

// The title sits on the top frame row and is centred over the frame's width less one, so a
// title as wide as that starts right after the top-left corner and covers the top-right one.
// This is deliberate; the banner and menu layouts depend on it.
void OpenWindow(FrameStyle style, WindowRect rect, std::string_view title) {
    SetWindow(FullScreenRect.x1, FullScreenRect.y1, FullScreenRect.x2, FullScreenRect.y2);
    if (style != FrameStyle::None)
        DrawBox(style, rect.x1 - 1, rect.y1 - 1, rect.x2 + 1, rect.y2 + 1);
    CenterTitle(title, rect.x1 - 1, rect.y1 - 1, (rect.x2 + 1) - (rect.x1 - 1));
    SetWindow(rect.x1, rect.y1, rect.x2, rect.y2);
}

}  // namespace screen
