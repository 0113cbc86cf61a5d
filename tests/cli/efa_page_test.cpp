// The page of `korvant efa -o` in a real browser (headless chromium): it loads without a
// request leaving the file, holds its sections, tables and pictures, and marks exactly the
// bootstrap intervals that cross the --hide threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/clitest.h"
#include "tests/report/browser.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::ReadFile;

class EfaPageBrowser : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        chromium_ = reporttest::FindChromium();
        if (chromium_.empty()) GTEST_SKIP() << "no chromium on PATH";
        std::filesystem::copy_file(clitest::kExamples + "HS9.dat", "HS9.dat");
    }

    std::string DumpDom(const std::string& page) {
        return reporttest::DumpDom(chromium_, dir, page);
    }

  private:
    std::string chromium_;
};

// The first loading of bootstrap.csv whose interval lies on one side of 0, as |lower|, |upper|.
std::pair<double, double> OneSidedInterval(const std::string& csv) {
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::vector<double> fields;
        std::istringstream cells(line.substr(line.find(',', line.find(',') + 1) + 1));
        for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(std::stod(cell));
        const double lower = fields[2];
        const double upper = fields[3];
        if (lower > 0.05) return {lower, upper};
        if (upper < -0.05) return {-upper, -lower};
    }
    return {0, 0};
}

TEST_F(EfaPageBrowser, LoadsOnItsOwnAndMarksTheIntervalsThatCrossTheThreshold) {
    const std::string analysis =
        "efa HS9.dat --factors 3 --bootstrap 30 --seed 3 --out results -o page.html ";
    ASSERT_EQ(clitest::Korvant(analysis).status, 0);
    const auto [low, high] = OneSidedInterval(ReadFile("results/bootstrap.csv"));
    ASSERT_GT(high, low);
    const double hide = (low + high) / 2;
    const clitest::Outcome run =
        clitest::Korvant(analysis + "--hide " + std::to_string(hide), ".", reporttest::kFixedDate);
    ASSERT_EQ(run.status, 0) << run.err;

    const std::string dom = DumpDom("page.html");
    ASSERT_NE(dom.find("</html>"), std::string::npos);
    EXPECT_EQ(reporttest::PageRequests(ReadFile("net.json")), std::vector<std::string>{});
    const std::regex outside(
        R"((\ssrc=|\shref=|srcset=|url\(|@import|<link|<script|<iframe|<img|<object|<embed))",
        std::regex::icase);
    EXPECT_FALSE(std::regex_search(dom, outside));
    for (const char* part :
         {"id=\"analysis\"", "id=\"adequacy\"", "id=\"spectrum\"", "id=\"pattern\"",
          "id=\"structure\"", "id=\"phi\"", "id=\"fitstatistics\"", "id=\"converged\"",
          "2023-11-14 22:13:20 UTC", "parallel analysis", "Kaiser-normalised"}) {
        EXPECT_NE(dom.find(part), std::string::npos) << part;
    }
    const std::regex svg(R"re(<svg [^>]*width="(\d+)" height="(\d+)")re");
    const auto pictures =
        std::distance(std::sregex_iterator(dom.begin(), dom.end(), svg), std::sregex_iterator());
    EXPECT_EQ(pictures, 7);  // scree, pattern, residuals, three histograms, scatter

    // Every interval of the pattern is marked as crossing exactly when it does.
    const std::regex cell(
        R"re(<td( class="(\w+)")?>(-?[0-9.]+) <span class="interval">\[(-?[0-9.]+), (-?[0-9.]+)\]</span></td>)re");
    const std::size_t start = dom.find("id=\"pattern\"");
    const std::string pattern = dom.substr(start, dom.find("</table>", start) - start);
    int crossing = 0;
    int intervals = 0;
    for (auto it = std::sregex_iterator(pattern.begin(), pattern.end(), cell);
         it != std::sregex_iterator(); ++it) {
        const double lower = std::stod((*it)[4]);
        const double upper = std::stod((*it)[5]);
        // The page rounds to two decimals; skip bounds that round onto the threshold.
        if (std::fabs(std::fabs(lower) - hide) < 0.006 ||
            std::fabs(std::fabs(upper) - hide) < 0.006)
            continue;
        const bool crosses = (lower < hide && upper > hide) || (lower < -hide && upper > -hide);
        EXPECT_EQ((*it)[2] == "crosses", crosses) << (*it)[0];
        crossing += crosses;
        ++intervals;
    }
    EXPECT_GT(intervals, 0);
    EXPECT_GE(crossing, 1);
}

}  // namespace
