/*
 * Builds a single HTML page from the same analysis record that the result files are made from, and
 * returns it as a string without writing anything. Seven section builders each return one complete
 * section, and the last function joins them in the order of their printed numbers between a head
 * with inline style and the closing tags. They only read the record and share no other state.
 * Numbers are rounded for reading, so the page sends the reader to the CSV files for every score
 * and pair count. Labels, paths and other text from outside are escaped where they enter the HTML,
 * because the helpers that assemble it here take ready markup.
 */
#include "efa/page.h"

#include <algorithm>
#include <cmath>

#include "efa/parallel.h"
#include "report/html.h"
#include "report/reportpage.h"
#include "report/scoresummary.h"
#include "report/svg.h"

namespace efa {

namespace {

using report::Cell;
using report::EscapeHtml;
using report::Figure;
using report::Fixed;
using report::Head;
using report::Scientific;
using report::Scroll;
using report::Warning;

// Sets both the number of counters and the highest bin a score may fall in.
constexpr int kHistogramBins = 20;

// What this page adds to the report's style: an interval that crosses the --hide threshold.
constexpr const char* kExtraStyle = R"(
td.crosses { color: #9a5b00; font-style: italic; }
span.interval { color: #555; font-size: 0.85em; }
)";

std::string Optional(const std::optional<double>& value, int decimals) {
    // The word appears where the CSV files have NA, for a statistic that could not be formed.
    return value ? Fixed(*value, decimals) : "undefined";
}

std::vector<std::string> FactorNames(int k) {
    std::vector<std::string> names;
    // Must give the same names as the headers of the CSV files, so that F2 on the page is F2 in
    // loadings.csv.
    for (int f = 1; f <= k; ++f) names.push_back("F" + std::to_string(f));
    return names;
}

std::vector<std::vector<double>> Rows(const Eigen::MatrixXd& matrix,
                                      const std::vector<int>& order) {
    // Copies the matrix into the nested vectors that the heat map takes, its rows in the sequence
    // given by order: with order 2, 0 the result holds row 2 and then row 0. The entries are row
    // numbers from 0 and are not checked.
    std::vector<std::vector<double>> rows;
    for (const int i : order) {
        std::vector<double> row(static_cast<std::size_t>(matrix.cols()));
        for (Eigen::Index j = 0; j < matrix.cols(); ++j)
            row[static_cast<std::size_t>(j)] = matrix(i, j);
        rows.push_back(row);
    }
    return rows;
}

std::vector<int> Identity(int n) {
    // The order that changes nothing, for a matrix shown in the order of the input.
    std::vector<int> order(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    return order;
}

// ---- 1. The analysis -------------------------------------------------------------------------

std::string AnalysisSection(const AnalysisRecord& r, const PageOptions& options) {
    const AnalysisResult& result = r.result;
    const AnalysisOptions& o = r.options;
    std::string html =
        "<section id=\"analysis\">\n<h2>1. The analysis</h2>\n<dl class=\"facts\">\n";
    // The value goes in as markup, unescaped, so a caller has to escape text that comes from
    // outside, as is done for the path, the reason, the date and the version.
    auto fact = [&](const std::string& term, const std::string& value) {
        html += "<dt>" + term + "</dt><dd>" + value + "</dd>\n";
    };
    fact("Input", EscapeHtml(r.input.path) + (r.data.isMatrix ? " (a correlation matrix)" : ""));
    // The count is of the subjects analysed; those dropped are already out of it and are mentioned
    // only when there are some.
    fact("Subjects", std::to_string(r.data.subjects) +
                         (r.data.dropped > 0 ? " (" + std::to_string(r.data.dropped) +
                                                   " dropped for a missing value)"
                                             : ""));
    fact("Variables", std::to_string(r.data.labels.size()));
    fact("Correlations", r.data.isMatrix
                             ? "as given"
                             : CorrelationName(result.correlationKind) +
                                   std::string(o.autoCorrelation ? " (chosen by --cor auto)" : ""));
    fact("Missing values", MissingName(o.missing));
    fact("N of the fit statistics",
         Fixed(result.fitSubjects, 2) + (o.missing == MissingRule::Pairwise && !r.data.isMatrix
                                             ? " (the harmonic mean of the pair counts)"
                                             : ""));
    fact("Factors", std::to_string(result.factors) + ": " + EscapeHtml(result.factorReason));
    fact("Extraction", ExtractionName(o.extraction));
    fact("Rotation", std::string(RotationName(o.rotation.method)) +
                         (o.rotation.normalize ? ", Kaiser-normalised" : ", not normalised"));
    if (!r.data.isMatrix) fact("Scores", ScoreName(o.scores));
    fact("Date", EscapeHtml(options.date));
    fact("Program", "KORVANT " + EscapeHtml(r.version));
    html += "</dl>\n";
    // The full stop is added here, so the warnings in the result are expected to come without one.
    for (const std::string& warning : result.warnings)
        html += Warning("Warning: " + EscapeHtml(warning) + ".");
    return html + "</section>\n";
}

// ---- 2. Is the matrix worth factoring --------------------------------------------------------

std::string PairCounts(const Eigen::MatrixXi& counts) {
    // The same summary goes into summary.json, so the page and that file agree on these three
    // figures.
    const PairCountSummary summary = SummarisePairCounts(counts);
    return "<p>Pairwise deletion: each correlation from the subjects who have both values; "
           "subjects per pair: smallest " +
           std::to_string(summary.minimum) + ", median " + Fixed(summary.median, 1) + ", largest " +
           std::to_string(summary.maximum) + " (every count in pairs.csv).</p>\n";
}

std::string AdequacySection(const AnalysisRecord& r) {
    const AnalysisResult& result = r.result;
    std::string html = "<section id=\"adequacy\">\n<h2>2. Is the matrix worth factoring</h2>\n";
    html +=
        "<p>Kaiser–Meyer–Olkin measure of sampling adequacy: <strong>" +
        Optional(result.adequacy.overall, 3) + "</strong>" +
        (result.adequacy.overall ? " (" + std::string(KaiserBand(*result.adequacy.overall)) + ")"
                                 : "") +
        ".</p>\n";
    html += "<p>Bartlett's test of sphericity: ";
    if (result.sphericity) {
        html += "χ² = " + Fixed(result.sphericity->chiSquare, 3) + ", degrees of freedom " +
                std::to_string(result.sphericity->degreesOfFreedom) + ", p " +
                (result.sphericity->pValue < 0.0001
                     ? report::PValue(result.sphericity->pValue)
                     : "= " + report::PValue(result.sphericity->pValue)) +
                ".</p>\n";
    } else {
        html += "cannot be formed.</p>\n";
    }
    html += "<p>Determinant of the correlation matrix: " + Scientific(result.adequacy.determinant) +
            ".</p>\n";
    // The same condition under which pairs.csv is written, since the paragraph points to that
    // file; a change to one needs the other.
    if (r.options.missing == MissingRule::Pairwise && !r.data.isMatrix) {
        html += PairCounts(result.correlations.pairCounts);
    }
    // Told in the section itself because every figure after it rests on the altered matrix, not on
    // the one first computed.
    if (result.correlations.smoothed) {
        html += Warning("The " + std::string(CorrelationName(result.correlationKind)) +
                        " correlation matrix was not positive definite (smallest eigenvalue " +
                        Scientific(result.correlations.smallestEigenvalue) +
                        "): it was smoothed, its eigenvalues clipped and the matrix rescaled to "
                        "a correlation matrix, before it was analysed.");
    }
    html += "<div class=\"scroll\"><table id=\"msa\"><tr>" + Head("Variable", "label") +
            Head("MSA") + Head("Squared multiple correlation") + "</tr>\n";
    // Both adequacy lists are read by the position of the label, unchecked, so they need one entry
    // per variable; an undefined one is an empty optional and not a gap.
    for (std::size_t i = 0; i < r.data.labels.size(); ++i) {
        html += "<tr>" + Cell(EscapeHtml(r.data.labels[i]), "label") +
                Cell(Optional(result.adequacy.perVariable[i], 3)) +
                Cell(Optional(result.adequacy.squaredMultiple[i], 3)) + "</tr>\n";
    }
    return html + "</table></div>\n</section>\n";
}

// ---- 3. How many factors ---------------------------------------------------------------------

std::string CountingSection(const AnalysisRecord& r) {
    const AnalysisResult& result = r.result;
    const bool pca = r.options.extraction == ExtractionMethod::Pca;
    // Principal components are judged by the roots of the full correlation matrix; the other
    // extractions by those of the reduced one, with the squared multiple correlations on its
    // diagonal. The plot shows only the spectrum that applies.
    const Eigen::VectorXd& observed = pca ? result.eigenvalues : result.reducedEigenvalues;
    // An empty vector is the sign that parallel analysis did not run; it governs the dashed line,
    // the table column and the closing sentence alike.
    const bool parallel = result.percentiles.size() > 0;
    std::string html = "<section id=\"factors\">\n<h2>3. How many factors</h2>\n";
    html += "<p><strong>" + std::to_string(result.factors) + "</strong> " +
            (result.factors == 1 ? "factor: " : "factors: ") + EscapeHtml(result.factorReason) +
            ".</p>\n";
    report::ScreeData scree;
    // An Eigen vector lies contiguous in memory, so its data pointer and size serve as a range.
    scree.roots.assign(observed.data(), observed.data() + observed.size());
    scree.extracted = result.factors;
    // The line at 1 has meaning only for a full correlation matrix, whose p roots add up to p and
    // so average 1; the roots of a reduced matrix do not.
    if (pca) scree.kaiserLine = 1.0;
    if (parallel) {
        scree.percentiles.assign(result.percentiles.data(),
                                 result.percentiles.data() + result.percentiles.size());
    }
    const std::string matrix = pca ? "correlation matrix"
                                   : "reduced matrix (squared multiple "
                                     "correlations on the diagonal)";
    html += Figure(report::ScreePlot(scree),
                   "Eigenvalues of the " + matrix + "; filled points are the factors analysed" +
                       std::string(parallel ? ", the dashed line the 95th percentile of " +
                                                  std::to_string(r.options.replications) +
                                                  " random matrices (parallel analysis)"
                                            : "") +
                       ".");
    html += "<div class=\"scroll\"><table id=\"spectrum\"><tr>" + Head("Root") +
            Head("Correlation matrix") + Head("Reduced matrix");
    if (parallel) html += Head("Parallel 95th percentile");
    html += "</tr>\n";
    // The table gives both spectra whatever the extraction. The loop runs over the full one, so
    // the reduced roots and, when present, the percentiles must be at least as long.
    for (Eigen::Index k = 0; k < result.eigenvalues.size(); ++k) {
        html += "<tr>" + Cell(std::to_string(k + 1)) + Cell(Fixed(result.eigenvalues(k), 4)) +
                Cell(Fixed(result.reducedEigenvalues(k), 4));
        if (parallel) html += Cell(Fixed(result.percentiles(k), 4));
        html += "</tr>\n";
    }
    html += "</table></div>\n<p>Exact eigenvalues from a symmetric eigensolver. ";
    html += parallel ? "Parallel analysis draws each random correlation matrix from Bartlett's "
                       "decomposition of the Wishart matrix with seed " +
                           std::to_string(kParallelSeed) +
                           ", so every run gives the same percentiles.</p>\n"
                     : std::string(
                           "Horn's parallel analysis runs only when it chooses the "
                           "number of factors (--factors parallel).</p>\n");
    return html + "</section>\n";
}

// ---- 4. The solution -------------------------------------------------------------------------

// True when the interval holds loadings both below and above the threshold in magnitude: its
// bounds lie on either side of hide or of -hide.
bool Crosses(double lower, double upper, double hide) {
    // With hide at 0.3, the interval 0.21 to 0.45 crosses and so does -0.40 to -0.10, while 0.35
    // to 0.60 and -0.10 to 0.20 do not. A bound exactly on the threshold does not count as lying
    // beyond it.
    return (lower < hide && upper > hide) || (lower < -hide && upper > -hide);
}

std::string LoadingCell(const AnalysisRecord& r, const Eigen::MatrixXd& loadings, int i, int j,
                        double hide, bool intervals) {
    const double value = loadings(i, j);
    std::string text = Fixed(value, 3);
    // Compares the unrounded loading: with the threshold at 0.3, a value of 0.2996 is printed as
    // 0.300 and still shown faintly, while 0.3 itself is not faint.
    const char* cssClass = std::fabs(value) < hide ? "faint" : nullptr;
    if (intervals) {
        // Pass intervals only when the record has a bootstrap, as the optional is read without a
        // test.
        const BootstrapResult& b = *r.result.bootstrap;
        const double lower = b.loadingLower(i, j);
        const double upper = b.loadingUpper(i, j);
        text +=
            " <span class=\"interval\">[" + Fixed(lower, 2) + ", " + Fixed(upper, 2) + "]</span>";
        // Takes the place of faint, since a cell gets one class: a loading of 0.25 with an
        // interval from 0.1 to 0.4 is shown as unsettled at 0.3, not as small.
        if (Crosses(lower, upper, hide)) cssClass = "crosses";
    }
    return Cell(text, cssClass);
}

std::string LoadingsTable(const AnalysisRecord& r, const std::string& id,
                          const Eigen::MatrixXd& loadings, double hide, bool intervals) {
    const int k = static_cast<int>(loadings.cols());
    std::string html =
        "<div class=\"scroll\"><table id=\"" + id + "\"><tr>" + Head("Variable", "label");
    for (const std::string& name : FactorNames(k)) html += Head(name);
    html += Head("Communality") + "</tr>\n";
    // No factor has the number -1, so the first row opens its group without a dividing class.
    int previousGroup = -1;
    // The order comes from the matrix being shown, so the structure table may list the variables
    // differently from the pattern table.
    for (const int i : report::LoadingOrder(loadings)) {
        int group = 0;
        // The group of a variable is the column with its largest absolute loading: a row of 0.20,
        // -0.71, 0.10 belongs to column 1, which is F2.
        loadings.row(i).cwiseAbs().maxCoeff(&group);
        // Marks the first row of each group after the first: rows of groups 0, 0, 1 put the class
        // on the third.
        html += std::string(group != previousGroup && previousGroup >= 0 ? "<tr class=\"group\">"
                                                                         : "<tr>") +
                Cell(EscapeHtml(r.data.labels[static_cast<std::size_t>(i)]), "label");
        previousGroup = group;
        for (int j = 0; j < k; ++j) html += LoadingCell(r, loadings, i, j, hide, intervals);
        html += Cell(Fixed(r.result.communalities(i), 3)) + "</tr>\n";
    }
    // The totals are taken from the result and not summed from the matrix shown, so they are the
    // same under the pattern and the structure. The empty cell at the end fills the communality
    // column.
    html += "<tr class=\"group\">" + Cell("Sum of squared loadings", "label");
    for (int j = 0; j < k; ++j) html += Cell(Fixed(r.result.ssLoadings(j), 3));
    html += Cell("") + "</tr>\n<tr>" + Cell("Proportion of variance", "label");
    for (int j = 0; j < k; ++j) html += Cell(Fixed(r.result.proportion(j), 3));
    html += Cell("") + "</tr>\n";
    return html + "</table></div>\n";
}

std::string PhiTable(const AnalysisRecord& r) {
    const Eigen::MatrixXd& phi = r.result.rotation.phi;
    const int k = static_cast<int>(phi.cols());
    // Asked of the record here, unlike in LoadingsTable, because the correlations have intervals
    // in every run with a bootstrap.
    const bool intervals = r.result.bootstrap.has_value();
    std::string html = "<div class=\"scroll\"><table id=\"phi\"><tr>" + Head("", "label");
    for (const std::string& name : FactorNames(k)) html += Head(name);
    html += "</tr>\n";
    for (int i = 0; i < k; ++i) {
        html += "<tr>" + Cell("F" + std::to_string(i + 1), "label");
        for (int j = 0; j < k; ++j) {
            std::string text = Fixed(phi(i, j), 3);
            // The diagonal gets no interval, as the correlation of a factor with itself does not
            // vary. Both halves are shown here, whereas bootstrap-phi.csv has each pair once.
            if (intervals && i != j) {
                text += " <span class=\"interval\">[" +
                        Fixed(r.result.bootstrap->phiLower(i, j), 2) + ", " +
                        Fixed(r.result.bootstrap->phiUpper(i, j), 2) + "]</span>";
            }
            html += Cell(text);
        }
        html += "</tr>\n";
    }
    return html + "</table></div>\n";
}

std::string SolutionSection(const AnalysisRecord& r, const PageOptions& options) {
    const AnalysisResult& result = r.result;
    // The one test that allows the bootstrap to be read further down, both in the text and in the
    // pattern table.
    const bool intervals = result.bootstrap.has_value();
    std::string html = "<section id=\"solution\">\n<h2>4. The solution</h2>\n";
    html +=
        "<p>Variables are grouped under the factor they load on most and sorted within it; "
        "loadings below " +
        Fixed(options.hideBelow, 2) + " in magnitude are shown faintly.";
    if (intervals) {
        html += " Beside each loading its bootstrap interval (2.5th to 97.5th percentile of " +
                std::to_string(r.options.bootstrap - result.bootstrap->failed) +
                " resamples, each aligned to this solution); an interval that crosses " +
                Fixed(options.hideBelow, 2) + " in magnitude is shown in italics: whether the " +
                "loading is above the threshold is not settled.";
    }
    html += "</p>\n<h3>Pattern</h3>\n" +
            LoadingsTable(r, "pattern", result.rotation.pattern, options.hideBelow, intervals);
    // The same test as for the oblique member of summary.json. With orthogonal factors the
    // structure equals the pattern, so a second table would only repeat the first.
    const bool oblique = IsOblique(r.options.rotation.method) && result.factors > 1;
    if (oblique) {
        // Passes false even when there is a bootstrap, since its loading intervals belong to the
        // pattern and would be wrong beside structure values.
        html += "<h3>Structure (correlations of variables and factors)</h3>\n" +
                LoadingsTable(r, "structure", result.rotation.structure, options.hideBelow, false);
    }
    html += "<h3>Factor correlations</h3>\n" + PhiTable(r);
    if (!oblique) html += "<p>An orthogonal solution: the factors are uncorrelated.</p>\n";
    // The labels and the rows of the heat map are both drawn from this one order; taking either
    // from elsewhere would put names beside the wrong rows.
    const std::vector<int> order = report::LoadingOrder(result.rotation.pattern);
    std::vector<std::string> labels;
    for (const int i : order) labels.push_back(r.data.labels[static_cast<std::size_t>(i)]);
    html += Figure(
        report::HeatMap(labels, FactorNames(result.factors), Rows(result.rotation.pattern, order)),
        "Heat map of the pattern, in the order of the table.");
    return html + "</section>\n";
}

// ---- 5. Fit ----------------------------------------------------------------------------------

std::string FitSection(const AnalysisRecord& r) {
    const FitStatistics& fit = r.result.fit;
    std::string html = "<section id=\"fit\">\n<h2>5. Fit</h2>\n<table id=\"fitstatistics\"><tr>" +
                       Head("Statistic", "label") + Head("Value") + "</tr>\n";
    // Both arguments go in as markup; the names are fixed text and the values formatted numbers,
    // so nothing is escaped.
    auto row = [&](const std::string& name, const std::string& value) {
        html += "<tr>" + Cell(name, "label") + Cell(value) + "</tr>\n";
    };
    // Principal components show the RMSR alone, as in fit.csv.
    if (r.options.extraction != ExtractionMethod::Pca) {
        row("χ² (Bartlett-corrected)", Optional(fit.chisq, 3));
        row("Degrees of freedom", Optional(fit.df, 0));
        row("p", fit.p ? report::PValue(*fit.p) : "undefined");
        row("RMSEA", Optional(fit.rmsea, 4));
        row("RMSEA 90% interval",
            fit.rmseaLower && fit.rmseaUpper
                ? Fixed(*fit.rmseaLower, 4) + " – " + Fixed(*fit.rmseaUpper, 4)
                : "undefined");
        row("Tucker–Lewis index", Optional(fit.tli, 4));
        row("BIC", Optional(fit.bic, 3));
        row("Objective (ML discrepancy)", Optional(fit.objective, 6));
    }
    row("RMSR (off-diagonal residuals)", Fixed(fit.rmsr, 4));
    html += "</table>\n";
    const Eigen::Index p = r.result.residuals.rows();
    Eigen::MatrixXd offDiagonal = r.result.residuals;
    // Done on a copy, so the record keeps its diagonal. Left in, a large diagonal entry would set
    // the scale and wash out the residual correlations.
    offDiagonal.diagonal().setZero();
    const double largest = offDiagonal.cwiseAbs().maxCoeff();
    // The heat map's colours span -1..1; the residuals are scaled so the largest is full colour.
    const Eigen::MatrixXd scaled =
        largest > 0 ? Eigen::MatrixXd(offDiagonal / largest) : offDiagonal;
    html += Figure(
        report::HeatMap(r.data.labels, r.data.labels, Rows(scaled, Identity(static_cast<int>(p)))),
        "Residual correlations (observed minus reproduced), off the diagonal, scaled "
        "so that the largest in magnitude, " +
            Scientific(largest) + ", is full colour.");
    return html + "</section>\n";
}

// ---- 6. Scores -------------------------------------------------------------------------------

std::string ScoresSection(const AnalysisRecord& r) {
    const Eigen::MatrixXd& scores = r.result.scores;
    std::string html = "<section id=\"scores\">\n<h2>6. The scores</h2>\n";
    // Returns early but closes the section, so the page keeps its seven headings whatever the
    // input.
    if (r.data.isMatrix) {
        return html +
               "<p class=\"missing\">A correlation matrix has no subjects to "
               "score.</p>\n</section>\n";
    }
    // Holds the row numbers of subjects without a NaN in any score. All that follows goes through
    // this list, because a NaN would spoil the minimum and maximum and has no bin.
    std::vector<Eigen::Index> complete;
    for (Eigen::Index i = 0; i < scores.rows(); ++i) {
        if (!scores.row(i).hasNaN()) complete.push_back(i);
    }
    html += "<p>" + std::string(ScoreName(r.options.scores)) + " scores of " +
            std::to_string(complete.size()) + " subjects" +
            (complete.size() < static_cast<std::size_t>(scores.rows())
                 ? " (subjects with a missing value have none)"
                 : "") +
            "; every score in scores.csv.</p>\n";
    // Stops before complete.front() and the step below, which both need at least one subject.
    if (complete.empty()) return html + "</section>\n";
    html += "<div class=\"histograms\">\n";
    for (Eigen::Index k = 0; k < scores.cols(); ++k) {
        double low = scores(complete.front(), k);
        double high = low;
        for (const Eigen::Index i : complete) {
            low = std::min(low, scores(i, k));
            high = std::max(high, scores(i, k));
        }
        // When all scores on a factor are equal the range would be zero and the bin a division by
        // zero; widened to 1, it puts every subject in the first bin.
        if (high <= low) high = low + 1;
        std::vector<long long> bins(kHistogramBins, 0);
        for (const Eigen::Index i : complete) {
            // With scores from -2 to 2, a score of 0.5 gives 2.5 / 4 * 20 = 12.5 and so bin 12.
            // The highest score gives exactly 20, one past the end, and is moved into bin 19.
            const int bin =
                std::min(kHistogramBins - 1,
                         static_cast<int>((scores(i, k) - low) / (high - low) * kHistogramBins));
            ++bins[static_cast<std::size_t>(bin)];
        }
        html += report::Histogram("F" + std::to_string(k + 1), bins, low, high);
    }
    html += "</div>\n";
    // The plot needs a second factor; a solution with one has only its histogram.
    if (scores.cols() >= 2) {
        // The division rounds up, so the points never exceed the cap. Were the cap 1000, 2500
        // subjects would give a step of 3 and 834 points. Up to the cap the step is 1 and everyone
        // is drawn.
        const std::size_t step =
            (complete.size() + report::kScatterSubjects - 1) / report::kScatterSubjects;
        std::vector<std::pair<double, double>> points;
        for (std::size_t s = 0; s < complete.size(); s += step) {
            points.emplace_back(scores(complete[s], 0), scores(complete[s], 1));
        }
        html += Figure(report::Scatter("F1", "F2", points),
                       "Scores on the first two factors of " + std::to_string(points.size()) +
                           " subjects (every subject up to " +
                           std::to_string(report::kScatterSubjects) +
                           ", otherwise an even spread in file order).");
    }
    return html + "</section>\n";
}

// ---- 7. How converged ------------------------------------------------------------------------

std::string ConvergenceRow(const std::string& what, const Convergence& c) {
    // A step that did not converge has its answer marked with the class bad; the other figures are
    // given either way, so that the gradient norm can be held against the tolerance.
    return "<tr>" + Cell(what, "label") +
           Cell(c.converged ? "yes" : "no", c.converged ? nullptr : "bad") +
           Cell(std::to_string(c.iterations)) + Cell(Scientific(c.criterion)) +
           Cell(Scientific(c.gradientNorm)) + Cell(Scientific(c.tolerance)) + "</tr>\n";
}

std::string ConvergenceSection(const AnalysisRecord& r) {
    const AnalysisResult& result = r.result;
    std::string html =
        "<section id=\"convergence\">\n<h2>7. How converged</h2>\n"
        "<table id=\"converged\"><tr>" +
        Head("Step", "label") + Head("Converged") + Head("Iterations") + Head("Criterion") +
        Head("Gradient norm") + Head("Tolerance") + "</tr>\n";
    html += ConvergenceRow(std::string("Extraction (") + ExtractionName(r.options.extraction) + ")",
                           result.extraction.convergence);
    html +=
        ConvergenceRow(std::string("Rotation (") + RotationName(r.options.rotation.method) + ")",
                       result.rotation.convergence);
    html += "</table>\n";
    // With a single start there is nothing to compare, so the sentence is left out.
    if (result.rotation.starts > 1) {
        html += "<p>Geomin has local minima: " + std::to_string(result.rotation.startsAtBest) +
                " of " + std::to_string(result.rotation.starts) +
                " starts reached the best criterion found.</p>\n";
    }
    if (!result.extraction.heywoodVariables.empty()) {
        std::string names;
        // The entries are positions in the labels; each name is escaped on its own and joined with
        // commas.
        for (const int v : result.extraction.heywoodVariables) {
            names += (names.empty() ? "" : ", ") +
                     EscapeHtml(r.data.labels[static_cast<std::size_t>(v)]);
        }
        html += Warning("Heywood case: the communality of " + names + " reached 1.");
    }
    return html + "</section>\n";
}

}  // namespace

std::string AnalysisPage(const AnalysisRecord& record, const PageOptions& options) {
    // Escaped once here, because it is used both as the title in the head and as the heading of
    // the page.
    const std::string title = "KORVANT factor analysis: " + EscapeHtml(record.input.path);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
        title + "</title>\n<style>" + std::string(report::PageStyle()) + kExtraStyle +
        "</style>\n</head>\n<body>\n<h1>" + title + "</h1>\n";
    // The numbers are written into the headings of the sections, so this order cannot change
    // without renumbering them.
    html += AnalysisSection(record, options);
    html += AdequacySection(record);
    html += CountingSection(record);
    html += SolutionSection(record, options);
    html += FitSection(record);
    html += ScoresSection(record);
    html += ConvergenceSection(record);
    return html + "</body>\n</html>\n";
}

}  // namespace efa
