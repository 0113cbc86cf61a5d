/*
 * Checks how analysis settings are stored, read back and turned into file names. The first tests
 * save and load hsekeep.dat, whose three lines hold file name, data path and method, and try it
 * with odd line ends and missing lines. The later ones need no files: they cover the rules for
 * typed names and paths, and the way an analysis folder replaces the drive of a data path.
 */
#include "settings/settings.h"

#include <filesystem>
#include <optional>
#include <string>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

using settings::AnalysisSettings;
using testsupport::ReadFile;
using testsupport::WriteFile;

class ShellSettingsTest : public testsupport::TempDirTest {};

TEST_F(ShellSettingsTest, MissingFileGivesDefaultsAndWritesNothing) {
    const AnalysisSettings settings = settings::LoadSettingsOrDefaults();
    EXPECT_EQ(settings.fileName, "");
    EXPECT_EQ(settings.dataPath, "");
    EXPECT_EQ(settings.method, 'P');
    EXPECT_FALSE(std::filesystem::exists("hsekeep.dat"));
}

TEST_F(ShellSettingsTest, LoadWithoutFileIsFileNotFound) {
    try {
        settings::LoadSettings();
        FAIL() << "no error";
    } catch (const core::FatalError& error) {
        EXPECT_EQ(error.number, core::kFileNotFound);
    }
}

TEST_F(ShellSettingsTest, SaveWritesThreeCrLfLinesWithUpperCaseMethod) {
    // The lower-case method is stored as I, so the file holds a capital whatever the caller
    // passes.
    settings::SaveSettings({"SURVEY", "C:\\DATA\\", 'i'});
    EXPECT_EQ(ReadFile("hsekeep.dat"), "SURVEY\r\nC:\\DATA\\\r\nI\r\n");
    settings::SaveSettings({"", "C:\\", 'P'});  // a shorter file replaces the longer one whole
    EXPECT_EQ(ReadFile("hsekeep.dat"), "\r\nC:\\\r\nP\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."),
                            std::filesystem::directory_iterator()),
              1);  // no temporary file left behind
}

struct HousekeepingCase {
    const char* name;
    std::string content;
    std::string fileName;
    std::string dataPath;
    char method;
};

