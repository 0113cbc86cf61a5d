// The page's pictures as inline SVG: the scree plot, the heat map of loadings, bar charts,
// histograms and a scatter plot. Each has a fixed size in its width and height attributes and
// a viewBox, so it scales down on a narrow screen. Labels are escaped here.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace report {

struct ScreeData {
    std::vector<double> roots;  // decreasing
    int extracted = 0;          // the first `extracted` roots are marked
    std::optional<double> kaiserLine;
    std::vector<double> percentiles;  // parallel analysis, empty when not run
};
std::string ScreePlot(const ScreeData& data);

// Rows x columns of values in -1..1, red for positive and blue for negative.
std::string HeatMap(const std::vector<std::string>& rowLabels,
                    const std::vector<std::string>& columnLabels,
                    const std::vector<std::vector<double>>& values);

// One horizontal bar per label, values in percent (0..100).
std::string PercentBars(const std::vector<std::string>& labels, const std::vector<double>& values);

// Counts of equal-width bins from `low` to `high`.
std::string Histogram(const std::string& title, const std::vector<long long>& counts, double low,
                      double high);

std::string Scatter(const std::string& xTitle, const std::string& yTitle,
                    const std::vector<std::pair<double, double>>& points);

}  // namespace report
