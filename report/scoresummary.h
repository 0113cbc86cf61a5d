// What the page shows of a score file (.usc or .rsc): a histogram of each factor and a
// deterministic sample of subjects for the scatter plot. The file is read twice, token by
// token, so memory does not grow with the number of subjects.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace report {

constexpr int kHistogramBins = 24;
constexpr long long kScatterSubjects = 2000;

struct ScoreSummary {
    long long subjectCount = 0;
    std::vector<std::string> factorLabels;
    std::vector<double> low, high;             // per factor
    std::vector<std::vector<long long>> bins;  // per factor, kHistogramBins counts
    // Subjects 1, 1 + step, 1 + 2 step, ... with step = ceil(subjects / kScatterSubjects):
    // their scores on the first two factors.
    std::vector<std::pair<double, double>> sample;
    // The correlations of the factors' scores over all subjects (row after row, factor by
    // factor): sums of products of deviations from the means of the first pass, divided by the
    // square roots of the sums of squares; 0 where a factor's scores do not vary.
    std::vector<std::vector<double>> correlations;
};

ScoreSummary SummariseScores(const std::string& dosName);

}  // namespace report