void PrintTo(const HousekeepingCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellHousekeepingFileTest : public testsupport::TempDirTest,
                                  public ::testing::WithParamInterface<HousekeepingCase> {};

TEST_P(ShellHousekeepingFileTest, LoadsAsStored) {
    const HousekeepingCase& c = GetParam();
    WriteFile("hsekeep.dat", c.content);
    // Once the file exists the two loaders must agree; they differ only in what they do without
    // it.
    for (const AnalysisSettings& settings :
         {settings::LoadSettings(), settings::LoadSettingsOrDefaults()}) {
        EXPECT_EQ(settings.fileName, c.fileName);
        EXPECT_EQ(settings.dataPath, c.dataPath);
        EXPECT_EQ(settings.method, c.method);
    }
}

// Has 42 characters, of which loading keeps the first 40, up to the "d".
const std::string k41 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdeX";

// The method is the first character of line three in upper case, so "pca" gives P. The brace is no
// letter and stays, though clearing its 0x20 bit would make it "[". An empty or absent method line
// gives a blank, not the default P that a missing file gives. The overlong name must not spill
// into the path.
INSTANTIATE_TEST_SUITE_P(
    Lines, ShellHousekeepingFileTest,
    ::testing::Values(
        HousekeepingCase{"CrLf", "SURVEY\r\nC:\\DATA\\\r\nI\r\n", "SURVEY", "C:\\DATA\\", 'I'},
        HousekeepingCase{"LfOnly", "SURVEY\nC:\\DATA\\\nI\n", "SURVEY", "C:\\DATA\\", 'I'},
        HousekeepingCase{"CrOnly", "SURVEY\rC:\\DATA\\\rI\r", "SURVEY", "C:\\DATA\\", 'I'},
        HousekeepingCase{"LowerCaseMethod", "S\r\nC:\\\r\ni\r\n", "S", "C:\\", 'I'},
        HousekeepingCase{"MethodLineRestSkipped", "S\r\nC:\\\r\npca\r\n", "S", "C:\\", 'P'},
        HousekeepingCase{"OnlyLettersAreUpperCased", "S\r\nC:\\\r\n{\r\n", "S", "C:\\", '{'},
        HousekeepingCase{"LongFirstLineCut", k41 + "\r\nC:\\\r\nP\r\n", k41.substr(0, 40), "C:\\",
                         'P'},
        HousekeepingCase{"EmptyName", "\r\nC:\\\r\nP\r\n", "", "C:\\", 'P'},
        HousekeepingCase{"EmptyMethodLine", "S\r\nC:\\\r\n\r\n", "S", "C:\\", ' '},
        HousekeepingCase{"MissingMethodLine", "S\r\nC:\\\r\n", "S", "C:\\", ' '},
        HousekeepingCase{"NoLineEndAtAll", "S", "S", "", ' '}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST(ShellResultFileTest, JoinsPathNameDotAndExtension) {
    // The parts are joined as they are, so the data path has to bring its own final backslash.
    EXPECT_EQ(settings::ResultFile({"SURVEY", "C:\\DATA\\", 'P'}, "cor"), "C:\\DATA\\SURVEY.cor");
    EXPECT_EQ(settings::ResultFile({"", "", 'P'}, "dat"), ".dat");
}

// The rules of the settings dialog, which the command line applies to what it is given.
TEST(StoredSettingsTest, FileNamesAreCutLikeTheDialogCutsThem) {
    // The name ends at the first dot, is cut to eight characters and put in upper case:
    // "abcdefghi.j" loses its i as well as the extension, and ".x" leaves nothing.
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"survey", "SURVEY"}, {"questionnaire", "QUESTION"}, {"a.b", "A"},
                 {".x", ""},           {"abcdefgh.ijk", "ABCDEFGH"},  {"abcdefghi.j", "ABCDEFGH"}};
    for (const auto& c : cases) EXPECT_EQ(settings::StoredFileName(c.typed), c.stored) << c.typed;
}

TEST(StoredSettingsTest, DataPathsGetTheDialogsBackslashes) {
    // 3 + 37 characters, exactly the longest path that is stored.
    const std::string forty = "C:\\" + std::string(37, 'D');
    // std::nullopt marks a path that is refused. A backslash is inserted after the colon when
    // missing, one is added at the end if there is room, and 40 characters are kept. "C:" with 38
    // letters is 40 long already, so the inserted backslash costs it the last D.
    const struct {
        std::string typed;
        std::optional<std::string> stored;
    } cases[] = {
        {"c:", "C:\\"},
        {"C:\\DATA", "C:\\DATA\\"},
        {"CC", "CC\\"},  // the second character is never looked at
        {"c:data", "C:\\DATA\\"},
        {"G:", std::nullopt},
        {"C", std::nullopt},
        {"", std::nullopt},
        {forty, forty},  // no room for the final backslash
        {"C:" + std::string(38, 'D'),
         "C:\\" + std::string(37, 'D')},  // the inserted one pushes out
    };
    for (const auto& c : cases) EXPECT_EQ(settings::StoredDataPath(c.typed), c.stored) << c.typed;
}

// In another folder the drives of the data path stand for that folder, and the working
// directory's own files go there too; in the working directory every name stays as it is.
TEST(AnalysisFolderTest, TheDrivesOfTheDataPathStandForTheFolder) {
    const settings::AnalysisSettings stored{"HS9", "C:\\DATA\\", 'I'};
    EXPECT_EQ(settings::AnalysisFolder().Locate(stored).dataPath, "C:\\DATA\\");
    EXPECT_EQ(settings::AnalysisFolder().File("temp.xxx"), "temp.xxx");
    // Everything up to the colon gives way to "sub/" and the rest stays as it is, so "C:\DATA\"
    // keeps its backslash after the slash. An empty path and a bare "F:" both become the folder
    // alone.
    const struct {
        const char* dataPath;
        const char* located;
    } cases[] = {{"C:\\", "sub/\\"}, {"C:\\DATA\\", "sub/\\DATA\\"}, {"", "sub/"}, {"F:", "sub/"}};
    const settings::AnalysisFolder folder("sub");
    for (const auto& c : cases) {
        const settings::AnalysisSettings located = folder.Locate({"HS9", c.dataPath, 'I'});
        EXPECT_EQ(located.dataPath, c.located) << c.dataPath;
        EXPECT_EQ(located.fileName, "HS9");
        EXPECT_EQ(located.method, 'I');
    }
    EXPECT_EQ(folder.File("temp.xxx"), "sub/temp.xxx");
    // A folder given as "." counts as the working directory, so the drive is kept and no prefix is
    // added.
    EXPECT_EQ(settings::AnalysisFolder(".").Locate(stored).dataPath, "C:\\DATA\\");
}

}  // namespace
