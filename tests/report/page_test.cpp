// The page as text: escaping of everything that comes from a file, the order of the loadings
// tables, the date, and what each section says when its files are not there.
#include "report/reportpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

#include "report/html.h"
#include "report/scoresummary.h"
#include "tests/support/testenv.h"

namespace {

TEST(ReportHtml, EscapesEveryMarkupCharacter) {
    // Each pair is raw text and its expected markup. Text that already looks escaped is escaped
    // again, so a label reading &amp; shows as exactly those five characters. Control characters
    // and the lone high byte become U+FFFD, one replacement for each byte: \x82X\x7f gives two
    // around the X.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"PLAIN_1.5", "PLAIN_1.5"},
        {"<SCRIPT>", "&lt;SCRIPT&gt;"},
        {"A&B", "A&amp;B"},
        {"\"'", "&quot;&#39;"},
        {"&amp;", "&amp;amp;"},
        {std::string("T\tAB"), "T&#xFFFD;AB"},
        {std::string("\x82X\x7f"), "&#xFFFD;X&#xFFFD;"},
    };
    for (const auto& [text, escaped] : cases) EXPECT_EQ(report::EscapeHtml(text), escaped) << text;
}

TEST(ReportHtml, NumbersRoundLikeThePrintout) {
    EXPECT_EQ(report::Fixed(0.7526, 3), "0.753");
    // Rounding to three decimals would leave a negative zero here, and the sign has to go with the
    // digits.
    EXPECT_EQ(report::Fixed(-0.0004, 3), "0.000");
    EXPECT_EQ(report::Fixed(std::nan(""), 3), "n/a");
    // Four decimals round 0.04999 up to 0.0500, so the printed text alone cannot tell which side
    // of 0.05 a p-value lies on.
    EXPECT_EQ(report::PValue(0.04999), "0.0500");
    // The result is already markup, with the less-than sign escaped. Passing it through EscapeHtml
    // again would show the entity's letters on the page.
    EXPECT_EQ(report::PValue(1e-300), "&lt; 0.0001");
    EXPECT_EQ(report::Scientific(-4.2e-11), "-4.2e-11");
}

TEST(ReportPage, UtcDates) {
    EXPECT_EQ(report::UtcDate(0), "1970-01-01 00:00:00 UTC");
    // The last second of a leap day: one second more is 1 March 2024, so a slip in the leap year
    // rule or in the day's remainder shows here.
    EXPECT_EQ(report::UtcDate(1709251199), "2024-02-29 23:59:59 UTC");
    EXPECT_EQ(report::UtcDate(1700000000), "2023-11-14 22:13:20 UTC");
}

TEST(ReportPage, LoadingOrderGroupsByLargestFactorThenSortsWithin) {
    Eigen::MatrixXd loadings(6, 2);
    loadings << 0.2, 0.7,  // 0: factor 2
        0.8, 0.1,          // 1: factor 1
        -0.9, 0.3,         // 2: factor 1, larger in magnitude
        0.1, -0.75,        // 3: factor 2, larger than row 0
        0.5, 0.5,          // 4: tie, the first factor
        0.3, 0.7;          // 5: factor 2, equal to row 0: file order
    // Factor 1 takes rows 2, 1 and 4 by magnitudes 0.9, 0.8 and 0.5; factor 2 takes row 3 with
    // 0.75, then rows 0 and 5, both 0.7. Those two must keep their file order, so the ordering has
    // to be stable or break ties by row number.
    EXPECT_EQ(report::LoadingOrder(loadings), (std::vector<int>{2, 1, 4, 3, 0, 5}));
}

