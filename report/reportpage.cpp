#include "report/reportpage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "efa/bootstrap.h"
#include "efa/extraction.h"
#include "efa/parallel.h"
#include "efa/rotation.h"
#include "efa/statistics.h"
#include "report/accuracy.h"
#include "report/html.h"
#include "report/svg.h"

namespace report {

namespace {

// The minimum eigenvalue of stage 3 is not kept in any result file; its dialog starts at this.
constexpr double kDefaultMinEigenvalue = 1.0;
constexpr double kLowKmo = 0.6;
constexpr double kLowMsa = 0.5;
constexpr double kSignificance = 0.05;

constexpr const char* kStyle = R"(
:root { color-scheme: light; }
body { font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, sans-serif; color: #1b1b1b;
  background: #fff; margin: 0 auto; padding: 12px 16px 40px; max-width: 1000px; }
h1 { font-size: 1.6em; margin: 0.4em 0 0.2em; }
h2 { font-size: 1.25em; margin: 1.6em 0 0.4em; border-bottom: 2px solid #345; padding-bottom: 2px;
  break-after: avoid; }
h3 { font-size: 1.05em; margin: 1.1em 0 0.3em; break-after: avoid; }
table { border-collapse: collapse; margin: 0.4em 0 0.8em; break-inside: avoid; }
th, td { padding: 2px 8px; border-bottom: 1px solid #ddd; text-align: right;
  font-variant-numeric: tabular-nums; }
th { background: #eef1f5; }
th.label, td.label { text-align: left; }
td.faint { color: #b0b0b0; }
td.bad { color: #b00000; font-weight: 600; }
tr.group td { border-top: 2px solid #889; }
.scroll { overflow-x: auto; max-width: 100%; }
.warning { background: #fff4e0; border-left: 4px solid #d98200; padding: 6px 10px; margin: 0.6em 0; }
.ok { background: #eaf6ea; border-left: 4px solid #3a8a3a; padding: 6px 10px; margin: 0.6em 0; }
.missing { color: #555; font-style: italic; }
figure { margin: 0.6em 0; break-inside: avoid; }
figcaption { font-size: 0.9em; color: #444; }
svg { max-width: 100%; height: auto; font: 12px system-ui, sans-serif; }
svg .axis { stroke: #333; stroke-width: 1; }
svg .grid { stroke: #ddd; stroke-width: 1; }
svg .roots { fill: none; stroke: #1f4e8c; stroke-width: 2; }
svg .parallel { fill: none; stroke: #c0392b; stroke-width: 1.5; stroke-dasharray: 6 4; }
svg .kaiser { stroke: #2e7d32; stroke-width: 1.5; stroke-dasharray: 2 3; }
svg circle.extracted { fill: #1f4e8c; stroke: #1f4e8c; }
svg circle.root { fill: #fff; stroke: #1f4e8c; stroke-width: 1.5; }
svg .bar { fill: #5b84b1; }
svg .plotarea { fill: #fafafa; stroke: #999; }
svg circle.point { fill: #1f4e8c; fill-opacity: 0.45; }
.histograms { display: flex; flex-wrap: wrap; gap: 8px; }
dl.facts { display: grid; grid-template-columns: max-content 1fr; gap: 2px 16px; }
dl.facts dt { font-weight: 600; }
dl.facts dd { margin: 0; overflow-wrap: anywhere; }
@media print { body { max-width: none; font-size: 10.5pt; } section { break-before: auto; }
  .scroll { overflow: visible; } }
@page { margin: 14mm; }
)";

std::string Cell(const std::string& text, const char* cssClass = nullptr) {
    return cssClass ? "<td class=\"" + std::string(cssClass) + "\">" + text + "</td>"
                    : "<td>" + text + "</td>";
}
std::string Head(const std::string& text, const char* cssClass = nullptr) {
    return cssClass ? "<th class=\"" + std::string(cssClass) + "\">" + text + "</th>"
                    : "<th>" + text + "</th>";
}
std::string Missing(const std::string& sentence) {
    return "<p class=\"missing\">" + sentence + "</p>\n";
}
std::string Warning(const std::string& sentence) {
    return "<p class=\"warning\">" + sentence + "</p>\n";
}
std::string Scroll(const std::string& table) {
    return "<div class=\"scroll\">" + table + "</div>\n";
}
std::string Figure(const std::string& svg, const std::string& caption) {
    return "<figure>" + Scroll(svg) + "<figcaption>" + caption + "</figcaption></figure>\n";
}

std::string Count(long long value) {
    return std::to_string(value);
}

std::string FactorList(const std::vector<int>& factors) {
    std::string text;
    for (std::size_t i = 0; i < factors.size(); ++i) {
        if (i > 0) text += i + 1 == factors.size() ? " and " : ", ";
        text += std::to_string(factors[i] + 1);
    }
    return text;
}

// ---- 1. The analysis -------------------------------------------------------------------------

std::string AnalysisSection(const ReportInputs& in, const PageOptions& options) {
    std::string html =
        "<section id=\"analysis\">\n<h2>1. The analysis</h2>\n<dl class=\"facts\">\n";
    auto fact = [&](const std::string& term, const std::string& value) {
        html += "<dt>" + term + "</dt><dd>" + value + "</dd>\n";
    };
    fact("Data file", EscapeHtml(in.dataFileName));
    fact("Subjects", Count(in.data.subjectCount));
    fact("Variables", Count(in.data.variableCount));
    fact("Method", in.ImageMethod() ? "I, image covariance analysis (the .cov matrix)"
                                    : "P, principal components (the .cor matrix)");
    fact("Factors extracted",
         in.unrotated ? Count(in.unrotated->loadings.cols()) : "not yet (run stage 3)");
    fact("Minimum eigenvalue", "not kept in the result files (stage 3 starts at " +
                                   Fixed(kDefaultMinEigenvalue, 1) + ")");
    fact("Date", EscapeHtml(options.date));
    fact("SHA-256 of the data file", "<code>" + in.data.sha256 + "</code>");
    fact("Program", "KORVANT " + EscapeHtml(options.version));
    html += "</dl>\n";
    if (in.staleCovariance)
        html +=
            "<p>An image covariance matrix (.cov) from an earlier analysis under method I lies "
            "beside the results; this analysis is principal components, so the report, like "
            "stage 3, uses the correlation matrix and not the .cov file.</p>\n";
    if (in.ImageMethod() && !in.imageCovariance)
        html += Missing(
            "The method is I, but there is no image covariance matrix (.cov) that "
            "fits the raw data: run stage 2.");
    for (const std::string& note : in.notes) html += Warning(EscapeHtml(note));
    return html + "</section>\n";
}

// ---- 2. Is the matrix worth factoring --------------------------------------------------------

std::string OptionalValue(const std::optional<double>& value, int decimals) {
    return value ? Fixed(*value, decimals) : "undefined";
}

std::string AdequacySection(const ReportInputs& in) {
    std::string html = "<section id=\"adequacy\">\n<h2>2. Is the matrix worth factoring</h2>\n";
    if (!in.correlations)
        return html + Missing("No correlation matrix yet: run stage 2.") + "</section>\n";
    const MatrixGroup& r = *in.correlations;
    const efa::Adequacy adequacy = efa::SamplingAdequacy(r.matrix);
    const int p = static_cast<int>(r.matrix.rows());
    const std::optional<efa::Sphericity> bartlett =
        efa::BartlettTest(adequacy.determinant, p, in.data.subjectCount);

    html += "<p>Kaiser–Meyer–Olkin measure of sampling adequacy: <strong>";
    if (adequacy.overall)
        html += Fixed(*adequacy.overall, 3) + "</strong> (" +
                std::string(efa::KaiserBand(*adequacy.overall)) + ")";
    else
        html += "undefined</strong> (" +
                std::string(adequacy.singular
                                ? "the correlation matrix is singular, so it has no inverse"
                                : "all correlations are zero, so there is nothing to measure") +
                ")";
    html += ".</p>\n";

    html += "<p>Bartlett's test of sphericity: ";
    if (bartlett)
        html += "χ² = " + Fixed(bartlett->chiSquare, 3) + ", degrees of freedom " +
                Count(bartlett->degreesOfFreedom) + ", p " +
                (bartlett->pValue < 0.0001 ? PValue(bartlett->pValue)
                                           : "= " + PValue(bartlett->pValue)) +
                ".</p>\n";
    else
        html += "cannot be formed (" +
                std::string(p < 2                         ? "one variable"
                            : !(adequacy.determinant > 0) ? "the determinant is not positive"
                                                          : "too few subjects") +
                ").</p>\n";
    html +=
        "<p>Determinant of the correlation matrix: " + Scientific(adequacy.determinant) + ".</p>\n";

    std::vector<std::string> problems;
    if (adequacy.overall && *adequacy.overall < kLowKmo)
        problems.push_back("the overall KMO is below " + Fixed(kLowKmo, 1) +
                           ": the variables share too little for factors to be worth extracting");
    std::string lowVariables;
    for (int i = 0; i < p; ++i)
        if (adequacy.perVariable[i] && *adequacy.perVariable[i] < kLowMsa)
            lowVariables += (lowVariables.empty() ? "" : ", ") + EscapeHtml(r.labels[i]);
    if (!lowVariables.empty())
        problems.push_back("the sampling adequacy of " + lowVariables + " is below " +
                           Fixed(kLowMsa, 1) + ": consider leaving it out");
    if (bartlett && bartlett->pValue > kSignificance)
        problems.push_back("Bartlett's p is above " + Fixed(kSignificance, 2) +
                           ": the correlations may all be zero");
    for (const std::string& problem : problems) html += Warning("Warning: " + problem + ".");

    html += "<h3>Per variable</h3>\n<div class=\"scroll\"><table id=\"msa\"><tr>" +
            Head("Variable", "label") + Head("MSA") + Head("Kaiser's band", "label") +
            Head("Squared multiple correlation") + "</tr>\n";
    for (int i = 0; i < p; ++i) {
        const auto& msa = adequacy.perVariable[i];
        html += "<tr>" + Cell(EscapeHtml(r.labels[i]), "label") + Cell(OptionalValue(msa, 3)) +
                Cell(msa ? std::string(efa::KaiserBand(*msa)) : "", "label") +
                Cell(OptionalValue(adequacy.squaredMultiple[i], 3)) + "</tr>\n";
    }
    return html + "</table></div>\n</section>\n";
}

// ---- 3. How many factors ---------------------------------------------------------------------

struct FactorCounting {
    efa::Spectrum analysed;
    Eigen::VectorXd correlationRoots;
    Eigen::VectorXd percentiles;  // empty when not run
};

std::string CountingSection(const ReportInputs& in, const PageOptions& options,
                            const FactorCounting& counting) {
    std::string html = "<section id=\"factors\">\n<h2>3. How many factors</h2>\n";
    const MatrixGroup* analysed = in.Analysed();
    if (!analysed) return html + Missing("No analysed matrix yet: run stage 2.") + "</section>\n";
    const Eigen::VectorXd& roots = counting.analysed.values;
    const int p = static_cast<int>(roots.size());
    const int extracted = in.unrotated ? static_cast<int>(in.unrotated->loadings.cols()) : 0;
    const double trace = analysed->matrix.trace();
    const bool hasParallel = counting.percentiles.size() > 0;

    html +=
        "<table id=\"suggestions\"><tr>" + Head("Criterion", "label") + Head("Factors") + "</tr>\n";
    html += "<tr>" + Cell("Kaiser: eigenvalues of the correlation matrix of 1 or more", "label") +
            Cell(Count(efa::CountAtLeast(counting.correlationRoots, 1.0))) + "</tr>\n";
    html +=
        "<tr>" +
        Cell("Horn's parallel analysis: eigenvalues above the 95th percentile of " +
                 Count(options.replications) + " random correlation matrices",
             "label") +
        Cell(hasParallel
                 ? Count(efa::ParallelSuggestion(counting.correlationRoots, counting.percentiles))
                 : "n/a") +
        "</tr>\n";
    html += "<tr>" + Cell("Extracted by the program (stage 3)", "label") +
            Cell(in.unrotated ? Count(extracted) : "not yet") + "</tr>\n</table>\n";
    if (!hasParallel) html += Missing("Parallel analysis needs more subjects than variables.");

    ScreeData scree;
    scree.roots.assign(roots.data(), roots.data() + p);
    scree.extracted = extracted;
    scree.kaiserLine = kDefaultMinEigenvalue;
    if (hasParallel && !in.ImageMethod())
        scree.percentiles.assign(counting.percentiles.data(),
                                 counting.percentiles.data() + counting.percentiles.size());
    html += Figure(
        ScreePlot(scree),
        "Scree plot of the " + std::string(in.ImageMethod() ? "image covariance" : "correlation") +
            " matrix: filled points are the roots extracted, the dotted line is the "
            "minimum eigenvalue of stage 3 (its starting value, since the one used is "
            "not kept)" +
            (scree.percentiles.empty() ? "" : ", the dashed line parallel analysis") + ".");

    html += "<h3>The whole spectrum</h3>\n<div class=\"scroll\"><table id=\"spectrum\"><tr>" +
            Head("Root") + Head("Eigenvalue") + Head("% of trace") + Head("Cumulative %");
    if (in.ImageMethod()) html += Head("Correlation matrix");
    if (hasParallel) html += Head("Parallel 95th percentile");
    html += "</tr>\n";
    double cumulative = 0;
    for (int k = 0; k < p; ++k) {
        const double percent = trace != 0 ? roots(k) / trace * 100.0 : 0.0;
        cumulative += percent;
        html += std::string(k < extracted ? "<tr class=\"extracted\">" : "<tr>") +
                Cell(Count(k + 1)) + Cell(Fixed(roots(k), 4)) + Cell(Fixed(percent, 2)) +
                Cell(Fixed(cumulative, 2));
        if (in.ImageMethod()) html += Cell(Fixed(counting.correlationRoots(k), 4));
        if (hasParallel) html += Cell(Fixed(counting.percentiles(k), 4));
        html += "</tr>\n";
    }
    html +=
        "</table></div>\n<p>Exact eigenvalues of the matrix as stored, from a symmetric "
        "eigensolver. Parallel analysis draws each random correlation matrix of " +
        Count(in.data.subjectCount) +
        " subjects directly from Bartlett's decomposition of the Wishart matrix, with seed " +
        Count(static_cast<long long>(efa::kParallelSeed)) +
        " and the program's own generator (xoshiro256**), so every run gives the same "
        "percentiles.</p>\n";
    return html + "</section>\n";
}

// ---- 4. The solution -------------------------------------------------------------------------

std::string LoadingsTable(const std::string& id, const Eigen::MatrixXd& loadings,
                          const std::vector<std::string>& variableLabels,
                          const std::vector<std::string>& factorLabels,
                          const Eigen::VectorXd& communalities, const Eigen::VectorXd* roots,
                          const Eigen::VectorXd& percentages, double hideBelow) {
    const int m = static_cast<int>(loadings.cols());
    std::string html =
        "<div class=\"scroll\"><table id=\"" + id + "\"><tr>" + Head("Variable", "label");
    for (const std::string& label : factorLabels) html += Head(EscapeHtml(label));
    html += Head("Communality") + "</tr>\n";
    int previousGroup = -1;
    for (int i : LoadingOrder(loadings)) {
        int group = 0;
        loadings.row(i).cwiseAbs().maxCoeff(&group);
        html += std::string(group != previousGroup && previousGroup >= 0 ? "<tr class=\"group\">"
                                                                         : "<tr>") +
                Cell(EscapeHtml(variableLabels[i]), "label");
        previousGroup = group;
        for (int j = 0; j < m; ++j)
            html += Cell(Fixed(loadings(i, j), 3),
                         std::fabs(loadings(i, j)) < hideBelow ? "faint" : nullptr);
        html += Cell(Fixed(communalities(i), 3)) + "</tr>\n";
    }
    if (roots) {
        html += "<tr class=\"group\">" + Cell("Eigenvalue", "label");
        for (int j = 0; j < m; ++j) html += Cell(Fixed((*roots)(j), 3));
        html += Cell("") + "</tr>\n";
    }
    html += "<tr>" + Cell("% of trace", "label");
    for (int j = 0; j < m; ++j) html += Cell(Fixed(percentages(j), 2));
    html += Cell(Fixed(percentages.sum(), 2)) + "</tr>\n";
    return html + "</table></div>\n";
}

std::vector<std::vector<double>> Rows(const Eigen::MatrixXd& matrix,
                                      const std::vector<int>& order) {
    std::vector<std::vector<double>> rows;
    for (int i : order) {
        std::vector<double> row(matrix.cols());
        for (int j = 0; j < matrix.cols(); ++j) row[j] = matrix(i, j);
        rows.push_back(row);
    }
    return rows;
}

std::string SolutionSection(const ReportInputs& in, const PageOptions& options) {
    std::string html = "<section id=\"solution\">\n<h2>4. The solution</h2>\n";
    if (!in.unrotated) return html + Missing("No factors yet: run stage 3.") + "</section>\n";
    const UnrotatedGroup& u = *in.unrotated;
    if (u.loadings.cols() == 0)
        return html +
               Missing("Stage 3 accepted no root: run it again with a lower minimum eigenvalue.") +
               "</section>\n";
    const std::string hide = Fixed(options.hideBelow, 2);
    html +=
        "<p>Variables are grouped under the factor they load on most and sorted within it; "
        "loadings below " +
        hide + " in magnitude are shown faintly.</p>\n";
    const Eigen::VectorXd unrotatedCommunalities = u.loadings.rowwise().squaredNorm();
    html += "<h3>Unrotated loadings</h3>\n" +
            LoadingsTable("unrotated", u.loadings, u.variableLabels, u.factorLabels,
                          unrotatedCommunalities, &u.roots, u.percentages, options.hideBelow);
    if (!in.rotated)
        return html + Missing("No rotated solution yet: run stage 4.") + "</section>\n";
    const RotatedGroup& r = *in.rotated;
    const Eigen::VectorXd communalities = r.communalities / 100.0;
    html += "<h3>Varimax loadings</h3>\n" + LoadingsTable("rotated", r.loadings, u.variableLabels,
                                                          u.factorLabels, communalities, nullptr,
                                                          r.percentages, options.hideBelow);
    html +=
        "<p>The rotated percentages are of the number of variables, as stage 4 gives "
        "them.</p>\n";
    const std::vector<int> order = LoadingOrder(r.loadings);
    std::vector<std::string> orderedLabels;
    for (int i : order) orderedLabels.push_back(u.variableLabels[i]);
    html += Figure(HeatMap(orderedLabels, u.factorLabels, Rows(r.loadings, order)),
                   "Heat map of the varimax loadings, in the order of the table.");
    std::vector<double> percent(communalities.size());
    for (Eigen::Index i = 0; i < communalities.size(); ++i) percent[i] = r.communalities(i);
    html += Figure(PercentBars(u.variableLabels, percent),
                   "Communalities in percent (the share of each variable's variance that the "
                   "factors account for).");
    return html + "</section>\n";
}

// ---- 5. The scores ---------------------------------------------------------------------------

std::string ScoresSection(const ReportInputs& in) {
    std::string html = "<section id=\"scores\">\n<h2>5. The scores</h2>\n";
    if (!in.scores)
        return html + Missing("No rotated factor scores yet: run stage 5.") + "</section>\n";
    const ScoreSummary& s = *in.scores;
    html += "<p>Rotated factor scores (.rsc) of " + Count(s.subjectCount) + " subjects.</p>\n";
    html += "<div class=\"histograms\">\n";
    for (std::size_t k = 0; k < s.factorLabels.size(); ++k)
        html += Histogram(s.factorLabels[k], s.bins[k], s.low[k], s.high[k]);
    html += "</div>\n";
    if (s.factorLabels.size() >= 2)
        html += Figure(Scatter(s.factorLabels[0], s.factorLabels[1], s.sample),
                       "Scores on the first two rotated factors of " +
                           Count(static_cast<long long>(s.sample.size())) +
                           " subjects (every subject up to " + Count(kScatterSubjects) +
                           ", otherwise an even spread in file order).");
    return html + "</section>\n";
}

// ---- 6. How exact this analysis is -----------------------------------------------------------

// The command of the converged solution of this analysis.
std::string ConvergedCommand(const ReportInputs& in) {
    return "korvant efa " + in.settings.FileName +
           ".dat --extract pca --rotate varimax --factors " + Count(in.unrotated->loadings.cols());
}

// The largest difference between the varimax loadings and those of ConvergedCommand, computed
// here from the correlation matrix with the same kernels: principal components, not image
// analysis, so only under method P.
std::optional<double> DifferenceToConvergedAnalysis(const ReportInputs& in) {
    if (in.ImageMethod() || !in.correlations || !in.rotated || !in.unrotated) return std::nullopt;
    const Eigen::Index k = in.rotated->loadings.cols();
    efa::ExtractionOptions extraction;
    extraction.method = efa::ExtractionMethod::Pca;
    extraction.factors = static_cast<int>(k);
    efa::RotationOptions rotation;
    rotation.method = efa::RotationMethod::Varimax;
    try {
        const Eigen::MatrixXd loadings =
            efa::ExtractFactors(in.correlations->matrix, extraction).loadings;
        const Eigen::MatrixXd exact =
            k > 1 ? efa::RotateLoadings(loadings, rotation).pattern : loadings;
        const Eigen::MatrixXd identity = Eigen::MatrixXd::Identity(k, k);
        const efa::Solution aligned =
            efa::AlignTo({in.rotated->loadings, identity}, {exact, identity});
        return (aligned.pattern - in.rotated->loadings).cwiseAbs().maxCoeff();
    } catch (const std::invalid_argument&) {
        return std::nullopt;  // a matrix the converged analysis cannot take: no line for it
    }
}

std::string AccuracySection(const ReportInputs& in, const FactorCounting& counting) {
    std::string html = "<section id=\"accuracy\">\n<h2>6. How exact this analysis is</h2>\n";
    if (!in.unrotated || in.unrotated->loadings.cols() == 0)
        return html + Missing("No factors yet: run stage 3.") + "</section>\n";
    const UnrotatedGroup& u = *in.unrotated;
    const std::vector<RootCheck> checks =
        CheckRoots(in.Analysed()->matrix, counting.analysed, u.roots, u.loadings);
    html +=
        "<p>Stage 3 finds each root by 25 power iterations; here each is set beside the exact "
        "eigenpair of the analysed matrix.</p>\n";
    html += "<div class=\"scroll\"><table id=\"roots\"><tr>" + Head("Factor", "label") +
            Head("Program's root") + Head("Exact root") + Head("Difference") +
            Head("Angle (degrees)") + Head("Residual |Rv − λv|") + "</tr>\n";
    std::vector<int> mixed;
    for (std::size_t k = 0; k < checks.size(); ++k) {
        const RootCheck& c = checks[k];
        if (c.angleDegrees > kMixedAngleDegrees) mixed.push_back(static_cast<int>(k));
        html +=
            "<tr>" + Cell(EscapeHtml(u.factorLabels[k]), "label") + Cell(Fixed(c.programRoot, 6)) +
            Cell(Fixed(c.exactRoot, 6)) + Cell(Scientific(c.programRoot - c.exactRoot)) +
            Cell(Fixed(c.angleDegrees, 4), c.angleDegrees > kMixedAngleDegrees ? "bad" : nullptr) +
            Cell(Scientific(c.residual)) + "</tr>\n";
    }
    html += "</table></div>\n";
    const int extracted = static_cast<int>(checks.size());
    if (mixed.empty()) {
        html += "<p class=\"ok\">Every factor lies within " + Fixed(kMixedAngleDegrees, 0) +
                "° of its exact eigenvector.</p>\n";
    } else {
        std::string sentence = "Warning: factor" + std::string(mixed.size() > 1 ? "s " : " ") +
                               FactorList(mixed) + (mixed.size() > 1 ? " are" : " is") +
                               " more than 1° away from the exact eigenvector";
        std::string pairs;
        bool stopsBetween = false;
        for (int k : mixed) {
            const int other = checks[k].mixedWith;
            if (other < 0) continue;
            pairs += (pairs.empty() ? "" : "; ") + std::string("factor ") + Count(k + 1) +
                     " is mixed with root " + Count(other + 1) + " (exact roots " +
                     Fixed(counting.analysed.values(k), 4) + " and " +
                     Fixed(counting.analysed.values(other), 4) + ")";
            if (other >= extracted) stopsBetween = true;
        }
        sentence += ": " + pairs +
                    ". Close roots are not separated by 25 iterations, so these loadings mix "
                    "the two.";
        sentence += stopsBetween
                        ? " The solution stops between two close roots: choose a number of "
                          "factors that does not, taking both or neither."
                        : " Choose a number of factors that does not stop between two close "
                          "roots.";
        html += Warning(sentence);
    }

    html += "<h3>Varimax</h3>\n";
    if (!in.rotated)
        return html + Missing("No rotated solution yet: run stage 4.") + "</section>\n";
    const VarimaxCheck varimax = CheckVarimax(u.loadings, in.rotated->loadings);
    html += "<table id=\"varimax\"><tr>" + Head("", "label") + Head("Value") + "</tr>\n";
    html += "<tr>" + Cell("Varimax criterion reached by stage 4", "label") +
            Cell(Fixed(varimax.programCriterion, 8)) + "</tr>\n";
    html += "<tr>" + Cell("Criterion of a fully converged varimax", "label") +
            Cell(Fixed(varimax.convergedCriterion, 8)) + "</tr>\n";
    html += "<tr>" + Cell("Largest loading difference to it", "label") +
            Cell(Fixed(varimax.largestDifference, 6)) + "</tr>\n";
    const std::optional<double> converged = DifferenceToConvergedAnalysis(in);
    if (converged)
        html += "<tr>" + Cell("Largest loading difference to the converged analysis", "label") +
                Cell(Fixed(*converged, 6)) + "</tr>\n";
    html += "</table>\n";
    if (converged)
        html +=
            "<p>The converged analysis is exact principal components of the correlation "
            "matrix and a varimax converged to the floor of double arithmetic, its factors "
            "matched to these in order and sign: <code>" +
            EscapeHtml(ConvergedCommand(in)) + "</code> gives it.</p>\n";
    html +=
        "<p>Stage 4 stops when no pair of factors needs a rotation of 0.0175 radians (about "
        "1°). The converged varimax rotates the same unrotated pattern, with the same Kaiser "
        "normalisation, until no pair needs more than 1e-13 radians" +
        std::string(varimax.converged
                        ? " (" + Count(varimax.cycles) + " cycles)"
                        : "; it had not converged after " + Count(varimax.cycles) + " cycles") +
        ".</p>\n";
    return html + "</section>\n";
}

}  // namespace

std::vector<int> LoadingOrder(const Eigen::MatrixXd& loadings) {
    const int n = static_cast<int>(loadings.rows());
    std::vector<int> group(n, 0);
    for (int i = 0; i < n; ++i)
        if (loadings.cols() > 0) loadings.row(i).cwiseAbs().maxCoeff(&group[i]);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (group[a] != group[b]) return group[a] < group[b];
        return std::fabs(loadings(a, group[a])) > std::fabs(loadings(b, group[b]));
    });
    return order;
}

std::string_view PageStyle() {
    return kStyle;
}

std::string UtcDate(long long seconds) {
    const std::chrono::sys_seconds time{std::chrono::seconds{seconds}};
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    const std::chrono::hh_mm_ss clock{time - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02lld:%02lld:%02lld UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long long>(clock.hours().count()),
                  static_cast<long long>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    return text;
}

std::string ReportPage(const ReportInputs& in, const PageOptions& options) {
    FactorCounting counting;
    if (const MatrixGroup* analysed = in.Analysed()) {
        counting.analysed = efa::ExactSpectrum(analysed->matrix);
        counting.correlationRoots = in.ImageMethod() && in.correlations
                                        ? efa::ExactEigenvalues(in.correlations->matrix)
                                        : counting.analysed.values;
        const int p = static_cast<int>(analysed->matrix.rows());
        if (in.data.subjectCount > p && p > 0)
            counting.percentiles =
                efa::ParallelPercentiles(in.data.subjectCount, p, options.replications);
    }

    const std::string title = "KORVANT report: " + EscapeHtml(in.dataFileName);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
        title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + title +
        "</h1>\n";
    html += AnalysisSection(in, options);
    html += AdequacySection(in);
    html += CountingSection(in, options, counting);
    html += SolutionSection(in, options);
    html += ScoresSection(in);
    html += AccuracySection(in, counting);
    return html + "</body>\n</html>\n";
}

}  // namespace report
