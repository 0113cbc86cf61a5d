// The sample's page in a real browser (headless chromium): it loads without a single request
// leaving the file, its tables hold the values, its pictures are there and sized, and a
// screenshot of it is not blank. The screenshot is kept beside the binary for the README.
#include <png.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "report/svg.h"
#include "tests/report/browser.h"
#include "tests/report/harness.h"
#include "tests/support/testenv.h"

namespace {

using testsupport::ReadFile;

class ReportBrowser : public testsupport::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        chromium = reporttest::FindChromium();
        if (chromium.empty()) GTEST_SKIP() << "no chromium on PATH";
    }

    std::string DumpDom(const std::string& page) {
        return reporttest::DumpDom(chromium, dir, page);
    }

    std::string chromium;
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
    ASSERT_EQ(reporttest::ExitStatus(reporttest::Chromium(chromium, dir / "profile-shot") +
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

// Measures the pictures as the browser lays them out: in every picture, how many texts cover a
// point or a line of the data (circles, and polylines sampled along their length), and how many
// points of the scatter stick out of its frame. The result is a line in the DOM.
constexpr const char* kGeometryScript = R"(<script>
const overlaps = [];
let outside = 0;
const hits = (box, x, y, pad) => x >= box.x - pad && x <= box.x + box.width + pad &&
                                 y >= box.y - pad && y <= box.y + box.height + pad;
for (const svg of document.querySelectorAll('svg')) {
  const marks = [];
  for (const c of svg.querySelectorAll('circle'))
    marks.push([c.cx.baseVal.value, c.cy.baseVal.value, c.r.baseVal.value]);
  for (const line of svg.querySelectorAll('polyline')) {
    const length = line.getTotalLength();
    for (let at = 0; at <= length; at += 1) {
      const point = line.getPointAtLength(at);
      marks.push([point.x, point.y, 0]);
    }
  }
  for (const text of svg.querySelectorAll('text')) {
    const box = text.getBBox();
    for (const [x, y, r] of marks)
      if (hits(box, x, y, r)) { overlaps.push(text.textContent); break; }
  }
  const area = svg.querySelector('rect.plotarea');
  if (area) {
    const frame = area.getBBox();
    for (const c of svg.querySelectorAll('circle.point')) {
      const x = c.cx.baseVal.value, y = c.cy.baseVal.value, r = c.r.baseVal.value;
      if (x - r < frame.x || x + r > frame.x + frame.width || y - r < frame.y ||
          y + r > frame.y + frame.height) ++outside;
    }
  }
}
const result = document.createElement('pre');
result.id = 'geometry';
result.textContent = 'covering: [' + overlaps.join('|') + '] outside: ' + outside;
document.body.appendChild(result);
</script>)";

std::string Geometry(const std::string& dom) {
    const std::size_t start = dom.find("<pre id=\"geometry\">");
    if (start == std::string::npos) return "no result";
    const std::size_t end = dom.find("</pre>", start);
    return dom.substr(start + 19, end - start - 19);
}

// The labels of the scree plot cover no point and no line, and the scatter cuts no point at
// its frame: on the sample's page, and on a scree plot whose roots run along the line of the
// minimum eigenvalue.
TEST_F(ReportBrowser, PictureLabelsCoverNoDataAndTheScatterCutsNoPoint) {
    ASSERT_EQ(reporttest::RunSampleAnalysis(), 0);
    ASSERT_EQ(reporttest::RunReport(), 0) << ReadFile("report.err");
    std::string page = ReadFile("HS9.html");
    page.insert(page.rfind("</body>"), kGeometryScript);
    testsupport::WriteFile("measured.html", page);
    EXPECT_EQ(Geometry(DumpDom("measured.html")), "covering: [] outside: 0");

    report::ScreeData flat;
    flat.roots = {1.50, 0.97, 0.95, 0.93, 0.91, 0.89, 0.87, 0.85, 0.83, 0.81, 0.79, 0.77};
    flat.extracted = 1;
    flat.kaiserLine = 1.0;
    flat.percentiles = {1.25, 1.18, 1.12, 1.07, 1.03, 0.99, 0.95, 0.91, 0.87, 0.83, 0.80, 0.76};
    const std::vector<std::pair<double, double>> corners = {
        {-3, -3}, {3, 3}, {-3, 3}, {3, -3}, {0, 0}};
    testsupport::WriteFile("pictures.html",
                           "<!DOCTYPE html><html><head><style>svg { font: 12px system-ui, "
                           "sans-serif; }</style></head><body>" +
                               report::ScreePlot(flat) + report::Scatter("X", "Y", corners) +
                               kGeometryScript + "</body></html>");
    EXPECT_EQ(Geometry(DumpDom("pictures.html")), "covering: [] outside: 0");
}

}  // namespace