// Puts markup into the file names, the variable and factor labels and a note, while the numbers
// stay plausible. The matrices and scores are filled in so that the sections printing those labels
// are written at all, rather than replaced by a sentence about a stage still to run.
report::ReportInputs HostileInputs() {
    report::ReportInputs inputs;
    inputs.settings.fileName = "R&D<1>";
    inputs.dataFileName = "R&D<1>.dat";
    inputs.data.subjectCount = 120;
    inputs.data.variableCount = 3;
    const std::vector<std::string> labels = {"<SCRIPT>", "\"><SVG/ONL", "</TD>&'"};
    Eigen::MatrixXd r(3, 3);
    r << 1, 0.5, 0.3, 0.5, 1, 0.4, 0.3, 0.4, 1;
    inputs.correlations = report::MatrixGroup{r, labels};
    report::UnrotatedGroup unrotated;
    unrotated.loadings = Eigen::MatrixXd(3, 2);
    unrotated.loadings << 0.8, 0.3, 0.7, -0.4, 0.6, 0.5;
    unrotated.roots = Eigen::Vector2d(1.7, 0.6);
    unrotated.percentages = Eigen::Vector2d(56.7, 20.0);
    unrotated.variableLabels = labels;
    unrotated.factorLabels = {"<B>F1", "F2\"'"};
    inputs.unrotated = unrotated;
    report::RotatedGroup rotated;
    rotated.loadings = unrotated.loadings;
    rotated.percentages = unrotated.percentages;
    rotated.communalities = Eigen::Vector3d(73, 65, 61);
    inputs.rotated = rotated;
    report::ScoreSummary scores;
    scores.subjectCount = 2;
    scores.factorLabels = unrotated.factorLabels;
    scores.low = {-1, -1};
    scores.high = {1, 1};
    // One row of bins for each factor label, with every bin holding one score, so no histogram is
    // empty.
    scores.bins.assign(2, std::vector<long long>(report::kHistogramBins, 1));
    scores.sample = {{0.5, -0.5}, {-0.2, 0.1}};
    inputs.scores = scores;
    inputs.notes.push_back("<I>NOTE</I>");
    return inputs;
}

// Every tag on the page is one the report writes itself, and no attribute handler or outside
// reference slipped in from a label.
TEST(ReportPage, HostileLabelsAreEscapedEverywhere) {
    const std::string page = report::ReportPage(HostileInputs(), {0.3, 100, "today", "2.5"});
    // Names are in lower case because the loop lowers what it finds. A new element written by the
    // report must be added here or the test fails; script, a, img, b and i are left out, so a
    // label that brings one in is caught.
    const std::set<std::string> allowed = {
        "!doctype", "html", "head",    "meta", "title",  "style",   "body",   "h1",
        "h2",       "h3",   "section", "dl",   "dt",     "dd",      "code",   "p",
        "strong",   "div",  "table",   "tr",   "th",     "td",      "figure", "figcaption",
        "svg",      "line", "text",    "rect", "circle", "polyline"};
    // Matches opening and closing tags alike and captures the name in the second group. An escaped
    // label has no raw less-than sign and does not match, while a comment opener would yield the
    // name "!", which is not in the set.
    const std::regex tag("<(/?)([!A-Za-z][A-Za-z0-9]*)");
    int tags = 0;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), tag);
         it != std::sregex_iterator(); ++it) {
        std::string name = (*it)[2];
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        EXPECT_TRUE(allowed.count(name)) << "unexpected tag <" << name << ">";
        ++tags;
    }
    // An empty page, or a pattern that matches nothing, would pass the loop without checking a
    // single tag; the floor rules that out.
    EXPECT_GT(tags, 100);
    std::string lower = page;
    // The conversion goes through unsigned char because the page holds UTF-8 text, and tolower is
    // undefined for the negative values its bytes have where char is signed.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    // These are searched in the lowered copy, so they must be written in lower case themselves.
    // The slash in "<svg/" tells the label's tag from the pictures' own svg elements, which the
    // set above permits.
    for (const char* forbidden :
         {"<script", "<svg/", "onload", "src=", "href=", "url(", "@import", "<i>", "<b>"})
        EXPECT_EQ(lower.find(forbidden), std::string::npos) << forbidden;
    // The absence of raw tags would also hold if the labels were dropped, so this checks that they
    // did reach the page in escaped form. The search uses the page as written, since the labels'
    // capitals must survive.
    for (const char* escaped :
         {"&lt;SCRIPT&gt;", "&quot;&gt;&lt;SVG/ONL", "&lt;/TD&gt;&amp;&#39;",
          "R&amp;D&lt;1&gt;.dat", "&lt;B&gt;F1", "F2&quot;&#39;", "&lt;I&gt;NOTE"})
        EXPECT_NE(page.find(escaped), std::string::npos) << escaped;
}

