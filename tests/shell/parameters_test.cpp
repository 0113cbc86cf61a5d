/*
 * Checks the settings dialog of shell::SetParameters: how typed names, paths and method letters
 * are cut, completed, rejected or kept, and what is written to hsekeep.dat. The prompts come in a
 * fixed order, name, path and method, so each key script must answer them in that order. Scripts
 * that are complete go through Dialog, which returns the changed settings; those that stop early
 * make SetParameters throw core::FatalError and leave the prompt on the screen for inspection.
 */
#include "shell/mainmenu.h"

#include <string>

#include <gmock/gmock.h>

#include "core/fatalerror.h"
#include "tests/support/testenv.h"

namespace {

using settings::AnalysisSettings;
using testsupport::ReadFile;
using testsupport::UseKeys;

class ShellParametersTest : public testsupport::TempDirTest {
  protected:
    // Runs the dialog on `settings` with the keys; returns the settings it ends with.
    AnalysisSettings Dialog(const std::string& keys, AnalysisSettings settings = {}) {
        // The keys must be in place before the call, since the dialog reads them at once. The
        // settings parameter is a copy that SetParameters changes in place, so the caller's own
        // object stays as it was.
        UseKeys(keys);
        shell::SetParameters(settings);
        return settings;
    }
};

// One row of a prompt table: the typed text without its Enter, and the value expected in the
// settings. The name becomes part of the test's name, so it must be unique within its table and
// hold letters, digits or underscores.
struct TypedCase {
    const char* name;
    std::string typed;
    std::string stored;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name instead of the
// bytes of the struct.
void PrintTo(const TypedCase& c, std::ostream* os) {
    *os << c.name;
}

class ShellFileNameTest : public ShellParametersTest,
                          public ::testing::WithParamInterface<TypedCase> {};

// The path prompt comes after the name: "C:" typed there would become the name if the name
// prompt were repeated.
TEST_P(ShellFileNameTest, TypedNameIsStoredCut) {
    const AnalysisSettings settings = Dialog(GetParam().typed + "\rC:\r\r");
    EXPECT_EQ(settings.fileName, GetParam().stored);
    EXPECT_EQ(settings.dataPath, "C:\\");
}

// The name is cut to eight characters, then at the full stop, and upper-cased: AB.CDEFGHIJ becomes
// AB.CDEFG and then AB. The text .X is cut to nothing, yet it counts as an answer.
INSTANTIATE_TEST_SUITE_P(Table, ShellFileNameTest,
                         ::testing::Values(TypedCase{"Extension", "survey.dat", "SURVEY"},
                                           TypedCase{"CutToEightFirst", "ABCDEFGHIJ.DAT",
                                                     "ABCDEFGH"},
                                           TypedCase{"ThenAtTheFullStop", "AB.CDEFGHIJ", "AB"},
                                           TypedCase{"EmptyAfterTheCutIsNotAskedAgain", ".X", ""}),
                         [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(ShellParametersTest, EmptyNameIsAskedAgain) {
    // The first Enter leaves the name empty with no earlier value to keep, so the prompt is
    // repeated and s1 answers it.
    const AnalysisSettings settings = Dialog("\rs1\rC:\r\r");
    EXPECT_EQ(settings.fileName, "S1");
}

class ShellDataPathTest : public ShellParametersTest,
                          public ::testing::WithParamInterface<TypedCase> {};

// A rejected path asks again; "B:\" typed then is the one stored.
TEST_P(ShellDataPathTest, TypedPathIsCompletedOrRejected) {
    const AnalysisSettings settings = Dialog("S\r" + GetParam().typed + "\rB:\\\r\r");
    EXPECT_EQ(settings.dataPath, GetParam().stored);
}

const std::string k37(37, 'X');

// A backslash is put in as the third character if none is there, and one is added at the end if
// there is room. C: with 37 X and a Y is already 40 characters, so the inserted backslash drops
// the Y and leaves no room for a final one.
INSTANTIATE_TEST_SUITE_P(
    Table, ShellDataPathTest,
    ::testing::Values(TypedCase{"DriveOnly", "C:", "C:\\"},
                      TypedCase{"LowerCaseNoBackslashes", "c:data", "C:\\DATA\\"},
                      TypedCase{"NoFinalBackslash", "C:\\DATA", "C:\\DATA\\"},
                      TypedCase{"Complete", "B:\\", "B:\\"},
                      TypedCase{"SecondCharacterNotLooked", "CC", "CC\\"},
                      TypedCase{"BackslashInsertedAtTheEnd", "C\\", "C\\\\"},
                      TypedCase{"DriveAfterF", "G:\\", "B:\\"}, TypedCase{"TooShort", "A", "B:\\"},
                      TypedCase{"FortyCharactersGetNoFinalBackslash", "C:\\" + k37, "C:\\" + k37},
                      TypedCase{"InsertedBackslashPushesTheLastOut", "C:" + k37 + "Y",
                                "C:\\" + k37}),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST_F(ShellParametersTest, RejectedPathIsOfferedAgainUpperCased) {
    // The keys end after the rejected path, so the dialog stops at the repeated prompt with the
    // old text still offered.
    UseKeys("S\rg:x\r");
    AnalysisSettings settings;
    EXPECT_THROW(shell::SetParameters(settings), core::FatalError);
    EXPECT_THAT(testsupport::Row(5), ::testing::StartsWith("         ║ Data Disk Path? G:X "));
}

TEST_F(ShellParametersTest, MethodTakesTheLastLetterBeforeEnter) {
    const struct {
        std::string keys;
        char before;
        char after;
    } cases[] = {
        {"\r", 'P', 'P'},      {"\r", 'I', 'I'},   {"i\r", 'P', 'I'},
        {"ipIpi\r", 'P', 'I'}, {"Ip\r", 'I', 'P'}, {"xq i\r", 'P', 'I'},
    };
    // Letters other than P and I, and blanks, change nothing: in "xq i" only the i counts. A bare
    // Enter keeps the method the dialog was given.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(Dialog("S\rC:\r" + c.keys, {"", "", c.before}).method, c.after);
    }
}

TEST_F(ShellParametersTest, EnterKeepsEveryValueAndTheFileIsWrittenAnyway) {
    const AnalysisSettings settings = Dialog("\r\r\r", {"SURVEY", "C:\\DATA\\", 'I'});
    EXPECT_EQ(settings.fileName, "SURVEY");
    // The directory starts without this file, so its contents show that the dialog writes even
    // when no value was changed.
    EXPECT_EQ(ReadFile("hsekeep.dat"), "SURVEY\r\nC:\\DATA\\\r\nI\r\n");
}

TEST_F(ShellParametersTest, DialogScreenShowsTheLetterEnterConfirms) {
    // There is no Enter after the i, so the screen is caught while the method prompt is still
    // open.
    UseKeys("survey\rc:\ri");
    AnalysisSettings settings;
    EXPECT_THROW(shell::SetParameters(settings), core::FatalError);
    testsupport::ExpectGolden("shell/set_parameters_method", testsupport::DumpScreen());
}

}  // namespace
