/*
 * Reduces a score file to per-factor histograms, correlations and a sample for the scatter plot.
 * The first pass finds each factor's range and mean, which the second pass needs to choose bins
 * and form deviations. Both passes begin with ReadScoreHeader and then take one identifier and one
 * score per factor for each subject, so their reading order must stay the same. The second pass
 * ignores the header's counts and uses those of the first, so the file must not change in between.
 */
#include "report/scoresummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "report/reportinputs.h"
#include "resultfiles/resultfile.h"

namespace report {

namespace {

struct ScoreHeader {
    long long rows = 0;
    int columns = 0;
};

// Leaves the file at the first subject's identifier.
ScoreHeader ReadScoreHeader(resultfiles::InputFile& file, std::vector<std::string>* labels) {
    ScoreHeader header;
    header.rows = resultfiles::ReadInteger(file);
    const std::int64_t columns = resultfiles::ReadInteger(file);
    // Checked while the count is still 64 bits wide, so the narrowing to int below cannot lose
    // digits.
    if (header.rows < 0 || columns < 0 || columns > core::MaxVariables)
        core::RaiseFatal(core::kRangeCheckError);
    header.columns = static_cast<int>(columns);
    for (int k = 0; k < header.columns; ++k) {
        core::Label label = resultfiles::ReadLabel(file);
        // The second pass hands in null: the labels must still be read to reach the scores, but
        // are not stored twice.
        if (labels) labels->push_back(std::move(label));
    }
    return header;
}

}  // namespace

ScoreSummary SummariseScores(const std::string& dosName) {
    ScoreSummary summary;
    std::vector<double> row;
    std::vector<double> means;
    {
        resultfiles::InputFile file(dosName);
        const ScoreHeader header = ReadScoreHeader(file, &summary.factorLabels);
        summary.subjectCount = header.rows;
        // Starting from the infinities lets the first score replace both ends; with no subjects
        // they stay inverted, which the check after this pass detects.
        summary.low.assign(header.columns, std::numeric_limits<double>::infinity());
        summary.high.assign(header.columns, -std::numeric_limits<double>::infinity());
        means.assign(header.columns, 0.0);
        for (long long s = 0; s < header.rows; ++s) {
            // The identifier is read only to move on to the subject's scores.
            resultfiles::ReadLabel(file);
            for (int k = 0; k < header.columns; ++k) {
                const double score = resultfiles::ReadReal(file);
                CheckResultValue(dosName, score, s + 1, k + 1);
                summary.low[k] = std::min(summary.low[k], score);
                summary.high[k] = std::max(summary.high[k], score);
                means[k] += score;
            }
        }
        // With no rows the divisor is 1, so the means stay 0 instead of becoming 0/0.
        for (double& mean : means) mean /= header.rows > 0 ? static_cast<double>(header.rows) : 1;
    }
    const int columns = static_cast<int>(summary.factorLabels.size());
    for (int k = 0; k < columns; ++k)
        if (!(summary.high[k] > summary.low[k])) {
            // No subjects, or all scores equal: one unit around the value.
            const double centre = summary.subjectCount > 0 ? summary.low[k] : 0.0;
            summary.low[k] = centre - 0.5;
            summary.high[k] = centre + 0.5;
        }
    summary.bins.assign(columns, std::vector<long long>(kHistogramBins, 0));

    // Rounded up so that the sample never exceeds kScatterSubjects: 5000 subjects give 6999 / 2000
    // = 3, hence 1667 points.
    const long long step =
        std::max(1LL, (summary.subjectCount + kScatterSubjects - 1) / kScatterSubjects);
    resultfiles::InputFile file(dosName);
    ReadScoreHeader(file, nullptr);
    row.resize(columns);
    std::vector<std::vector<double>> products(columns, std::vector<double>(columns, 0.0));
    for (long long s = 0; s < summary.subjectCount; ++s) {
        resultfiles::ReadLabel(file);
        for (int k = 0; k < columns; ++k) {
            row[k] = resultfiles::ReadReal(file);
            const double position =
                (row[k] - summary.low[k]) / (summary.high[k] - summary.low[k]) * kHistogramBins;
            // The highest score gives position 24, one past the last bin, and is clamped into bin
            // 23.
            const int bin = std::clamp(static_cast<int>(position), 0, kHistogramBins - 1);
            ++summary.bins[k][bin];
        }
        // Only the upper triangle is summed; the loop after this pass mirrors it.
        for (int j = 0; j < columns; ++j)
            for (int k = j; k < columns; ++k)
                products[j][k] += (row[j] - means[j]) * (row[k] - means[k]);
        if (columns >= 2 && s % step == 0) summary.sample.emplace_back(row[0], row[1]);
    }
    // The copy only supplies the shape; each cell is overwritten below while `products` stays
    // intact for reading.
    summary.correlations = products;
    for (int j = 0; j < columns; ++j)
        for (int k = 0; k < columns; ++k) {
            const double scale = std::sqrt(products[j][j] * products[k][k]);
            const double product = j <= k ? products[j][k] : products[k][j];
            summary.correlations[j][k] = scale > 0 ? product / scale : 0.0;
        }
    return summary;
}

}  // namespace report