TEST(ReportPage, SectionsWithoutTheirFilesNameTheStage) {
    // The matrices, factors and scores are left unset, which is how the page learns that a stage's
    // files are not there.
    report::ReportInputs inputs;
    inputs.settings.fileName = "EMPTY";
    inputs.dataFileName = "EMPTY.dat";
    inputs.data.subjectCount = 10;
    inputs.data.variableCount = 2;
    const std::string page = report::ReportPage(inputs, {0.3, 100, "today", "2.5"});
    for (const char* sentence :
         {"No correlation matrix yet: run stage 2.", "No analysed matrix yet: run stage 2.",
          "No factors yet: run stage 3.", "No rotated factor scores yet: run stage 5."})
        EXPECT_NE(page.find(sentence), std::string::npos) << sentence;

    inputs.settings.method = 'I';
    EXPECT_NE(
        report::ReportPage(inputs, {}).find("The method is I, but there is no image covariance"),
        std::string::npos);
}

TEST(ReportPage, IdentityMatrixReportsAnUndefinedKmo) {
    report::ReportInputs inputs;
    inputs.dataFileName = "ID.dat";
    inputs.data.subjectCount = 50;
    inputs.data.variableCount = 3;
    // With every off-diagonal correlation zero, the KMO is 0 / 0 and must be reported in words.
    // Bartlett's statistic depends on the logarithm of the determinant, ln 1 = 0, so chi-square is
    // 0 with 3 * 2 / 2 = 3 degrees of freedom and p is 1, which also brings the warning.
    inputs.correlations = report::MatrixGroup{Eigen::MatrixXd::Identity(3, 3), {"A", "B", "C"}};
    const std::string page = report::ReportPage(inputs, {});
    EXPECT_NE(page.find("sampling adequacy: <strong>undefined</strong> (all correlations are zero"),
              std::string::npos);
    EXPECT_NE(page.find("χ² = 0.000, degrees of freedom 3, p = 1.0000"), std::string::npos);
    EXPECT_NE(page.find("Warning: Bartlett's p is above 0.05"), std::string::npos);
}

// Three variables, two factors: loadings whose reproduced correlations leave residuals that
// are worked out by hand, and rotated percentages of the number of variables.
report::ReportInputs SmallSolution() {
    report::ReportInputs inputs;
    inputs.settings.fileName = "SMALL";
    inputs.dataFileName = "SMALL.dat";
    inputs.data.subjectCount = 120;
    inputs.data.variableCount = 3;
    const std::vector<std::string> labels = {"X1", "X2", "X3"};
    Eigen::MatrixXd r(3, 3);
    r << 1, 0.5, 0.3, 0.5, 1, 0.4, 0.3, 0.4, 1;
    inputs.correlations = report::MatrixGroup{r, labels};
    report::UnrotatedGroup unrotated;
    unrotated.loadings = Eigen::MatrixXd(3, 2);
    unrotated.loadings << 0.8, 0.3, 0.7, -0.4, 0.6, 0.5;
    unrotated.roots = Eigen::Vector2d(1.7, 0.6);
    // The roots as percentages of the trace 3: 1.7 / 3 = 56.7 and 0.6 / 3 = 20.0.
    unrotated.percentages = Eigen::Vector2d(56.7, 20.0);
    unrotated.variableLabels = labels;
    unrotated.factorLabels = {"FACTOR1", "FACTOR2"};
    inputs.unrotated = unrotated;
    report::RotatedGroup rotated;
    rotated.loadings = unrotated.loadings;
    // Sums of squared loadings over three variables: 0.64 + 0.49 + 0.36 = 1.49 gives 49.7, and
    // 0.09 + 0.16 + 0.25 = 0.50 gives 16.7. They differ from the unrotated percentages on purpose
    // of the test: a table that took the wrong set would show.
    rotated.percentages = Eigen::Vector2d(49.7, 16.7);
    // Communalities are held as percentages but shown as proportions: 0.8² + 0.3² = 0.73 is stored
    // as 73 and printed as 0.730, with uniqueness 0.270.
    rotated.communalities = Eigen::Vector3d(73, 65, 61);
    inputs.rotated = rotated;
    return inputs;
}

