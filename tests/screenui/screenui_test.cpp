/*
 * Checks what the user sees and what is stored when a stage refuses to run. A refusal is combined
 * with settings, SaveAndTell stores the repaired settings in hsekeep.dat, and the screen shows a
 * box that waits for a key. The tests then compare the file and the box's text.
 */
#include "screenui/screenui.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/fatalerror.h"
#include "screen/toolkit.h"
#include "stageui/stageui.h"
#include "tests/screen/dialogboxes.h"
#include "tests/support/testenv.h"

namespace {

using dialogboxes::kSettings;
using dialogboxes::RunUntilTheKeyIsAwaited;
using testsupport::ReadFile;
using testsupport::Row;
using testsupport::WriteFile;

// A refusal of a stage run on the stored settings, as the menu tells it.
void Refuse(stageui::Refusal refusal) {
    // The settings come from hsekeep.dat at the time of the call, so a test that needs particular
    // ones has to write the file first.
    screenui::ScreenUi ui;
    stageui::SaveAndTell(ui, stageui::Refused(settings::LoadSettingsOrDefaults(), refusal));
}

class ScreenRefusalTest : public testsupport::TempDirTest {};

struct RefusalCase {
    stageui::Refusal refusal;
    dialogboxes::Box box;
    std::string settingsAfter;  // repaired before the answer
};

TEST_F(ScreenRefusalTest, RefusalsRepairTheSettingsShowTheirBoxAndCloseWithEnter) {
    // The repair depends on the refusal: a singular matrix keeps the file name but changes the
    // method to P, missing required files change nothing, and the others expect the file name
    // reset.
    const std::vector<RefusalCase> cases = {
        {stageui::Refusal::SingularMatrix, dialogboxes::kSingularMatrix,
         "SURVEY\r\nC:\\DATA\\\r\nP\r\n"},
        {stageui::Refusal::TooManyVariables, dialogboxes::kTooManyVariables,
         dialogboxes::kFileNameReset},
        {stageui::Refusal::RawDataNotFound, dialogboxes::kRawDataNotFound,
         dialogboxes::kFileNameReset},
        {stageui::Refusal::NoSubjects, dialogboxes::kNoSubjects, dialogboxes::kFileNameReset},
        {stageui::Refusal::NoVariables, dialogboxes::kNoVariables, dialogboxes::kFileNameReset},
        {stageui::Refusal::RequiredFilesMissing, dialogboxes::kRequiredFiles, kSettings},
    };
    for (const RefusalCase& c : cases)
        dialogboxes::ExpectBoxClosedWithEnter([&c] { Refuse(c.refusal); }, c.box, c.settingsAfter);
}

TEST_F(ScreenRefusalTest, RawDataCountsPickTheBox) {
    const std::vector<std::pair<settings::RawDataCounts, std::string>> cases = {
        {settings::RawDataCounts::TooManyVariables, "TOO MANY VARIABLES - MAX 100"},
        {settings::RawDataCounts::NoSubjects, "NO SUBJECTS IN RAW DATA FILE"},
        {settings::RawDataCounts::NoVariables, "NO VARIABLES IN RAW DATA FILE"},
    };
    for (const auto& [counts, message] : cases) {
        SCOPED_TRACE(message);
        // Written anew in each pass, because the refusal before it has already blanked the stored
        // file name.
        WriteFile("hsekeep.dat", kSettings);
        // The init capture is needed because a structured binding cannot be captured by its plain
        // name before C++20.
        RunUntilTheKeyIsAwaited([counts = counts] { Refuse(stageui::RefusalFor(counts)); });
        EXPECT_NE(testsupport::RowText(13).find(message), std::string::npos);
        EXPECT_EQ(ReadFile("hsekeep.dat"), "\r\nC:\\DATA\\\r\nI\r\n");
    }
    WriteFile("hsekeep.dat", kSettings);
    // Clears the box left by the last pass and supplies no keys. Refusal::None must then leave the
    // file as it was and draw nothing.
    testsupport::UseKeys("");
    EXPECT_EQ(stageui::RefusalFor(settings::RawDataCounts::Ok), stageui::Refusal::None);
    Refuse(stageui::Refusal::None);
    EXPECT_EQ(ReadFile("hsekeep.dat"), kSettings);
    EXPECT_EQ(Row(10), "");
}

// The repair is of the settings the stage was given, whatever hsekeep.dat holds meanwhile (or
// when it is gone), and it is stored before the box waits for its key.
TEST_F(ScreenRefusalTest, TheRepairIsOfTheSettingsTheStageWasGiven) {
    // Nothing in this test writes hsekeep.dat beforehand, so the path and method found in it later
    // can only come from the settings passed here.
    RunUntilTheKeyIsAwaited([] {
        screenui::ScreenUi ui;
        stageui::SaveAndTell(ui, stageui::Refused({"SURVEY", "C:\\DATA\\", 'I'},
                                                  stageui::Refusal::TooManyVariables));
    });
    EXPECT_EQ(ReadFile("hsekeep.dat"), "\r\nC:\\DATA\\\r\nI\r\n");
}

}  // namespace
