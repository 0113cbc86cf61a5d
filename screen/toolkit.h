// The text screen toolkit: video modes, cursor, screen copies, frames and framed windows from
// the fixed rectangle table, key prompts and line input, the error dialogs and the printer
// readiness check. Built on the screen layer (terminal.h) and the printer layer (printer.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "screen/printer.h"
#include "screen/terminal.h"

namespace screen {

enum class VideoMode { Normal = 1, Reverse = 2, Blink = 3 };

enum class FrameStyle { None, Single, Double };

struct WindowRect {
    int x1, y1, x2, y2;  // inside of the window; the frame lies one cell outside
};

constexpr WindowRect FullScreenRect{1, 1, 80, 25};
constexpr WindowRect MainRect{2, 2, 79, 23};
constexpr WindowRect StatusRect{11, 4, 69, 6};
constexpr WindowRect MenuRect{5, 9, 32, 21};
constexpr WindowRect WorkRect{36, 11, 76, 19};
constexpr WindowRect BannerRect{21, 6, 58, 8};

using ScreenImage = std::array<std::uint8_t, kScreenImageBytes>;

void SetVideoMode(VideoMode mode);
void HideCursor();
void ShowCursor();
void SaveScreen(ScreenImage& image);
void RestoreScreen(const ScreenImage& image);
void DrawBox(FrameStyle style, int x1, int y1, int x2, int y2);
void CenterTitle(std::string_view title, int x, int y, int width);
void OpenWindow(FrameStyle style, WindowRect rect, std::string_view title);

// Keyboard prompts and line input.
constexpr std::string_view AllowedChars =
    "1234567890abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ:\\.+-";
// `allowed` holds the accepted characters; Enter must be listed (as '\r') to be accepted.
int ReadKeyFrom(std::string_view allowed);
constexpr int kFieldLength = 40;    // the longest text an edited field holds
void ReadField(std::string& text);  // edits at most kFieldLength characters in place at the cursor
// A menu answered by digit: a digit of `digits` highlights its item (`draw` shows the one
// highlighted before as normal again, then this one reversed), Enter confirms the highlighted
// one and is ignored while nothing is highlighted. `draw` is also given '0', for no item.
char ChooseHighlighted(std::string_view digits, void (*draw)(char item, VideoMode mode));

void CenterLine(std::string_view text, int row, VideoMode mode);

// What an error dialog does to the screen around it: Restored, the screen saved before the box
// and restored after it; Left, the box stays until the caller draws again; Cleared, the caller's
// window cleared first and the box left (the correlation stage's window is WorkRect itself, so
// the box stands on an empty window).
enum class DialogBackdrop { Restored, Left, Cleared };
// An error dialog in WorkRect with its two lines, closed with Enter. It only shows and waits:
// whatever the message says was repaired (method P, an empty file name) the caller has stored
// before.
void ErrorDialog(std::string_view firstLine, std::string_view secondLine, DialogBackdrop backdrop);

// Printer readiness. An initialise waits 1 s before and 2 s after the request.
std::uint8_t PrinterStatus(PortRequest request, PrinterPort port);
void WaitForPrinter(PrinterPort port);  // returns only once the printer is ready

}  // namespace screen
