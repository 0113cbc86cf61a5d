/*
 * Drives the whole menu program with scripted keys in a temporary directory and checks what it
 * leaves on the screen, in hsekeep.dat and as its ending number. Run feeds the keys to
 * shell::RunProgram; when a script runs out before 9 and Enter, the program ends with kUserBreak
 * where it was awaiting a key, and the screen can be examined as it stood there. Files last
 * through a test, so a second Run starts from the settings that the first one saved.
 */
#include "shell/mainmenu.h"

#include <filesystem>
#include <string>

#include <gmock/gmock.h>

#include "core/fatalerror.h"
#include "screen/toolkit.h"
#include "tests/support/testenv.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using testsupport::ReadFile;
using testsupport::Row;
using testsupport::UseKeys;
using testsupport::WriteFile;

// Each menu item's screen row, at column 5 of the menu window's 28 columns.
int ItemRow(char item) {
    // Items 1 to 6 stand two rows apart from row 9, so '3' gives 9 + 2 * 2 = 13. Item 9 takes the
    // seventh place, row 21, where the formula would give 25.
    return item == '9' ? 21 : 9 + 2 * (item - '1');
}

bool Highlighted(char item) {
    for (int column = 5; column <= 32; ++column) {
        // One cell in another attribute is enough for false, so a bar drawn over part of the item
        // does not count.
        if (testsupport::AttributeAt(column, ItemRow(item)) != 0x70) return false;
    }
    return true;
}

class ShellMenuTest : public testsupport::TempDirTest {
  protected:
    // Runs the whole program on the keys; returns the error number that ended it (0 for 9).
    int Run(const std::string& keys, std::vector<screen::ScriptedKey> keysAtTime = {}) {
        UseKeys(keys, std::move(keysAtTime));
        return testsupport::FatalErrorNumber(shell::RunProgram);
    }
};

TEST_F(ShellMenuTest, TitleRedrawsNineteenTimesWithoutAKey) {
    screen::HideCursor();
    shell::TitleScreen();
    // Without a key the title runs its full course: 19 waits of 500 ms, 9500 ms on the virtual
    // clock.
    EXPECT_EQ(screen::VirtualClockMilliseconds(), 19 * 500);
    testsupport::ExpectGolden("shell/title", testsupport::DumpScreen());
}

TEST_F(ShellMenuTest, KeyDuringTitleEndsItAndIsTheMenusFirstKey) {
    EXPECT_EQ(Run("", {{700, '4'}}), core::kUserBreak);
    // The key comes at 700 ms but is noticed when the second 500 ms wait ends, hence 1000. The
    // title leaves it unread, so the menu receives the '4' and highlights that item.
    EXPECT_EQ(screen::VirtualClockMilliseconds(), 1000);
    EXPECT_TRUE(Highlighted('4'));
}

TEST_F(ShellMenuTest, MainScreenWithDefaultsWhenNoHousekeepingFile) {
    EXPECT_EQ(Run(""), core::kUserBreak);
    testsupport::ExpectGolden("shell/main_screen", testsupport::DumpScreen());
    EXPECT_FALSE(std::filesystem::exists("hsekeep.dat"));
}

TEST_F(ShellMenuTest, DigitHighlightsItsItemOnly) {
    // Without Enter the 9 is a mere selection: the program goes on waiting and ends with
    // kUserBreak instead of 0.
    EXPECT_EQ(Run("9"), core::kUserBreak);
    testsupport::ExpectGolden("shell/main_screen_item9", testsupport::DumpScreen());
}

TEST_F(ShellMenuTest, EnterBeforeADigitDoesNothing) {
    Run("");
    const std::string untouched = testsupport::DumpScreen();
    EXPECT_EQ(Run("\r\r"), core::kUserBreak);
    EXPECT_EQ(testsupport::DumpScreen(), untouched);
}

TEST_F(ShellMenuTest, EnterConfirmsTheLastDigit) {
    // The first Enter has no digit to confirm, 5 is then replaced by 3, and the second Enter
    // starts option 3. Its files are absent here, so the keys run out in the error box.
    EXPECT_EQ(Run("\r53\r"), core::kUserBreak);  // option 3 stops at its error box
    EXPECT_TRUE(Highlighted('3'));
    for (char item : {'1', '2', '4', '5', '6', '9'}) EXPECT_FALSE(Highlighted(item)) << item;
    EXPECT_EQ(Row(13),
              "║  ║3. Extract Roots and Vectors║ │        REQUIRED FILES NOT FOUND         │  ║");
}

TEST_F(ShellMenuTest, QuitNeedsEnterAndEndsWithAClearScreen) {
    EXPECT_EQ(Run("9\r"), 0);
    for (int row = 1; row <= screen::kScreenRows; ++row) EXPECT_EQ(Row(row), "");
    EXPECT_TRUE(screen::CursorVisible());
}