// The tables say what their rows are and of what base their percentages are; the residuals
// are the observed minus the reproduced correlations: 0.5 - (0.56 - 0.12) = 0.06,
// 0.3 - (0.48 + 0.15) = -0.33, 0.4 - (0.42 - 0.2) = 0.18, root mean square 0.2198.
TEST(ReportPage, SolutionTablesNameTheirBasesAndShowTheResiduals) {
    report::ReportInputs inputs = SmallSolution();
    std::string page = report::ReportPage(inputs, {});
    for (const char* text :
         {"<th>Exact eigenvalue</th>", "<td class=\"label\">Eigenvalue (stage 3's root)</td>",
          "<td class=\"label\">% of the trace, 3 (the number of variables)</td><td>56.70</td>"
          "<td>20.00</td><td>76.70</td>",
          "<th>Communality</th><th>Uniqueness</th>", "<td>0.730</td><td>0.270</td>",
          "<td class=\"label\">Sum of squared loadings</td><td>1.490</td><td>0.500</td>"
          "<td>1.990</td>",
          "<td class=\"label\">% of the number of variables, 3</td><td>49.70</td>",
          "<td class=\"label\">Cumulative %</td><td>49.70</td><td>66.40</td>",
          "Root mean square of the residuals: <strong>0.2198</strong>. The largest: X1 with X3 "
          "-0.330, X2 with X3 0.180 and X1 with X2 0.060.",
          "<tr><td class=\"label\">X1</td><td></td><td>0.060</td><td class=\"bad\">-0.330</td>"
          "</tr>"})
        EXPECT_NE(page.find(text), std::string::npos) << text;

    // The diagonal sums to 0.7 + 0.75 + 0.65 = 2.100, the trace the page must now name as the base
    // in place of the number of variables.
    Eigen::MatrixXd image(3, 3);
    image << 0.7, 0.35, 0.2, 0.35, 0.75, 0.3, 0.2, 0.3, 0.65;
    inputs.settings.method = 'I';
    inputs.imageCovariance = report::MatrixGroup{image, inputs.correlations->labels};
    page = report::ReportPage(inputs, {});
    EXPECT_NE(page.find("<td class=\"label\">% of the trace of the image covariance matrix, "
                        "2.100</td>"),
              std::string::npos);
    EXPECT_NE(page.find("the unrotated ones are of the image covariance matrix's trace"),
              std::string::npos);
}

// The minimum eigenvalue as far as it is known: stored by korvant run, asked for by a factor
// count alone, or not stored (the menu's dialog keeps none).
TEST(ReportPage, MinimumEigenvalueIsShownAsFarAsItIsKnown) {
    struct Case {
        report::StoredMinimum stored;
        const char* fact;
        const char* caption;
        const char* line;  // the scree plot's label, empty for none
    };
    // The flag and the optional value tell apart two kinds of missing minimum: nothing stored,
    // where the plot still draws a line at 1.0, and a stored record that no minimum was given,
    // where it draws none.
    const std::vector<Case> cases = {
        {{},
         "not stored (the menu's dialog starts at 1.0; korvant run stores the value it uses)",
         "the dotted line is at 1.0, the dialog's starting value; the value used is not stored",
         "minimum eigenvalue 1.00"},
        {{true, 0.75},
         "0.75 (as korvant run stored it with this solution)",
         "the dotted line is the minimum eigenvalue stage 3 used, 0.75",
         "minimum eigenvalue 0.75"},
        {{true, std::nullopt},
         "none: korvant run was given the number of factors alone",
         "stage 3 was given the number of factors and no minimum eigenvalue",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fact);
        report::ReportInputs inputs = SmallSolution();
        inputs.minEigenvalue = c.stored;
        const std::string page = report::ReportPage(inputs, {});
        EXPECT_NE(page.find(std::string("<dt>Minimum eigenvalue</dt><dd>") + c.fact),
                  std::string::npos);
        EXPECT_NE(page.find(c.caption), std::string::npos);
        // The search is case sensitive and ends in a space, so the "Minimum eigenvalue" heading
        // does not count. In the case without a line, no other sentence of the page may contain
        // this phrase followed by a space, or the check fails.
        EXPECT_EQ(page.find("minimum eigenvalue ") != std::string::npos, *c.line != '\0');
        if (*c.line) {
            EXPECT_NE(page.find(c.line), std::string::npos);
        }
    }
}

// A number of factors that no criterion suggests is warned about, with the run that extracts
// the suggested number; one that a criterion suggests is not.
TEST(ReportPage, WarnsWhenTheFactorsExtractedAreNoneTheCriteriaSuggest) {
    report::ReportInputs inputs = SmallSolution();  // roots 1.80, 0.74, 0.46: Kaiser says 1
    std::string page = report::ReportPage(inputs, {});
    EXPECT_NE(page.find("Warning: stage 3 extracted 2 factors, but Kaiser's criterion suggests 1 "
                        "and parallel analysis 1."),
              std::string::npos);
    EXPECT_NE(page.find("<code>korvant run --stages 3-5 --factors 1</code>"), std::string::npos);

    // The block refers to the very matrix being assigned, which is resized on the way; eval()
    // copies it out first. Loadings, roots, percentages and labels are all cut to one factor so
    // that their counts agree.
    inputs.unrotated->loadings = inputs.unrotated->loadings.leftCols(1).eval();
    inputs.unrotated->roots = inputs.unrotated->roots.head(1).eval();
    inputs.unrotated->percentages = inputs.unrotated->percentages.head(1).eval();
    inputs.unrotated->factorLabels.resize(1);
    // The rotated loadings still have two columns and would no longer match the single factor.
    inputs.rotated.reset();
    page = report::ReportPage(inputs, {});
    EXPECT_EQ(page.find("Warning: stage 3 extracted"), std::string::npos);
}

