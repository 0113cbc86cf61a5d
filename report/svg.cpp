/*
 * Builds each picture as one string, from Open's start tag to the closing tag. The scree plot and
 * the histogram map values to pixels through Frame, the scatter plot through two lambdas of its
 * own. The order of the string is the painting order, so later elements cover earlier ones. Text
 * inserts its string as it stands, so callers escape names first, while Open escapes its label
 * itself. Only the scree plot searches for free label positions, by testing PlaceLabel's
 * candidates against points sampled along the curves.
 */
#include "report/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/html.h"

namespace report {

namespace {

// Coordinates with one decimal: enough for a screen and the same text on every run.
std::string Coordinate(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string Open(int width, int height, const std::string& label) {
    const std::string w = std::to_string(width), h = std::to_string(height);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h + "\" role=\"img\" aria-label=\"" + EscapeHtml(label) +
           "\">\n";
}

std::string Line(double x1, double y1, double x2, double y2, const std::string& cssClass) {
    return "<line class=\"" + cssClass + "\" x1=\"" + Coordinate(x1) + "\" y1=\"" + Coordinate(y1) +
           "\" x2=\"" + Coordinate(x2) + "\" y2=\"" + Coordinate(y2) + "\"/>\n";
}

// `y` is the baseline, and `escaped` goes in unchanged: any text that may hold markup characters
// must pass through EscapeHtml first.
std::string Text(double x, double y, const std::string& anchor, const std::string& escaped) {
    return "<text x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(y) + "\" text-anchor=\"" + anchor +
           "\">" + escaped + "</text>\n";
}

// `attributes` is inserted raw, so it must already be well-formed name="value" text.
std::string Rect(double x, double y, double width, double height, const std::string& attributes) {
    return "<rect x=\"" + Coordinate(x) + "\" y=\"" + Coordinate(y) + "\" width=\"" +
           Coordinate(width) + "\" height=\"" + Coordinate(height) + "\" " + attributes + "/>\n";
}

// A round step for about `count` ticks over `span`: 1, 2 or 5 times a power of ten.
double TickStep(double span, int count) {
    // The span must be positive, as the logarithm needs; ValueAxis's callers ensure it with a
    // range of at least 1. For a span of 8.4 and 5 ticks, raw is 1.68 and power 1, so the step is
    // 2.
    const double raw = span / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double factor : {1.0, 2.0, 5.0})
        if (raw <= factor * power) return factor * power;
    // Reached when raw lies between 5 and 10 times the power: 0.84 gives a step of 1.
    return 10.0 * power;
}

// The decimals needed to print multiples of the step: 0.5 needs 1 and 0.05 needs 2. The small
// subtraction keeps a rounding error in the logarithm of 0.1 or 0.01 from adding a digit.
int TickDecimals(double step) {
    return step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
}

// The plot area in pixels with the value range it shows. `high` must exceed `low`, since Y divides
// by their difference.
struct Frame {
    double left, top, width, height, low, high;
    // SVG's y grows downwards, so `high` lands on the top edge and `low` on the bottom edge.
    double Y(double value) const { return top + height * (high - value) / (high - low); }
};

std::string ValueAxis(const Frame& frame) {
    std::string svg;
    const double step = TickStep(frame.high - frame.low, 5);
    // Starts at the first multiple of the step not below `low`. The tolerance keeps a last tick
    // that repeated addition has pushed just past `high`.
    for (double tick = std::ceil(frame.low / step) * step; tick <= frame.high + step * 1e-9;
         tick += step) {
        const double y = frame.Y(tick);
        svg += Line(frame.left, y, frame.left + frame.width, y, "grid");
        svg += Text(frame.left - 6, y + 4, "end", Fixed(tick, TickDecimals(step)));
    }
    svg += Line(frame.left, frame.top, frame.left, frame.top + frame.height, "axis");
    return svg;
}

// A text's box at 12 px: its width from an average character width, its height a line's.
constexpr double kCharacterWidth = 6.8;
constexpr double kTextHeight = 12;
// Free pixels demanded on every side of a label's box, added in Contains rather than in the box
// itself.
constexpr double kClearance = 4;

struct Box {
    double left, top, right, bottom;
    bool Contains(double x, double y) const {
        return x >= left - kClearance && x <= right + kClearance && y >= top - kClearance &&
               y <= bottom + kClearance;
    }
};

struct Placement {
    double x, y;  // the text's anchor point on its baseline
    const char* anchor;
};

// Estimates the covered area from the baseline point: 10 px above it and 3 px below for
// descenders. Horizontally the text ends at, is centred on or starts at x, as text-anchor has it;
// a text of 10 characters anchored "end" at x = 620 covers 552 to 620.
Box BoxOf(const Placement& place, std::size_t characters) {
    const double width = kCharacterWidth * static_cast<double>(characters);
    const std::string_view anchor = place.anchor;
    const double left = anchor == "end"      ? place.x - width
                        : anchor == "middle" ? place.x - width / 2
                                             : place.x;
    return {left, place.y - kTextHeight + 2, left + width, place.y + 3};
}

// The first place where the text covers none of the points (the points drawn and the lines
// between them, densely sampled) and stays inside the picture; the first place when none does.
Placement PlaceLabel(const std::vector<Placement>& candidates, std::size_t characters,
                     const std::vector<std::pair<double, double>>& points, double width,
                     double height) {
    // Candidates are tried in order of preference, and the list must not be empty because the
    // fallback returns its first entry. The bounds test uses the box without the clearance.
    for (const Placement& place : candidates) {
        const Box box = BoxOf(place, characters);
        if (box.left < 0 || box.right > width || box.top < 0 || box.bottom > height) continue;
        bool free = true;
        for (const auto& [x, y] : points) free = free && !box.Contains(x, y);
        if (free) return place;
    }
    return candidates.front();
}

// Points along a polyline, every two pixels or so, for PlaceLabel.
void AddPolyline(std::vector<std::pair<double, double>>& points,
                 const std::vector<std::pair<double, double>>& vertices) {
    for (std::size_t k = 0; k < vertices.size(); ++k) {
        points.push_back(vertices[k]);
        if (k == 0) continue;
        const auto [x0, y0] = vertices[k - 1];
        const auto [x1, y1] = vertices[k];
        // At least 1, so the division below is defined even for coinciding vertices. A segment of
        // 10 px gets 6 steps, hence 5 inner points about 1.7 px apart; the end vertex is added by
        // its own pass of the loop. Contains tests points only, so the spacing must stay well
        // below a box's height.
        const int steps = static_cast<int>(std::hypot(x1 - x0, y1 - y0) / 2) + 1;
        for (int step = 1; step < steps; ++step) {
            const double t = static_cast<double>(step) / steps;
            points.emplace_back(x0 + t * (x1 - x0), y0 + t * (y1 - y0));
        }
    }
}

}  // namespace

std::string ScreePlot(const ScreeData& data) {
    constexpr int kWidth = 640, kHeight = 360;
    const int count = static_cast<int>(data.roots.size());
    // Starting from 1 and 0 keeps the zero line in the picture and the range positive, even
    // without roots. Negative roots extend it downwards.
    double high = 1, low = 0;
    for (double value : data.roots) high = std::max(high, value), low = std::min(low, value);
    for (double value : data.percentiles) high = std::max(high, value);
    if (data.kaiserLine) high = std::max(high, *data.kaiserLine);
    // The margins are 56 px left, 20 right, 16 above and 60 below for the labels; the 5 percent on
    // top keep the highest point off the upper edge.
    const Frame frame{56, 16, kWidth - 76.0, kHeight - 76.0, low, high * 1.05};
    auto x = [&](int k) {
        // Root numbers count from 1. A single root sits in the middle, which also avoids dividing
        // by count - 1 = 0.
        return frame.left + (count <= 1 ? frame.width / 2 : frame.width * (k - 1) / (count - 1));
    };

    std::string svg = Open(kWidth, kHeight, "Scree plot");
    svg += ValueAxis(frame);
    // Drawn at value 0, which is above the frame's bottom when a root is negative.
    svg += Line(frame.left, frame.Y(0), frame.left + frame.width, frame.Y(0), "axis");
    // Thins the numbers under the axis: 30 roots are labelled 1, 5, 10 and so on up to 30.
    const int labelEvery = count <= 20 ? 1 : count <= 50 ? 5 : 10;
    for (int k = 1; k <= count; ++k)
        if (k == 1 || k % labelEvery == 0)
            svg += Text(x(k), frame.top + frame.height + 18, "middle", std::to_string(k));
    svg += Text(frame.left + frame.width / 2, kHeight - 8.0, "middle", "root");

    // The labels are placed where they cover no point and no line of the data.
    auto vertices = [&](const std::vector<double>& values) {
        std::vector<std::pair<double, double>> points;
        for (int k = 1; k <= static_cast<int>(values.size()); ++k)
            points.emplace_back(x(k), frame.Y(values[k - 1]));
        return points;
    };
    // Both curves are entered before either label is placed, so each label avoids both.
    std::vector<std::pair<double, double>> obstacles;
    AddPolyline(obstacles, vertices(data.roots));
    AddPolyline(obstacles, vertices(data.percentiles));
    const double right = frame.left + frame.width;
    // Collected apart and appended last, so that the labels are painted over lines and circles.
    std::string labels;
    if (data.kaiserLine) {
        const double y = frame.Y(*data.kaiserLine);
        svg += Line(frame.left, y, right, y, "kaiser");
        const std::string text = "minimum eigenvalue " + Fixed(*data.kaiserLine, 2);
        // The pairs lie just above and just below the line, at its right end, middle and left end.
        // The line itself is no obstacle, since every candidate is close to it. The height passed
        // is the plot area's bottom, which keeps the label off the root numbers.
        const Placement place =
            PlaceLabel({{right - 4, y - 6, "end"},
                        {right - 4, y + 15, "end"},
                        {frame.left + frame.width / 2, y - 6, "middle"},
                        {frame.left + frame.width / 2, y + 15, "middle"},
                        {frame.left + 6, y - 6, "start"},
                        {frame.left + 6, y + 15, "start"}},
                       text.size(), obstacles, kWidth, frame.top + frame.height);
        labels += Text(place.x, place.y, place.anchor, text);
        // The label itself is in the way of the next one.
        AddPolyline(obstacles, {{BoxOf(place, text.size()).left, place.y - 4},
                                {BoxOf(place, text.size()).right, place.y - 4}});
    }
    auto polyline = [&](const std::vector<double>& values, const std::string& cssClass) {
        std::string points;
        for (const auto& [px, py] : vertices(values))
            points += (points.empty() ? "" : " ") + Coordinate(px) + "," + Coordinate(py);
        return "<polyline class=\"" + cssClass + "\" points=\"" + points + "\"/>\n";
    };
    if (!data.percentiles.empty()) {
        svg += polyline(data.percentiles, "parallel");
        const std::string text = "parallel analysis, 95th percentile";
        // The label goes near the curve's right end, so its candidates are offsets from the last
        // percentile, with the top of the frame as the last resort. The check for an empty vector
        // above also guards back().
        const double y = frame.Y(data.percentiles.back());
        const Placement place =
            PlaceLabel({{right, y + 16, "end"},
                        {right, y - 8, "end"},
                        {right, y - 22, "end"},
                        {right, y + 30, "end"},
                        {right, frame.top + 14, "end"}},
                       text.size(), obstacles, kWidth, frame.top + frame.height);
        labels += Text(place.x, place.y, place.anchor, text);
    }
    // Follows the percentiles so that the roots' line and then their circles lie on top.
    svg += polyline(data.roots, "roots");
    for (int k = 1; k <= count; ++k)
        svg += "<circle class=\"" + std::string(k <= data.extracted ? "extracted" : "root") +
               "\" cx=\"" + Coordinate(x(k)) + "\" cy=\"" + Coordinate(frame.Y(data.roots[k - 1])) +
               "\" r=\"4\"/>\n";
    return svg + labels + "</svg>\n";
}

// `values` needs a row for each row label and in it a value for each column label; the sizes are
// not checked here.
std::string HeatMap(const std::vector<std::string>& rowLabels,
                    const std::vector<std::string>& columnLabels,
                    const std::vector<std::vector<double>>& values) {
    constexpr int kLabelWidth = 96, kCellWidth = 64, kCellHeight = 22, kHeader = 26;
    const int columns = static_cast<int>(columnLabels.size());
    const int rows = static_cast<int>(rowLabels.size());
    std::string svg = Open(kLabelWidth + columns * kCellWidth + 4, kHeader + rows * kCellHeight + 4,
                           "Heat map of the rotated loadings");
    for (int j = 0; j < columns; ++j)
        svg += Text(kLabelWidth + (j + 0.5) * kCellWidth, kHeader - 8.0, "middle",
                    EscapeHtml(columnLabels[j]));
    for (int i = 0; i < rows; ++i) {
        const double y = kHeader + i * kCellHeight;
        svg += Text(kLabelWidth - 6.0, y + 15, "end", EscapeHtml(rowLabels[i]));
        for (int j = 0; j < columns; ++j) {
            // Clamped for the colour only, which keeps the channels within 0..255; the printed
            // number further down is the unclamped value.
            const double value = std::clamp(values[i][j], -1.0, 1.0);
            // The two other channels fade from 255 (white) at 0 to 0 (full colour) at 1 or -1: 0.5
            // gives rgb(255,128,128) and -0.5 gives rgb(128,128,255).
            const int fade = static_cast<int>(std::lround(255 * (1 - std::fabs(value))));
            const std::string fill =
                value >= 0 ? "rgb(255," + std::to_string(fade) + "," + std::to_string(fade) + ")"
                           : "rgb(" + std::to_string(fade) + "," + std::to_string(fade) + ",255)";
            // One pixel less than the cell each way leaves a thin gap between neighbours.
            svg += Rect(kLabelWidth + j * kCellWidth, y, kCellWidth - 1, kCellHeight - 1,
                        "fill=\"" + fill + "\"");
            svg += Text(kLabelWidth + (j + 0.5) * kCellWidth, y + 15, "middle",
                        Fixed(values[i][j], 2));
        }
    }
    return svg + "</svg>\n";
}

std::string PercentBars(const std::vector<std::string>& labels, const std::vector<double>& values) {
    constexpr int kLabelWidth = 96, kBarWidth = 400, kRowHeight = 20;
    const int rows = static_cast<int>(labels.size());
    std::string svg =
        Open(kLabelWidth + kBarWidth + 60, rows * kRowHeight + 8, "Communalities in percent");
    for (int i = 0; i < rows; ++i) {
        const double y = 4 + i * kRowHeight;
        // Values outside 0..100 are cut for the bar but printed in full: 45 gives 180 px, while
        // 104 gives the full 400 px beside the text 104.0.
        const double length = kBarWidth * std::clamp(values[i], 0.0, 100.0) / 100.0;
        svg += Text(kLabelWidth - 6.0, y + 14, "end", EscapeHtml(labels[i]));
        svg += Rect(kLabelWidth, y + 2, length, kRowHeight - 5, "class=\"bar\"");
        svg += Text(kLabelWidth + length + 4, y + 14, "start", Fixed(values[i], 1));
    }
    svg += Line(kLabelWidth, 2, kLabelWidth, rows * kRowHeight + 6.0, "axis");
    return svg + "</svg>\n";
}

// `counts` must not be empty, because the largest element is dereferenced. `low` and `high` only
// label the ends of the axis; the bars depend on the counts alone.
std::string Histogram(const std::string& title, const std::vector<long long>& counts, double low,
                      double high) {
    constexpr int kWidth = 320, kHeight = 200;
    // The upper limit is at least 1, so counts that are all zero still give Y a range to divide
    // by.
    const Frame frame{
        44,
        22,
        kWidth - 56.0,
        kHeight - 56.0,
        0,
        std::max<double>(1, static_cast<double>(*std::max_element(counts.begin(), counts.end())))};
    std::string svg = Open(kWidth, kHeight, "Histogram of " + title);
    svg += Text(kWidth / 2.0, 14, "middle", EscapeHtml(title));
    svg += ValueAxis(frame);
    // 24 counts share the 264 px of the frame, 11 px each, of which the bar fills 10.
    const double binWidth = frame.width / static_cast<double>(counts.size());
    for (std::size_t b = 0; b < counts.size(); ++b) {
        const double top = frame.Y(static_cast<double>(counts[b]));
        // SVG rectangles hang from their top edge, so the height is what remains down to the
        // frame's bottom.
        svg += Rect(frame.left + b * binWidth, top, binWidth - 1, frame.top + frame.height - top,
                    "class=\"bar\"");
    }
    const double bottom = frame.top + frame.height;
    svg += Line(frame.left, bottom, frame.left + frame.width, bottom, "axis");
    svg += Text(frame.left, bottom + 16, "start", Fixed(low, 2));
    svg += Text(frame.left + frame.width, bottom + 16, "end", Fixed(high, 2));
    return svg + "</svg>\n";
}

// The share of the data range added at each end of both axes.
constexpr double kScatterPadding = 0.03;

std::string Scatter(const std::string& xTitle, const std::string& yTitle,
                    const std::vector<std::pair<double, double>>& points) {
    constexpr int kSize = 400, kMargin = 44;
    // Starting from 0 keeps the origin inside the range, so the two lines through it always fall
    // within the plot area.
    double lowX = 0, highX = 0, lowY = 0, highY = 0;
    for (const auto& [px, py] : points) {
        lowX = std::min(lowX, px), highX = std::max(highX, px);
        lowY = std::min(lowY, py), highY = std::max(highY, py);
    }
    // Happens when there are no points or all lie at 0 on this axis; the range becomes -1..1, so
    // the mapping does not divide by zero.
    if (highX - lowX <= 0) lowX -= 1, highX += 1;
    if (highY - lowY <= 0) lowY -= 1, highY += 1;
    // A margin inside the frame, so that no point is cut by it.
    const double padX = (highX - lowX) * kScatterPadding, padY = (highY - lowY) * kScatterPadding;
    // Values from -2 to 3 are widened by 0.15 at each end to -2.15..3.15.
    lowX -= padX, highX += padX, lowY -= padY, highY += padY;
    const double span = kSize - 2.0 * kMargin;
    // With that range, 0 falls at 44 + 312 * 2.15 / 5.3, about 170.6 px. The y mapping is reversed
    // because SVG counts downwards.
    auto sx = [&](double v) { return kMargin + span * (v - lowX) / (highX - lowX); };
    auto sy = [&](double v) { return kMargin + span * (highY - v) / (highY - lowY); };

    std::string svg = Open(kSize, kSize, "Scatter of " + xTitle + " and " + yTitle);
    svg += Rect(kMargin, kMargin, span, span, "class=\"plotarea\"");
    svg += Line(sx(0), kMargin, sx(0), kMargin + span, "grid");
    svg += Line(kMargin, sy(0), kMargin + span, sy(0), "grid");
    for (const auto& [px, py] : points)
        svg += "<circle class=\"point\" cx=\"" + Coordinate(sx(px)) + "\" cy=\"" +
               Coordinate(sy(py)) + "\" r=\"1.8\"/>\n";
    svg += Text(kSize / 2.0, kSize - 10.0, "middle", EscapeHtml(xTitle));
    // Written out because Text takes no transform. The rotation centre equals the text's anchor
    // point, so the title turns in place and reads upwards.
    svg += "<text x=\"14\" y=\"" + Coordinate(kSize / 2.0) +
           "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " + Coordinate(kSize / 2.0) +
           ")\">" + EscapeHtml(yTitle) + "</text>\n";
    // The corner numbers are the ends of the padded range, not the smallest and largest scores.
    svg += Text(kMargin, kMargin + span + 16, "start", Fixed(lowX, 1));
    svg += Text(kMargin + span, kMargin + span + 16, "end", Fixed(highX, 1));
    svg += Text(kMargin - 4.0, kMargin + span, "end", Fixed(lowY, 1));
    svg += Text(kMargin - 4.0, kMargin + 10.0, "end", Fixed(highY, 1));
    return svg + "</svg>\n";
}

}  // namespace report
