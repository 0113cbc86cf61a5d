// Constants the stored results depend on, each shown by a small fixture run through the
// program: the rotation's angle threshold and its cycle cap, the printer's page-break boundary,
// the variance that rounding leaves slightly negative, and the permissions a replaced result
// file keeps. A change to any of them changes what the program writes, and one of these tests.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/acceptance/harness.h"

namespace {

using namespace acceptance;

constexpr const char* kRotate = "4\r9\r";
constexpr const char* kCorrelate = "2\r9\r";

void WriteSettings(const fs::path& dir, const std::string& fileName) {
    WriteBytes(dir / "hsekeep.dat", fileName + "\r\nC:\\\r\nP\r\n");
}

// A pattern in the matrix layout, as stage 3 would have written it.
void WritePattern(const fs::path& path, const std::vector<std::vector<double>>& rows) {
    const std::size_t factors = rows.front().size();
    std::string text = std::to_string(rows.size()) + " " + std::to_string(factors) + "\r\n";
    for (std::size_t j = 1; j <= factors; ++j) text += "FACTOR" + std::to_string(j) + " ";
    text += "\r\n";
    char field[32];
    for (std::size_t i = 0; i < rows.size(); ++i) {
        text += "V" + std::to_string(i + 1) + " ";
        for (double value : rows[i]) {
            std::snprintf(field, sizeof field, "%17.10E ", value);
            text += field;
        }
        text += "\r\n";
    }
    WriteBytes(path, text);
}

std::vector<std::vector<double>> Rotated(const fs::path& dir, const std::string& fileName,
                                         const std::vector<std::vector<double>>& rows) {
    WriteSettings(dir, fileName);
    WritePattern(dir / (fileName + ".uev"), rows);
    // Stage 4 starts only beside the whole unrotated solution (eigenvalues and percentages of
    // as many factors as the pattern); it reads the pattern alone.
    std::string vector = "1 " + std::to_string(rows.front().size()) + "\r\n";
    for (std::size_t j = 1; j <= rows.front().size(); ++j)
        vector += "FACTOR" + std::to_string(j) + " ";
    vector += "\r\n";
    for (std::size_t j = 1; j <= rows.front().size(); ++j) vector += " 1.0000000000E+00 ";
    vector += "\r\n";
    for (const char* extension : {".uel", ".uet"}) WriteBytes(dir / (fileName + extension), vector);
    const RunResult run = RunHeadless(dir, kRotate);
    EXPECT_EQ(run.status, 0) << run;
    return ReadMatrix(dir / (fileName + ".rev")).values;
}

void ExpectSamePattern(const std::vector<std::vector<double>>& actual,
                       const std::vector<std::vector<double>>& expected, double tolerance,
                       const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (std::size_t j = 0; j < expected[i].size(); ++j)
            EXPECT_NEAR(actual[i][j], expected[i][j], tolerance)
                << what << ": row " << i + 1 << ", column " << j + 1;
}

// A perfect simple structure (every row on one factor) turned by `angle` radians: the best
// rotation of the pair is the turn back by the same angle.
std::vector<std::vector<double>> SimpleStructureTurnedBy(double angle) {
    const std::vector<std::vector<double>> simple{{0.8, 0}, {0.7, 0}, {0, 0.6}, {0, 0.5}};
    std::vector<std::vector<double>> turned;
    for (const auto& row : simple)
        turned.push_back({row[0] * std::cos(angle) - row[1] * std::sin(angle),
                          row[0] * std::sin(angle) + row[1] * std::cos(angle)});
    return turned;
}

// A pair whose best angle is under 0.0175 radians stays as it is; one at or above it is
// rotated. The two sides of the threshold lie 0.0003 from it.
TEST(PinnedResults, RotationAngleThreshold) {
    const std::vector<std::vector<double>> simple = SimpleStructureTurnedBy(0);
    for (double angle : {0.0172, -0.0172, 0.0178, -0.0178}) {
        ScratchDir dir;
        const std::vector<std::vector<double>> turned = SimpleStructureTurnedBy(angle);
        const bool rotated = std::fabs(angle) >= 0.0175;
        ExpectSamePattern(Rotated(dir.Path(), "T", turned), rotated ? simple : turned, 1e-9,
                          "angle " + std::to_string(angle));
    }
}

// A pattern that needs 28 cycles before no pair reaches the threshold (found by search over
// loadings with one decimal). The rotation runs to the end: rotating its result again changes
// nothing.
TEST(PinnedResults, RotationRunsEveryCycleThePatternNeeds) {
    const std::vector<std::vector<double>> slow{
        {0.2, -0.9, -0.2}, {0.5, -0.1, -0.4}, {-0.6, -0.9, -0.3}, {0.1, 0.8, 0.1},
        {0.0, 0.0, -0.2},  {-0.1, -0.8, 0.4}, {-0.4, -0.2, 0.0},  {-0.5, 0.7, -0.6}};
    ScratchDir first;
    const std::vector<std::vector<double>> rotated = Rotated(first.Path(), "T", slow);
    ScratchDir again;
    ExpectSamePattern(Rotated(again.Path(), "T", rotated), rotated, 1e-9, "rotated twice");
}

// 49 subjects of 7 variables print as two column strips. The first strip leaves the page with
// exactly 53 lines (title 2, headings 2, rows 49), so the second strip starts a new page.
TEST(PinnedResults, PrintedBlockStartsANewPageAtLine53) {
    constexpr int kSubjects = 49;
    constexpr int kVariables = 7;
    ScratchDir dir;
    std::string data = std::to_string(kSubjects) + " " + std::to_string(kVariables) + "\r\n";
    for (int v = 1; v <= kVariables; ++v) data += "V" + std::to_string(v) + " ";
    data += "\r\n";
    for (int s = 1; s <= kSubjects; ++s) {
        data += "S" + std::to_string(s);
        for (int v = 1; v <= kVariables; ++v) data += " " + std::to_string(s * 10 + v);
        data += "\r\n";
    }
    WriteBytes(dir / "T.dat", data);
    WriteSettings(dir.Path(), "T");
    const RunResult run = RunHeadless(dir.Path(), "6\r1\rp\r9\r9\r");
    ASSERT_EQ(run.status, 0) << run;

    std::vector<std::string> pages;
    const std::string printed = ReadBytes(dir / "LPT1.PRN");
    for (std::size_t start = 0, end;; start = end + 1) {
        end = printed.find('\f', start);
        pages.push_back(printed.substr(start, end - start));
        if (end == std::string::npos) break;
    }
    // The last form feed ejects the last page.
    ASSERT_EQ(pages.size(), 3u) << printed;
    EXPECT_EQ(pages[2], "");
    const std::vector<std::string> first = SplitLines(pages[0]);
    const std::vector<std::string> second = SplitLines(pages[1]);
    // Heading 4, title 2, column headings 2, 49 rows; then heading 4, column headings 2, 49 rows.
    EXPECT_EQ(first.size(), 4u + 2 + 2 + kSubjects) << pages[0];
    ASSERT_EQ(second.size(), 4u + 2 + kSubjects) << pages[1];
    EXPECT_NE(second[1].find("PAGE 2"), std::string::npos) << second[1];
    EXPECT_EQ(second[5], std::string(10, ' ') + "        V7 ");
    EXPECT_EQ(second[6].substr(0, 10), "S1        ");
    EXPECT_EQ(second.back().substr(0, 10), "S49       ");
}

// Three values a little apart around 1E+7: the raw moments leave a variance of -0.015625, which
// counts as 0, so the variable has sigma 0 and correlations 0 instead of no value at all.
TEST(PinnedResults, SlightlyNegativeVarianceIsZero) {
    ScratchDir dir;
    WriteBytes(dir / "T.dat",
               "3 2\r\nX Y\r\nS1 10000021.1 1\r\nS2 10000021.2 2\r\nS3 10000021.1 4\r\n");
    WriteSettings(dir.Path(), "T");
    const RunResult run = RunHeadless(dir.Path(), kCorrelate);
    ASSERT_EQ(run.status, 0) << run;
    const Table sigmas = ReadVector(dir / "T.sig");
    ASSERT_EQ(sigmas.columns, 2);
    EXPECT_EQ(sigmas(1, 1), 0.0);
    EXPECT_NEAR(sigmas(1, 2), std::sqrt(14.0 / 9.0), 1e-9);
    const Table correlations = ReadMatrix(dir / "T.cor");
    ASSERT_EQ(correlations.rows, 2);
    EXPECT_EQ(correlations(1, 2), 0.0);
    EXPECT_EQ(correlations(2, 1), 0.0);
    EXPECT_EQ(correlations(1, 1), 1.0);
}

mode_t Permissions(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// A result file that is replaced keeps the permissions it had. The modes chosen are ones that
// neither a private temporary file (0600) nor a new file under any umask (0666 less the mask)
// has.
TEST(PinnedResults, AReplacedResultFileKeepsItsPermissions) {
    ScratchDir dir;
    WriteBytes(dir / "T.dat", "3 2\r\nX Y\r\nS1 1 1\r\nS2 2 2\r\nS3 4 3\r\n");
    WriteSettings(dir.Path(), "T");
    // Only the read and write bits are kept: an execute, set-user-ID or sticky bit never passes
    // to a result file.
    const struct {
        const char* name;
        mode_t mode;
        mode_t expected;
    } kept[] = {{"T.cor", 0600, 0600}, {"T.sig", 04751, 0640}};
    for (const auto& file : kept) {
        WriteBytes(dir / file.name, "old");
        ASSERT_EQ(::chmod((dir / file.name).c_str(), file.mode), 0);
    }
    const RunResult run = RunHeadless(dir.Path(), kCorrelate);
    ASSERT_EQ(run.status, 0) << run;
    for (const auto& file : kept) {
        EXPECT_NE(ReadBytes(dir / file.name), "old") << file.name;
        EXPECT_EQ(Permissions(dir / file.name), file.expected) << file.name;
    }
}

}  // namespace