// Scores that correlate beyond 0.1 are named with their correlation; ones that do not are not.
TEST(ReportPage, CorrelatedScoresAreWarnedAbout) {
    report::ReportInputs inputs = SmallSolution();
    report::ScoreSummary scores;
    scores.subjectCount = 100;
    scores.factorLabels = {"FACTOR1", "FACTOR2", "FACTOR3"};
    scores.low = {-1, -1, -1};
    scores.high = {1, 1, 1};
    scores.bins.assign(3, std::vector<long long>(report::kHistogramBins, 1));
    // Factors 1 and 3 exceed the limit by magnitude although the value is negative. Factors 2 and
    // 3 stand at exactly 0.1 and must not be named, so the comparison is strict.
    scores.correlations = {{1, 0.02, -0.23}, {0.02, 1, 0.1}, {-0.23, 0.1, 1}};
    inputs.scores = scores;
    std::string page = report::ReportPage(inputs, {});
    EXPECT_NE(page.find("Warning: the scores of factors 1 and 3 (-0.23) correlate by more than "
                        "0.1 in magnitude"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"bad\">-0.230</td>"), std::string::npos);
    // Both mirrored entries change together to keep the matrix symmetric. The largest magnitude
    // left is the 0.1 on the limit, which must give the sentence without a warning.
    inputs.scores->correlations = {{1, 0.02, -0.05}, {0.02, 1, 0.1}, {-0.05, 0.1, 1}};
    page = report::ReportPage(inputs, {});
    EXPECT_NE(page.find("No two factors' scores correlate by more than 0.1"), std::string::npos);
}

// The correlations of a score file, against the closed form: x = 1 2 3 4, y = 2 1 4 3 give
// r = 3 / 5.
class ReportScores : public testsupport::TempDirTest {};

TEST_F(ReportScores, CorrelationsOfTheScoreFile) {
    // The first line gives four subjects and two factors, then come the factor labels and one row
    // per subject, with CRLF line ends. The products of the deviations from the means sum to 3 and
    // each column's squares to 5, hence 3 / 5.
    testsupport::WriteFile("T.rsc",
                           "4 2\r\nFACTOR1 FACTOR2 \r\nS1 1 2\r\nS2 2 1\r\nS3 3 4\r\nS4 4 3\r\n");
    const report::ScoreSummary summary = report::SummariseScores("T.rsc");
    ASSERT_EQ(summary.correlations.size(), 2u);
    EXPECT_NEAR(summary.correlations[0][1], 0.6, 1e-15);
    // Compared exactly, not within a tolerance: the two halves of the matrix must hold the same
    // value, and the diagonal must be 1 without rounding error.
    EXPECT_EQ(summary.correlations[1][0], summary.correlations[0][1]);
    EXPECT_EQ(summary.correlations[0][0], 1.0);
}

// Two variables of low sampling adequacy are named in the plural.
TEST(ReportPage, LowAdequacyOfSeveralVariablesIsPlural) {
    report::ReportInputs inputs;
    inputs.dataFileName = "MSA.dat";
    inputs.data.subjectCount = 200;
    inputs.data.variableCount = 4;
    Eigen::MatrixXd r(4, 4);
    // C and D come to about 0.498, which prints as 0.50 yet lies below the limit, so the
    // comparison must use the unrounded value for them to be named.
    r << 1, .6, .3, .3, .6, 1, .3, .3, .3, .3, 1, -.2, .3, .3, -.2, 1;  // MSA 0.62 0.62 0.50 0.50
    inputs.correlations = report::MatrixGroup{r, {"A", "B", "C", "D"}};
    EXPECT_NE(
        report::ReportPage(inputs, {})
            .find("the sampling adequacies of C and D are below 0.5: consider leaving them out"),
        std::string::npos);
}

}  // namespace
