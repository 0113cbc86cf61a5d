// Text that came from a file, made safe to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace core {

// `text` with every control character written as \xHH (ESC becomes \x1b, a line break \x0a):
// the C0 controls, DEL, and the C1 controls in their UTF-8 form (C2 80 to C2 9F). Every
// other byte, the backslash included, stays as it is, so that applying it twice changes
// nothing more. Every message that shows a name, a cell or a path taken from a file goes
// through here, so no file can move the cursor, clear the screen or retitle the window.
std::string VisibleText(std::string_view text);

}  // namespace core
