/*
 * Assembles the page as one string from inputs that were read beforehand. The spectra and the
 * parallel-analysis percentiles are computed first, because a matrix without a usable spectrum is
 * refused, and they are then shared by the sections on the number of factors and on exactness. Six
 * section builders follow in page order; one whose group is absent shows a short sentence and
 * still closes its tag. They rely on how the inputs were read: rotated loadings exist only beside
 * unrotated ones, and those only beside an analysed matrix.
 */
#include "report/reportpage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "efa/parallel.h"
#include "efa/statistics.h"
#include "report/accuracy.h"
#include "report/html.h"
#include "report/svg.h"

namespace report {

namespace {

// The minimum eigenvalue of stage 3 is not kept in any result file; its dialog starts at this.
constexpr double kDefaultMinEigenvalue = 1.0;
// Off-diagonal score correlations and residuals above this in magnitude are worth a word.
constexpr double kScoreCorrelationLimit = 0.1;
// Compared with the unrounded magnitude, so a residual of 0.1004 is marked although the table
// shows 0.100.
constexpr double kLargeResidual = 0.1;
constexpr int kLargestResidualsListed = 5;
// The loadings are shown with three decimals: a difference to the exact solution beyond this
// is visible in the table.
constexpr double kEndToEndTolerance = 0.01;
// This limit and the next are strict: a KMO of exactly 0.6 or a variable at exactly 0.5 raises no
// warning.
constexpr double kLowKmo = 0.6;
constexpr double kLowMsa = 0.5;
constexpr double kSignificance = 0.05;

// Goes unchanged into the style element of the page, so the page needs no second file. The class
// names are the ones the section builders write, such as label, faint, bad, group and scroll. A
// class renamed on one side loses its look without an error.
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

std::string Missing(const std::string& sentence) {
    return "<p class=\"missing\">" + sentence + "</p>\n";
}

std::string Count(long long value) {
    return std::to_string(value);
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The last item is joined by "and", the ones before it by commas; a single item stands
        // alone and an empty list gives an empty text.
        if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// Takes factor indices counted from 0 and shows them counted from 1: {0, 2, 3} gives "1, 3 and 4".
std::string FactorList(const std::vector<int>& factors) {
    std::string text;
    for (std::size_t i = 0; i < factors.size(); ++i) {
        if (i > 0) text += i + 1 == factors.size() ? " and " : ", ";
        text += std::to_string(factors[i] + 1);
    }
    return text;
}

// The minimum eigenvalue as its shortest text ("1", "0.75").
std::string Shortest(double value) {
    // Fifteen significant digits hide the tail of the binary form, so 0.1 is shown as "0.1", and
    // %g drops trailing zeros. Fixed would need a number of decimals chosen in advance.
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

// There are three cases: nothing stored, stored that no minimum was used, and a stored minimum.
// The flag has to be tested first, because an empty value means "none" only when something was
// stored.
std::string MinimumFact(const ReportInputs& in) {
    if (!in.minEigenvalue.known)
        return "not stored (the menu's dialog starts at " + Fixed(kDefaultMinEigenvalue, 1) +
               "; korvant run stores the value it uses)";
    if (!in.minEigenvalue.value) return "none: korvant run was given the number of factors alone";
    return Shortest(*in.minEigenvalue.value) + " (as korvant run stored it with this solution)";
}

// What works when the loadings are not those of the exact solution: the converged solution of
// the same number of factors.
std::string ConvergedAdvice(const ReportInputs& in, int factors) {
    // The texts returned begin with a space because callers append them to a finished sentence.
    // The count is put into the command, so it must be the number of factors extracted.
    const std::string command =
        "<code>korvant efa --extract pca --rotate varimax --factors " + Count(factors) + "</code>";
    if (in.ImageMethod())
        return " A converged principal-components solution of the correlation matrix (not the "
               "image covariance matrix) with these factors is " +
               command + ".";
    return " The converged solution with the same number of factors is " + command +
           ": its loadings are exact.";
}

// ---- 1. The analysis -------------------------------------------------------------------------

std::string AnalysisSection(const ReportInputs& in, const PageOptions& options) {
    std::string html =
        "<section id=\"analysis\">\n<h2>1. The analysis</h2>\n<dl class=\"facts\">\n";
    // The value is inserted as HTML, which lets the digest carry its own code tag. Text from files
    // or options must therefore be escaped by the caller, as the data file name is below.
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
    fact("Minimum eigenvalue", MinimumFact(in));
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
    // The notes are stored as plain text and can hold file names, so they are escaped here, once,
    // on their way into the page.
    for (const std::string& note : in.notes) html += Warning(EscapeHtml(note));
    return html + "</section>\n";
}

// ---- 2. Is the matrix worth factoring --------------------------------------------------------

std::string OptionalValue(const std::optional<double>& value, int decimals) {
    return value ? Fixed(*value, decimals) : "undefined";
}

std::string AdequacySection(const ReportInputs& in) {
    std::string html = "<section id=\"adequacy\">\n<h2>2. Is the matrix worth factoring</h2>\n";
    // The analysed matrix may still exist under method I, but the measures of this section are
    // defined on correlations, so it depends on .cor under both methods.
    if (!in.correlations)
        return html + Missing("No correlation matrix yet: run stage 2.") + "</section>\n";
    const MatrixGroup& r = *in.correlations;
    // One call gives the overall measure, the values per variable and the determinant. Bartlett's
    // test takes that determinant instead of computing another, so the two results rest on the
    // same number.
    const efa::Adequacy adequacy = efa::SamplingAdequacy(r.matrix);
    const int p = static_cast<int>(r.matrix.rows());
    const std::optional<efa::Sphericity> bartlett =
        efa::BartlettTest(adequacy.determinant, p, in.data.subjectCount);

    html += "<p>Kaiser–Meyer–Olkin measure of sampling adequacy: <strong>";
    // An empty overall value has two causes, told apart by the singular flag: the matrix has no
    // inverse, or there are no correlations to measure. Both branches close the strong tag opened
    // above.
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
    // Below 0.0001 PValue brings its own sign, so the equals sign is added only from there up: "p
    // < 0.0001" but "p = 0.0312". When there is no result the reasons are tested in order, one
    // variable first and then the determinant, so that too few subjects is what remains. The
    // negated comparison also catches a determinant that is NaN.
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
    // In exponent form because the determinant of strongly correlated variables can be tiny:
    // 0.00000031 would be 0.0000 with four decimals, but is shown as 3.1e-07.
    html +=
        "<p>Determinant of the correlation matrix: " + Scientific(adequacy.determinant) + ".</p>\n";

    std::vector<std::string> problems;
    if (adequacy.overall && *adequacy.overall < kLowKmo)
        problems.push_back("the overall KMO is below " + Fixed(kLowKmo, 1) +
                           ": the variables share too little for factors to be worth extracting");
    // Variables whose adequacy is undefined are passed over, since there is no value to compare.
    // The labels are escaped as they are collected, so the sentences below can be joined without
    // another pass.
    std::vector<std::string> lowVariables;
    for (int i = 0; i < p; ++i)
        if (adequacy.perVariable[i] && *adequacy.perVariable[i] < kLowMsa)
            lowVariables.push_back(EscapeHtml(r.labels[i]));
    if (lowVariables.size() == 1)
        problems.push_back("the sampling adequacy of " + lowVariables[0] + " is below " +
                           Fixed(kLowMsa, 1) + ": consider leaving it out");
    else if (lowVariables.size() > 1)
        problems.push_back("the sampling adequacies of " + Listed(lowVariables) + " are below " +
                           Fixed(kLowMsa, 1) + ": consider leaving them out");
    // A large p is the bad case here: the test starts from correlations that are all zero, and a p
    // of 0.2 fails to reject that. Exactly 0.05 gives no warning.
    if (bartlett && bartlett->pValue > kSignificance)
        problems.push_back("Bartlett's p is above " + Fixed(kSignificance, 2) +
                           ": the correlations may all be zero");
    // The problems are stored without a capital or a full stop, because both ends of the sentence
    // are added here.
    for (const std::string& problem : problems) html += Warning("Warning: " + problem + ".");

    html += "<h3>Per variable</h3>\n<div class=\"scroll\"><table id=\"msa\"><tr>" +
            Head("Variable", "label") + Head("MSA") + Head("Kaiser's band", "label") +
            Head("Squared multiple correlation") + "</tr>\n";
    for (int i = 0; i < p; ++i) {
        // An undefined measure has no band, so that cell stays empty while the number reads
        // "undefined".
        const auto& msa = adequacy.perVariable[i];
        html += "<tr>" + Cell(EscapeHtml(r.labels[i]), "label") + Cell(OptionalValue(msa, 3)) +
                Cell(msa ? std::string(efa::KaiserBand(*msa)) : "", "label") +
                Cell(OptionalValue(adequacy.squaredMultiple[i], 3)) + "</tr>\n";
    }
    return html + "</table></div>\n</section>\n";
}

// ---- 3. How many factors ---------------------------------------------------------------------

// A warning when the number of factors extracted is none that the criteria suggest; `parallel`
// is negative when parallel analysis was not run.
std::string CountWarning(const ReportInputs& in, int extracted, int kaiser, int parallel) {
    // Agreement with one criterion is enough: with 3 extracted, Kaiser at 4 and parallel analysis
    // at 3, nothing is said. The -1 that stands for an analysis not run cannot equal an extracted
    // count, which is 0 or more, so it does not silence the warning.
    if (extracted == kaiser || extracted == parallel) return {};
    std::string sentence = "Warning: stage 3 extracted " + Count(extracted) +
                           (extracted == 1 ? " factor" : " factors") +
                           ", but Kaiser's criterion suggests " + Count(kaiser);
    if (parallel >= 0) sentence += " and parallel analysis " + Count(parallel);
    sentence += ".";
    // Without a stored value a minimum eigenvalue is assumed to have been in use; only a stored
    // "none" rules it out. The condition also protects the text below: when the value is known, it
    // guarantees that the optional holds one before it is read.
    const bool stoppedByMinimum = !in.minEigenvalue.known || in.minEigenvalue.value;
    if (in.ImageMethod() && stoppedByMinimum && extracted < kaiser)
        sentence +=
            " The roots of the image covariance matrix are smaller than those of the "
            "correlation matrix, so a minimum eigenvalue of " +
            (in.minEigenvalue.known
                 ? Shortest(*in.minEigenvalue.value)
                 : Fixed(kDefaultMinEigenvalue, 0) + " (if the dialog's starting value was kept)") +
            " stops the extraction early.";
    // Parallel analysis is preferred when it was run, and Kaiser's count stands in for it
    // otherwise. The same number goes into the command and into the words after it.
    const int suggested = parallel >= 0 ? parallel : kaiser;
    sentence +=
        " To extract the number you choose, run stage 3 again with it (<code>korvant run "
        "--stages 3-5 --factors " +
        Count(suggested) + "</code> extracts " + Count(suggested) + ").";
    return Warning(sentence);
}

struct FactorCounting {
    // Filled once by ReportPage. Under principal components the correlation roots are the values
    // of this spectrum; under image analysis with a .cor file they come from a second matrix, so
    // they must not be mixed with these.
    efa::Spectrum analysed;
    Eigen::VectorXd correlationRoots;
    Eigen::VectorXd percentiles;  // empty when not run
};

std::string CountingSection(const ReportInputs& in, const PageOptions& options,
                            const FactorCounting& counting) {
    std::string html = "<section id=\"factors\">\n<h2>3. How many factors</h2>\n";
    const MatrixGroup* analysed = in.Analysed();
    // Without an analysed matrix the counting was left empty, so this return has to come before
    // the roots are read.
    if (!analysed) return html + Missing("No analysed matrix yet: run stage 2.") + "</section>\n";
    const Eigen::VectorXd& roots = counting.analysed.values;
    const int p = static_cast<int>(roots.size());
    const int extracted = in.unrotated ? static_cast<int>(in.unrotated->loadings.cols()) : 0;
    // The eigenvalues of a matrix add up to its trace, so the percentages taken from it below come
    // to about 100 in the last cumulative cell.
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
    const int kaiser = efa::CountAtLeast(counting.correlationRoots, 1.0);
    // The -1 tells CountWarning that there is no parallel count; a 0 would look like a result.
    const int parallel =
        hasParallel ? efa::ParallelSuggestion(counting.correlationRoots, counting.percentiles) : -1;
    if (in.unrotated) html += CountWarning(in, extracted, kaiser, parallel);

    ScreeData scree;
    scree.roots.assign(roots.data(), roots.data() + p);
    scree.extracted = extracted;
    // An unknown minimum draws the line at the dialog's starting value and a stored one at that
    // value. When stage 3 was given the number of factors alone, the field is left as ScreeData
    // sets it. The caption below goes through the same three cases and has to stay in step.
    if (!in.minEigenvalue.known)
        scree.kaiserLine = kDefaultMinEigenvalue;
    else if (in.minEigenvalue.value)
        scree.kaiserLine = *in.minEigenvalue.value;
    if (hasParallel && !in.ImageMethod())
        scree.percentiles.assign(counting.percentiles.data(),
                                 counting.percentiles.data() + counting.percentiles.size());
    const std::string line =
        !in.minEigenvalue.known ? "the dotted line is at " + Fixed(kDefaultMinEigenvalue, 1) +
                                      ", the dialog's starting value; the value used is not stored"
        : in.minEigenvalue.value
            ? "the dotted line is the minimum eigenvalue stage 3 used, " +
                  Shortest(*in.minEigenvalue.value)
            : "stage 3 was given the number of factors and no minimum eigenvalue";
    html += Figure(
        ScreePlot(scree),
        "Scree plot of the " + std::string(in.ImageMethod() ? "image covariance" : "correlation") +
            " matrix: filled points are the roots extracted; " + line +
            (scree.percentiles.empty() ? "" : "; the dashed line is parallel analysis") + ".");

    html += "<h3>The whole spectrum</h3>\n<div class=\"scroll\"><table id=\"spectrum\"><tr>" +
            Head("Root") + Head("Exact eigenvalue") + Head("% of trace") + Head("Cumulative %");
    // These two headings are optional, and the rows below add their cells under the same two
    // conditions in the same order. Changing one side alone would shift the columns.
    if (in.ImageMethod()) html += Head("Correlation matrix");
    if (hasParallel) html += Head("Parallel 95th percentile");
    html += "</tr>\n";
    double cumulative = 0;
    for (int k = 0; k < p; ++k) {
        // A root of 2.5 with a trace of 10 gives 25 percent. A trace of zero gives 0 instead of a
        // division by zero.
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

// A row under a loadings table: its label, one value per factor and one in the total column
// (empty for none).
struct SummaryRow {
    std::string label;
    std::vector<double> values;
    std::optional<double> total;
    // Used for the values and for the total alike.
    int decimals;
};

// Labels and communalities come in the order of the matrix rows; LoadingOrder gives the order in
// which the rows are shown, and each lookup goes through its index. The matrix needs at least one
// column, because the largest loading of a row is searched for, and each summary needs one value
// per column.
std::string LoadingsTable(const std::string& id, const Eigen::MatrixXd& loadings,
                          const std::vector<std::string>& variableLabels,
                          const std::vector<std::string>& factorLabels,
                          const Eigen::VectorXd& communalities,
                          const std::vector<SummaryRow>& summaries, double hideBelow) {
    const int m = static_cast<int>(loadings.cols());
    std::string html =
        "<div class=\"scroll\"><table id=\"" + id + "\"><tr>" + Head("Variable", "label");
    for (const std::string& label : factorLabels) html += Head(EscapeHtml(label));
    html += Head("Communality") + Head("Uniqueness") + "</tr>\n";
    // Minus one marks that no row has been written, so the first group gets no line above it.
    int previousGroup = -1;
    for (int i : LoadingOrder(loadings)) {
        int group = 0;
        // Picks the factor by the same rule as LoadingOrder. The rows of one factor therefore
        // stand together, and the dividing line appears only where the factor changes.
        loadings.row(i).cwiseAbs().maxCoeff(&group);
        html += std::string(group != previousGroup && previousGroup >= 0 ? "<tr class=\"group\">"
                                                                         : "<tr>") +
                Cell(EscapeHtml(variableLabels[i]), "label");
        previousGroup = group;
        // The comparison uses the unrounded magnitude: with a limit of 0.30 a loading of 0.2996 is
        // faint although it is shown as 0.300, and -0.45 is not faint. The number is printed in
        // either case, so nothing is lost from the table.
        for (int j = 0; j < m; ++j)
            html += Cell(Fixed(loadings(i, j), 3),
                         std::fabs(loadings(i, j)) < hideBelow ? "faint" : nullptr);
        // The uniqueness is what the communality leaves of a variance of 1: 0.784 gives 0.216.
        html +=
            Cell(Fixed(communalities(i), 3)) + Cell(Fixed(1.0 - communalities(i), 3)) + "</tr>\n";
    }
    for (std::size_t r = 0; r < summaries.size(); ++r) {
        const SummaryRow& row = summaries[r];
        // The line above the first summary divides the summaries from the variables.
        html += std::string(r == 0 ? "<tr class=\"group\">" : "<tr>") + Cell(row.label, "label");
        for (int j = 0; j < m; ++j) html += Cell(Fixed(row.values[j], row.decimals));
        // The total stands under Communality, and an empty cell fills the Uniqueness column so
        // that the row is as wide as the others.
        html += Cell(row.total ? Fixed(*row.total, row.decimals) : "") + Cell("") + "</tr>\n";
    }
    return html + "</table></div>\n";
}

std::vector<double> Values(const Eigen::VectorXd& vector) {
    return std::vector<double>(vector.data(), vector.data() + vector.size());
}

std::vector<double> Cumulative(const Eigen::VectorXd& percentages) {
    std::vector<double> running(percentages.size());
    double sum = 0;
    // Stores the running sum after adding: 40, 25 and 10 give 40, 65 and 75.
    for (Eigen::Index j = 0; j < percentages.size(); ++j) running[j] = sum += percentages(j);
    return running;
}

// The base of the unrotated percentages: the trace of the analysed matrix.
std::string TraceBase(const ReportInputs& in) {
    const MatrixGroup* analysed = in.Analysed();
    // A correlation matrix has ones on its diagonal, so its trace is the number of variables and
    // can be given as a count. The image covariance matrix has no such fixed trace, and its own is
    // shown.
    if (!in.ImageMethod())
        return "% of the trace, " + Count(in.unrotated->loadings.rows()) +
               " (the number of variables)";
    return "% of the trace of the image covariance matrix" +
           (analysed ? ", " + Fixed(analysed->matrix.trace(), 3) : std::string());
}

// Observed correlations minus those the unrotated loadings reproduce, off the diagonal: their
// root mean square over the pairs, the largest, and the whole matrix.
std::string ResidualsPart(const ReportInputs& in) {
    if (!in.correlations) return {};
    const MatrixGroup& r = *in.correlations;
    const Eigen::MatrixXd& loadings = in.unrotated->loadings;
    // With fewer than two variables there are no pairs, and the mean below would divide by zero.
    // The row counts must match for the subtraction to be defined.
    if (r.matrix.rows() != loadings.rows() || r.matrix.rows() < 2) return {};
    const int n = static_cast<int>(r.matrix.rows());
    // Loadings times their transpose give the correlations that the factors account for. The
    // product does not change when the factors are rotated by an orthogonal rotation, so the
    // unrotated pattern is enough.
    const Eigen::MatrixXd residual = r.matrix - loadings * loadings.transpose();
    struct Pair {
        int i, j;
        double value;
    };
    std::vector<Pair> pairs;
    double squares = 0;
    // The residual matrix is symmetric, so the upper triangle holds each pair once: 4 variables
    // give 6 pairs. The diagonal is left out because it concerns single variables and not a
    // correlation between two.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            pairs.push_back({i, j, residual(i, j)});
            squares += residual(i, j) * residual(i, j);
        }
    // The divisor is the number of pairs and not of cells: residuals of 0.03, -0.04 and 0 among
    // three variables give the root of 0.0025 / 3, about 0.0289.
    const double rms = std::sqrt(squares / static_cast<double>(pairs.size()));
    // Sorted by magnitude, with the sign kept for display. The stable sort leaves pairs of equal
    // size in matrix order, so the same input lists the same pairs.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
        return std::fabs(a.value) > std::fabs(b.value);
    });
    std::vector<std::string> largest;
    // Three variables have just 3 pairs, so the list can be shorter than its limit.
    for (std::size_t k = 0; k < pairs.size() && k < kLargestResidualsListed; ++k)
        largest.push_back(EscapeHtml(r.labels[pairs[k].i]) + " with " +
                          EscapeHtml(r.labels[pairs[k].j]) + " " + Fixed(pairs[k].value, 3));
    std::string html =
        "<h3>Residual correlations</h3>\n<p>The observed correlations minus those the unrotated "
        "loadings reproduce (R − LL′), off the diagonal. Root mean square of the residuals: "
        "<strong>" +
        Fixed(rms, 4) + "</strong>. The largest: " + Listed(largest) + ".</p>\n";
    html += "<div class=\"scroll\"><table id=\"residuals\"><tr>" + Head("", "label");
    for (const std::string& label : r.labels) html += Head(EscapeHtml(label));
    html += "</tr>\n";
    for (int i = 0; i < n; ++i) {
        html += "<tr>" + Cell(EscapeHtml(r.labels[i]), "label");
        // The diagonal stays empty, as it does not enter the figures above the table.
        for (int j = 0; j < n; ++j)
            html += i == j ? Cell("")
                           : Cell(Fixed(residual(i, j), 3),
                                  std::fabs(residual(i, j)) > kLargeResidual ? "bad" : nullptr);
        html += "</tr>\n";
    }
    return html + "</table></div>\n";
}

std::vector<std::vector<double>> Rows(const Eigen::MatrixXd& matrix,
                                      const std::vector<int>& order) {
    // Rows come out in the given order: an order of {2, 0} puts the third matrix row first. The
    // labels passed to the plot must be arranged by the same order.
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
    // A solution can exist and hold no factor. The tables below look for the largest loading of a
    // row, which needs at least one column, so this case has to leave first.
    if (u.loadings.cols() == 0)
        return html +
               Missing("Stage 3 accepted no root: run it again with a lower minimum eigenvalue.") +
               "</section>\n";
    const std::string hide = Fixed(options.hideBelow, 2);
    html +=
        "<p>Variables are grouped under the factor they load on most and sorted within it; "
        "loadings below " +
        hide + " in magnitude are shown faintly.</p>\n";
    // For the unrotated pattern the communality is computed here, as the sum of squares along a
    // row: loadings of 0.8 and 0.3 give 0.73. The rotated table uses the values stored by stage 4
    // instead.
    const Eigen::VectorXd unrotatedCommunalities = u.loadings.rowwise().squaredNorm();
    // Each row has one value per factor. The roots carry no total, while the percentages are added
    // up to the share of the trace that the factors take together.
    const std::vector<SummaryRow> unrotatedRows = {
        {"Eigenvalue (stage 3's root)", Values(u.roots), std::nullopt, 3},
        {TraceBase(in), Values(u.percentages), u.percentages.sum(), 2},
    };
    html += "<h3>Unrotated loadings</h3>\n" +
            LoadingsTable("unrotated", u.loadings, u.variableLabels, u.factorLabels,
                          unrotatedCommunalities, unrotatedRows, options.hideBelow);
    html +=
        "<p>The eigenvalues here are stage 3's roots, from 25 power iterations each; section 3 "
        "shows the exact ones.</p>\n";
    html += ResidualsPart(in);
    // The unrotated tables and residuals are already in the text, so a page made before stage 4
    // still shows them.
    if (!in.rotated)
        return html + Missing("No rotated solution yet: run stage 4.") + "</section>\n";
    const RotatedGroup& r = *in.rotated;
    // The file holds percentages, and the table wants shares of 1: 78.4 becomes 0.784. The bars
    // below take the stored percentages as they are.
    const Eigen::VectorXd communalities = r.communalities / 100.0;
    // Sums down the columns, one per factor, where the communalities are sums along the rows.
    const Eigen::VectorXd sums = r.loadings.colwise().squaredNorm().transpose();
    // The cumulative row has no total because its last value is already the sum of the
    // percentages.
    const std::vector<SummaryRow> rotatedRows = {
        {"Sum of squared loadings", Values(sums), sums.sum(), 3},
        {"% of the number of variables, " + Count(r.loadings.rows()), Values(r.percentages),
         r.percentages.sum(), 2},
        {"Cumulative %", Cumulative(r.percentages), std::nullopt, 2},
    };
    // The rotated group keeps no labels of its own. Those of the unrotated solution fit, because
    // ReadReportInputs accepts the rotated loadings only when they have the same number of rows
    // and columns.
    html += "<h3>Varimax loadings</h3>\n" + LoadingsTable("rotated", r.loadings, u.variableLabels,
                                                          u.factorLabels, communalities,
                                                          rotatedRows, options.hideBelow);
    html +=
        "<p>The rotated percentages are of the number of variables, as stage 4 gives "
        "them" +
        std::string(in.ImageMethod()
                        ? "; the unrotated ones are of the image covariance matrix's trace"
                        : "") +
        ".</p>\n";
    // Taken from the rotated loadings, as the table above does, so the heat map lists the
    // variables in the same order. Labels and rows both have to follow it, or names would stand
    // beside the wrong values.
    const std::vector<int> order = LoadingOrder(r.loadings);
    std::vector<std::string> orderedLabels;
    for (int i : order) orderedLabels.push_back(u.variableLabels[i]);
    html += Figure(HeatMap(orderedLabels, u.factorLabels, Rows(r.loadings, order)),
                   "Heat map of the varimax loadings, in the order of the table.");
    // The bars stay in file order, so these values go with the unsorted labels.
    std::vector<double> percent(communalities.size());
    for (Eigen::Index i = 0; i < communalities.size(); ++i) percent[i] = r.communalities(i);
    html += Figure(PercentBars(u.variableLabels, percent),
                   "Communalities in percent (the share of each variable's variance that the "
                   "factors account for).");
    return html + "</section>\n";
}

// ---- 5. The scores ---------------------------------------------------------------------------

// Varimax scores of an exact solution are uncorrelated: a correlation between two factors'
// scores shows how far these are from it.
std::string ScoreCorrelations(const ScoreSummary& s) {
    const int m = static_cast<int>(s.factorLabels.size());
    // A correlation needs two factors and two subjects. The size test guards the indexing below,
    // since the summary may hold no matrix of the expected size.
    if (m < 2 || s.subjectCount < 2 || s.correlations.size() != static_cast<std::size_t>(m))
        return {};
    std::string html =
        "<h3>Correlations of the rotated scores</h3>\n<div class=\"scroll\"><table "
        "id=\"scorecorrelations\"><tr>" +
        Head("", "label");
    for (const std::string& label : s.factorLabels) html += Head(EscapeHtml(label));
    html += "</tr>\n";
    std::vector<std::string> correlated;
    for (int j = 0; j < m; ++j) {
        html += "<tr>" + Cell(EscapeHtml(s.factorLabels[j]), "label");
        for (int k = 0; k < m; ++k) {
            const double r = s.correlations[j][k];
            // The diagonal is a factor with itself and is not counted as a high correlation.
            const bool large = j != k && std::fabs(r) > kScoreCorrelationLimit;
            // Both cells of a symmetric pair are marked in the table, but the sentence names the
            // pair once, from the cell above the diagonal.
            if (large && j < k)
                correlated.push_back("factors " + Count(j + 1) + " and " + Count(k + 1) + " (" +
                                     Fixed(r, 2) + ")");
            html += Cell(Fixed(r, 3), large ? "bad" : nullptr);
        }
        html += "</tr>\n";
    }
    html += "</table></div>\n";
    // Judged on unrounded values, so the note and the marked cells agree: either there is a marked
    // cell and a warning, or neither.
    if (correlated.empty())
        return html + "<p class=\"ok\">No two factors' scores correlate by more than " +
               Fixed(kScoreCorrelationLimit, 1) + " in magnitude.</p>\n";
    return html + Warning("Warning: the scores of " + Listed(correlated) + " correlate by more " +
                          "than " + Fixed(kScoreCorrelationLimit, 1) +
                          " in magnitude, where the varimax scores of an exact solution are "
                          "uncorrelated: these factors carry the mixing of roots that section 6 "
                          "measures.");
}

std::string ScoresSection(const ReportInputs& in) {
    std::string html = "<section id=\"scores\">\n<h2>5. The scores</h2>\n";
    if (!in.scores)
        return html + Missing("No rotated factor scores yet: run stage 5.") + "</section>\n";
    const ScoreSummary& s = *in.scores;
    html += "<p>Rotated factor scores (.rsc) of " + Count(s.subjectCount) + " subjects.</p>\n";
    html += "<div class=\"histograms\">\n";
    // Labels, bins and limits are parallel lists with one entry per factor.
    for (std::size_t k = 0; k < s.factorLabels.size(); ++k)
        html += Histogram(s.factorLabels[k], s.bins[k], s.low[k], s.high[k]);
    html += "</div>\n";
    // A scatter plot needs two axes, so a solution with one factor shows its histogram alone. The
    // count in the caption is that of the points drawn, which may be fewer than the subjects.
    if (s.factorLabels.size() >= 2)
        html += Figure(Scatter(s.factorLabels[0], s.factorLabels[1], s.sample),
                       "Scores on the first two rotated factors of " +
                           Count(static_cast<long long>(s.sample.size())) +
                           " subjects (every subject up to " + Count(kScatterSubjects) +
                           ", otherwise an even spread in file order).");
    return html + ScoreCorrelations(s) + "</section>\n";
}

// ---- 6. How exact this analysis is -----------------------------------------------------------

// The stage-4 loadings against the exact solution with as many factors: the figure that says
// how far the loadings on the page are from the truth, whatever the cause.
std::string EndToEndPart(const ReportInputs& in, const FactorCounting& counting,
                         const VarimaxCheck& varimax) {
    const UnrotatedGroup& u = *in.unrotated;
    const int m = static_cast<int>(u.loadings.cols());
    // Reads the rotated loadings without a test, so the caller must have made sure that they
    // exist, as AccuracySection does.
    const EndToEndCheck check = CheckEndToEnd(counting.analysed, u.loadings, in.rotated->loadings);
    std::string html = "<h3>The loadings end to end</h3>\n";
    // An exact loading is an eigenvector times the square root of its root, so a root that is zero
    // or negative leaves nothing to compare with. With 3 factors, the three largest roots must be
    // positive.
    if (!check.defined)
        return html + Missing("The exact solution with " + Count(m) +
                              " factors does not exist: one of the " + Count(m) +
                              " largest exact roots is not positive.");
    // Used in the table and again in the warning, so both name the same solution, for example "the
    // exact principal-components varimax with 3 factors".
    const std::string exact = "the exact " + std::string(in.ImageMethod() ? "image" : "principal") +
                              "-" + (in.ImageMethod() ? "analysis" : "components") +
                              " varimax with " + Count(m) + (m == 1 ? " factor" : " factors");
    html += "<table id=\"endtoend\"><tr>" + Head("", "label") + Head("Value") + "</tr>\n";
    html += "<tr>" + Cell("Largest difference of the varimax loadings to " + exact, "label") +
            Cell(Fixed(check.largestDifference, 6),
                 check.largestDifference > kEndToEndTolerance ? "bad" : nullptr) +
            "</tr>\n";
    html += "<tr>" +
            Cell(
                "Largest principal angle between the space of the extracted factors and the "
                "exact one (degrees)",
                "label") +
            Cell(Fixed(check.largestAngleDegrees, 4),
                 check.largestAngleDegrees > kMixedAngleDegrees ? "bad" : nullptr) +
            "</tr>\n</table>\n";
    html +=
        "<p>The exact solution takes the " + Count(m) +
        " largest eigenpairs of the analysed matrix from a symmetric eigensolver (loadings: each "
        "unit eigenvector times the square root of its root) and rotates them by the converged "
        "varimax above; its columns are matched to the program's in order and sign. The angle is "
        "the largest principal angle between the spaces the two unrotated patterns span: 0 when "
        "the program's factors span the exact space, however they mix within it.</p>\n";
    // Both limits must hold, and both allow equality, as the opposite of the tests that mark the
    // cells above. A page therefore cannot show a marked cell together with this note.
    if (check.largestDifference <= kEndToEndTolerance &&
        check.largestAngleDegrees <= kMixedAngleDegrees)
        return html + "<p class=\"ok\">The varimax loadings are within " +
               Fixed(kEndToEndTolerance, 2) + " of the exact solution.</p>\n";
    // Gives two differences so that causes can be told apart: a small one to the converged
    // rotation of the program's own pattern beside a large one to the exact solution points to the
    // extraction and not to the rotation.
    return html + Warning("Warning: the varimax loadings are up to " +
                          Fixed(check.largestDifference, 3) + " away from those of " + exact +
                          " (the difference to the converged rotation of the program's own "
                          "unrotated pattern is " +
                          Fixed(varimax.largestDifference, 3) +
                          "), and the extracted factors span a space up to " +
                          Fixed(check.largestAngleDegrees, 2) + "° from the exact one." +
                          ConvergedAdvice(in, m));
}

std::string AccuracySection(const ReportInputs& in, const FactorCounting& counting) {
    std::string html = "<section id=\"accuracy\">\n<h2>6. How exact this analysis is</h2>\n";
    if (!in.unrotated || in.unrotated->loadings.cols() == 0)
        return html + Missing("No factors yet: run stage 3.") + "</section>\n";
    const UnrotatedGroup& u = *in.unrotated;
    // The analysed matrix is used without a test because ReadReportInputs fills the unrotated
    // group only when that matrix is present.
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
        // Keeps indices from 0, because they also look up the checks and the exact roots below.
        // FactorList and Count add the 1 for display.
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
            // A negative index means that no partner root was found, so there is no pair to name.
            if (other < 0) continue;
            pairs += (pairs.empty() ? "" : "; ") + std::string("factor ") + Count(k + 1) +
                     " is mixed with root " + Count(other + 1) + " (exact roots " +
                     Fixed(counting.analysed.values(k), 4) + " and " +
                     Fixed(counting.analysed.values(other), 4) + ")";
            // Roots from this index on were not extracted: with 3 factors, a partner at index 3 is
            // the fourth root. The cut between taken and left roots then falls between two that
            // are mixed.
            if (other >= extracted) stopsBetween = true;
        }
        sentence += ": " + pairs +
                    ". Close roots are not separated by 25 iterations, so these loadings mix "
                    "the two.";
        sentence += stopsBetween
                        ? " The solution stops between two close roots: a number of factors "
                          "that takes both or neither may separate them."
                        : "";
        html += Warning(sentence + ConvergedAdvice(in, extracted));
    }

