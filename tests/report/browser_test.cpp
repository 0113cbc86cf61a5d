// The sample's page in a real browser (headless chromium): it loads without a single request
// leaving the file, its tables hold the values, its pictures are there and sized, and a
// screenshot of it is not blank. The screenshot is kept beside the binary for the README.
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/report/browser.h"
#include "tests/report/harness.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::ReadFile;

class ReportBrowser : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        chromium_ = reporttest::FindOnPath("chromium");
        if (chromium_.empty()) chromium_ = reporttest::FindOnPath("chromium-browser");
        if (chromium_.empty()) GTEST_SKIP() << "no chromium on PATH";
    }

    // Loads the page, returns the DOM after loading, and leaves the network log in net.json.
    std::string DumpDom(const std::string& page) {
        const std::string command =
            reporttest::Chromium(chromium_, dir / "profile-dom") +
            " --log-net-log=" + reporttest::Quoted((dir / "net.json").string()) + " --dump-dom " +
            reporttest::Quoted("file://" + (dir / page).string()) + " >dom.html 2>chromium.err";
        EXPECT_EQ(reporttest::ExitStatus(command), 0) << ReadFile("chromium.err");
        return ReadFile("dom.html");
    }

    std::string chromium_;
};

TEST_F(ReportBrowser, NetworkLogShowsARequestThePageMakes) {
    testsupport::WriteFile("control.html",
                           "<html><body><img src=\"http://korvant.invalid/x.png\">x</body></html>");
    DumpDom("control.html");
    const std::vector<std::string> requests = reporttest::PageRequests(ReadFile("net.json"));
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front(), "http://korvant.invalid/x.png");
}

TEST_F(ReportBrowser, SamplePageLoadsOnItsOwnWithItsTablesAndPictures) {
    ASSERT_EQ(reporttest::RunSampleAnalysis(), 0);
    ASSERT_EQ(reporttest::RunReport(), 0) << ReadFile("report.err");
    const std::string dom = DumpDom("HS9.html");
    ASSERT_NE(dom.find("</html>"), std::string::npos);

    EXPECT_EQ(reporttest::PageRequests(ReadFile("net.json")), std::vector<std::string>{});
    const std::regex outside(
        R"((\ssrc=|\shref=|srcset=|url\(|@import|<link|<script|<iframe|<img|<object|<embed))",
        std::regex::icase);
    EXPECT_FALSE(std::regex_search(dom, outside));

    // The values of the tables, as the browser parsed them.
    for (const char* cell :
         {"<td>0.805</td><td class=\"label\">meritorious</td>", "<td>3.2163</td>", "<td>0.903</td>",
          "<td>3.216344</td>", "<td>0.002665</td>"})
        EXPECT_NE(dom.find(cell), std::string::npos) << cell;
    EXPECT_NE(dom.find("<strong>0.752</strong> (middling)"), std::string::npos);
    EXPECT_NE(dom.find("χ² = 904.097, degrees of freedom 36"), std::string::npos);

    const std::regex svg(R"re(<svg [^>]*width="(\d+)" height="(\d+)")re");
    int pictures = 0;
    for (auto it = std::sregex_iterator(dom.begin(), dom.end(), svg); it != std::sregex_iterator();
         ++it) {
        EXPECT_GE(std::stoi((*it)[1]), 200);
        EXPECT_GE(std::stoi((*it)[2]), 150);
        ++pictures;
    }
    EXPECT_EQ(pictures, 7);  // scree, heat map, communalities, three histograms, scatter

    // The screenshot: the size asked for, and a picture rather than a blank page.
    const std::filesystem::path shot = dir / "report.png";
    ASSERT_EQ(reporttest::ExitStatus(reporttest::Chromium(chromium_, dir / "profile-shot") +
                                     " --hide-scrollbars --window-size=1000,1500 --screenshot=" +
                                     reporttest::Quoted(shot.string()) + " " +
                                     reporttest::Quoted("file://" + (dir / "HS9.html").string()) +
                                     " >shot.out 2>chromium.err"),
              0)
        << ReadFile("chromium.err");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, shot.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    EXPECT_EQ(image.width, 1000u);
    EXPECT_EQ(image.height, 1500u);
    std::set<std::uint32_t> colours;
    std::size_t inked = 0;
    for (std::size_t p = 0; p + 2 < pixels.size(); p += 3) {
        colours.insert(pixels[p] << 16 | pixels[p + 1] << 8 | pixels[p + 2]);
        if (pixels[p] + pixels[p + 1] + pixels[p + 2] < 600) ++inked;
    }
    EXPECT_GT(colours.size(), 50u);
    EXPECT_GT(inked, pixels.size() / 3 / 50);  // more than 2% of the page is not near white
    // Kept for the README when the build directory is writable; its absence fails nothing.
    std::error_code ignored;
    std::filesystem::copy_file(
        shot, std::filesystem::path(reporttest::kBinary).parent_path() / "report-screenshot.png",
        std::filesystem::copy_options::overwrite_existing, ignored);
}

}  // namespace
