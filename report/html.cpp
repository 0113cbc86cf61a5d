/*
 * Builds the strings that pages are assembled from. Text from outside goes through the escaper
 * first, and the wrappers then join their arguments into tags unchanged, so a caller must escape
 * before it wraps and must not escape twice. The number helpers return text that is ready to be
 * wrapped, with "n/a" in place of NaN or an infinity. No state is kept between calls.
 */
#include "report/html.h"

#include <cmath>
#include <cstdio>

#include "core/numbers.h"

namespace report {

std::string EscapeHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char ch : text) {
        switch (ch) {
            // The input is read once and the output is not scanned again, so "<" gives "&lt;" and
            // not "&amp;lt;".
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                // Labels are code page 437 bytes; outside printable ASCII the page shows the
                // replacement character rather than a byte that is not UTF-8.
                if (static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126)
                    escaped += "&#xFFFD;";
                else
                    escaped += ch;
        }
    }
    return escaped;
}

std::string Fixed(double value, int decimals) {
    if (!std::isfinite(value)) return "n/a";
    return core::FormatFixed(value, decimals);
}

std::string Scientific(double value) {
    if (!std::isfinite(value)) return "n/a";
    char text[32];
    std::snprintf(text, sizeof text, "%.1e", value);
    return text;
}

std::string PValue(double value) {
    if (!std::isfinite(value)) return "n/a";
    // Four decimals would show 0.00003 as 0.0000. The sign is already a character reference, so
    // the result must not pass through EscapeHtml.
    if (value < 0.0001) return "&lt; 0.0001";
    return Fixed(value, 4);
}

std::string Cell(const std::string& text, const char* cssClass) {
    return cssClass ? "<td class=\"" + std::string(cssClass) + "\">" + text + "</td>"
                    : "<td>" + text + "</td>";
}

std::string Head(const std::string& text, const char* cssClass) {
    return cssClass ? "<th class=\"" + std::string(cssClass) + "\">" + text + "</th>"
                    : "<th>" + text + "</th>";
}

std::string Warning(const std::string& sentence) {
    return "<p class=\"warning\">" + sentence + "</p>\n";
}

std::string Scroll(const std::string& block) {
    return "<div class=\"scroll\">" + block + "</div>\n";
}

std::string Figure(const std::string& svg, const std::string& caption) {
    // Scroll wraps the picture alone, so the caption stays in place when a wide picture is moved
    // sideways.
    return "<figure>" + Scroll(svg) + "<figcaption>" + caption + "</figcaption></figure>\n";
}

}  // namespace report
