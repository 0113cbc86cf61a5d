// `korvant report` as a user runs it: the sample's page against its golden, the exit statuses,
// and the page of an image covariance analysis and of one that is not finished.
#include <gtest/gtest.h>

#include "tests/report/harness.h"
#include "tests/support/testenv.h"

namespace {

using reporttest::RunReport;
using reporttest::RunSampleAnalysis;
using testsupport::ReadFile;
using testsupport::WriteFile;

class ReportCommand : public testsupport::TempDirTest {};

TEST_F(ReportCommand, SamplePageMatchesItsGoldenAndIsReproducible) {
    ASSERT_EQ(RunSampleAnalysis(), 0);
    ASSERT_EQ(RunReport(), 0) << ReadFile("report.err");
    const std::string page = ReadFile("HS9.html");
    testsupport::ExpectGolden("report/HS9.html", page);
    // The parallel analysis's replications on one thread give the page of all the processors.
    ASSERT_EQ(reporttest::ExitStatus("KORVANT_THREADS=1 " + reporttest::kFixedDate +
                                     reporttest::Quoted(reporttest::kBinary) +
                                     " report HS9 -o one.html 2>report.err"),
              0);
    EXPECT_EQ(ReadFile("one.html"), page);
    ASSERT_EQ(RunReport("HS9 -o again.html"), 0);
    EXPECT_EQ(ReadFile("again.html"), page);
    // The sha256sum of the raw data file stands on the page.
    EXPECT_NE(page.find("2775e402e0e3ed28907463f0e1f87918e56cc10241c73a950b808e36e1dedc5f"),
              std::string::npos);
    EXPECT_NE(page.find("2023-11-14 22:13:20 UTC"), std::string::npos);
    EXPECT_NE(page.find("KORVANT 2.5"), std::string::npos);
    // The residuals of the three factors agree with R's psych (2.2.9), whose principal
    // components of the sample are those of the program to the digits shown:
    //   R <- cor(HS9 values); pc <- psych::principal(R, nfactors = 3, rotate = "none")
    //   res <- R - pc$loadings %*% t(pc$loadings); off <- res[lower.tri(res)]
    //   sqrt(mean(off^2))  # 0.0830;  off[which.max(abs(off))]  # -0.212 (X2 with X3)
    EXPECT_NE(page.find("Root mean square of the residuals: <strong>0.0830</strong>. The "
                        "largest: X2 with X3 -0.212"),
              std::string::npos);
    // The command says where the page is.
    EXPECT_EQ(ReadFile("report.err"),
              "korvant report: the page is " +
                  (std::filesystem::current_path() / "again.html").string() + "\n");
}

TEST_F(ReportCommand, ExitStatuses) {
    ASSERT_EQ(RunSampleAnalysis(), 0);
    struct Case {
        std::string arguments;
        int status;
    };
    const std::vector<Case> cases = {
        {"--hide 0.4 -o hidden.html", 0},
        {"--unknown", 64},
        {"--replications 99", 64},
        {"--hide 2", 64},
        {"A B", 64},
        {"NOSUCH", 66},
        {"-o no/such/dir/page.html", 73},
    };
    for (const Case& c : cases) EXPECT_EQ(RunReport(c.arguments), c.status) << c.arguments;
    EXPECT_NE(ReadFile("hidden.html").find("loadings below 0.40"), std::string::npos);
    EXPECT_EQ(
        reporttest::ExitStatus("SOURCE_DATE_EPOCH=soon " + reporttest::Quoted(reporttest::kBinary) +
                               " report 2>report.err"),
        64);
    // Without hsekeep.dat and without a name there is nothing to report.
    std::filesystem::remove("hsekeep.dat");
    EXPECT_EQ(RunReport(), 66);
    EXPECT_EQ(RunReport("HS9 -o named.html"), 0);
}

TEST_F(ReportCommand, UnwritablePageKeepsTheOldOne) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
    ASSERT_EQ(RunSampleAnalysis(), 0);
    std::filesystem::create_directory("locked");
    WriteFile("locked/page.html", "old");
    std::filesystem::permissions(
        "locked", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    EXPECT_EQ(RunReport("-o locked/page.html"), 73);
    std::filesystem::permissions("locked", std::filesystem::perms::owner_all);
    EXPECT_EQ(ReadFile("locked/page.html"), "old");
}

TEST_F(ReportCommand, UnfinishedAnalysisNamesTheStagesToRun) {
    ASSERT_EQ(RunSampleAnalysis(), 0);
    for (const char* extension : {"rsc", "rev", "uev"})
        std::filesystem::remove(std::string("HS9.") + extension);
    ASSERT_EQ(RunReport(), 0);
    const std::string page = ReadFile("HS9.html");
    EXPECT_NE(page.find("No factors yet: run stage 3."), std::string::npos);
    EXPECT_NE(page.find("No rotated factor scores yet: run stage 5."), std::string::npos);
    EXPECT_NE(page.find("id=\"spectrum\""), std::string::npos);  // .cor is still there
}

TEST_F(ReportCommand, ImageAnalysisUsesTheImageCovarianceMatrix) {
    reporttest::CopyExamples();
    WriteFile("hsekeep.dat", "HS9\r\nC:\\\r\nI\r\n");
    ASSERT_EQ(reporttest::RunStages(), 0);
    ASSERT_TRUE(std::filesystem::exists("HS9.cov"));
    ASSERT_EQ(RunReport(), 0) << ReadFile("report.err");
    const std::string page = ReadFile("HS9.html");
    EXPECT_NE(page.find("I, image covariance analysis"), std::string::npos);
    EXPECT_NE(page.find("<th>Correlation matrix</th>"), std::string::npos);
    EXPECT_NE(page.find("Scree plot of the image covariance matrix"), std::string::npos);
    EXPECT_EQ(page.find("class=\"warning\">Warning: factor"), std::string::npos);

    // Back to principal components: the .cov of the image run is left aside, and said so.
    WriteFile("hsekeep.dat", "HS9\r\nC:\\\r\nP\r\n");
    ASSERT_EQ(RunReport(), 0);
    EXPECT_NE(ReadFile("HS9.html").find("this analysis is principal components, so the report"),
              std::string::npos);
}

}  // namespace