    html += "<h3>Varimax</h3>\n";
    if (!in.rotated)
        return html + Missing("No rotated solution yet: run stage 4.") + "</section>\n";
    // Compares stage 4's result with a converged rotation of the same unrotated pattern, so
    // differences here come from the rotation and not from the extraction.
    const VarimaxCheck varimax = CheckVarimax(u.loadings, in.rotated->loadings);
    html += "<table id=\"varimax\"><tr>" + Head("", "label") + Head("Value") + "</tr>\n";
    html += "<tr>" + Cell("Varimax criterion reached by stage 4", "label") +
            Cell(Fixed(varimax.programCriterion, 8)) + "</tr>\n";
    html += "<tr>" + Cell("Criterion of a fully converged varimax", "label") +
            Cell(Fixed(varimax.convergedCriterion, 8)) + "</tr>\n";
    html += "<tr>" + Cell("Largest loading difference to it", "label") +
            Cell(Fixed(varimax.largestDifference, 6)) + "</tr>\n</table>\n";
    // The number of cycles is shown in both outcomes, but only a converged rotation is described
    // as having reached the limit.
    html +=
        "<p>Stage 4 stops when no pair of factors needs a rotation of 0.0175 radians (about "
        "1°). The converged varimax rotates the same unrotated pattern, with the same Kaiser "
        "normalisation, until no pair needs more than 1e-13 radians" +
        std::string(varimax.converged
                        ? " (" + Count(varimax.cycles) + " cycles)"
                        : "; it had not converged after " + Count(varimax.cycles) + " cycles") +
        ".</p>\n";
    // The varimax result is passed on because the end-to-end warning quotes its largest difference
    // beside its own.
    return html + EndToEndPart(in, counting, varimax) + "</section>\n";
}

}  // namespace