TEST_F(ShellMenuTest, StagesTwoToFiveRefuseWithoutTheirFiles) {
    for (const char* choice : {"2", "3", "4", "5"}) {
        SCOPED_TRACE(choice);
        EXPECT_EQ(Run(std::string(choice) + "\r"), core::kUserBreak);
        EXPECT_THAT(Row(13), HasSubstr(" REQUIRED FILES NOT FOUND "));
        // The second Enter closes the error box; 9 and Enter can then end the program with 0 only
        // if the menu is active again.
        EXPECT_EQ(Run(std::string(choice) + "\r\r9\r"), 0);  // the menu comes back
    }
}

TEST_F(ShellMenuTest, RawDataMissingAfterTheDialogEmptiesTheName) {
    // The keys answer the menu, the name, the path and the method in turn; the bare Enter at the
    // method keeps P.
    EXPECT_EQ(Run("1\rsurvey\rc:\r\r"), core::kUserBreak);  // stops in the error box
    EXPECT_THAT(Row(13), HasSubstr(" RAW DATA FILE NOT FOUND "));
    EXPECT_EQ(ReadFile("hsekeep.dat"), "\r\nC:\\\r\nP\r\n");
    // One more Enter than before closes the box, so the main screen is drawn again and must show
    // the emptied name beside the path that was kept.
    EXPECT_EQ(Run("1\rsurvey\rc:\r\r\r"), core::kUserBreak);
    EXPECT_EQ(Row(4),
              "║        │       Active Data File:                                   │         ║");
    EXPECT_EQ(Row(5),
              "║        │       Data Path: C:\\                                      │         ║");
    EXPECT_FALSE(Highlighted('1'));
}

TEST_F(ShellMenuTest, RawDataWithTooManyVariablesEmptiesTheName) {
    WriteFile("SURVEY.dat", "1 101\r\n");
    EXPECT_EQ(Run("1\rsurvey\rc:\ri\r\r"), core::kUserBreak);
    EXPECT_EQ(ReadFile("hsekeep.dat"), "\r\nC:\\\r\nI\r\n");
    testsupport::ExpectGolden("shell/main_screen_after_refusal", testsupport::DumpScreen());
}

TEST_F(ShellMenuTest, RawDataWithoutSubjectsIsRefused) {
    WriteFile("SURVEY.dat", "0 2\r\nA B\r\n");
    EXPECT_EQ(Run("1\rsurvey\rc:\r\r"), core::kUserBreak);
    EXPECT_THAT(Row(13), HasSubstr(" NO SUBJECTS IN RAW DATA FILE "));
}

TEST_F(ShellMenuTest, AcceptedSettingsShowInTheNewMainScreen) {
    std::filesystem::create_directory("data");
    WriteFile("data/SURVEY.dat", "1 1\r\nA\r\nS1 1\r\n");
    EXPECT_EQ(Run("1\rsurvey\rc:data\ri\r"), core::kUserBreak);
    EXPECT_EQ(ReadFile("hsekeep.dat"), "SURVEY\r\nC:\\DATA\\\r\nI\r\n");
    EXPECT_EQ(Row(4),
              "║        │       Active Data File: SURVEY                            │         ║");
    EXPECT_EQ(Row(5),
              "║        │       Data Path: C:\\DATA\\                                 │         ║");
    EXPECT_EQ(Row(6),
              "║        │       Method: Image Covariance                            │         ║");
    EXPECT_THAT(Row(8),
                StartsWith("║  ╔════< SELECT AN OPTION >════╗"));  // the menu is active again
}

TEST_F(ShellMenuTest, PrintStageWithoutHousekeepingFileIsFileNotFound) {
    // Unlike options 2 to 5, which show a box and return to the menu, option 6 ends the program
    // with an error number here.
    EXPECT_EQ(Run("6\r"), core::kFileNotFound);
}

// Two equal variables make the correlation matrix singular: the image method is reset to
// principal components, and the main screen shows it when the menu comes back.
TEST_F(ShellMenuTest, MethodResetByTheCorrelationStageIsShown) {
    WriteFile("hsekeep.dat", "S\r\nC:\\\r\nI\r\n");
    // B equals A for all three subjects, so their correlation is 1 and the determinant is 1 - 1 *
    // 1 = 0.
    WriteFile("S.dat", "3 2\r\nA B\r\nS1 1 1\r\nS2 2 2\r\nS3 4 4\r\n");
    EXPECT_EQ(Run("2\r\r"), core::kUserBreak);
    EXPECT_EQ(ReadFile("hsekeep.dat"), "S\r\nC:\\\r\nP\r\n");
    EXPECT_EQ(Row(6),
              "║        │       Method: Principal Components                        │         ║");
}

// Not only the method: the stage also refuses raw data that lost its subjects and empties
// the file name, which the main screen must then show.
TEST_F(ShellMenuTest, FileNameResetByTheCorrelationStageIsShown) {
    WriteFile("hsekeep.dat", "S\r\nC:\\\r\nP\r\n");
    WriteFile("S.dat", "0 2\r\nA B\r\n");
    // The first Enter starts option 2 and the second closes its message, which brings back the
    // main screen with the name now empty.
    EXPECT_EQ(Run("2\r\r"), core::kUserBreak);
    EXPECT_EQ(ReadFile("hsekeep.dat"), "\r\nC:\\\r\nP\r\n");
    EXPECT_EQ(Row(4),
              "║        │       Active Data File:                                   │         ║");
}

}  // namespace
