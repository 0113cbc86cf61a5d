/*
 * Checks the two questions asked before a stage runs: whether the files it needs exist, and
 * whether the counts heading the raw data file can be used. Each test builds small files in its
 * working directory and calls MissingFiles or CheckRawDataCounts with a data path and a file name.
 * MissingFiles also takes the method letter, which decides whether the covariance file is needed.
 */
#include "settings/settings.h"

#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

using settings::Prerequisite;
using settings::RawDataCounts;
using testsupport::WriteFile;

class ShellPrerequisitesTest : public testsupport::TempDirTest {
  protected:
    // The content has zero subjects and zero variables. MissingFiles still accepts such files, as
    // it does not judge the counts.
    void Create(std::initializer_list<const char*> extensions, const std::string& base = "S") {
        for (const char* extension : extensions) WriteFile(base + "." + extension, "0 0\r\n");
    }
};

TEST_F(ShellPrerequisitesTest, CorrelationGroupNeedsCovarianceOnlyUnderImageMethod) {
    Create({"mns", "sig", "cor"});
    EXPECT_FALSE(settings::MissingFiles(Prerequisite::ExtractionStage, "", "S", 'P'));
    EXPECT_TRUE(settings::MissingFiles(Prerequisite::ExtractionStage, "", "S", 'I'));
    EXPECT_FALSE(settings::MissingFiles(Prerequisite::ExtractionStage, "", "S",
                                        'i'));  // only the upper-case letter asks for it
    Create({"cov"});
    EXPECT_FALSE(settings::MissingFiles(Prerequisite::ExtractionStage, "", "S", 'I'));
    EXPECT_FALSE(settings::MissingFiles(Prerequisite::PrintCorrelation, "", "S", 'I'));
}

TEST_F(ShellPrerequisitesTest, EachFileOfAGroupIsRequired) {
    const struct {
        Prerequisite prerequisite;
        std::initializer_list<const char*> files;
    } cases[] = {
        {Prerequisite::RawData, {"dat"}},
        {Prerequisite::RotationStage, {"uel", "uet", "uev"}},
        {Prerequisite::PrintRawData, {"dat"}},
        {Prerequisite::PrintUnrotated, {"uel", "uet", "uev"}},
        {Prerequisite::PrintVarimax, {"rcm", "rpt", "rev"}},
        {Prerequisite::PrintScores, {"uwt", "usc", "rwt", "rsc"}},
        {Prerequisite::ScoringStage,
         {"dat", "mns", "sig", "cor", "uel", "uet", "uev", "rcm", "rpt", "rev"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.prerequisite));
        // One round per file of the group: all the others exist, and the one left out must be
        // enough to report the group as missing. ScoringStage takes ten rounds this way.
        for (const char* left : c.files) {
            // Empties the directory first, or the file left out now would still be there from the
            // round before.
            for (const auto& entry : std::filesystem::directory_iterator("."))
                std::filesystem::remove(entry.path());
            for (const char* file : c.files) {
                // Converted to std::string so that the text is compared and not the two pointers.
                if (std::string(file) != left) Create({file});
            }
            EXPECT_TRUE(settings::MissingFiles(c.prerequisite, "", "S", 'P')) << left << " missing";
        }
        Create(c.files);
        EXPECT_FALSE(settings::MissingFiles(c.prerequisite, "", "S", 'P'));
    }
}

TEST_F(ShellPrerequisitesTest, ScoresNeedACompletedRotation) {
    // Seven of the ten files for scoring; rcm, rpt and rev, which PrintVarimax asks for too, are
    // absent.
    Create({"dat", "mns", "sig", "cor", "uel", "uet", "uev"});
    EXPECT_TRUE(settings::MissingFiles(Prerequisite::ScoringStage, "", "S", 'P'));
}

TEST_F(ShellPrerequisitesTest, EmptySettingsProbeBareExtensions) {
    EXPECT_TRUE(settings::MissingFiles(Prerequisite::RawData, "", "", 'P'));
    // An empty path and an empty name leave just the dot and the extension.
    WriteFile(".dat", "1 1\r\n");
    EXPECT_FALSE(settings::MissingFiles(Prerequisite::RawData, "", "", 'P'));
}

TEST_F(ShellPrerequisitesTest, NameIsPathPlusNameAndADirectoryIsNoFile) {
    std::filesystem::create_directory("data");
    std::filesystem::create_directory("data/S.dat");
    // The drive stands for the working directory and DATA finds the folder "data" despite the
    // case. What lies there is a directory named S.dat, which must not count as the file.
    EXPECT_TRUE(settings::MissingFiles(Prerequisite::RawData, "C:\\DATA\\", "S", 'P'));
    std::filesystem::remove("data/S.dat");
    WriteFile("data/S.dat", "1 1\r\n");
    EXPECT_FALSE(settings::MissingFiles(Prerequisite::RawData, "C:\\DATA\\", "S", 'P'));
    // Without DATA the name leads to S.dat in the working directory itself, where there is none.
    EXPECT_TRUE(settings::MissingFiles(Prerequisite::RawData, "C:\\", "S", 'P'));
}

TEST_F(ShellPrerequisitesTest, UnreadableFileCountsAsMissing) {
    Create({"dat"});
    std::filesystem::permissions("S.dat", std::filesystem::perms::none);
    if (std::FILE* probe = std::fopen("S.dat", "r")) {  // root reads anything
        std::fclose(probe);
        GTEST_SKIP() << "running with permission to read any file";
    }
    EXPECT_TRUE(settings::MissingFiles(Prerequisite::RawData, "", "S", 'P'));
}

struct CountsCase {
    const char* name;
    // The number of subjects comes first, then the number of variables.
    const char* header;
    RawDataCounts expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CountsCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const CountsCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellRawDataCountsTest : public testsupport::TempDirTest,
                               public ::testing::WithParamInterface<CountsCase> {};

TEST_P(ShellRawDataCountsTest, RefusesCountsTheAnalysisCannotUse) {
    WriteFile("S.dat", GetParam().header);
    EXPECT_EQ(settings::CheckRawDataCounts("", "S"), GetParam().expected);
}

// 100 variables pass and 101 do not. "0 101" breaks both rules and shows that the variable limit
// is tested before the subjects. The names become part of the test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Headers, ShellRawDataCountsTest,
    ::testing::Values(
        CountsCase{"Accepted", "3 2\r\nA B\r\n", RawDataCounts::Ok},
        CountsCase{"HundredVariables", "1 100\r\n", RawDataCounts::Ok},
        CountsCase{"HundredAndOne", "1 101\r\n", RawDataCounts::TooManyVariables},
        CountsCase{"TooManyWinsOverNoSubjects", "0 101\r\n", RawDataCounts::TooManyVariables},
        CountsCase{"NoSubjects", "0 2\r\n", RawDataCounts::NoSubjects},
        CountsCase{"NegativeSubjects", "-1 2\r\n", RawDataCounts::NoSubjects},
        CountsCase{"NoVariables", "3 0\r\n", RawDataCounts::NoVariables},
        CountsCase{"OnlyTheCountsAreRead", "1 1 this is not a label list", RawDataCounts::Ok}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(ShellPrerequisitesTest, NonNumericHeaderIsInvalidNumericFormat) {
    // Text where a number belongs is not one of the RawDataCounts answers; it raises a fatal
    // error.
    WriteFile("S.dat", "three 2\r\n");
    try {
        settings::CheckRawDataCounts("", "S");
        FAIL() << "no error";
    } catch (const core::FatalError& error) {
        EXPECT_EQ(error.number, core::kInvalidNumericFormat);
    }
}

}  // namespace
