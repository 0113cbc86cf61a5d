// The page as text: escaping of everything that comes from a file, the order of the loadings
// tables, the date, and what each section says when its files are not there.
#include "report/reportpage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>
#include <set>

#include "report/html.h"
#include "tests/support/testenv.h"

namespace {

TEST(ReportHtml, EscapesEveryMarkupCharacter) {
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
    EXPECT_EQ(report::Fixed(-0.0004, 3), "0.000");
    EXPECT_EQ(report::Fixed(std::nan(""), 3), "n/a");
    EXPECT_EQ(report::PValue(0.04999), "0.0500");
    EXPECT_EQ(report::PValue(1e-300), "&lt; 0.0001");
    EXPECT_EQ(report::Scientific(-4.2e-11), "-4.2e-11");
}

TEST(ReportPage, UtcDates) {
    EXPECT_EQ(report::UtcDate(0), "1970-01-01 00:00:00 UTC");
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
    EXPECT_EQ(report::LoadingOrder(loadings), (std::vector<int>{2, 1, 4, 3, 0, 5}));
}

report::ReportInputs HostileInputs() {
    report::ReportInputs inputs;
    inputs.settings.FileName = "R&D<1>";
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
    const std::set<std::string> allowed = {
        "!doctype", "html", "head",    "meta", "title",  "style",   "body",   "h1",
        "h2",       "h3",   "section", "dl",   "dt",     "dd",      "code",   "p",
        "strong",   "div",  "table",   "tr",   "th",     "td",      "figure", "figcaption",
        "svg",      "line", "text",    "rect", "circle", "polyline"};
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
    EXPECT_GT(tags, 100);
    std::string lower = page;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    for (const char* forbidden :
         {"<script", "<svg/", "onload", "src=", "href=", "url(", "@import", "<i>", "<b>"})
        EXPECT_EQ(lower.find(forbidden), std::string::npos) << forbidden;
    for (const char* escaped :
         {"&lt;SCRIPT&gt;", "&quot;&gt;&lt;SVG/ONL", "&lt;/TD&gt;&amp;&#39;",
          "R&amp;D&lt;1&gt;.dat", "&lt;B&gt;F1", "F2&quot;&#39;", "&lt;I&gt;NOTE"})
        EXPECT_NE(page.find(escaped), std::string::npos) << escaped;
}

TEST(ReportPage, SectionsWithoutTheirFilesNameTheStage) {
    report::ReportInputs inputs;
    inputs.settings.FileName = "EMPTY";
    inputs.dataFileName = "EMPTY.dat";
    inputs.data.subjectCount = 10;
    inputs.data.variableCount = 2;
    const std::string page = report::ReportPage(inputs, {0.3, 100, "today", "2.5"});
    for (const char* sentence :
         {"No correlation matrix yet: run stage 2.", "No analysed matrix yet: run stage 2.",
          "No factors yet: run stage 3.", "No rotated factor scores yet: run stage 5."})
        EXPECT_NE(page.find(sentence), std::string::npos) << sentence;

    inputs.settings.Method = 'I';
    EXPECT_NE(
        report::ReportPage(inputs, {}).find("The method is I, but there is no image covariance"),
        std::string::npos);
}

TEST(ReportPage, IdentityMatrixReportsAnUndefinedKmo) {
    report::ReportInputs inputs;
    inputs.dataFileName = "ID.dat";
    inputs.data.subjectCount = 50;
    inputs.data.variableCount = 3;
    inputs.correlations = report::MatrixGroup{Eigen::MatrixXd::Identity(3, 3), {"A", "B", "C"}};
    const std::string page = report::ReportPage(inputs, {});
    EXPECT_NE(page.find("sampling adequacy: <strong>undefined</strong> (all correlations are zero"),
              std::string::npos);
    EXPECT_NE(page.find("χ² = 0.000, degrees of freedom 3, p = 1.0000"), std::string::npos);
    EXPECT_NE(page.find("Warning: Bartlett's p is above 0.05"), std::string::npos);
}

}  // namespace