std::vector<int> LoadingOrder(const Eigen::MatrixXd& loadings) {
    const int n = static_cast<int>(loadings.rows());
    // Starts at factor 0, so a matrix without columns still gives a defined group for each
    // variable. The order is then not usable with that matrix, since the comparison below reads a
    // loading.
    std::vector<int> group(n, 0);
    for (int i = 0; i < n; ++i)
        if (loadings.cols() > 0) loadings.row(i).cwiseAbs().maxCoeff(&group[i]);
    std::vector<int> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Sorts by factor first and then by falling magnitude on that factor. Rows (0.2, -0.8), (0.7,
    // 0.1) and (0.1, 0.9) belong to the second, first and second factor and come out as 1, 2, 0.
    // Equal magnitudes keep file order.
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
    // The seconds are counted from the epoch in UTC, so neither the machine's time zone nor its
    // locale enters, and equal input gives equal text.
    const std::chrono::sys_seconds time{std::chrono::seconds{seconds}};
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day date{day};
    // What is left after whole days are taken off, split into hours, minutes and seconds: 90061
    // seconds are one day and 3661 seconds, shown as 01:01:01 on the day after the epoch.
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
    // Stays empty when there is no analysed matrix. The sections that take it check for their
    // groups and return before they read it.
    FactorCounting counting;
    if (const MatrixGroup* analysed = in.Analysed()) {
        counting.analysed = efa::ExactSpectrum(analysed->matrix);
        counting.correlationRoots = in.ImageMethod() && in.correlations
                                        ? efa::ExactEigenvalues(in.correlations->matrix)
                                        : counting.analysed.values;
        // Tested before the random matrices are drawn, so a matrix that cannot be used is refused
        // without the long computation. The exception leaves before any text of the page exists.
        if (!counting.analysed.solved || !counting.correlationRoots.allFinite()) {
            throw UnusableResultFile(settings::ResultFile(in.settings, "cor") +
                                     ": the eigenvalues of the stored matrix cannot be computed");
        }
        const int p = static_cast<int>(analysed->matrix.rows());
        // Needs more subjects than variables: 30 subjects with 30 variables leave the percentiles
        // empty, and section 3 then shows "n/a" and a sentence. This is the one step that receives
        // the threads and the progress object.
        if (in.data.subjectCount > p && p > 0)
            counting.percentiles = efa::ParallelPercentiles(
                in.data.subjectCount, p, options.replications, options.threads, options.progress);
    }

    // Escaped once here and used twice, in the title element and in the heading.
    const std::string title = "KORVANT report: " + EscapeHtml(in.dataFileName);
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>" +
        title + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n<h1>" + title +
        "</h1>\n";
    // The order of these calls matches the numbers written in the headings, and some sentences
    // point to them, such as the one that sends the reader to section 3 for exact eigenvalues.
    // Moving a section means changing those texts as well.
    html += AnalysisSection(in, options);
    html += AdequacySection(in);
    html += CountingSection(in, options, counting);
    html += SolutionSection(in, options);
    html += ScoresSection(in);
    html += AccuracySection(in, counting);
    return html + "</body>\n</html>\n";
}

}  // namespace report
