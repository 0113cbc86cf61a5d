// Small pieces of HTML: escaping and the number forms the page shows. Every text that comes
// from a file (labels, file names, the data path) passes through EscapeHtml.
#pragma once

#include <string>
#include <string_view>

namespace report {

// & < > " ' become character references; control characters and bytes above 126 become the
// replacement character U+FFFD; everything else is kept.
std::string EscapeHtml(std::string_view text);

// The pieces the pages are built of, around texts that are HTML already: a table cell (header
// cell) with an optional class, a warning paragraph, a block that scrolls sideways on a narrow
// screen, and a picture with its caption.
std::string Cell(const std::string& text, const char* cssClass = nullptr);
std::string Head(const std::string& text, const char* cssClass = nullptr);
std::string Warning(const std::string& sentence);
std::string Scroll(const std::string& block);
std::string Figure(const std::string& svg, const std::string& caption);

// Fixed-point text with `decimals` decimals, rounded as every other table of the program;
// "n/a" for a value that is not finite.
std::string Fixed(double value, int decimals);
// Two significant digits in exponent form (3.1e-12), for residuals and differences.
std::string Scientific(double value);
// A p-value: fixed with four decimals down to 0.0001, below that "< 0.0001".
std::string PValue(double value);

}  // namespace report
